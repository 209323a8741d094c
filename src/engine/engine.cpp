/*
 * Holds the single record of attached parts that Engine() hands out, and checks the front end's
 * choices before storing them.
 */
#include "engine/engine.h"

namespace {
TEngine current;
}  // namespace

void AttachEngine(const TEngine& parts) { current = parts; }

void DetachEngine(const TReception* reception) {
  // An owner that goes late cannot detach its successor, whose reception differs.
  if (current.Reception == reception) current = TEngine{};
}

const TEngine& Engine() { return current; }

void SetPollGap(unsigned ms) {
  if (ms > 0) current.PollGapMs = ms;  // a timer of 0 ms never fires
}

void SetSearchRange(uint8_t first, uint8_t last) {
  if (first < 1 || first > last || last > 247) return;
  current.SearchFirst = first;
  current.SearchLast = last;
}
