// The system's serial port: a terminal device driven through termios, with
// a monitoring thread that raises the received-data event.
//
// Threads and descriptors. Open starts the monitoring thread; it waits in
// poll() on the device and on a wake-up pipe, so that it costs nothing while
// the line is quiet. The received-data handler runs on it, and so does Read.
// Close (window's thread) sets `stopping_`, wakes the pipe, joins the thread
// and only then closes the descriptors: a descriptor number is never freed
// while a poll() or read() might still use it, and close() alone would not
// wake a thread blocked on it.
//
// Locking. `m_` guards the settings and the flags shared with the monitoring
// thread. It is never held while a handler runs, nor while Read waits, so a
// handler may call Read and Close/CancelRead may be called while it runs.
//
// Names. A name starting with '/' is a path; a name registered as a virtual
// port (virtual_ports.h) opens its registered device; any other name opens
// /dev/<name> ("ttyS0", "ttyUSB0", "pts/3").
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/com_port.h"
#include "platform/serial_line.h"
#include "platform/virtual_ports.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace sl = serial_line;

// Read returns after this long without a further byte (the read-interval
// time-out). At 1200 baud a byte takes 9.2 ms, so 150 ms is a pause of some
// sixteen characters: a reply written without a gap is never cut by it.
constexpr int kInterByteMs = 150;
// Write time-out: 100 ms per byte plus 1000 ms.
constexpr int kWritePerByteMs = 100;
constexpr int kWriteConstantMs = 1000;
// poll() reports input that FIONREAD does not show only on a misbehaving
// driver; after this many such wake-ups in a row the line counts as lost
// rather than letting the monitor spin.
constexpr int kSpuriousLimit = 100;

std::string ResolvePath(const std::string& name) {
  if (name.empty()) throw EComPort("no port name given");
  if (name[0] == '/') return name;
  std::string device, error;
  if (FindVirtualPort(name, &device, &error)) {
    if (device.empty()) throw EComPort("cannot open " + name + ": " + error);
    return device;
  }
  // A plain name is a device under /dev; it may not climb out of it.
  if (name == "." || name == ".." || name.find("../") != std::string::npos ||
      (name.size() >= 3 && name.compare(name.size() - 3, 3, "/..") == 0) || name.find('\0') != std::string::npos)
    throw EComPort("invalid port name '" + name + "'");
  return "/dev/" + name;
}

class PosixComPort : public TComPort {
 public:
  ~PosixComPort() override { Close(); }

  void SetPort(const std::string& name) override {
    bool reopen;
    {
      std::lock_guard<std::mutex> l(m_);
      if (name == name_) return;
      name_ = name;
      reopen = open_;
    }
    if (reopen) {
      Close();
      Open();
    }
  }

  std::string Port() const override {
    std::lock_guard<std::mutex> l(m_);
    return name_;
  }

  void SetBaudRate(int baud) override {
    bool failed = false;
    {
      std::lock_guard<std::mutex> l(m_);
      baud_ = baud;
      if (open_) {
        std::string error;
        failed = !sl::SetLineRate(fd_, baud, &error);
      }
    }
    // An open port that cannot take the rate is closed rather than left
    // running at the old one: the next Open tries again and reports.
    if (failed) Close();
  }

  int BaudRate() const override {
    std::lock_guard<std::mutex> l(m_);
    return baud_;
  }

  void Open() override {
    std::string name;
    int baud;
    {
      std::lock_guard<std::mutex> l(m_);
      if (open_) return;
      name = name_;
      baud = baud_;
    }
    const std::string path = ResolvePath(name);
    std::string error;
    const int fd = sl::OpenLine(path, baud, &error);
    if (fd < 0) throw EComPort(error);
    sl::WakePipe wake;
    if (!sl::MakeWakePipe(&wake, &error)) {
      sl::CloseLine(fd);
      throw EComPort("cannot open " + path + ": " + error);
    }
    {
      std::lock_guard<std::mutex> l(m_);
      fd_ = fd;
      wake_ = wake;
      stopping_ = false;
      lost_ = false;
      cancel_ = false;
      reading_ = false;
      inEvent_ = false;
      open_ = true;
    }
    try {
      monitor_ = std::thread([this] { Monitor(); });
    } catch (const std::system_error& e) {
      std::lock_guard<std::mutex> l(m_);
      open_ = false;
      fd_ = -1;
      sl::CloseWakePipe(&wake_);
      sl::CloseLine(fd);
      throw EComPort("cannot open " + path + ": no monitoring thread (" + e.what() + ")");
    }
  }

  void Close() override {
    {
      std::lock_guard<std::mutex> l(m_);
      if (!open_) return;
      stopping_ = true;
      sl::Wake(wake_);
    }
    // The thread sees `stopping_` at its next wait (a running Read returns
    // at once) and ends; its handler never waits for this thread.
    if (monitor_.joinable()) monitor_.join();
    std::lock_guard<std::mutex> l(m_);
    sl::CloseLine(fd_);
    sl::CloseWakePipe(&wake_);
    fd_ = -1;
    open_ = false;
    stopping_ = false;
    reading_ = false;
    inEvent_ = false;
    cancel_ = false;
  }

  bool Connected() const override {
    std::lock_guard<std::mutex> l(m_);
    return open_;
  }

  int Write(const uint8_t* data, int count) override {
    int fd;
    {
      std::lock_guard<std::mutex> l(m_);
      if (!open_) throw EComPort("cannot write to " + name_ + ": the port is not open");
      if (lost_) throw EComPort("cannot write to " + name_ + ": the line is gone");
      fd = fd_;
    }
    if (count <= 0) return 0;
    // The descriptor stays valid: only Close frees it, on this same thread.
    std::string error;
    // Returns once the request has left the line, so that the reply timeout
    // armed after it counts from the end of the request (at 1200 baud an
    // 8-byte request is 67 ms on the wire).
    if (!sl::WriteAll(fd, data, count, kWritePerByteMs * count + kWriteConstantMs, &error) ||
        !sl::WaitSent(fd, &error))
      throw EComPort("cannot write to " + Port() + ": " + error);
    return count;
  }

  int Read(uint8_t* buffer, int count) override {
    int fd;
    sl::WakePipe wake;
    {
      std::lock_guard<std::mutex> l(m_);
      if (!open_ || lost_) return -1;
      // Cancelled before it began: the bytes stay for the next event.
      if (count <= 0 || cancel_) return 0;
      fd = fd_;
      wake = wake_;
      reading_ = true;
    }
    int got = 0;
    bool failed = false;
    auto lastByte = Clock::now();
    while (got < count) {
      int n = 0;
      const sl::ReadResult r = sl::ReadSome(fd, buffer + got, count - got, &n);
      if (r == sl::ReadResult::Data) {
        got += n;
        lastByte = Clock::now();
        continue;
      }
      if (r == sl::ReadResult::Failed) {
        failed = true;
        break;
      }
      if (StopOrCancel()) break;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(lastByte + std::chrono::milliseconds(kInterByteMs) -
                                                                Clock::now())
              .count();
      if (left <= 0) break;
      // +1: poll rounds down, and the deadline is checked again afterwards.
      const sl::WaitResult w = sl::WaitReadable(fd, wake, static_cast<int>(left) + 1);
      if (w.woken) sl::Drain(wake);
      if (w.failed) {
        failed = true;
        break;
      }
      // On hang-up, poll reports POLLIN too; the next read tells the truth.
      if (w.lost && !w.readable) {
        failed = true;
        break;
      }
    }
    totalRead_.fetch_add(static_cast<unsigned>(got), std::memory_order_relaxed);
    {
      std::lock_guard<std::mutex> l(m_);
      if (failed) lost_ = true;
      reading_ = false;
      ++readsEnded_;
      if (!inEvent_) cancel_ = false;
    }
    idle_.notify_all();
    // What was read before the line failed is still handed back; the next
    // Read reports the failure.
    return (failed && got == 0) ? -1 : got;
  }

  void ClearInput() override {
    std::lock_guard<std::mutex> l(m_);
    if (open_) sl::FlushInput(fd_);
  }

  // Waits for the whole received-data handler, not only its Read: once
  // CancelRead has returned, no handler that began before it is still
  // running, so none can read bytes that come after it. The handler never
  // waits for the window's thread, so this wait is short.
  void CancelRead() override {
    std::unique_lock<std::mutex> l(m_);
    // From the monitoring thread itself no Read can be running elsewhere.
    if (std::this_thread::get_id() == monitor_.get_id()) return;
    if (!inEvent_ && !reading_) return;
    cancel_ = true;
    sl::Wake(wake_);
    // Waits for the end of the event (or Read) running now, not for a
    // moment without any: a new event may begin at once after it.
    if (inEvent_) {
      const unsigned event = eventsEnded_;
      idle_.wait(l, [&] { return eventsEnded_ != event; });
    } else {
      const unsigned read = readsEnded_;
      idle_.wait(l, [&] { return readsEnded_ != read; });
    }
  }

 private:
  bool StopOrCancel() {
    std::lock_guard<std::mutex> l(m_);
    return stopping_ || cancel_;
  }

  // The monitoring thread. fd_ and wake_ do not change while it runs.
  void Monitor() {
    int fd;
    sl::WakePipe wake;
    {
      std::lock_guard<std::mutex> l(m_);
      fd = fd_;
      wake = wake_;
    }
    bool watching = true;  // false once the line is lost: only Close wakes us
    int spurious = 0;
    for (;;) {
      bool lost;
      {
        std::lock_guard<std::mutex> l(m_);
        if (stopping_) return;
        lost = lost_;
      }
      if (lost && watching) {
        watching = false;
        RaiseLineLost();
        continue;
      }
      const sl::WaitResult w = sl::WaitReadable(watching ? fd : -1, wake, -1);
      if (w.woken) sl::Drain(wake);
      if (!watching) continue;
      if (w.failed) {
        MarkLost();
        continue;
      }
      int waiting = 0;
      if (w.readable || w.lost) waiting = sl::BytesWaiting(fd);
      if (w.lost || waiting < 0) {
        // A hung-up terminal still shows what it held, but reads nothing.
        MarkLost();
        continue;
      }
      if (!w.readable) continue;
      if (waiting == 0) {
        if (++spurious >= kSpuriousLimit) MarkLost();
        continue;
      }
      spurious = 0;
      RaiseRxChar(fd, waiting);
    }
  }

  void RaiseRxChar(int fd, int waiting) {
    const unsigned before = totalRead_.load(std::memory_order_relaxed);
    {
      std::lock_guard<std::mutex> l(m_);
      inEvent_ = true;
    }
    if (onRxChar_) onRxChar_(waiting);
    bool cancelled;
    {
      std::lock_guard<std::mutex> l(m_);
      inEvent_ = false;
      ++eventsEnded_;
      cancelled = cancel_;
      cancel_ = false;
    }
    idle_.notify_all();
    // A handler that took nothing leaves the bytes to be discarded, or the
    // event would repeat at once for ever. After a cancel they are left:
    // what waits then may already belong to the next exchange.
    if (totalRead_.load(std::memory_order_relaxed) == before && !cancelled) sl::FlushInput(fd);
  }

  void MarkLost() {
    std::lock_guard<std::mutex> l(m_);
    lost_ = true;
  }

  void RaiseLineLost() {
    if (onLineLost_) onLineLost_();
  }

  mutable std::mutex m_;
  std::condition_variable idle_;  // a Read or an event has ended
  std::string name_;
  int baud_ = 9600;
  bool open_ = false;
  int fd_ = -1;
  sl::WakePipe wake_;
  bool stopping_ = false;         // Close asks the monitor to end
  bool lost_ = false;             // the line failed; reads nothing until reopened
  bool inEvent_ = false;  // the received-data handler runs
  bool reading_ = false;  // a Read runs
  bool cancel_ = false;   // CancelRead waits: Reads return at once until the event ends
  unsigned eventsEnded_ = 0;
  unsigned readsEnded_ = 0;
  std::atomic<unsigned> totalRead_{0};
  std::thread monitor_;
};

}  // namespace

std::unique_ptr<TComPort> CreateSystemComPort() { return std::make_unique<PosixComPort>(); }
