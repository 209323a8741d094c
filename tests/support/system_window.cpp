/*
 * Installs the message box responder and resets the exchange state before creating the main
 * window; an empty makePort is passed on as is.
 */
#include "support/system_window.h"

#include "engine/link/exchange_state.h"
#include "widgets/message_box.h"
#include "ui/form.h"

TForm1* CreateSystemWindow(std::function<bool(const QString&, bool)> responder, ComPortFactory makePort) {
  if (!responder) responder = [](const QString&, bool) { return false; };
  SetMessageBoxResponder(std::move(responder));
  ResetExchangeState();
  TWindowParts parts;
  parts.MakeComPort = std::move(makePort);
  return CreateMainWindow(std::move(parts));
}
