#include "engine/engine.h"

namespace {
TEngine current;
}  // namespace

void AttachEngine(const TEngine& parts) { current = parts; }

void DetachEngine(const TReception* reception) {
  if (current.Reception == reception) current = TEngine{};
}

const TEngine& Engine() { return current; }
