// The one record of the exchange with the module. Touched only on the
// engine's thread (the window's); the port's thread hands received bytes
// over through link/reception (never writes here directly).
#pragma once
#include <cstdint>

enum : uint8_t {
  OpNone = 0,
  OpSetAddress = 1,
  OpSetBaud = 2,
  OpReadParams = 3,
  OpWrite = 6,
  OpWriteResistance = 7,
  OpSearchProbe = 254,
  OpFailed = 255,
};

enum : uint8_t {
  ModeIdle = 0,
  ModeSearch = 254,
  ModeCyclic = 255,
};

struct TExchangeState {
  uint8_t Frame[256];
  uint8_t DevAddr;
  uint8_t BaudIndex;
  uint16_t RxCount;
  uint8_t Busy;
  uint8_t PendingOp;
  uint8_t Deferred;
  uint8_t Mode;
  uint8_t ExpectedLen;
  uint16_t SearchDelay;
};

extern TExchangeState ExchangeState;

// True when the last two of the first RxCount bytes of ExchangeState.Frame
// hold the CRC of the bytes before them. Nothing else is checked.
bool ReplyCrcOk();

// The link layer's start-up step: Busy, Deferred, Mode, SearchDelay.
// Runs before the main window is created.
void LinkStartup();

// Back to the all-zero record (the state before LinkStartup). For tests that
// build more than one window in one process.
void ResetExchangeState();
