#include "support/system_window.h"

#include "link/exchange_state.h"
#include "platform/message_box.h"
#include "ui/form.h"

TForm1* CreateSystemWindow(std::function<bool(const QString&, bool)> responder) {
  if (!responder) responder = [](const QString&, bool) { return false; };
  SetMessageBoxResponder(std::move(responder));
  ResetExchangeState();
  return CreateMainWindow();
}
