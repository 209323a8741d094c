#include "engine/control/modes.h"

#include "engine/control/completion.h"
#include "engine/device/commands.h"
#include "engine/engine.h"
#include "engine/front_end.h"
#include "engine/link/exchange_state.h"
#include "engine/link/search_delays.h"
#include "os/timer.h"

void ParameterCommand(bool cyclic, const TCommandHandler& again) {
  TExchangeState& s = ExchangeState;
  const TEngine& e = Engine();
  if (s.Mode == ModeSearch) return;
  if (s.Mode == ModeCyclic) {
    // An exchange in flight completes as usual and starts no further poll.
    s.Mode = ModeIdle;
    e.FrontEnd->PollingChanged(false);
    return;
  }
  if (cyclic) {
    s.Mode = ModeCyclic;
    e.FrontEnd->PollingChanged(true);
    e.Timer_Programm->SetInterval(20);
    e.Timer_Programm->SetEnabled(true);
    return;
  }
  if (GuardUserCommand(again)) return;
  if (!SendParameterRead()) EndUnsentExchange();
}

void SearchCommand() {
  TExchangeState& s = ExchangeState;
  const TEngine& e = Engine();
  if (s.Mode == ModeSearch) {
    s.Mode = ModeIdle;
    if (s.DevAddr == 0) s.DevAddr = 1;  // stopped before the first probe
    // A probe in flight completes as in idle mode; the port stays as it is.
    e.FrontEnd->SearchEnded(TSearchEnd::Stopped, s.DevAddr, 0);
    return;
  }
  // A command parked while polling is dropped: it would be refused for as
  // long as the search runs and keep the scheduler from probing.
  e.Timer_Wait->SetEnabled(false);
  s.Deferred = 0;
  // The cursor is raised before each probe, so starting it one below the
  // first address (0 for the whole range) makes the first probe go there.
  s.DevAddr = static_cast<uint8_t>(e.SearchFirst - 1);
  e.FrontEnd->SearchStarted();
  s.Mode = ModeSearch;
  e.Timer_Programm->SetInterval(5);
  e.Timer_Programm->SetEnabled(true);
}

void ChooseSearchDelay(int index) {
  if (index < 0 || index >= SearchDelayCount) return;
  ExchangeState.SearchDelay = SearchDelays[index];
}
