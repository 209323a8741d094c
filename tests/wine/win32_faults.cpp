/*
 * Plays a COM device and the serial port list in memory, answering Win32-style calls from a
 * script. One State, guarded by the mutex m, holds the case, the open handles, the bytes on the
 * line, the pending operations and the outcomes of ended ones. ReadFile and a hanging WriteFile
 * queue an operation; arriving bytes, a cancel, a close or a pull can end it through Complete,
 * which stores the outcome and sets the event for GetOverlappedResult to collect. Install has to
 * come before the open, since it forgets all open handles; the registry script is set separately
 * and outlives it.
 */
#include "wine/win32_faults.h"

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <deque>
#include <map>
#include <mutex>

namespace win32_faults {
namespace {

// Handle values no system handle has (those are small multiples of 4).
const uintptr_t kFirstHandle = 0x7A110000;
// Equals kFirstHandle + 0x10000, the first value past the range IsDevice accepts, so the key is
// not taken for a device handle.
HKEY const kSerialCommKey = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x7A120000));
// Stands in OVERLAPPED::Internal while an operation runs, as Windows has it, until Complete
// replaces it.
constexpr LONG kStatusPending = 0x103;

// The OVERLAPPED and the buffer belong to the caller and must stay valid until the operation has
// ended, because Complete and Satisfy write through these pointers.
struct Op {
  HANDLE h;
  OVERLAPPED* ov;
  uint8_t* buffer;  // reads only
  DWORD want;
  bool read;
};

// How an operation ended, kept under its OVERLAPPED until that OVERLAPPED is used for another read
// or write.
struct Outcome {
  DWORD bytes = 0;
  DWORD error = 0;
};

struct State {
  DriverCase c;
  Counts counts;
  uintptr_t nextHandle = kFirstHandle;
  std::vector<HANDLE> open;  // the device's handles not yet closed
  std::deque<uint8_t> line;  // arrived, not yet read
  std::deque<Op> pending;
  std::map<OVERLAPPED*, Outcome> ended;
  bool pulled = false;
  DWORD laterError = 0;
  DCB dcb{};
  std::vector<uint8_t> written;
  std::wstring lastPath;
  SerialCommKey key;
};

// Not recursive: the helpers marked "m held" must not lock it again, and the public calls must not
// call each other while holding it.
std::mutex m;
State& S() {
  static State s;
  return s;
}

// Covers 0x7A110000 to 0x7A11FFFF. Handles go up by 4 and are not reused, so the range lasts for
// 16384 opens in one process.
bool IsDevice(HANDLE h) {
  const uintptr_t v = reinterpret_cast<uintptr_t>(h);
  return v >= kFirstHandle && v < kFirstHandle + 0x10000;
}

// m held: the handle is an open one of the device; else the call fails as
// with a handle that is no longer valid.
bool Usable(HANDLE h) {
  State& s = S();
  // Checked before the pull, so a closed handle gives ERROR_INVALID_HANDLE even on a pulled
  // device.
  if (std::find(s.open.begin(), s.open.end(), h) == s.open.end()) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (s.pulled) {
    ::SetLastError(s.laterError);
    return false;
  }
  return true;
}

BOOL Fail(DWORD err) {
  ::SetLastError(err);
  return FALSE;
}

// m held: `op` ends with `bytes` and `error`; its event is set after its
// buffer is filled, as a driver completes an operation.
void Complete(const Op& op, DWORD bytes, DWORD error) {
  op.ov->Internal = error ? static_cast<ULONG_PTR>(0xC0000001) : 0;
  op.ov->InternalHigh = bytes;
  // The outcome is stored before the event is set, and a thread woken by the event still needs m
  // before it can look it up.
  S().ended[op.ov] = {bytes, error};
  if (op.ov->hEvent) ::SetEvent(op.ov->hEvent);
}

// m held: the reads that can be satisfied from the line now, in order.
void Satisfy() {
  State& s = S();
  // Only the front is looked at, so a later read cannot take bytes an earlier one waits for. With
  // 5 bytes on the line and reads of 3 and 4, the first completes and the second waits with 2
  // bytes left.
  while (!s.pending.empty() && s.pending.front().read && s.line.size() >= s.pending.front().want) {
    const Op op = s.pending.front();
    s.pending.pop_front();
    for (DWORD i = 0; i < op.want; ++i) {
      op.buffer[i] = s.line.front();
      s.line.pop_front();
    }
    Complete(op, op.want, 0);
  }
}

// m held: ends the pending operations on `h` (all when null) with `error`.
void EndPending(HANDLE h, OVERLAPPED* ov, DWORD error, bool readsOnly) {
  State& s = S();
  for (auto it = s.pending.begin(); it != s.pending.end();) {
    if ((!h || it->h == h) && (!ov || it->ov == ov) && (!readsOnly || it->read)) {
      // Copied before the erase, which destroys the element that Complete still needs.
      const Op op = *it;
      it = s.pending.erase(it);
      // Reported with 0 bytes: what has arrived stays on the line for a later read.
      Complete(op, 0, error);
    } else {
      ++it;
    }
  }
}

int PendingCount(bool read) {
  int n = 0;
  for (const Op& op : S().pending) n += op.read == read;
  return n;
}

}  // namespace

void Install(const DriverCase& c) {
  std::lock_guard<std::mutex> l(m);
  State& s = S();
  // Handle values go on from the last case's: a handle given up there
  // and closed late is never one of this case.
  const SerialCommKey key = s.key;
  const uintptr_t next = s.nextHandle;
  // Operations still pending from the last case are dropped without Complete, so their events are
  // not set.
  s = State{};
  s.c = c;
  s.key = key;
  s.nextHandle = next;
}

void Arrive(const std::vector<uint8_t>& bytes) {
  std::lock_guard<std::mutex> l(m);
  S().line.insert(S().line.end(), bytes.begin(), bytes.end());
  Satisfy();
}

void EndPendingReads(DWORD error) {
  std::lock_guard<std::mutex> l(m);
  EndPending(nullptr, nullptr, error, true);
}

void Pull(DWORD pendingError, DWORD laterError) {
  std::lock_guard<std::mutex> l(m);
  State& s = S();
  s.pulled = true;
  s.laterError = laterError;
  // Writes end here as well as reads, since readsOnly is false.
  if (pendingError) EndPending(nullptr, nullptr, pendingError, false);
}

Counts Calls() {
  std::lock_guard<std::mutex> l(m);
  Counts c = S().counts;
  // Counted from the queue at the time of the call; the field in the stored counts is not kept up
  // to date.
  c.pendingReads = PendingCount(true);
  return c;
}

DCB LastDcb() {
  std::lock_guard<std::mutex> l(m);
  return S().dcb;
}

std::vector<uint8_t> Written() {
  std::lock_guard<std::mutex> l(m);
  return S().written;
}

std::wstring LastPath() {
  std::lock_guard<std::mutex> l(m);
  return S().lastPath;
}

void InstallSerialComm(const SerialCommKey& key) {
  std::lock_guard<std::mutex> l(m);
  S().key = key;
}

HANDLE CreateFileW(LPCWSTR path, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) {
  DWORD delay, error;
  {
    std::lock_guard<std::mutex> l(m);
    // Counted before the delay and the error, so slow and refused opens are included.
    ++S().counts.creates;
    S().lastPath = path ? path : L"";
    delay = S().c.createDelayMs;
    error = S().c.createError;
  }
  // Slept without m, so that other threads can go on using the device while an open is slow.
  if (delay) ::Sleep(delay);
  if (error) {
    ::SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  std::lock_guard<std::mutex> l(m);
  State& s = S();
  HANDLE h = reinterpret_cast<HANDLE>(s.nextHandle);
  s.nextHandle += 4;
  s.open.push_back(h);
  return h;
}

BOOL CloseHandle(HANDLE h) {
  // Events and other system handles are closed through this routed call too and go on to the
  // system.
  if (!IsDevice(h)) return ::CloseHandle(h);
  std::lock_guard<std::mutex> l(m);
  State& s = S();
  const auto it = std::find(s.open.begin(), s.open.end(), h);
  if (it == s.open.end()) return Fail(ERROR_INVALID_HANDLE);
  // The pull is not checked, so a pulled device's handle can still be closed and counted.
  s.open.erase(it);
  ++s.counts.closes;
  // Closing cancels what is pending, as a driver's cleanup does.
  if (!s.c.cancelHangs) EndPending(h, nullptr, ERROR_OPERATION_ABORTED, false);
  return TRUE;
}

DWORD GetFileType(HANDLE h) {
  if (!IsDevice(h)) return ::GetFileType(h);
  std::lock_guard<std::mutex> l(m);
  ::SetLastError(NO_ERROR);
  // The last error is cleared first because FILE_TYPE_UNKNOWN is both a valid answer and the sign
  // of failure; callers tell them apart by GetLastError.
  return S().c.fileType;
}

BOOL GetCommState(HANDLE h, LPDCB dcb) {
  std::lock_guard<std::mutex> l(m);
  if (!Usable(h)) return FALSE;
  if (S().c.getCommStateError) return Fail(S().c.getCommStateError);
  *dcb = S().dcb;
  // The stored DCB is all zero until the first successful SetCommState, so the length is filled in
  // here.
  dcb->DCBlength = sizeof(DCB);
  return TRUE;
}

BOOL SetCommState(HANDLE h, LPDCB dcb) {
  std::lock_guard<std::mutex> l(m);
  if (!Usable(h)) return FALSE;
  ++S().counts.setCommStates;
  if (S().c.setCommStateError) return Fail(S().c.setCommStateError);
  // Kept only on success: a refused setting is counted but leaves LastDcb as it was.
  S().dcb = *dcb;
  return TRUE;
}

BOOL SetupComm(HANDLE h, DWORD, DWORD) {
  std::lock_guard<std::mutex> l(m);
  return Usable(h);
}

BOOL SetCommTimeouts(HANDLE h, LPCOMMTIMEOUTS) {
  std::lock_guard<std::mutex> l(m);
  // The time-outs are not stored, so no read ends early because of them.
  return Usable(h);
}

BOOL EscapeCommFunction(HANDLE h, DWORD) {
  std::lock_guard<std::mutex> l(m);
  return Usable(h);
}

BOOL PurgeComm(HANDLE h, DWORD flags) {
  std::lock_guard<std::mutex> l(m);
  if (!Usable(h)) return FALSE;
  ++S().counts.purges;
  if (flags & PURGE_RXCLEAR) {
    S().line.clear();
    // Without purgeAbortsReads a pending read survives the purge and is filled by bytes that
    // arrive later.
    if (S().c.purgeAbortsReads) EndPending(h, nullptr, ERROR_OPERATION_ABORTED, true);
  }
  return TRUE;
}

BOOL ClearCommError(HANDLE h, LPDWORD errors, LPCOMSTAT stat) {
  std::lock_guard<std::mutex> l(m);
  // Counted before the handle is checked, so calls on a closed or pulled device show up too,
  // unlike in PurgeComm.
  ++S().counts.clearCommErrors;
  if (!Usable(h)) return FALSE;
  if (S().c.clearCommError) return Fail(S().c.clearCommError);
  if (errors) *errors = 0;
  if (stat) {
    *stat = COMSTAT{};
    stat->cbInQue = static_cast<DWORD>(S().line.size());
  }
  return TRUE;
}

BOOL ReadFile(HANDLE h, LPVOID buffer, DWORD count, LPDWORD read, LPOVERLAPPED ov) {
  std::lock_guard<std::mutex> l(m);
  State& s = S();
  ++s.counts.reads;
  if (!Usable(h)) return FALSE;
  if (!ov) return Fail(ERROR_INVALID_PARAMETER);  // the device is opened for overlapped I/O only
  // An OVERLAPPED may be used again; its old outcome would make the check after Satisfy report
  // this read as done already.
  s.ended.erase(ov);
  const Op op{h, ov, static_cast<uint8_t*>(buffer), count, true};
  ov->Internal = kStatusPending;
  s.pending.push_back(op);
  // Queued first, then satisfied, which keeps the order among reads. With 10 bytes on the line and
  // no earlier operation, a read of 4 returns TRUE at once, while one of 12 returns FALSE with
  // ERROR_IO_PENDING.
  Satisfy();
  if (s.ended.count(ov)) {
    if (read) *read = s.ended[ov].bytes;
    return TRUE;
  }
  return Fail(ERROR_IO_PENDING);
}

BOOL WriteFile(HANDLE h, LPCVOID buffer, DWORD count, LPDWORD written, LPOVERLAPPED ov) {
  std::lock_guard<std::mutex> l(m);
  State& s = S();
  ++s.counts.writes;
  if (!Usable(h)) return FALSE;
  if (!ov) return Fail(ERROR_INVALID_PARAMETER);
  if (s.c.writeError) return Fail(s.c.writeError);
  s.ended.erase(ov);
  const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
  // Recorded before the outcome is decided, so Written also includes bytes of writes that hang or
  // fail on completion, but not of those refused at once.
  s.written.insert(s.written.end(), bytes, bytes + count);
  const Op op{h, ov, nullptr, count, false};
  ov->Internal = kStatusPending;
  if (s.c.writeHangs) {
    s.pending.push_back(op);
    return Fail(ERROR_IO_PENDING);
  }
  if (s.c.writeCompletionError) {
    // Already ended when the call returns, yet reported as pending, so the caller meets the error
    // in GetOverlappedResult.
    Complete(op, 0, s.c.writeCompletionError);
    return Fail(ERROR_IO_PENDING);
  }
  Complete(op, count, 0);
  if (written) *written = count;
  return TRUE;
}

BOOL GetOverlappedResult(HANDLE h, LPOVERLAPPED ov, LPDWORD transferred, BOOL wait) {
  std::unique_lock<std::mutex> l(m);
  State& s = S();
  // Only the range is checked, not whether the handle is open, so an aborted operation's outcome
  // can be collected after a close or a pull.
  if (!IsDevice(h)) return Fail(ERROR_INVALID_HANDLE);
  auto isPending = [&] {
    return std::any_of(s.pending.begin(), s.pending.end(), [&](const Op& op) { return op.ov == ov; });
  };
  // The wait below gives up m, because the calls that could end the operation need it.
  if (isPending()) {
    if (!wait) return Fail(ERROR_IO_INCOMPLETE);
    // As the system does: for as long as the operation takes, for ever if
    // it never ends.
    l.unlock();
    ::WaitForSingleObject(ov->hEvent, INFINITE);
    l.lock();
  }
  // The outcome is left in place, so asking twice gives the same answer; an OVERLAPPED that was
  // never started has none.
  const auto it = s.ended.find(ov);
  if (it == s.ended.end()) return Fail(ERROR_INVALID_PARAMETER);
  if (transferred) *transferred = it->second.bytes;
  if (it->second.error) return Fail(it->second.error);
  return TRUE;
}

BOOL CancelIoEx(HANDLE h, LPOVERLAPPED ov) {
  std::lock_guard<std::mutex> l(m);
  State& s = S();
  ++s.counts.cancels;
  const bool any = std::any_of(s.pending.begin(), s.pending.end(),
                               [&](const Op& op) { return op.h == h && (!ov || op.ov == ov); });
  // An operation that ended before the cancel is no longer in the queue and gives ERROR_NOT_FOUND;
  // its own outcome stands.
  if (!any) return Fail(ERROR_NOT_FOUND);
  // Asked for; a driver that has stopped answering never gets to it.
  if (!s.c.cancelHangs) EndPending(h, ov, ERROR_OPERATION_ABORTED, false);
  return TRUE;
}

namespace {
bool SameText(const std::wstring& a, const std::wstring& b) {
  // Sizes are compared first because std::equal reads as many characters of b as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
           return std::towlower(x) == std::towlower(y);
         });
}
}  // namespace

LSTATUS RegOpenKeyExW(HKEY root, LPCWSTR path, DWORD, REGSAM, PHKEY key) {
  std::lock_guard<std::mutex> l(m);
  if (root != HKEY_LOCAL_MACHINE || !path || !SameText(path, L"HARDWARE\\DEVICEMAP\\SERIALCOMM"))
    return ERROR_FILE_NOT_FOUND;
  if (S().key.openError != ERROR_SUCCESS) return S().key.openError;
  *key = kSerialCommKey;
  return ERROR_SUCCESS;
}

LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD, LPDWORD type, LPBYTE,
                      LPDWORD) {
  std::lock_guard<std::mutex> l(m);
  if (key != kSerialCommKey) return ERROR_INVALID_HANDLE;
  const auto& values = S().key.values;
  if (index >= values.size()) return ERROR_NO_MORE_ITEMS;
  const std::wstring& n = values[index].first;
  // The length is in characters and must leave room for the terminating null: "\Device\Serial0"
  // has 15, so 15 is too small and 16 is enough. On success it is set to 15, without the null.
  if (*nameLength <= n.size()) return ERROR_MORE_DATA;
  std::memcpy(name, n.c_str(), (n.size() + 1) * sizeof(wchar_t));
  *nameLength = static_cast<DWORD>(n.size());
  if (type) *type = REG_SZ;
  return ERROR_SUCCESS;
}

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD dataBytes) {
  std::lock_guard<std::mutex> l(m);
  if (key != kSerialCommKey) return ERROR_INVALID_HANDLE;
  for (const auto& v : S().key.values) {
    if (v.first != name) continue;
    // In bytes and with the null: "COM1" needs 5 wide characters, 10 bytes on Windows.
    const DWORD need = static_cast<DWORD>((v.second.size() + 1) * sizeof(wchar_t));
    if (type) *type = REG_SZ;
    // A call without a buffer asks for the size, which the caller can then allocate for a second
    // call.
    if (!data) {
      *dataBytes = need;
      return ERROR_SUCCESS;
    }
    if (*dataBytes < need) {
      *dataBytes = need;
      return ERROR_MORE_DATA;
    }
    std::memcpy(data, v.second.c_str(), need);
    *dataBytes = need;
    return ERROR_SUCCESS;
  }
  return ERROR_FILE_NOT_FOUND;
}

LSTATUS RegCloseKey(HKEY key) { return key == kSerialCommKey ? ERROR_SUCCESS : ERROR_INVALID_HANDLE; }

}  // namespace win32_faults
