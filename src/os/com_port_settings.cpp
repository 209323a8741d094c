/*
 * Keeps name and rate under m_, and applies a change at once when the port is open.
 */
#include "os/com_port_settings.h"

void TComPortSettings::SetPort(const std::string& name) {
  bool reopen;
  {
    std::lock_guard<std::mutex> l(m_);
    if (name == name_) return;
    name_ = name;
    reopen = open_;
  }
  // Runs with m_ released, so Close and Open can take this non-recursive mutex themselves.
  if (reopen) {
    Close();
    Open();
  }
}

std::string TComPortSettings::Port() const {
  std::lock_guard<std::mutex> l(m_);
  return name_;
}

void TComPortSettings::SetBaudRate(int baud) {
  bool failed = false;
  {
    std::lock_guard<std::mutex> l(m_);
    baud_ = baud;
    if (open_) failed = !ApplyRateLocked(baud);
  }
  if (failed) Close();
}

int TComPortSettings::BaudRate() const {
  std::lock_guard<std::mutex> l(m_);
  return baud_;
}
