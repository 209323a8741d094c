/*
 * Defines the one exchange record, gives it its start values and checks the CRC of a received
 * frame in place.
 */
#include "engine/link/exchange_state.h"

#include <cstring>

#include "engine/link/frame_codec.h"
#include "engine/link/search_delays.h"

TExchangeState ExchangeState{};

void LinkStartup() {
  ExchangeState.Busy = 0;
  ExchangeState.Deferred = 0;
  ExchangeState.Mode = ModeIdle;
  ExchangeState.SearchDelay = SearchDelays[SearchDelayDefaultIndex];
}

void ResetExchangeState() { std::memset(&ExchangeState, 0, sizeof ExchangeState); }

bool ReplyCrcOk() {
  const unsigned n = ExchangeState.RxCount;
  // With fewer than 2 bytes n - 2 would wrap round; with more than 256 the reads would leave
  // Frame.
  if (n < 2 || n > sizeof ExchangeState.Frame) return false;
  const uint16_t calc = Crc16(ExchangeState.Frame, static_cast<uint16_t>(n - 2));
  // Low byte first: 0x34 followed by 0x12 is 0x1234.
  const uint16_t got = static_cast<uint16_t>(ExchangeState.Frame[n - 2] + 256 * ExchangeState.Frame[n - 1]);
  return calc == got;
}
