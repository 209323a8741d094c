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
// Waking. A pending read is ended by CancelIoEx (which also ends it on
// wine, where neither CancelSynchronousIo nor PurgeComm(PURGE_RXABORT)
// does). Reads are issued under `m_` after a look at the generation and the
// cancel flag, and Close and CancelRead cancel under `m_` whatever read is
// pending and signal `wake_`, on which the monitoring thread waits beside
// its read; so a cancel can never come before the read it is meant for.
//
// Cancels that never end. CancelIoEx only asks the driver, and a cancelled
// operation's OVERLAPPED and buffer stay the driver's until it completes;
// some drivers never complete a cancelled read after the adapter is pulled.
// So every wait after a cancel is bounded (kCancelBoundMs). An operation
// still pending then is abandoned whole (its OVERLAPPED, buffer and event
// are never freed or reused: a few kilobytes for the rest of the run), the
// handle is used for nothing but being closed, on a thread of its own (a
// driver in that state may hold up CloseHandle as well), and the line
// counts as lost. Close and CancelRead wait for the monitoring thread for a
// bounded time too: the window's thread never blocks on a driver.
//
// A pulled adapter. Drivers complete the pending read of a device that has
// gone with ERROR_OPERATION_ABORTED (or another code) and fail every later
// call. Only this port cancels or purges its reads, so a read that fails
// without a cancel or purge of ours is a lost line, whatever the code: the
// line-lost event comes within one read, and the thread then waits for the
// port to be closed rather than trying again. A write refused with a code
// a removed device gives reports no device, and counts as a lost line too.
//
// Line set-up. The DCB is built from nothing rather than changed from
// GetCommState: some drivers (and wine on a pseudo-terminal at a rate it
// does not know) fail GetCommState. 8N1, binary, no flow control of any
// kind, DTR and RTS held inactive, no abort on errors.
//
// Drivers that describe themselves oddly. A handle whose file type is not a
// character device is still taken when GetCommState accepts it (some
// virtual COM drivers say FILE_TYPE_UNKNOWN or even DISK). A ClearCommError
// that fails with a code other than a removed device's (87 on some GNSS
// receivers' ports) only means that what waits is not known: the bytes are
// then read one at a time.
//
// Exclusive use: the COM device is opened with no sharing, so a second open
// by another program fails (wine does not enforce this).
//
// Names: "COM3" and the like open \\.\COM3; a name of the form \\.\X is
// opened as it stands.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "os/com_port_settings.h"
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
// only on a misbehaving driver; after this many in a row the line counts as
// lost rather than letting the monitor spin.
constexpr int kEmptyLimit = 100;
constexpr DWORD kQueueSize = 4096;
// A driver completes a cancelled read within microseconds; one that has not
// within this bound is taken never to.
constexpr DWORD kCancelBoundMs = 500;
// Close and CancelRead wait this long for the monitoring thread: its own
// bounded wait after the cancel, and the rest of a handler.
constexpr auto kHandlerWait = std::chrono::milliseconds(2000);

std::wstring DevicePath(const std::string& name) {
  if (name.empty()) throw EComPort("no port name given");
  if (name.rfind("\\\\.\\", 0) == 0) return Utf8ToWide(name);
  if (name.find_first_of("\\/:*?\"<>|") != std::string::npos || name.find('\0') != std::string::npos)
    throw EComPort("invalid port name '" + name + "'", FailureOf(PortFailure::NoDevice));  // no port is called so
  return L"\\\\.\\" + Utf8ToWide(name);
}

constexpr DWORD kNoSuchDevice = 433;  // ERROR_NO_SUCH_DEVICE, not in every SDK's headers

// The codes drivers give for a device that has gone (pulled, powered off,
// its driver unloaded), as seen on USB adapters; wine gives 109 and 21 for
// a pseudo-terminal that has been hung up.
bool DeviceGone(DWORD err) {
  switch (err) {
    case ERROR_ACCESS_DENIED:         // 5: the device object is being removed
    case ERROR_INVALID_HANDLE:        // 6
    case ERROR_NOT_READY:             // 21
    case ERROR_BAD_COMMAND:           // 22
    case ERROR_GEN_FAILURE:           // 31
    case ERROR_DEV_NOT_EXIST:         // 55
    case ERROR_BROKEN_PIPE:           // 109
    case kNoSuchDevice:               // 433
    case ERROR_OPERATION_ABORTED:     // 995: ended without a cancel of ours
    case ERROR_DEVICE_NOT_CONNECTED:  // 1167
    case ERROR_DEVICE_REMOVED:        // 1617
      return true;
    default:
      return false;
  }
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
    case ERROR_BAD_UNIT:
      return PortFailure::NoDevice;
    default:
      return DeviceGone(err) ? PortFailure::NoDevice : PortFailure::Other;
  }
}

EComPort Failed(const std::string& text, PortFailure kind, DWORD err) {
  PortFailureInfo why = FailureOf(kind);
  why.system = SystemMessage(err);
  return EComPort(text + ": " + why.system, why);
}

PortFailure WriteFailure(DWORD err) { return DeviceGone(err) ? PortFailure::NoDevice : PortFailure::WriteFailed; }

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

// A character device is a serial port as far as the file type goes; any
// other type is one when the driver answers GetCommState.
bool IsSerialDevice(HANDLE h, DWORD* err) {
  if (::GetFileType(h) == FILE_TYPE_CHAR) return true;
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (::GetCommState(h, &dcb)) return true;
  *err = ::GetLastError();
  if (*err == ERROR_SUCCESS) *err = ERROR_BAD_DEVICE;
  return false;
}

// Opens the COM device `name` and sets it up for `baud`; raises EComPort
// and leaves nothing open on failure. Touches no port object, so it may run
// on any thread (it blocks as long as the driver's open does: a Bluetooth
// port's open tries to reach the remote device first).
HANDLE OpenDevice(const std::string& name, int baud) {
  const std::wstring path = DevicePath(name);
  HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw OpenFailed(name, ::GetLastError());
  auto fail = [&](const std::string& what, PortFailure kind, DWORD err) {
    ::CloseHandle(h);
    throw Failed("cannot " + what + " " + name, kind, err);
  };
  DWORD err = 0;
  if (!IsSerialDevice(h, &err)) fail("use", PortFailure::NotSerial, err);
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
  return h;
}

// One overlapped operation: its OVERLAPPED, its event and its buffer, which
// the driver may write into until the operation completes.
struct Io {
  OVERLAPPED ov{};
  HANDLE done = nullptr;  // manual reset
  std::vector<uint8_t> data;
  ~Io() {
    if (done) ::CloseHandle(done);
  }
  // Ready for the next operation; false when no event could be made.
  bool Reset() {
    if (!done) done = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!done) return false;
    ov = OVERLAPPED{};
    ov.hEvent = done;
    ::ResetEvent(done);
    return true;
  }
};

// `io` is still pending with a driver that will not end it: it is left to
// the driver for good, and the next operation gets a new one.
void Abandon(std::unique_ptr<Io>& io) { (void)io.release(); }

// Closes a handle that has an abandoned operation, away from the caller.
void ReleaseStuckHandle(HANDLE h) {
  try {
    std::thread([h] { ::CloseHandle(h); }).detach();
  } catch (const std::system_error&) {
    // No thread: the handle stays open; the device is gone in any case.
  }
}

// A device opened and set up, not yet a port's: closed when dropped.
struct Win32Device : TOpenedDevice {
  HANDLE h = INVALID_HANDLE_VALUE;
  std::string name;  // the port name it was opened under
  int baud = 0;
  ~Win32Device() override {
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  }
};

class Win32ComPort : public TComPortSettings {
 public:
  Win32ComPort() {
    wake_ = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    readIo_ = std::make_unique<Io>();
    drainIo_ = std::make_unique<Io>();
    writeIo_ = std::make_unique<Io>();
  }

  ~Win32ComPort() override {
    Close();
    {
      std::lock_guard<std::mutex> l(m_);
      quit_ = true;
    }
    opened_.notify_all();
    if (monitor_.joinable()) monitor_.join();
    HANDLE release = INVALID_HANDLE_VALUE;
    bool stuck = false;
    {
      std::lock_guard<std::mutex> l(m_);
      std::swap(release, closing_);
      stuck = closingStuck_;
    }
    Release(release, stuck);
    if (wake_) ::CloseHandle(wake_);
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
    if (!wake_) throw EComPort("cannot open " + name + ": " + SystemMessage(ERROR_NOT_ENOUGH_MEMORY));
    Attach(OpenDevice(name, baud), name);
  }

  // Any COM device's open may block: a Bluetooth port's tries to reach the
  // remote device first, and some drivers hang in it.
  TDeviceOpener DeviceOpener() override {
    std::string name;
    int baud;
    {
      std::lock_guard<std::mutex> l(m_);
      if (open_ || !wake_) return {};
      name = name_;
      baud = baud_;
    }
    return [name, baud]() -> std::unique_ptr<TOpenedDevice> {
      auto d = std::make_unique<Win32Device>();
      d->h = OpenDevice(name, baud);
      d->name = name;
      d->baud = baud;
      return d;
    };
  }

  void Adopt(std::unique_ptr<TOpenedDevice> device) override {
    std::unique_ptr<Win32Device> d(dynamic_cast<Win32Device*>(device.get()));
    if (!d) {
      TComPortSettings::Adopt(std::move(device));
      return;
    }
    (void)device.release();
    std::string name;
    {
      std::lock_guard<std::mutex> l(m_);
      if (open_) return;
      if (d->name != name_)
        throw EComPort("cannot open " + name_ + ": another port was chosen while " + d->name + " opened");
      // The rate chosen while it opened.
      DWORD err = 0;
      if (d->baud != baud_ && !SetLine(d->h, baud_, &err))
        throw Failed("cannot set up " + d->name, PortFailure::SetupFailed, err);
      name = name_;
    }
    HANDLE h = d->h;
    d->h = INVALID_HANDLE_VALUE;
    Attach(h, name);
  }

  // The opened device `h` becomes the open port: the monitoring thread
  // watches it. Closes it on failure.
  void Attach(HANDLE h, const std::string& name) {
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
      stuck_ = false;
      cancel_ = false;
      empty_ = 0;
      open_ = true;
    }
    opened_.notify_all();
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
      HandOver(h);
      return;
    }
    // A read pending now is cancelled; the monitoring thread takes its
    // result and leaves the handle alone after that (it sees the new
    // generation). The handler around a Read is waited for too, for a
    // bounded time: a handler still running after it closes the handle
    // itself when it has returned.
    CancelPending(h);
    if (!idle_.wait_for(l, kHandlerWait, [&] { return !pending_ && !inEvent_ && !reading_; })) {
      HandOver(h);
      return;
    }
    const bool stuck = stuck_ || abandonedOn_ == h;
    l.unlock();
    Release(h, stuck);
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
    // The handle stays valid: only Close frees it, on this same thread. The
    // bytes are copied: the driver may read them until the write completes.
    if (!writeIo_) writeIo_ = std::make_unique<Io>();
    Io& io = *writeIo_;
    if (!io.Reset()) throw EComPort("cannot write to " + name + ": " + SystemMessage(ERROR_NOT_ENOUGH_MEMORY));
    io.data.assign(data, data + count);
    const DWORD timeoutMs = static_cast<DWORD>(kWritePerByteMs * count + kWriteConstantMs);
    DWORD done = 0;
    if (!::WriteFile(h, io.data.data(), static_cast<DWORD>(count), nullptr, &io.ov)) {
      const DWORD err = ::GetLastError();
      if (err != ERROR_IO_PENDING) throw WriteRefused(name, err);
      if (::WaitForSingleObject(io.done, timeoutMs) != WAIT_OBJECT_0) {
        ::CancelIoEx(h, &io.ov);
        if (::WaitForSingleObject(io.done, kCancelBoundMs) != WAIT_OBJECT_0) {
          Abandon(writeIo_);
          MarkStuck();
          throw EComPort("cannot write to " + name + ": the port neither finished the write in " +
                             std::to_string(timeoutMs) + " ms nor stopped it",
                         FailureOf(PortFailure::NoDevice));
        }
        ::GetOverlappedResult(h, &io.ov, &done, FALSE);
        if (static_cast<int>(done) < count)
          throw EComPort("cannot write to " + name + ": write timed out after " + std::to_string(timeoutMs) +
                             " ms (" + std::to_string(done) + " of " + std::to_string(count) + " bytes written)",
                         FailureOf(PortFailure::WriteFailed));
      }
    }
    if (!::GetOverlappedResult(h, &io.ov, &done, FALSE)) throw WriteRefused(name, ::GetLastError());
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
    PurgeLocked();
  }

  // Waits for the whole received-data handler, not only its Read: once
  // CancelRead has returned, no handler that began before it is still
  // running, so none can read bytes that come after it (unless the driver
  // stopped answering and the bounded wait ran out; the line is lost then).
  void CancelRead() override {
    std::unique_lock<std::mutex> l(m_);
    if (std::this_thread::get_id() == monitor_.get_id()) return;
    if (!inEvent_ && !reading_) return;
    cancel_ = true;
    CancelPending(h_);
    if (inEvent_) {
      const unsigned event = eventsEnded_;
      idle_.wait_for(l, kHandlerWait, [&] { return eventsEnded_ != event; });
    } else {
      const unsigned read = readsEnded_;
      idle_.wait_for(l, kHandlerWait, [&] { return readsEnded_ != read; });
    }
  }

 private:
  enum class WaitOutcome { Byte, TimedOut, Stopped, Failed };
  // How a read of the monitoring thread ended: completed (perhaps with
  // nothing), ended by a cancel or purge of ours, or failed (the line).
  enum class ReadEnd { Done, Ours, Failed };

  bool ApplyRateLocked(int baud) override {
    DWORD err = 0;
    return !stuck_ && SetLine(h_, baud, &err);
  }

  // A refused write: no device when the code says the device has gone
  // (the line is then lost too), else the write failed.
  EComPort WriteRefused(const std::string& name, DWORD err) {
    if (DeviceGone(err)) {
      std::lock_guard<std::mutex> l(m_);
      MarkLostLocked();
    }
    return Failed("cannot write to " + name, WriteFailure(err), err);
  }

  // `m_` held: the line is lost; the monitoring thread is woken to raise
  // the event.
  void MarkLostLocked() {
    if (!open_) return;
    lost_ = true;
    CancelPending(h_);
  }

  void MarkStuck() {
    std::lock_guard<std::mutex> l(m_);
    stuck_ = true;
    MarkLostLocked();
  }

  // `m_` held. Ends at once the reads the monitoring thread has pending on
  // `h` (only that thread reads; writes run on the caller's own thread) and
  // wakes it, so that its wait after the cancel is bounded even when the
  // driver never completes the read.
  void CancelPending(HANDLE h) {
    if (h == INVALID_HANDLE_VALUE || !(pending_ || reading_ || inEvent_)) return;
    ::CancelIoEx(h, nullptr);
    ++cancels_;
    ::SetEvent(wake_);
  }

  // `m_` held: discards what waits in the driver. Some drivers end a
  // pending read on a purge; that end is ours, not a lost line.
  void PurgeLocked() {
    if (!open_ || stuck_ || lost_) return;
    ++purges_;
    ::PurgeComm(h_, PURGE_RXCLEAR);
  }

  // `m_` held: the monitoring thread releases `h` once it is done with it.
  void HandOver(HANDLE h) {
    if (closing_ != INVALID_HANDLE_VALUE) ReleaseStuckHandle(closing_);
    closing_ = h;
    closingStuck_ = stuck_ || abandonedOn_ == h;
  }

  static void Release(HANDLE h, bool stuck) {
    if (h == INVALID_HANDLE_VALUE) return;
    if (stuck)
      ReleaseStuckHandle(h);
    else
      ::CloseHandle(h);
  }

  // Monitoring thread: releases a handle a Close has left to it.
  void ReleaseClosing() {
    HANDLE release = INVALID_HANDLE_VALUE;
    bool stuck = false;
    {
      std::lock_guard<std::mutex> l(m_);
      if (inEvent_ || reading_) return;
      std::swap(release, closing_);
      stuck = closingStuck_;
    }
    Release(release, stuck);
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

  // Monitoring thread. Waits for `io`, pending on `h`, up to `ms` (INFINITE:
  // no limit) or until a cancel of ours comes (`cancels_` moves on from
  // `cancelsBefore`); an operation still pending at the end of `ms` is
  // cancelled here (`*cancelledHere`). After a cancel the wait is bounded.
  // True when the operation has completed.
  bool WaitForIo(HANDLE h, Io& io, DWORD ms, unsigned cancelsBefore, bool* cancelledHere) {
    const auto start = Clock::now();
    for (;;) {
      DWORD wait = INFINITE;
      if (ms != INFINITE) {
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        wait = spent >= static_cast<long long>(ms) ? 0 : ms - static_cast<DWORD>(spent);
      }
      const HANDLE both[2] = {io.done, wake_};
      const DWORD r = ::WaitForMultipleObjects(2, both, FALSE, wait);
      if (r == WAIT_OBJECT_0) return true;
      if (r == WAIT_OBJECT_0 + 1) {
        std::lock_guard<std::mutex> l(m_);
        // A wake-up left from a cancel that found this read not yet issued.
        if (cancels_ == cancelsBefore) continue;
        break;  // cancelled by Close, CancelRead or a lost line
      }
      ::CancelIoEx(h, &io.ov);  // the time is up (or the wait failed)
      *cancelledHere = true;
      break;
    }
    return ::WaitForSingleObject(io.done, kCancelBoundMs) == WAIT_OBJECT_0;
  }

  // Monitoring thread. Reads up to `count` bytes into `io` (kept by the
  // caller, replaced when abandoned), waiting as WaitForIo does; `*got` is
  // what it brought.
  ReadEnd ReadSome(HANDLE h, uint64_t gen, std::unique_ptr<Io>& io, DWORD count, DWORD ms, DWORD* got) {
    *got = 0;
    unsigned cancelsBefore, purgesBefore;
    {
      std::lock_guard<std::mutex> l(m_);
      if (gen != gen_ || cancel_) return ReadEnd::Ours;
      if (stuck_) return ReadEnd::Failed;
      if (!io) io = std::make_unique<Io>();
      if (!io->Reset()) return ReadEnd::Failed;
      io->data.resize(count);
      cancelsBefore = cancels_;
      purgesBefore = purges_;
      // Nothing of ours can end a read before it is pending: a failure here
      // is the driver's.
      if (!::ReadFile(h, io->data.data(), count, nullptr, &io->ov) && ::GetLastError() != ERROR_IO_PENDING)
        return ReadEnd::Failed;
      pending_ = true;
    }
    bool cancelledHere = false;
    const bool completed = WaitForIo(h, *io, ms, cancelsBefore, &cancelledHere);
    DWORD n = 0;
    const bool ok = completed && ::GetOverlappedResult(h, &io->ov, &n, FALSE);
    ReadEnd end;
    {
      std::lock_guard<std::mutex> l(m_);
      pending_ = false;
      const bool ours =
          cancelledHere || cancels_ != cancelsBefore || purges_ != purgesBefore || gen != gen_ || cancel_;
      if (!completed) {
        Abandon(io);
        // The handle is this open's, or one a Close holds or has left here.
        if (gen == gen_) stuck_ = true;
        abandonedOn_ = h;
        if (closing_ == h) closingStuck_ = true;
        end = ReadEnd::Failed;
      } else if (ok) {
        *got = n;
        end = (n == 0 && ours) ? ReadEnd::Ours : ReadEnd::Done;
      } else {
        // A cancelled read may end with a code of its own; the next read
        // tells whether the line is still there.
        *got = n;
        end = ours ? ReadEnd::Ours : ReadEnd::Failed;
      }
    }
    idle_.notify_all();
    return end;
  }

  // Monitoring thread. Takes what waits in the driver now, without
  // waiting: the number taken, 0 when nothing waits (or what waits is not
  // known) or the read was stopped (closed, cancelled), -1 when the line
  // failed.
  int TakeWaiting(HANDLE h, uint64_t gen, uint8_t* buffer, int count) {
    {
      std::lock_guard<std::mutex> l(m_);
      if (gen != gen_ || cancel_) return 0;
      if (stuck_) return -1;
    }
    DWORD errors = 0;
    COMSTAT stat{};
    if (!::ClearCommError(h, &errors, &stat)) return DeviceGone(::GetLastError()) ? -1 : 0;
    const DWORD want = std::min({stat.cbInQue, static_cast<DWORD>(count), kQueueSize});
    if (want == 0) return 0;
    // All asked for waits already: this read completes at once. A driver
    // that reported more than it had ends it at the next byte, or at the
    // cancel after the read-interval time.
    DWORD n = 0;
    const ReadEnd end = ReadSome(h, gen, drainIo_, want, kInterByteMs, &n);
    if (n > 0) std::memcpy(buffer, drainIo_->data.data(), n);
    if (end == ReadEnd::Failed && n == 0) return -1;
    return static_cast<int>(n);
  }

  // Monitoring thread. Waits up to `ms` (INFINITE: no limit) for one byte
  // with the shared 1-byte read; Close and CancelRead end it through
  // CancelPending.
  WaitOutcome WaitForByte(HANDLE h, uint64_t gen, uint8_t* byte, DWORD ms) {
    DWORD n = 0;
    const ReadEnd end = ReadSome(h, gen, readIo_, 1, ms, &n);
    std::lock_guard<std::mutex> l(m_);
    if (n == 1) {
      *byte = readIo_->data[0];
      empty_ = 0;
      return WaitOutcome::Byte;
    }
    if (end == ReadEnd::Failed) return WaitOutcome::Failed;
    if (end == ReadEnd::Ours) {
      empty_ = 0;
      // Our own cancel at the end of `ms`, or a purge, is a time-out: the
      // caller reads on or waits again.
      return (gen != gen_ || cancel_) ? WaitOutcome::Stopped : WaitOutcome::TimedOut;
    }
    // Completed with nothing, uncancelled.
    return ++empty_ >= kEmptyLimit ? WaitOutcome::Failed : WaitOutcome::TimedOut;
  }

  // The monitoring thread: while the port is open, waits for a byte, then
  // raises the received-data event with what waits. After a failure it
  // raises the line-lost event once and waits for the port to be closed.
  void Monitor() {
    for (;;) {
      HANDLE h;
      uint64_t gen;
      {
        std::unique_lock<std::mutex> l(m_);
        opened_.wait(l, [&] { return quit_ || (open_ && !lostRaised_); });
        if (quit_) return;
        h = h_;
        gen = gen_;
        if (lost_) {
          RaiseLost(l);
          continue;
        }
      }
      uint8_t byte = 0;
      const WaitOutcome w = RxWaiting() ? WaitOutcome::Byte : WaitForByte(h, gen, &byte, INFINITE);
      ReleaseClosing();
      std::unique_lock<std::mutex> l(m_);
      if (gen != gen_) continue;
      if (w == WaitOutcome::Failed) {
        lost_ = true;
        continue;
      }
      if (w != WaitOutcome::Byte) continue;
      if (!RxWaitingLocked()) rx_.push_back(byte);
      l.unlock();
      DeviceEvent(h, gen);
    }
  }

  bool RxWaiting() {
    std::lock_guard<std::mutex> l(m_);
    return RxWaitingLocked();
  }
  bool RxWaitingLocked() const { return !rx_.empty() && open_; }

  // `l` holds m_: raises the line-lost event of this open once.
  void RaiseLost(std::unique_lock<std::mutex>& l) {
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
      lost = DeviceGone(::GetLastError());
    const unsigned before = TakenCount();
    if (!lost && onRxChar_) onRxChar_(waiting);
    bool keep, raiseLost = false;
    HANDLE release = INVALID_HANDLE_VALUE;
    bool releaseStuck = false;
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
        if (!keep && taken_ == before) {
          rx_.clear();
          PurgeLocked();
        }
      }
      std::swap(release, closing_);
      releaseStuck = closingStuck_;
      inEvent_ = false;
      ++eventsEnded_;
    }
    idle_.notify_all();
    Release(release, releaseStuck);
    if (raiseLost && onLineLost_) onLineLost_();
  }

  unsigned TakenCount() {
    std::lock_guard<std::mutex> l(m_);
    return taken_;
  }

  std::condition_variable idle_;    // a read, a Read or an event has ended
  std::condition_variable opened_;  // opened, or the port object goes away
  HANDLE h_ = INVALID_HANDLE_VALUE;        // the open device
  HANDLE closing_ = INVALID_HANDLE_VALUE;  // closed by Close, released by the monitoring thread
  bool closingStuck_ = false;              // `closing_` has an abandoned operation
  HANDLE abandonedOn_ = INVALID_HANDLE_VALUE;  // the handle of the last abandoned read
  uint64_t gen_ = 0;                       // one more at each Open and Close
  bool quit_ = false;
  HANDLE wake_ = nullptr;  // auto reset: a cancel of ours was issued
  std::deque<uint8_t> rx_;  // taken from the driver, not yet read
  // The monitoring thread's two reads and the writes' operation (window's
  // thread); each replaced when abandoned.
  std::unique_ptr<Io> readIo_;
  std::unique_ptr<Io> drainIo_;
  std::unique_ptr<Io> writeIo_;
  bool pending_ = false;     // a read of the monitoring thread is in flight
  unsigned cancels_ = 0;     // cancels of ours so far
  unsigned purges_ = 0;      // purges of ours so far
  bool lost_ = false;        // the line failed; reads nothing until reopened
  bool lostRaised_ = false;  // the line-lost event of this open has been raised
  bool stuck_ = false;       // an operation on this open's handle was abandoned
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
