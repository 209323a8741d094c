// The parts the engine's procedures work with, and the front end they tell.
// One engine is attached at a time; its owner (control/engine_parts.h) hands
// them over when they exist and takes them back, with the same reception,
// before they go. Window's thread only: the port's thread reaches its own
// reception through the owner, never through this record.
#pragma once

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
};

void AttachEngine(const TEngine& parts);
void DetachEngine(const TReception* reception);

// The parts attached; all null while none are.
const TEngine& Engine();
