/*
 * Plays a serial port from memory: writes go into a list that tests take away, and received bytes
 * wait in a queue until Read removes them. One mutex guards this state, and Inject lets go of it
 * whenever it raises the received-data event.
 */
#include "support/fake_com_port.h"

#include "support/fake_clock.h"

void FakeComPort::SetPort(const std::string& name) {
  std::lock_guard<std::mutex> l(m_);
  name_ = name;
}
std::string FakeComPort::Port() const {
  std::lock_guard<std::mutex> l(m_);
  return name_;
}
void FakeComPort::SetBaudRate(int baud) {
  std::lock_guard<std::mutex> l(m_);
  baud_ = baud;
}
int FakeComPort::BaudRate() const {
  std::lock_guard<std::mutex> l(m_);
  return baud_;
}
void FakeComPort::Open() {
  std::lock_guard<std::mutex> l(m_);
  // Opening an open port changes nothing, not even with failOpen set, so opens counts only real
  // changes from closed to open.
  if (open_) return;
  if (failOpen) throw EComPort("cannot open " + name_, FailureOf(PortFailure::NoDevice));
  open_ = true;
  ++opens;
}
void FakeComPort::Close() {
  std::lock_guard<std::mutex> l(m_);
  if (!open_) return;
  open_ = false;
  ++closes;
}
bool FakeComPort::Connected() const {
  std::lock_guard<std::mutex> l(m_);
  return open_;
}
int FakeComPort::Write(const uint8_t* data, int count) {
  std::lock_guard<std::mutex> l(m_);
  // A failed write throws before anything is recorded, so TakeWritten never shows it.
  if (!open_ || failWrite) throw EComPort("write failed on " + name_, FailureOf(PortFailure::WriteFailed));
  written_.push_back({std::vector<uint8_t>(data, data + count), FakeNowMs(), baud_});
  return count;
}
int FakeComPort::Read(uint8_t* buffer, int count) {
  std::lock_guard<std::mutex> l(m_);
  int n = 0;
  while (n < count && !rx_.empty()) {
    buffer[n++] = rx_.front();
    rx_.pop_front();
  }
  return n;
}
void FakeComPort::ClearInput() {
  std::lock_guard<std::mutex> l(m_);
  rx_.clear();
}
void FakeComPort::Inject(const std::vector<uint8_t>& bytes) {
  {
    std::lock_guard<std::mutex> l(m_);
    if (!open_) return;  // a closed port hears nothing
    rx_.insert(rx_.end(), bytes.begin(), bytes.end());
  }
  // As the real port: the event repeats while bytes wait and the handler
  // takes some; what it leaves untouched is discarded.
  for (;;) {
    size_t before;
    {
      std::lock_guard<std::mutex> l(m_);
      before = rx_.size();
    }
    if (before == 0) return;
    // Called without the lock: a handler that calls Read takes m_ itself, and std::mutex cannot be
    // locked twice by one thread.
    if (onRxChar_) onRxChar_(static_cast<int>(before));
    std::lock_guard<std::mutex> l(m_);
    // With 8 bytes waiting and a handler that takes 5, the event comes again with 3; if it then
    // takes none, those 3 are dropped and the loop ends.
    if (rx_.size() == before) {
      rx_.clear();
      return;
    }
  }
}
void FakeComPort::Arrive(const std::vector<uint8_t>& bytes) {
  std::lock_guard<std::mutex> l(m_);
  if (open_) rx_.insert(rx_.end(), bytes.begin(), bytes.end());
}

std::vector<FakeComPort::Written> FakeComPort::TakeWritten() {
  std::lock_guard<std::mutex> l(m_);
  std::vector<Written> w;
  w.swap(written_);
  return w;
}
// Name, baud rate, open state and event handler stay as they are.
void FakeComPort::Reset() {
  std::lock_guard<std::mutex> l(m_);
  written_.clear();
  rx_.clear();
  failOpen = failWrite = false;
  opens = closes = 0;
}
