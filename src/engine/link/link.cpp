/*
 * Holds one shared TLink; detaching with a reception other than the current one changes nothing.
 */
#include "engine/link/link.h"

namespace {
TLink current;
}  // namespace

void AttachLink(const TLink& link) { current = link; }

void DetachLink(const TReception* reception) {
  if (current.Reception == reception) current = TLink{};
}

const TLink& Link() { return current; }
