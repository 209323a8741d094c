// The serial port as the tool uses it: 8 data bits, no parity, 1 stop bit,
// no flow control, DTR and RTS inactive, raw bytes.
//
// Threads: every operation but Read is called on the window's thread. The
// received-data handler runs on the port's own monitoring thread, never on
// the window's; Read is called from inside that handler only.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "os/port_failure.h"

// Raised by Open and Write (and by SetPort's reopen); the port is closed
// after a failed Open. what() is the full text for stderr (device path and
// system reason); Why() says what kind of failure it was, for the user.
class EComPort : public std::runtime_error {
 public:
  explicit EComPort(const std::string& what, PortFailureInfo why = {})
      : std::runtime_error(what), why_(std::move(why)) {}
  const PortFailureInfo& Why() const { return why_; }

 private:
  PortFailureInfo why_;
};

// A device that the first half of a two-half open (TComPort::DeviceOpener)
// has opened and set up, not yet the port's: closed when dropped.
class TOpenedDevice {
 public:
  virtual ~TOpenedDevice() = default;
};
using TDeviceOpener = std::function<std::unique_ptr<TOpenedDevice>()>;

class TComPort {
 public:
  virtual ~TComPort() = default;

  // Name and rate may be set at any time. A new rate applies to an open port
  // at once; a different name closes and reopens an open port (the reopen
  // may raise EComPort); the same name does nothing.
  virtual void SetPort(const std::string& name) = 0;
  virtual std::string Port() const = 0;
  virtual void SetBaudRate(int baud) = 0;
  virtual int BaudRate() const = 0;

  // Nothing when already open. Raises EComPort when the port cannot be
  // opened or set up, and leaves it closed.
  virtual void Open() = 0;
  // Nothing when closed. Never hangs: a Read running on the monitoring
  // thread is woken, and it and its handler have returned, before the device
  // is released; no handler runs for the closed device after that.
  virtual void Close() = 0;
  virtual bool Connected() const = 0;

  // Open in two halves, for a device whose open may block (a Bluetooth
  // port first tries to reach the remote device, for seconds). Window's
  // thread, quick: the half that opens and sets up the device of the
  // present name and rate, to be run on any thread; it needs nothing of
  // this port object (which may be gone when it returns), takes as long as
  // the driver's open does, and raises EComPort as Open does. No opener
  // (empty) for a device whose open does not block: Open it.
  virtual TDeviceOpener DeviceOpener() { return {}; }
  // Window's thread, quick: makes what the opener opened the open port, as
  // the rest of Open does. Raises EComPort, the device closed, when the
  // port's name has changed since the opener was made or the port cannot
  // start watching it; nothing when the port is open already (the device
  // is closed). A port without an opener of its own opens here.
  virtual void Adopt(std::unique_ptr<TOpenedDevice> device) {
    device.reset();
    Open();
  }

  // Writes `count` bytes; returns when they have left the line (sent).
  // Raises EComPort on failure or after 100 ms per byte + 1000 ms.
  virtual int Write(const uint8_t* data, int count) = 0;

  // Monitoring thread only. Returns when `count` bytes have been read or
  // when no further byte has come for 150 ms (or the port is being closed);
  // the result is the number read, 0..count; -1 when the line failed.
  virtual int Read(uint8_t* buffer, int count) = 0;

  // Discards whatever waits in the input buffer.
  virtual void ClearInput() = 0;

  // Makes a Read in progress on the monitoring thread return at once with
  // what it has, and returns after it has returned (or at once when none
  // runs). When a received-data handler is running, it also waits for that
  // handler to return, and any further Read within it returns 0 at once,
  // leaving the bytes for the next event. Later events read as usual.
  virtual void CancelRead() = 0;

  // Received-data event: raised on the monitoring thread while at least one
  // byte waits; `count` is how many wait at that moment. When the handler
  // reads nothing, the bytes are discarded so that the event does not spin.
  void SetOnRxChar(std::function<void(int count)> handler) { onRxChar_ = std::move(handler); }
  // Line-lost event (the device went away under an open port): raised once,
  // on the monitoring thread; the port then reads nothing until reopened.
  void SetOnLineLost(std::function<void()> handler) { onLineLost_ = std::move(handler); }

 protected:
  std::function<void(int)> onRxChar_;
  std::function<void()> onLineLost_;
};

// The system's serial port (linux/com_port.cpp: termios; win32/com_port.cpp:
// overlapped I/O on the COM device).
std::unique_ptr<TComPort> CreateSystemComPort();

// What a window makes its port with (the system's port when empty).
using ComPortFactory = std::function<std::unique_ptr<TComPort>()>;
