// The search's sweep over the rates (search --all-rates): the order of the
// rates, the wait each probe gets at a rate, and what a sweep costs.
// Shared by the command that runs it and the manual that says how long it
// takes.
#pragma once
#include <vector>

#include "engine/link/baud_table.h"
#include "engine/link/search_delays.h"

// What a probe's reply needs at a rate: its seven bytes and the 3.5
// characters of silence the module may keep before them, at 10 bits a
// character, and what a USB adapter may add in delivery.
inline constexpr unsigned kAdapterMarginMs = 20;
inline unsigned ProbeWaitMs(int baudIndex) {
  const int rate = BaudTable[baudIndex].Rate;
  return static_cast<unsigned>((105 * 1000 + rate - 1) / rate) + kAdapterMarginMs;
}

// The search delay (a SearchDelays row) a sweep gives a rate: the one asked
// for, or the first longer one that gives the probe's reply time enough.
inline int SweepDelayIndex(int asked, int baudIndex) {
  for (int i = asked; i < SearchDelayCount; ++i)
    if (SearchDelays[i] >= ProbeWaitMs(baudIndex)) return i;
  return SearchDelayCount - 1;
}

// The rates a search tries: the one given, then with `allRates` the others
// from the fastest down.
inline std::vector<int> SearchRates(int baudIndex, bool allRates) {
  std::vector<int> rates = {baudIndex};
  if (allRates)
    for (int i = BaudCount - 1; i >= 0; --i)
      if (i != baudIndex) rates.push_back(i);
  return rates;
}

// Milliseconds a search of `probes` addresses without a reply takes at a
// rate: each probe's request on the wire (8 bytes), its delay, and the 5 ms
// to the next probe.
inline double SweepMs(int probes, int delayIndex, int baudIndex) {
  return probes * (8 * 10 * 1000.0 / BaudTable[baudIndex].Rate + SearchDelays[delayIndex] + 5);
}
