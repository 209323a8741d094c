/*
 * Holds one copy of the attached controls; detaching for another window leaves it unchanged.
 */
#include "engine/device/reply_view.h"

namespace {
TReplyView current;
}  // namespace

void AttachReplyView(const TReplyView& view) { current = view; }

void DetachReplyView(const QWidget* window) {
  if (current.Window == window) current = TReplyView{};
}

const TReplyView& ReplyView() { return current; }
