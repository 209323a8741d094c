// Read-only list of the serial ports the system has: one value per port,
// value name = the system's device name, value data = the port name the
// user picks and TComPort opens.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TPortRegistry {
 public:
  virtual ~TPortRegistry() = default;
  // Opens the list without creating anything; false when it cannot be read.
  virtual bool OpenKey() = 0;
  // Value names in enumeration order (open list only).
  virtual std::vector<std::string> GetValueNames() = 0;
  // A value's data; throws std::runtime_error when the value is gone.
  virtual std::string ReadString(const std::string& name) = 0;
};

// The list as this machine has it: real on-board UARTs, USB and ACM
// adapters, and virtual ports registered for this user (see
// RegisterVirtualPort).
std::unique_ptr<TPortRegistry> CreateSystemPortRegistry();

// The port preferred at start (the first on-board port, "ttyS0" when there
// is none), also the name the form starts with.
std::string PreferredPortName();

// What a window reads its port list with (the system's list when empty).
using PortRegistryFactory = std::function<std::unique_ptr<TPortRegistry>()>;
