/*
 * Holds the shared exchange state; resetting zeroes even SearchDelay, which LinkStartup sets to
 * 150.
 */
#include "link/exchange_state.h"

#include <cstring>

TExchangeState ExchangeState{};

void LinkStartup() {
  ExchangeState.Busy = 0;
  ExchangeState.Deferred = 0;
  ExchangeState.Mode = ModeIdle;
  ExchangeState.SearchDelay = 150;
}

void ResetExchangeState() { std::memset(&ExchangeState, 0, sizeof ExchangeState); }
