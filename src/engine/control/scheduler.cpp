#include "engine/control/scheduler.h"

#include "engine/control/completion.h"
#include "engine/device/commands.h"
#include "engine/engine.h"
#include "engine/front_end.h"
#include "engine/link/exchange_state.h"
#include "os/com_port.h"
#include "os/timer.h"

// A command waits for the exchange in flight in idle mode too: sent at once,
// its request would go out while the earlier reply is still coming, and
// that reply would be taken for the command's own. After an address or
// rate change the module would then have moved while the tool stayed
// behind, and could only be found again by a search.
bool GuardUserCommand(TCommandHandler handler) {
  const TEngine& e = Engine();
  if (ExchangeState.Mode != ModeIdle) e.Timer_Programm->SetEnabled(false);
  if (e.Timer_Rx->Enabled()) {
    // One parking place: a later command replaces the one parked before.
    e.Timer_Wait->SetOnTimer(std::move(handler));
    ExchangeState.Deferred = 1;
    return true;
  }
  e.Timer_Wait->SetEnabled(false);
  ExchangeState.Deferred = 0;
  e.Timer_Programm->SetInterval(e.PollGapMs);
  return false;
}

void SchedulerTick() {
  TExchangeState& s = ExchangeState;
  const TEngine& e = Engine();
  e.Timer_Programm->SetEnabled(false);
  // Polling or a search started while an exchange was in flight: its first
  // request waits for that exchange, whose completion starts the scheduler
  // again (for the same reason as a command waits in GuardUserCommand).
  if (e.Timer_Rx->Enabled()) return;
  if (s.Mode == ModeSearch) {
    // The cursor never passes the search's last address (247, the last
    // valid slave address, unless the front end chose less; an address
    // entered during the search may have put it there).
    if (s.DevAddr >= e.SearchLast) {
      EndSearchNotFound();
      e.ComPort1->Close();
      return;
    }
    ++s.DevAddr;
    e.FrontEnd->SearchProbing(s.DevAddr);
    if (!SendSearchProbe()) EndUnsentExchange();
  } else if (s.Mode == ModeCyclic) {
    e.Timer_Programm->SetInterval(e.PollGapMs);
    if (!SendParameterRead()) EndUnsentExchange();
  }
}
