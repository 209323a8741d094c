// Everything one exchange engine works with, in one owner: a front end
// makes one with the port it chose, attaches it with itself as the front
// end, and keeps it while it lives. The engine's procedures reach the parts
// through engine.h.
#pragma once
#include <memory>

#include "engine/link/port_opening.h"
#include "engine/link/journal.h"
#include "engine/link/reception.h"
#include "engine/link/traffic_log.h"
#include "os/com_port.h"
#include "os/timer.h"

class TFrontEnd;

struct TEngineParts {
  // `journalClocks`: the clocks the journal reads (empty: the system's).
  explicit TEngineParts(std::unique_ptr<TComPort> port, TJournalClocks journalClocks = {});
  // Stops the timers, closes the port (its monitoring thread joined, so no
  // handler of it runs any more), then takes the parts back from the engine
  // if they are attached.
  ~TEngineParts();
  TEngineParts(const TEngineParts&) = delete;
  TEngineParts& operator=(const TEngineParts&) = delete;

  // Made before the port and gone after it, so that it outlives the port's
  // monitoring thread.
  TReception Reception;
  std::unique_ptr<TComPort> ComPort1;
  TTimer Timer_Rx;
  TTimer Timer_Programm;
  TTimer Timer_Wait;
  TTrafficLog Log;
  TPortOpening Opening;
  TJournal Journal;
};

// Hands the parts to the engine with `frontEnd` to tell, and starts the
// traffic log (the front end hears its start lines).
void AttachEngineParts(TEngineParts& parts, TFrontEnd& frontEnd);

// The port's received-data and line-lost events and the expiry of Timer_Rx
// and Timer_Programm, bound to the engine's own procedures: for a front end
// that has no handlers of its own to forward from (the window binds its
// named handlers, which forward to the same).
void BindEngineEvents(TEngineParts& parts);
// The port's received-data event, on the port's thread: the parts' own
// reception reads the reply (never through the attached record).
void ReceiveOnPortThread(TEngineParts& parts);
// The port's line-lost event, on the port's thread: posted to the window's
// thread.
void PostPortLineLost();
