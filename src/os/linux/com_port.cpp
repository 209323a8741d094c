// The system's serial port: a terminal device driven through termios, with
// a monitoring thread that raises the received-data event.
//
// Threads and descriptors. The monitoring thread is started by the first
// Open and lives as long as the port object. It waits on a watch set
// (epoll) that holds a wake-up pipe and, while the port is open, the
// device, so it costs nothing while the line is quiet. Open adds the device
// to the set and Close removes it, without waking the thread: a wake-up
// just before the request is written delays the request on some systems
// (the woken thread takes the CPU the line driver's work was queued on).
// The received-data handler runs on the thread, and so does Read, which
// waits for each further byte on the same set. Close
// (window's thread) waits for a handler or Read still using the device,
// waking a Read through the pipe, and only then closes the descriptor: its
// number is never freed while a read() or poll() might still use it. Events
// carry the generation of the open they belong to, so that readiness
// reported for a device that has since been closed (and whose number may
// be in use again) is ignored.
//
// Locking. `m_` guards the settings and the flags shared with the monitoring
// thread. It is never held while a handler runs, nor while Read waits, so a
// handler may call Read and Close/CancelRead may be called while it runs.
//
// Names. A name starting with '/' is a path, held to the rules of a
// registered one (virtual_ports.h); a name registered as a virtual
// port (virtual_ports.h; never the name of a machine port) opens the device
// checked for it, and the descriptor is checked again before the device is
// set up; any other name opens /dev/<name> ("ttyS0", "ttyUSB0", "pts/3").
// The device a virtual port's look-up found is kept for the next open of
// the same name while its registration stays the same file, unchanged
// (StillRegistered: two stat calls instead of the look-up's dozen); the
// descriptor's check then decides as after a look-up, and when it fails
// (the simulator was restarted on a new pty) the open looks the name up
// afresh and tries once more.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "os/com_port_settings.h"
#include "os/linux/read_gathering.h"
#include "os/port_registry.h"
#include "os/serial_line.h"
#include "os/virtual_ports.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace sl = serial_line;
namespace rg = read_gathering;

int64_t UsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration_cast<std::chrono::microseconds>(to - from).count();
}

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

EComPort NoDevice(const std::string& text) { return EComPort(text, FailureOf(PortFailure::NoDevice)); }

// The device a port name opens, and for a virtual port the check on the
// opened descriptor (the node checked is the node opened).
struct PortTarget {
  std::string path;
  sl::OpenedCheck check;
};

// A path the user gave: held to the rules a registered path meets
// (virtual_ports.h), so that it cannot lead the tool to the user's own
// terminal, a console or a file. A device the user may not open at all is
// left to the open, whose reason (the group to join) says more.
PortTarget ResolveDevicePath(const std::string& path) {
  if (::access(path.c_str(), R_OK | W_OK) != 0 && errno == EACCES) return {path, nullptr};
  VirtualDevice device;
  std::string error;
  bool missing = false;
  if (!CheckDevicePath(path, &device, &error, &missing)) {
    if (missing) throw NoDevice("cannot open " + error);
    throw EComPort("cannot use " + path + ": not a serial device (" + error + ")",
                   FailureOf(PortFailure::NotSerial));
  }
  return {device.path, [device](int fd, std::string* e) { return CheckOpenedDevice(fd, device, e); }};
}

PortTarget VirtualTarget(const VirtualDevice& device) {
  return {device.path, [device](int fd, std::string* e) { return CheckOpenedDevice(fd, device, e); }};
}

// `*found` (when given) is the virtual port's device, when the name is one.
PortTarget ResolvePath(const std::string& name, VirtualDevice* found = nullptr) {
  if (found) *found = VirtualDevice{};
  if (name.empty()) throw NoDevice("no port name given");
  if (name[0] == '/') return ResolveDevicePath(name);
  VirtualDevice device;
  std::string error;
  if (FindVirtualPort(name, &device, &error)) {
    // Registered, but its device has gone (the simulator or bridge ended).
    if (device.path.empty()) throw NoDevice("cannot open " + name + ": " + error);
    if (found) *found = device;
    return VirtualTarget(device);
  }
  // A plain name is a device under /dev; it may not climb out of it.
  if (name == "." || name == ".." || name.find("../") != std::string::npos ||
      (name.size() >= 3 && name.compare(name.size() - 3, 3, "/..") == 0) || name.find('\0') != std::string::npos)
    throw NoDevice("invalid port name '" + name + "'");
  return {"/dev/" + name, nullptr};
}

// A device opened and set up, not yet a port's: closed when dropped.
struct PosixDevice : TOpenedDevice {
  int fd = -1;
  std::string name;  // the port name it was opened under
  std::string path;
  int baud = 0;
  ~PosixDevice() override { sl::CloseLine(fd); }
};

// Opens and sets up the device `target` is; raises EComPort and leaves
// nothing open on failure. Touches no port object: any thread.
std::unique_ptr<PosixDevice> OpenDevice(const std::string& name, const PortTarget& target, int baud) {
  std::string error;
  PortFailureInfo why;
  const int fd = sl::OpenLine(target.path, baud, &error, &why, target.check);
  if (fd < 0) throw EComPort(error, why);
  auto d = std::make_unique<PosixDevice>();
  d->fd = fd;
  d->name = name;
  d->path = target.path;
  d->baud = baud;
  return d;
}

// An rfcomm device's open waits for the Bluetooth link to the remote
// device, for seconds; every other terminal opens at once.
bool OpenMayBlock(const std::string& path) {
  const size_t slash = path.rfind('/');
  return IsBluetoothDevice(slash == std::string::npos ? path : path.substr(slash + 1));
}

class PosixComPort : public TComPortSettings {
 public:
  ~PosixComPort() override {
    Close();
    {
      std::lock_guard<std::mutex> l(m_);
      quit_ = true;
      if (monitor_.joinable()) sl::Wake(wake_);
    }
    if (monitor_.joinable()) monitor_.join();
    sl::CloseWatchSet(set_);
    sl::CloseWakePipe(&wake_);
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
    // Window's thread only, as Open is.
    if (kept_.name == name && StillRegistered(name, kept_.device)) {
      std::unique_ptr<PosixDevice> d;
      try {
        d = OpenDevice(name, VirtualTarget(kept_.device), baud);
      } catch (const EComPort&) {
        // the simulator was restarted on a new pty: looked up afresh below
      }
      if (d) {
        Attach(std::move(d));
        return;
      }
    }
    kept_ = {};
    VirtualDevice found;
    const PortTarget target = ResolvePath(name, &found);
    Attach(OpenDevice(name, target, baud));
    if (!found.registration.empty()) kept_ = {name, found};
  }

  TDeviceOpener DeviceOpener() override {
    std::string name;
    int baud;
    {
      std::lock_guard<std::mutex> l(m_);
      if (open_) return {};
      name = name_;
      baud = baud_;
    }
    PortTarget target;
    // The device kept from the last open of this virtual port, as Open
    // takes it (window's thread, as Open): no look-up on every exchange.
    if (kept_.name == name && StillRegistered(name, kept_.device)) {
      target = VirtualTarget(kept_.device);
    } else {
      try {
        target = ResolvePath(name);
      } catch (const EComPort&) {
        return {};  // Open says why
      }
    }
    if (!OpenMayBlock(target.path)) return {};
    return [name, target, baud]() -> std::unique_ptr<TOpenedDevice> { return OpenDevice(name, target, baud); };
  }

  void Adopt(std::unique_ptr<TOpenedDevice> device) override {
    std::unique_ptr<PosixDevice> d(dynamic_cast<PosixDevice*>(device.get()));
    if (!d) {
      TComPortSettings::Adopt(std::move(device));
      return;
    }
    (void)device.release();
    {
      std::lock_guard<std::mutex> l(m_);
      if (open_) return;
      if (d->name != name_)
        throw EComPort("cannot open " + name_ + ": another port was chosen while " + d->name + " opened");
      // The rate chosen while it opened.
      std::string error;
      if (d->baud != baud_ && !sl::SetLineRate(d->fd, baud_, &error))
        throw EComPort("cannot set up " + d->path + ": " + error, FailureOf(PortFailure::SetupFailed));
    }
    Attach(std::move(d));
  }
  // The device becomes the open port: the monitoring thread watches it.
  void Attach(std::unique_ptr<PosixDevice> d) {
    std::string error;
    if (!StartMonitor(&error)) throw EComPort("cannot open " + d->path + ": " + error);
    std::lock_guard<std::mutex> l(m_);
    ++gen_;
    // The thread waiting on the set watches the device from now on; it is
    // not woken for it.
    if (!sl::WatchAdd(set_, d->fd, gen_, &error)) throw EComPort("cannot open " + d->path + ": " + error);
    fd_ = d->fd;
    d->fd = -1;
    lost_ = false;
    lostRaised_ = false;
    cancel_ = false;
    spurious_ = 0;
    open_ = true;
  }

  void Close() override {
    std::unique_lock<std::mutex> l(m_);
    if (!open_) return;
    open_ = false;
    ++gen_;
    const int fd = fd_;
    fd_ = -1;
    sl::WatchRemove(set_, fd);
    if (std::this_thread::get_id() == monitor_.get_id()) {
      // From the handler itself: the device is closed once it has returned.
      closing_ = fd;
      return;
    }
    // A Read running now sees the new generation and returns at once; the
    // handler around it is waited for, so that no handler uses the
    // descriptor once it is closed.
    WaitForRunningEvent(l);
    sl::CloseLine(fd);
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
      if (lost_) throw NoDevice("cannot write to " + name_ + ": the line is gone");
      fd = fd_;
    }
    if (count <= 0) return 0;
    // The descriptor stays valid: only Close frees it, on this same thread.
    std::string error;
    PortFailureInfo why;
    // Returns once the request has left the line, so that the reply timeout
    // armed after it counts from the end of the request (at 1200 baud an
    // 8-byte request is 67 ms on the wire).
    if (!sl::WriteAll(fd, data, count, kWritePerByteMs * count + kWriteConstantMs, &error, &why) ||
        !sl::WaitSent(fd, &error, &why))
      throw EComPort("cannot write to " + Port() + ": " + error, why);
    return count;
  }

  // Reads up to `count` bytes: what waits now, then each further byte
  // until `count` or 150 ms without one; while the bytes come at the line's
  // pace, several at a time (read_gathering.h).
  int Read(uint8_t* buffer, int count) override {
    int fd;
    uint64_t gen;
    int baud;
    {
      std::lock_guard<std::mutex> l(m_);
      if (!open_ || lost_) return -1;
      // Cancelled before it began: the bytes stay for the next event.
      if (count <= 0 || cancel_) return 0;
      fd = fd_;
      gen = gen_;
      baud = baud_;
      reading_ = true;
    }
    const double charUs = rg::CharUs(baud);
    int got = 0;
    bool failed = false;
    const auto firstRead = Clock::now();
    auto lastByte = firstRead;
    bool gathering = true;
    // A read takes everything the driver holds, up to what was asked; after
    // a short one the next byte is waited for before reading again (a read
    // in between would only find nothing). At the start bytes are waiting.
    bool mayRead = true;
    int64_t pausedUs = 0;  // the pause just made, 0 when none
    Clock::time_point pauseStart;
    while (got < count) {
      if (mayRead) {
        int n = 0;
        const sl::ReadResult r = sl::ReadSome(fd, buffer + got, count - got, &n);
        if (r == sl::ReadResult::Failed) {
          failed = true;
          break;
        }
        if (r == sl::ReadResult::NoData) n = 0;
        const int64_t paused = pausedUs;
        pausedUs = 0;
        if (paused > 0 && !rg::KeptPace(n, paused, charUs)) gathering = false;
        if (n > 0) {
          got += n;
          lastByte = paused > 0 ? pauseStart + std::chrono::microseconds(rg::LastBroughtUs(n, paused, charUs))
                                : Clock::now();
          mayRead = false;
          continue;
        }
      }
      mayRead = true;
      if (ClosedOrCancelled(gen)) break;
      const auto now = Clock::now();
      if (gathering) {
        const int64_t pauseUs =
            rg::NextPauseUs(got, count, charUs, UsBetween(firstRead, now), UsBetween(lastByte, now));
        if (pauseUs > 0) {
          // Woken by Close or CancelRead: the next turn reads what came and
          // then sees the close or the cancel.
          pauseStart = now;
          if (sl::PauseUnlessWoken(wake_, pauseUs)) sl::Drain(wake_);
          pausedUs = std::max<int64_t>(1, UsBetween(now, Clock::now()));
          continue;
        }
        gathering = false;  // the last few bytes, or a burst: one by one
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(lastByte + std::chrono::milliseconds(kInterByteMs) -
                                                                now)
              .count();
      if (left <= 0) break;
      // The next byte, on the set the thread waits on anyway: it holds the
      // device and the wake-up pipe already, so a wait registers nothing
      // (a wait per received byte). +1: the wait rounds down, and the
      // deadline is checked again afterwards.
      sl::WatchEvent events[2];
      const int n = sl::WaitWatched(set_, events, 2, static_cast<int>(left) + 1);
      if (n < 0) {
        failed = true;
        break;
      }
      bool readable = false, lost = false;
      for (int i = 0; i < n; ++i) {
        if (events[i].tag == kWakeTag) {
          sl::Drain(wake_);
        } else if (events[i].tag == gen) {
          readable = readable || events[i].readable;
          lost = lost || events[i].lost;
        }
      }
      // On hang-up, the device reports input too; the next read tells the truth.
      if (lost && !readable) {
        failed = true;
        break;
      }
    }
    totalRead_.fetch_add(static_cast<unsigned>(got), std::memory_order_relaxed);
    {
      std::lock_guard<std::mutex> l(m_);
      if (failed && gen == gen_) lost_ = true;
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
    WaitForRunningEvent(l);
  }

 private:
  static constexpr uint64_t kWakeTag = 0;  // generations start at 1

  bool ApplyRateLocked(int baud) override {
    std::string error;
    return sl::SetLineRate(fd_, baud, &error);
  }

  // Window's thread, `l` holding m_. Wakes a Read waiting in poll() and waits
  // for the end of the event (or Read) running now, not for a moment without
  // any: a new event may begin at once after it. Nothing when none runs.
  void WaitForRunningEvent(std::unique_lock<std::mutex>& l) {
    if (!inEvent_ && !reading_) return;
    sl::Wake(wake_);
    if (inEvent_) {
      const unsigned event = eventsEnded_;
      idle_.wait(l, [&] { return eventsEnded_ != event; });
    } else {
      const unsigned read = readsEnded_;
      idle_.wait(l, [&] { return readsEnded_ != read; });
    }
  }

  // Window's thread: the first Open makes the set, the pipe and the thread.
  bool StartMonitor(std::string* error) {
    if (monitor_.joinable()) return true;
    sl::WakePipe wake;
    if (!sl::MakeWakePipe(&wake, error)) return false;
    const int set = sl::MakeWatchSet(error);
    if (set < 0 || !sl::WatchAdd(set, wake.readFd, kWakeTag, error)) {
      sl::CloseWatchSet(set);
      sl::CloseWakePipe(&wake);
      return false;
    }
    {
      std::lock_guard<std::mutex> l(m_);
      wake_ = wake;
      set_ = set;
    }
    try {
      monitor_ = std::thread([this] { Monitor(); });
    } catch (const std::system_error& e) {
      std::lock_guard<std::mutex> l(m_);
      sl::CloseWatchSet(set_);
      sl::CloseWakePipe(&wake_);
      set_ = -1;
      *error = std::string("no monitoring thread (") + e.what() + ")";
      return false;
    }
    return true;
  }

  bool ClosedOrCancelled(uint64_t gen) {
    std::lock_guard<std::mutex> l(m_);
    return gen != gen_ || cancel_;
  }

  // The monitoring thread: waits on the set (the open device, tagged with
  // its generation, and the wake-up pipe) and raises the events.
  void Monitor() {
    for (;;) {
      sl::WatchEvent events[4];
      const int n = sl::WaitWatched(set_, events, 4, -1);
      if (n < 0) {
        // The set itself failed: nothing can be watched any more.
        std::lock_guard<std::mutex> l(m_);
        if (open_) lost_ = true;
        return;
      }
      for (int i = 0; i < n; ++i) {
        if (events[i].tag != kWakeTag) {
          DeviceEvent(events[i]);
          continue;
        }
        // The destructor's quit comes with a wake-up.
        sl::Drain(wake_);
        std::lock_guard<std::mutex> l(m_);
        if (quit_) return;
      }
    }
  }

  // Readiness of the device of generation `e.tag`. A Close has already
  // taken that device away when the tag is not the present generation.
  void DeviceEvent(const sl::WatchEvent& e) {
    const uint64_t gen = e.tag;
    int fd;
    {
      // The flag is set under the same lock as the check: a Close either
      // sees the event running and waits for it, or the event sees the
      // Close and leaves the descriptor alone.
      std::lock_guard<std::mutex> l(m_);
      if (gen != gen_ || !open_ || lostRaised_) return;
      fd = fd_;
      inEvent_ = true;
    }
    // A hung-up terminal still shows what it held, but reads nothing.
    bool lost = e.lost;
    const unsigned before = totalRead_.load(std::memory_order_relaxed);
    bool raised = false;
    if (!lost) {
      const int waiting = sl::BytesWaiting(fd);
      if (waiting < 0) {
        lost = true;
      } else if (waiting == 0) {
        // Readiness without input only on a misbehaving driver.
        if (++spurious_ >= kSpuriousLimit) lost = true;
      } else {
        spurious_ = 0;
        raised = true;
        if (onRxChar_) onRxChar_(waiting);
      }
    }
    bool keep, raiseLost = false;
    int release = -1;
    {
      std::lock_guard<std::mutex> l(m_);
      keep = cancel_ || gen != gen_;
      cancel_ = false;
      if (gen == gen_) {
        if (lost) lost_ = true;
        if (lost_ && !lostRaised_) {
          // Watched no more, or a hung-up line would be ready for ever.
          lostRaised_ = raiseLost = true;
          sl::WatchRemove(set_, fd);
        }
      }
      std::swap(release, closing_);
    }
    // A handler that took nothing leaves the bytes to be discarded, or the
    // event would repeat at once for ever. After a cancel they are left:
    // what waits then may already belong to the next exchange.
    if (raised && totalRead_.load(std::memory_order_relaxed) == before && !keep && release < 0) sl::FlushInput(fd);
    {
      std::lock_guard<std::mutex> l(m_);
      inEvent_ = false;
      ++eventsEnded_;
    }
    idle_.notify_all();
    sl::CloseLine(release);
    if (raiseLost && onLineLost_) onLineLost_();
  }

  // The last virtual port's device, by name (window's thread only).
  struct KeptDevice {
    std::string name;
    VirtualDevice device;
  };
  KeptDevice kept_;
  std::condition_variable idle_;  // a Read or an event has ended
  int fd_ = -1;          // the open device (-1 while closed)
  uint64_t gen_ = 0;     // one more at each Open and Close
  int closing_ = -1;     // closed from inside the handler: released after it
  bool quit_ = false;    // the port object goes away: the thread ends
  int set_ = -1;         // set before the thread starts, then unchanged
  sl::WakePipe wake_;    // likewise
  bool lost_ = false;        // the line failed; reads nothing until reopened
  bool lostRaised_ = false;  // the line-lost event of this open has been raised
  bool inEvent_ = false;     // the received-data handler (or the check before it) runs
  bool reading_ = false;     // a Read runs
  bool cancel_ = false;      // CancelRead waits: Reads return at once until the event ends
  int spurious_ = 0;         // reset by Open; else used inside an event only
  unsigned eventsEnded_ = 0;
  unsigned readsEnded_ = 0;
  std::atomic<unsigned> totalRead_{0};
  std::thread monitor_;
};

}  // namespace

std::unique_ptr<TComPort> CreateSystemComPort() { return std::make_unique<PosixComPort>(); }
