// The name and rate every system port keeps, and what a change of either
// does to an open port: the bookkeeping the Linux and the Win32 port share.
#pragma once
#include <mutex>
#include <string>

#include "os/com_port.h"

class TComPortSettings : public TComPort {
 public:
  void SetPort(const std::string& name) override;
  std::string Port() const override;
  void SetBaudRate(int baud) override;
  int BaudRate() const override;

 protected:
  // Called with `m_` held while the port is open: puts `baud` on the open
  // line at once. False when the line refuses it; the port is then closed
  // (after `m_` is released), so that it does not run on at the old rate:
  // the next Open tries again and reports.
  virtual bool ApplyRateLocked(int baud) = 0;

  // Guards these and whatever else of the port the twin keeps under it.
  mutable std::mutex m_;
  std::string name_;
  int baud_ = 9600;
  bool open_ = false;
};
