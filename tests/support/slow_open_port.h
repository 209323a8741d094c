// The fake port with an open that blocks, as a Bluetooth port's does while
// it tries to reach its remote device: its opener (run off the window's
// thread by the engine) waits until the test releases it, then opens, or
// fails as a device that is not there. Its devices count themselves, so
// that a test sees an abandoned open's device closed.
#pragma once
#include <condition_variable>
#include <memory>
#include <mutex>

#include "support/fake_com_port.h"

class SlowOpenPort : public FakeComPort {
 public:
  TDeviceOpener DeviceOpener() override;
  void Adopt(std::unique_ptr<TOpenedDevice> device) override;

  // Lets every opener waiting now, and every later one, return at once:
  // with a device, or with the failure when `fail`.
  void Release(bool fail = false);
  // Openers that have returned; devices made and not yet closed.
  int Returned() const;
  int DevicesAlive() const;
  // Waits (real time, at most `ms`) until `count` openers have returned.
  bool WaitReturned(int count, int ms) const;

  struct Gate {
    mutable std::mutex m;
    mutable std::condition_variable cv;
    bool released = false;
    bool fail = false;
    int returned = 0;
    int alive = 0;
  };

 private:
  std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};
