// The parts the engine's procedures work with, and the front end they tell.
// One engine is attached at a time; its owner (control/engine_parts.h) hands
// them over when they exist and takes them back, with the same reception,
// before they go. Window's thread only: the port's thread reaches its own
// reception through the owner, never through this record.
#pragma once
#include <cstdint>

class TComPort;
class TFrontEnd;
class TPortOpening;
class TJournal;
class TReception;
class TTimer;
struct TTrafficLog;

struct TEngine {
  TComPort* ComPort1 = nullptr;
  TTimer* Timer_Rx = nullptr;        // the exchange in flight: time-out, then the settle
  TTimer* Timer_Programm = nullptr;  // the scheduler of polling and search
  TTimer* Timer_Wait = nullptr;      // re-runs a parked user command
  TReception* Reception = nullptr;   // received bytes, from the port's thread
  TTrafficLog* Log = nullptr;
  TFrontEnd* FrontEnd = nullptr;
  TPortOpening* Opening = nullptr;   // the port's open, off the window's thread
  TJournal* Journal = nullptr;  // every exchange recorded (link/exchange_journal.h)

  // Choices of the front end; the window keeps these as they are.
  unsigned PollGapMs = 500;    // from a poll's completion to the next poll
  uint8_t SearchFirst = 1;     // the first address a search probes
  uint8_t SearchLast = 247;    // the last: a probe there without a hit ends it
};

void AttachEngine(const TEngine& parts);
void DetachEngine(const TReception* reception);

// The parts attached; all null while none are.
const TEngine& Engine();

// The attached engine's choices (the defaults above again at every
// attach). The gap applies from the next poll; the range from the next
// search (1 <= first <= last <= 247, else nothing changes).
void SetPollGap(unsigned ms);
void SetSearchRange(uint8_t first, uint8_t last);
