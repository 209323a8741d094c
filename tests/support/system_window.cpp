#include "support/system_window.h"

#include "link/exchange_state.h"
#include "platform/com_port.h"
#include "platform/message_box.h"
#include "platform/port_registry.h"
#include "platform/timer_backend.h"
#include "ui/form.h"

TForm1* CreateSystemWindow(std::function<bool(const QString&, bool)> responder) {
  UseTimeBase(nullptr);
  SetComPortFactory(nullptr);
  SetPortRegistryFactory(nullptr);
  if (!responder) responder = [](const QString&, bool) { return false; };
  SetMessageBoxResponder(std::move(responder));
  ResetExchangeState();
  return CreateMainWindow();
}
