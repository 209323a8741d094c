/*
 * An opener waits on the gate until Release, then throws or hands out a device that counts itself;
 * Adopt drops that device and opens the fake port instead. Openers and devices share ownership of
 * the gate, so they may outlive the port.
 */
#include "support/slow_open_port.h"

#include <chrono>

namespace {
struct SlowDevice : TOpenedDevice {
  std::shared_ptr<SlowOpenPort::Gate> gate;
  // Takes the gate's mutex, so a device must not be destroyed while holding it.
  ~SlowDevice() override {
    std::lock_guard<std::mutex> l(gate->m);
    --gate->alive;
  }
};
}  // namespace

TDeviceOpener SlowOpenPort::DeviceOpener() {
  if (Connected()) return {};
  std::shared_ptr<Gate> g = gate_;
  const std::string name = Port();
  return [g, name]() -> std::unique_ptr<TOpenedDevice> {
    std::unique_lock<std::mutex> l(g->m);
    g->cv.wait(l, [&] { return g->released; });
    // Counted before the throw, so failed opens also satisfy WaitReturned.
    ++g->returned;
    g->cv.notify_all();
    if (g->fail) throw EComPort("cannot open " + name, FailureOf(PortFailure::NoDevice));
    auto d = std::make_unique<SlowDevice>();
    d->gate = g;
    ++g->alive;
    return d;
  };
}

void SlowOpenPort::Adopt(std::unique_ptr<TOpenedDevice> device) {
  if (!dynamic_cast<SlowDevice*>(device.get())) {
    FakeComPort::Adopt(std::move(device));
    return;
  }
  // Lowers DevicesAlive before Open runs; the device served only as a token.
  device.reset();
  Open();
}

void SlowOpenPort::Release(bool fail) {
  std::lock_guard<std::mutex> l(gate_->m);
  gate_->released = true;
  gate_->fail = fail;
  gate_->cv.notify_all();
}

int SlowOpenPort::Returned() const {
  std::lock_guard<std::mutex> l(gate_->m);
  return gate_->returned;
}

int SlowOpenPort::DevicesAlive() const {
  std::lock_guard<std::mutex> l(gate_->m);
  return gate_->alive;
}

bool SlowOpenPort::WaitReturned(int count, int ms) const {
  std::unique_lock<std::mutex> l(gate_->m);
  return gate_->cv.wait_for(l, std::chrono::milliseconds(ms), [&] { return gate_->returned >= count; });
}
