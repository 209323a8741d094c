// The system's serial port on Windows: a COM device opened for overlapped
// I/O, with a monitoring thread that raises the received-data event.
//
// Reading. All reads are overlapped ReadFile calls with every comm time-out
// 0 (a read completes when all it asked for has come), asking for 1 byte
// when a byte is to be waited for, and for what ClearCommError reports
// waiting when the buffer is to be taken without waiting. The monitoring
// thread keeps a 1-byte read pending while the port is open; the byte it
// brings goes into `rx_`, and the event reports `rx_` plus what waits in the
// driver. WaitCommEvent(EV_RXCHAR) is not used: some drivers signal it
// before any byte has come, and wine does.
//
// Waking. A pending read is ended by CancelIoEx on its own OVERLAPPED (which
// also ends it on wine, where neither CancelSynchronousIo nor
// PurgeComm(PURGE_RXABORT) does). Reads are issued under `m_`, and Close and
// CancelRead cancel under `m_` whatever read is pending, so a cancel can
// never come before the read it is meant for. Close then waits for the
// monitoring thread to have taken the read's result before the handle is
// closed.
//
// Line set-up. The DCB is built from nothing rather than changed from
// GetCommState: some drivers (and wine on a pseudo-terminal at a rate it
// does not know) fail GetCommState. 8N1, binary, no flow control of any
// kind, DTR and RTS held inactive, no abort on errors.
//
// Exclusive use: the COM device is opened with no sharing, so a second open
// by another program fails (wine does not enforce this).
//
// Names: "COM3" and the like open \\.\COM3; a name of the form \\.\X is
// opened as it stands.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "os/com_port.h"
#include "os/win32/win_text.h"

namespace {

using Clock = std::chrono::steady_clock;

// Read returns after this long without a further byte (the read-interval
// time-out). At 1200 baud a byte takes 9.2 ms, so 150 ms is a pause of some
// sixteen characters: a reply written without a gap is never cut by it.
constexpr int kInterByteMs = 150;
// Write time-out: 100 ms per byte plus 1000 ms.
constexpr int kWritePerByteMs = 100;
constexpr int kWriteConstantMs = 1000;
// A 1-byte read that completes with nothing and was not cancelled happens
// only on a misbehaving driver (or a line at its end); after this many in a
// row the line counts as lost rather than letting the monitor spin.
constexpr int kEmptyLimit = 100;
constexpr DWORD kQueueSize = 4096;

std::wstring DevicePath(const std::string& name) {
  if (name.empty()) throw EComPort("no port name given");
  if (name.rfind("\\\\.\\", 0) == 0) return Utf8ToWide(name);
  if (name.find_first_of("\\/:*?\"<>|") != std::string::npos || name.find('\0') != std::string::npos)
    throw EComPort("invalid port name '" + name + "'", FailureOf(PortFailure::NoDevice));  // no port is called so
  return L"\\\\.\\" + Utf8ToWide(name);
}

// The user's kind of a failed CreateFile: held by another program (a
// second open of a COM port fails with access denied on Windows), no such
// port, or anything else with the system's text.
PortFailure OpenFailure(DWORD err) {
  switch (err) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return PortFailure::Busy;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_BAD_UNIT:
    case ERROR_NOT_READY:
      return PortFailure::NoDevice;
    default:
      return PortFailure::Other;
  }
}

EComPort Failed(const std::string& text, PortFailure kind, DWORD err) {
  PortFailureInfo why = FailureOf(kind);
  why.system = SystemMessage(err);
  return EComPort(text + ": " + why.system, why);
}

// A write refused because the device has gone counts as no device.
PortFailure WriteFailure(DWORD err) {
  return (err == ERROR_DEVICE_NOT_CONNECTED || err == ERROR_DEV_NOT_EXIST || err == ERROR_BAD_COMMAND ||
          err == ERROR_INVALID_HANDLE)
             ? PortFailure::NoDevice
             : PortFailure::WriteFailed;
}

EComPort OpenFailed(const std::string& name, DWORD err) {
  std::string text = "cannot open " + name;
  const PortFailure kind = OpenFailure(err);
  if (kind == PortFailure::Busy) text += " (another program holds the port)";
  if (kind == PortFailure::NoDevice) text += " (no such port on this computer)";
  return Failed(text, kind, err);
}

// 8N1, no flow control, DTR and RTS off, at `baud`.
bool SetLine(HANDLE h, int baud, DWORD* err) {
  if (baud <= 0) {
    *err = ERROR_INVALID_PARAMETER;
    return false;
  }
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  dcb.BaudRate = static_cast<DWORD>(baud);
  dcb.fBinary = TRUE;
  dcb.fParity = FALSE;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDtrControl = DTR_CONTROL_DISABLE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fTXContinueOnXoff = TRUE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  dcb.fRtsControl = RTS_CONTROL_DISABLE;
  dcb.fAbortOnError = FALSE;
  dcb.XonLim = static_cast<WORD>(kQueueSize / 4);
  dcb.XoffLim = static_cast<WORD>(kQueueSize / 4);
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.XonChar = 0x11;
  dcb.XoffChar = 0x13;
  if (!::SetCommState(h, &dcb)) {
    *err = ::GetLastError();
    return false;
  }
  return true;
}

class Win32ComPort : public TComPort {
 public:
  Win32ComPort() {
    readEvent_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    writeEvent_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    drainEvent_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  }

  ~Win32ComPort() override {
    Close();
    {
      std::lock_guard<std::mutex> l(m_);
      quit_ = true;
    }
    wake_.notify_all();
    if (monitor_.joinable()) monitor_.join();
    for (HANDLE e : {readEvent_, writeEvent_, drainEvent_})
      if (e) ::CloseHandle(e);
  }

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
      DWORD err = 0;
      if (open_) failed = !SetLine(h_, baud, &err);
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
    if (!readEvent_ || !writeEvent_ || !drainEvent_)
      throw EComPort("cannot open " + name + ": " + SystemMessage(ERROR_NOT_ENOUGH_MEMORY));
    const std::wstring path = DevicePath(name);
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw OpenFailed(name, ::GetLastError());
    auto fail = [&](const std::string& what, PortFailure kind, DWORD err) {
      ::CloseHandle(h);
      throw Failed("cannot " + what + " " + name, kind, err);
    };
    if (::GetFileType(h) != FILE_TYPE_CHAR) fail("use", PortFailure::NotSerial, ERROR_BAD_DEVICE);
    DWORD err = 0;
    ::SetupComm(h, kQueueSize, kQueueSize);  // a request only; drivers may keep their own sizes
    if (!SetLine(h, baud, &err)) fail("set up", PortFailure::SetupFailed, err);
    // Every time-out 0: a read completes when all it asked for has come,
    // a write when all has gone.
    COMMTIMEOUTS t{};
    if (!::SetCommTimeouts(h, &t)) fail("set up", PortFailure::SetupFailed, ::GetLastError());
    // A pseudo-terminal behind wine has no modem lines; that is no failure.
    ::EscapeCommFunction(h, CLRDTR);
    ::EscapeCommFunction(h, CLRRTS);
    // What the driver kept from before this open is no reply to anything.
    ::PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR);
    std::string startError;
    if (!StartMonitor(&startError)) {
      ::CloseHandle(h);
      throw EComPort("cannot open " + name + ": " + startError);
    }
    {
      std::lock_guard<std::mutex> l(m_);
      ++gen_;
      h_ = h;
      rx_.clear();
      lost_ = false;
      lostRaised_ = false;
      cancel_ = false;
      empty_ = 0;
      open_ = true;
    }
    wake_.notify_all();
  }

  void Close() override {
    std::unique_lock<std::mutex> l(m_);
    if (!open_) return;
    open_ = false;
    ++gen_;
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    rx_.clear();
    if (std::this_thread::get_id() == monitor_.get_id()) {
      // From the handler itself: the handle is closed once it has returned.
      closing_ = h;
      return;
    }
    // A read pending now is cancelled; the monitoring thread takes its
    // result and leaves the handle alone after that (it sees the new
    // generation). The handler around a Read is waited for too.
    CancelPending(h);
    idle_.wait(l, [&] { return !pending_ && !inEvent_ && !reading_; });
    ::CloseHandle(h);
  }

  bool Connected() const override {
    std::lock_guard<std::mutex> l(m_);
    return open_;
  }

  int Write(const uint8_t* data, int count) override {
    HANDLE h;
    std::string name;
    {
      std::lock_guard<std::mutex> l(m_);
      if (!open_) throw EComPort("cannot write to " + name_ + ": the port is not open");
      if (lost_) throw EComPort("cannot write to " + name_ + ": the line is gone", FailureOf(PortFailure::NoDevice));
      h = h_;
      name = name_;
    }
    if (count <= 0) return 0;
    // The handle stays valid: only Close frees it, on this same thread.
    const DWORD timeoutMs = static_cast<DWORD>(kWritePerByteMs * count + kWriteConstantMs);
    OVERLAPPED ov{};
    ov.hEvent = writeEvent_;
    ::ResetEvent(writeEvent_);
    DWORD done = 0;
    if (!::WriteFile(h, data, static_cast<DWORD>(count), nullptr, &ov)) {
      const DWORD err = ::GetLastError();
      if (err != ERROR_IO_PENDING) throw Failed("cannot write to " + name, WriteFailure(err), err);
      if (::WaitForSingleObject(writeEvent_, timeoutMs) != WAIT_OBJECT_0) {
        ::CancelIoEx(h, &ov);
        ::GetOverlappedResult(h, &ov, &done, TRUE);
        if (static_cast<int>(done) < count)
          throw EComPort("cannot write to " + name + ": write timed out after " + std::to_string(timeoutMs) +
                             " ms (" + std::to_string(done) + " of " + std::to_string(count) + " bytes written)",
                         FailureOf(PortFailure::WriteFailed));
      }
    }
    if (!::GetOverlappedResult(h, &ov, &done, TRUE)) {
      const DWORD err = ::GetLastError();
      throw Failed("cannot write to " + name, WriteFailure(err), err);
    }
    if (static_cast<int>(done) != count)
      throw EComPort("cannot write to " + name + ": " + std::to_string(done) + " of " + std::to_string(count) +
                         " bytes written",
                     FailureOf(PortFailure::WriteFailed));
    // With every write time-out 0 the write has completed when the driver
    // has taken the last byte for sending; the reply timeout armed after
    // it counts from about the end of the request.
    return count;
  }

  int Read(uint8_t* buffer, int count) override {
    HANDLE h;
    uint64_t gen;
    int got = 0;
    {
      std::lock_guard<std::mutex> l(m_);
      if (!open_ || lost_) return -1;
      // Cancelled before it began: the bytes stay for the next event.
      if (count <= 0 || cancel_) return 0;
      h = h_;
      gen = gen_;
      reading_ = true;
      while (got < count && !rx_.empty()) {
        buffer[got++] = rx_.front();
        rx_.pop_front();
      }
    }
    bool failed = false;
    auto lastByte = Clock::now();
    while (got < count) {
      const int n = TakeWaiting(h, gen, buffer + got, count - got);
      if (n < 0) {
        failed = true;
        break;
      }
      if (n > 0) {
        got += n;
        lastByte = Clock::now();
        continue;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(lastByte + std::chrono::milliseconds(kInterByteMs) -
                                                                Clock::now())
              .count();
      if (left <= 0) break;
      uint8_t byte = 0;
      const WaitOutcome w = WaitForByte(h, gen, &byte, static_cast<DWORD>(left) + 1);
      if (w == WaitOutcome::Byte) {
        buffer[got++] = byte;
        lastByte = Clock::now();
      } else if (w == WaitOutcome::Failed) {
        failed = true;
        break;
      } else if (w == WaitOutcome::Stopped) {
        break;
      }
    }
    {
      std::lock_guard<std::mutex> l(m_);
      if (failed && gen == gen_) lost_ = true;
      reading_ = false;
      ++readsEnded_;
      taken_ += static_cast<unsigned>(got);
      if (!inEvent_) cancel_ = false;
    }
    idle_.notify_all();
    // What was read before the line failed is still handed back; the next
    // Read reports the failure.
    return (failed && got == 0) ? -1 : got;
  }

  void ClearInput() override {
    std::lock_guard<std::mutex> l(m_);
    rx_.clear();
    if (open_) ::PurgeComm(h_, PURGE_RXCLEAR);
  }

  // Waits for the whole received-data handler, not only its Read: once
  // CancelRead has returned, no handler that began before it is still
  // running, so none can read bytes that come after it.
  void CancelRead() override {
    std::unique_lock<std::mutex> l(m_);
    if (std::this_thread::get_id() == monitor_.get_id()) return;
    if (!inEvent_ && !reading_) return;
    cancel_ = true;
    CancelPending(h_);
    if (inEvent_) {
      const unsigned event = eventsEnded_;
      idle_.wait(l, [&] { return eventsEnded_ != event; });
    } else {
      const unsigned read = readsEnded_;
      idle_.wait(l, [&] { return readsEnded_ != read; });
    }
  }

 private:
  enum class WaitOutcome { Byte, TimedOut, Stopped, Failed };

  // `m_` held. Ends at once the reads the monitoring thread has pending on
  // `h` (only that thread reads; writes run on the caller's own thread).
  void CancelPending(HANDLE h) {
    if (h != INVALID_HANDLE_VALUE && (pending_ || reading_ || inEvent_)) ::CancelIoEx(h, nullptr);
  }

  bool StartMonitor(std::string* error) {
    if (monitor_.joinable()) return true;
    try {
      monitor_ = std::thread([this] { Monitor(); });
    } catch (const std::system_error& e) {
      *error = std::string("no monitoring thread (") + e.what() + ")";
      return false;
    }
    return true;
  }

  // Monitoring thread. Takes what waits in the driver now, without
  // waiting: the number taken, 0 when nothing waits or the read was
  // stopped (closed, cancelled), -1 when the line failed.
  int TakeWaiting(HANDLE h, uint64_t gen, uint8_t* buffer, int count) {
    DWORD errors = 0;
    COMSTAT stat{};
    {
      std::lock_guard<std::mutex> l(m_);
      if (gen != gen_ || cancel_) return 0;
    }
    if (!::ClearCommError(h, &errors, &stat)) return -1;
    const DWORD want = std::min<DWORD>(stat.cbInQue, static_cast<DWORD>(count));
    if (want == 0) return 0;
    // All asked for waits already: this read completes at once.
    OVERLAPPED ov{};
    ov.hEvent = drainEvent_;
    ::ResetEvent(drainEvent_);
    DWORD n = 0;
    if (!::ReadFile(h, buffer, want, nullptr, &ov)) {
      const DWORD err = ::GetLastError();
      if (err != ERROR_IO_PENDING) return -1;
      // A driver that reported more than it had: the wait ends at the
      // next byte or at the monitor's own cancel, never later than this.
      if (::WaitForSingleObject(drainEvent_, kInterByteMs) != WAIT_OBJECT_0) ::CancelIoEx(h, &ov);
      if (!::GetOverlappedResult(h, &ov, &n, TRUE) && ::GetLastError() != ERROR_OPERATION_ABORTED) return -1;
    } else if (!::GetOverlappedResult(h, &ov, &n, TRUE)) {
      return -1;
    }
    return static_cast<int>(n);
  }

  // Monitoring thread. Waits up to `ms` (INFINITE: no limit) for one byte
  // with the shared 1-byte read; Close and CancelRead end it through
  // CancelPending.
  WaitOutcome WaitForByte(HANDLE h, uint64_t gen, uint8_t* byte, DWORD ms) {
    {
      std::lock_guard<std::mutex> l(m_);
      if (gen != gen_ || cancel_) return WaitOutcome::Stopped;
      ov_ = OVERLAPPED{};
      ov_.hEvent = readEvent_;
      ::ResetEvent(readEvent_);
      if (!::ReadFile(h, &pendingByte_, 1, nullptr, &ov_)) {
        const DWORD err = ::GetLastError();
        if (err != ERROR_IO_PENDING) return err == ERROR_OPERATION_ABORTED ? WaitOutcome::Stopped : WaitOutcome::Failed;
      }
      pending_ = true;
    }
    if (::WaitForSingleObject(readEvent_, ms) != WAIT_OBJECT_0) ::CancelIoEx(h, &ov_);
    DWORD n = 0;
    const bool ok = ::GetOverlappedResult(h, &ov_, &n, TRUE) != 0;
    const DWORD err = ok ? 0 : ::GetLastError();
    bool stopped;
    {
      std::lock_guard<std::mutex> l(m_);
      pending_ = false;
      stopped = gen != gen_ || cancel_;
      if (n == 1) *byte = pendingByte_;
      if (n == 1 || stopped || !ok) empty_ = 0;
    }
    idle_.notify_all();
    if (n == 1) return WaitOutcome::Byte;
    if (!ok && err != ERROR_OPERATION_ABORTED) return stopped ? WaitOutcome::Stopped : WaitOutcome::Failed;
    if (stopped) return WaitOutcome::Stopped;
    if (!ok) return WaitOutcome::TimedOut;  // our own cancel at the end of `ms`
    // Completed with nothing, uncancelled.
    std::lock_guard<std::mutex> l(m_);
    return ++empty_ >= kEmptyLimit ? WaitOutcome::Failed : WaitOutcome::TimedOut;
  }

  // The monitoring thread: while the port is open, waits for a byte, then
  // raises the received-data event with what waits.
  void Monitor() {
    for (;;) {
      HANDLE h;
      uint64_t gen;
      {
        std::unique_lock<std::mutex> l(m_);
        wake_.wait(l, [&] { return quit_ || (open_ && !lostRaised_); });
        if (quit_) return;
        h = h_;
        gen = gen_;
        if (lost_) {
          RaiseLost(l, h);
          continue;
        }
      }
      uint8_t byte = 0;
      const WaitOutcome w = rxWaiting() ? WaitOutcome::Byte : WaitForByte(h, gen, &byte, INFINITE);
      std::unique_lock<std::mutex> l(m_);
      if (gen != gen_) continue;
      if (w == WaitOutcome::Failed) {
        lost_ = true;
        continue;
      }
      if (w != WaitOutcome::Byte) continue;
      if (!rxWaitingLocked()) rx_.push_back(byte);
      l.unlock();
      DeviceEvent(h, gen);
    }
  }

  bool rxWaiting() {
    std::lock_guard<std::mutex> l(m_);
    return rxWaitingLocked();
  }
  bool rxWaitingLocked() const { return !rx_.empty() && open_; }

  // `l` holds m_: raises the line-lost event of this open once.
  void RaiseLost(std::unique_lock<std::mutex>& l, HANDLE) {
    lostRaised_ = true;
    l.unlock();
    if (onLineLost_) onLineLost_();
    l.lock();
  }

  // Bytes wait (at least one in rx_): the received-data event.
  void DeviceEvent(HANDLE h, uint64_t gen) {
    int waiting;
    {
      std::lock_guard<std::mutex> l(m_);
      if (gen != gen_ || !open_ || lostRaised_) return;
      inEvent_ = true;
      waiting = static_cast<int>(rx_.size());
    }
    DWORD errors = 0;
    COMSTAT stat{};
    bool lost = false;
    if (::ClearCommError(h, &errors, &stat))
      waiting += static_cast<int>(stat.cbInQue);
    else
      lost = true;
    const unsigned before = TakenCount();
    if (!lost && onRxChar_) onRxChar_(waiting);
    bool keep, raiseLost = false;
    HANDLE release = INVALID_HANDLE_VALUE;
    {
      std::lock_guard<std::mutex> l(m_);
      keep = cancel_ || gen != gen_;
      cancel_ = false;
      if (gen == gen_) {
        if (lost) lost_ = true;
        if (lost_ && !lostRaised_) lostRaised_ = raiseLost = true;
        // A handler that took nothing leaves the bytes to be discarded, or
        // the event would repeat at once for ever. After a cancel they are
        // left: what waits then may already belong to the next exchange.
        if (!keep && taken_ == before && open_) {
          rx_.clear();
          ::PurgeComm(h_, PURGE_RXCLEAR);
        }
      }
      std::swap(release, closing_);
      inEvent_ = false;
      ++eventsEnded_;
    }
    idle_.notify_all();
    if (release != INVALID_HANDLE_VALUE) ::CloseHandle(release);
    if (raiseLost && onLineLost_) onLineLost_();
  }

  unsigned TakenCount() {
    std::lock_guard<std::mutex> l(m_);
    return taken_;
  }

  mutable std::mutex m_;
  std::condition_variable idle_;  // a read, a Read or an event has ended
  std::condition_variable wake_;  // opened, or the port object goes away
  std::string name_;
  int baud_ = 9600;
  bool open_ = false;
  HANDLE h_ = INVALID_HANDLE_VALUE;        // the open device
  HANDLE closing_ = INVALID_HANDLE_VALUE;  // closed from inside the handler: released after it
  uint64_t gen_ = 0;                       // one more at each Open and Close
  bool quit_ = false;
  std::deque<uint8_t> rx_;  // taken from the driver, not yet read
  HANDLE readEvent_ = nullptr;   // the shared 1-byte read's
  HANDLE writeEvent_ = nullptr;  // Write's (window's thread)
  HANDLE drainEvent_ = nullptr;  // TakeWaiting's (monitoring thread)
  OVERLAPPED ov_{};              // the shared 1-byte read (guarded by m_ while pending_)
  uint8_t pendingByte_ = 0;
  bool pending_ = false;     // the 1-byte read is in flight
  bool lost_ = false;        // the line failed; reads nothing until reopened
  bool lostRaised_ = false;  // the line-lost event of this open has been raised
  bool inEvent_ = false;
  bool reading_ = false;
  bool cancel_ = false;
  int empty_ = 0;
  unsigned eventsEnded_ = 0;
  unsigned readsEnded_ = 0;
  unsigned taken_ = 0;  // bytes handed out by Read, in all
  std::thread monitor_;
};

}  // namespace

std::unique_ptr<TComPort> CreateSystemComPort() { return std::make_unique<Win32ComPort>(); }
