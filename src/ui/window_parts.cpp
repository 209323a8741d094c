// What the window is made with (tests give their own port list and
// preferred port; the port itself is made with the engine's parts).
#include "ui/form.h"

std::unique_ptr<TPortRegistry> TForm1::MakePortRegistry() const {
  return parts_.MakePortRegistry ? parts_.MakePortRegistry() : CreateSystemPortRegistry();
}

std::string TForm1::PreferredPort() const {
  return parts_.PreferredPort.empty() ? PreferredPortName() : parts_.PreferredPort;
}
