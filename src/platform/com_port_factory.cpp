// What the window makes for ComPort1: the system's port unless a test has
// put a factory in its place.
#include <mutex>

#include "platform/com_port.h"

namespace {
std::mutex factoryMutex;
ComPortFactory& Factory() {
  static ComPortFactory factory;
  return factory;
}
}  // namespace

void SetComPortFactory(ComPortFactory factory) {
  std::lock_guard<std::mutex> l(factoryMutex);
  Factory() = std::move(factory);
}

std::unique_ptr<TComPort> MakeComPort() {
  ComPortFactory factory;
  {
    std::lock_guard<std::mutex> l(factoryMutex);
    factory = Factory();
  }
  if (factory) return factory();
  return CreateSystemComPort();
}
