// The journal's file on Windows: appends through a handle opened for
// appending only, a byte-range lock, FlushFileBuffers on a thread of its own
// through a second handle (so that a slow flush never holds up a write).
#include "os/win32/win_text.h"  // <windows.h> before anything else

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "os/journal_file.h"

namespace {

// The least time between two syncs (see SyncLoop).
constexpr std::chrono::milliseconds kSyncGap{800};

// Codes not listed fall to Other; the exact reason is not lost, since FailWin also puts the
// system's own message into the text.
TFileFailure KindOf(DWORD err) {
  switch (err) {
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH: return TFileFailure::NoFolder;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT: return TFileFailure::NoPermission;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return TFileFailure::Locked;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return TFileFailure::NoSpace;
    case ERROR_FILE_TOO_LARGE: return TFileFailure::TooLarge;
    default: return TFileFailure::Other;
  }
}

// The parts join into one sentence: an empty name gives "cannot open '': no file name".
void Fail(TFileProblem* why, TFileFailure kind, const std::string& what, const std::string& path,
          const std::string& reason) {
  why->kind = kind;
  why->system = what + " " + path + ": " + reason;
}

void FailWin(TFileProblem* why, const std::string& what, const std::string& path, DWORD err) {
  Fail(why, KindOf(err), what, path, SystemMessage(err));
}

// The lock is one byte far beyond any end the file will have, so that it
// keeps out another journal and nobody's reading of the lines.
OVERLAPPED LockPlace() {
  // The two halves make offset 2^63 - 1, the largest a signed 64-bit file position can hold.
  // Locking and unlocking must name the same byte, so both take it from here.
  OVERLAPPED ov{};
  ov.Offset = 0xFFFFFFFFu;
  ov.OffsetHigh = 0x7FFFFFFFu;
  return ov;
}

// The handle is opened without overlapped mode, so the call waits for the data and the structure
// only carries the position. Reading moves no later write, because the handle appends.
bool ReadAt(HANDLE h, int64_t at, void* buf, DWORD n, DWORD* got) {
  OVERLAPPED ov{};
  ov.Offset = static_cast<DWORD>(at & 0xFFFFFFFF);
  ov.OffsetHigh = static_cast<DWORD>(at >> 32);
  return ::ReadFile(h, buf, n, got, &ov) != 0;
}

// The whole lines in the last 64 KiB of a file of `size` bytes that ends
// with a line break.
std::vector<std::string> LastLines(HANDLE h, int64_t size) {
  // For 100000 bytes, reading starts at 34464 and takes the last 65536; a smaller file is read
  // whole.
  const int64_t from = size > 65536 ? size - 65536 : 0;
  std::string tail(static_cast<size_t>(size - from), '\0');
  DWORD got = 0;
  if (!ReadAt(h, from, &tail[0], static_cast<DWORD>(tail.size()), &got) || got == 0) return {};
  tail.resize(got);
  std::vector<std::string> lines;
  size_t start = 0;
  // If one line fills the whole tail, its break is the last byte, start equals the tail's size and
  // the list comes back empty.
  if (from > 0) start = tail.find('\n') + 1;  // the first is a part of a line
  while (start < tail.size()) {
    const size_t end = tail.find('\n', start);
    if (end == std::string::npos) break;
    size_t stop = end;
    if (stop > start && tail[stop - 1] == '\r') --stop;
    lines.push_back(tail.substr(start, stop - start));
    start = end + 1;
  }
  return lines;
}

// A write may take only part of the bytes, so the loop goes on from where it stopped. err is set
// only on failure.
bool WriteAll(HANDLE h, const std::string& s, DWORD* err) {
  size_t done = 0;
  while (done < s.size()) {
    DWORD n = 0;
    if (!::WriteFile(h, s.data() + done, static_cast<DWORD>(s.size() - done), &n, nullptr) || n == 0) {
      *err = ::GetLastError();
      // A write that took nothing without giving a reason must still be reported as an error.
      if (*err == ERROR_SUCCESS) *err = ERROR_WRITE_FAULT;
      return false;
    }
    done += n;
  }
  return true;
}

// Needs a handle with full write access, which the appending one lacks; hence the callers pass the
// second handle.
bool SetEnd(HANDLE h, int64_t size) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = size;
  return ::SetFileInformationByHandle(h, FileEndOfFileInfo, &end, sizeof end) != 0;
}

// Owns both handles and the lock from construction on. Append runs on the caller's thread and only
// counts lines; SyncLoop flushes on its own thread and reports back through the counters and the
// stored problem, all guarded by m_.
class WinJournalFile : public TJournalFile {
 public:
  WinJournalFile(HANDLE append, HANDLE whole, std::string path, bool disk, int64_t size,
                 const BY_HANDLE_FILE_INFORMATION& id, std::vector<std::string> before)
      : h_(append), whole_(whole), path_(std::move(path)), disk_(disk), size_(size), id_(id),
        before_(std::move(before)) {
    // The thread uses the other members at once, so syncer_ is declared last and started only when
    // they all exist.
    if (disk_) syncer_ = std::thread([this] { SyncLoop(); });
  }

  ~WinJournalFile() override {
    if (syncer_.joinable()) {
      {
        // Set under the mutex, so that the loop cannot miss it between testing its condition and
        // going to sleep.
        std::lock_guard<std::mutex> l(m_);
        quit_ = true;
      }
      cv_.notify_all();
      // Waits for the last flush; the handles may be closed only after it, as the loop still uses
      // them.
      syncer_.join();
    }
    OVERLAPPED ov = LockPlace();
    ::UnlockFileEx(h_, 0, 1, 0, &ov);
    if (whole_ != INVALID_HANDLE_VALUE) ::CloseHandle(whole_);
    ::CloseHandle(h_);
  }

  bool Append(const std::string& line, TFileProblem* why) override {
    DWORD err = 0;
    // size_ still marks the end of the last whole line. With size_ at 500 and 12 bytes of a
    // 40-byte line written, the file is cut from 512 back to 500.
    if (!WriteAll(h_, line, &err)) {
      // A line cut short would join the next one.
      if (disk_ && whole_ != INVALID_HANDLE_VALUE) SetEnd(whole_, size_);
      FailWin(why, "cannot write to", path_, err);
      return false;
    }
    size_ += static_cast<int64_t>(line.size());
    {
      std::lock_guard<std::mutex> l(m_);
      ++appended_;
      // With no disk there is no flushing thread, so a line counts as synced once written.
      if (!disk_) synced_ = appended_;
    }
    cv_.notify_one();
    return true;
  }

  uint64_t LinesSynced() const override {
    std::lock_guard<std::mutex> l(m_);
    return synced_;
  }

  // Hands a failure over once and clears it. Failures in between calls merge, and the latest one
  // is kept.
  bool TakeSyncProblem(TFileProblem* why) override {
    std::lock_guard<std::mutex> l(m_);
    if (!syncFailed_) return false;
    syncFailed_ = false;
    *why = syncProblem_;
    return true;
  }

  const std::string& Path() const override { return path_; }
  const std::vector<std::string>& LinesBefore() const override { return before_; }

  // Compares the file's identity, not its name, so another spelling of the path or a hard link
  // also matches.
  bool IsFile(const std::string& path) const override {
    HANDLE h = ::CreateFileW(Utf8ToWide(path).c_str(), FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION other{};
    const bool got = ::GetFileInformationByHandle(h, &other) != 0;
    ::CloseHandle(h);
    return got && other.dwVolumeSerialNumber == id_.dwVolumeSerialNumber &&
           other.nFileIndexHigh == id_.nFileIndexHigh && other.nFileIndexLow == id_.nFileIndexLow;
  }

 private:
  // As the POSIX twin: a line waiting is flushed no later than kSyncGap
  // after the flush before it, at once after a quiet spell.
  void SyncLoop() {
    using Clock = std::chrono::steady_clock;
    // Starts one gap in the past, so that the first line is flushed without waiting.
    Clock::time_point last = Clock::now() - kSyncGap;
    std::unique_lock<std::mutex> l(m_);
    for (;;) {
      cv_.wait(l, [this] { return quit_ || appended_ > synced_; });
      // After a flush at 0 ms, lines at 100 and 300 ms share one flush at 800; a line at 2000 goes
      // at once. Quitting cuts the wait short.
      if (!quit_) cv_.wait_until(l, last + kSyncGap, [this] { return quit_; });
      // Read before the flush: a quit arriving during it leads to one more round, which takes the
      // lines added meanwhile.
      const bool lastRound = quit_;
      if (appended_ == synced_) break;
      // Lines appended while the lock is released may miss this flush, so only those counted here
      // are marked synced.
      const uint64_t upTo = appended_;
      l.unlock();
      const HANDLE target = whole_ != INVALID_HANDLE_VALUE ? whole_ : h_;
      const bool ok = ::FlushFileBuffers(target) != 0;
      const DWORD err = ok ? 0 : ::GetLastError();
      l.lock();
      last = Clock::now();
      if (ok) {
        synced_ = upTo;
      } else {
        // synced_ stays behind, so the same lines are tried again after the next gap.
        syncFailed_ = true;
        FailWin(&syncProblem_, "cannot put on the disk", path_, err);
      }
      // Without this, a flush that keeps failing would hold the destructor's join forever.
      if (lastRound) break;
    }
  }

  const HANDLE h_;      // appends only: every write goes to the end
  const HANDLE whole_;  // flushes, and takes a cut line back out
  const std::string path_;
  const bool disk_;
  int64_t size_;  // the engine's thread only
  const BY_HANDLE_FILE_INFORMATION id_;
  const std::vector<std::string> before_;

  mutable std::mutex m_;
  std::condition_variable cv_;
  // Both count lines of this run only, not those found in the file; synced_ never passes
  // appended_.
  uint64_t appended_ = 0;
  uint64_t synced_ = 0;
  bool quit_ = false;
  bool syncFailed_ = false;
  TFileProblem syncProblem_;
  std::thread syncer_;
};

}  // namespace

std::string FileNameArgument(const std::string& arg) {
  // The first call only measures. The length is passed explicitly, so no terminating null is
  // counted.
  const int n = ::MultiByteToWideChar(CP_ACP, 0, arg.data(), static_cast<int>(arg.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, arg.data(), static_cast<int>(arg.size()), &wide[0], n);
  return WideToUtf8(wide);
}

// The header must be non-empty and end with "\n". The lock is tried before anything is read or
// written, so that two journals do not both start the file. On failure the result is null and why
// is filled.
std::unique_ptr<TJournalFile> OpenJournalFile(const std::string& path, const std::string& header,
                                              TFileProblem* why) {
  if (path.empty()) {
    Fail(why, TFileFailure::NoFolder, "cannot open", "''", "no file name");
    return nullptr;
  }
  const std::wstring wide = Utf8ToWide(path);
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  // Checked first, because opening a folder as a file would fail as "access denied" and read as a
  // permission problem.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    Fail(why, TFileFailure::IsFolder, "cannot journal to", path, "it is a folder");
    return nullptr;
  }
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  // Append access without general write access is what makes the system put every write at the
  // end. Read access serves the header check and LastLines.
  HANDLE h = ::CreateFileW(wide.c_str(), FILE_APPEND_DATA | FILE_READ_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                           share, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    FailWin(why, "cannot open", path, ::GetLastError());
    return nullptr;
  }
  OVERLAPPED ov = LockPlace();
  if (!::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &ov)) {
    const DWORD err = ::GetLastError();
    if (err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING) {
      Fail(why, TFileFailure::Locked, "cannot journal to", path,
           "another running program journals to it (it holds the file's lock)");
      ::CloseHandle(h);
      return nullptr;
    }
    // A device or a file system without locks: the journal goes on without one.
  }
  const bool disk = ::GetFileType(h) == FILE_TYPE_DISK;
  BY_HANDLE_FILE_INFORMATION id{};
  ::GetFileInformationByHandle(h, &id);
  HANDLE whole = INVALID_HANDLE_VALUE;
  LARGE_INTEGER size{};
  // Captures by reference, so it closes the second handle only if that has been opened by then.
  auto refuse = [&](TFileProblem problem) {
    *why = std::move(problem);
    if (whole != INVALID_HANDLE_VALUE) ::CloseHandle(whole);
    ::UnlockFileEx(h, 0, 1, 0, &ov);
    ::CloseHandle(h);
    return nullptr;
  };
  if (disk) {
    whole = ::CreateFileW(wide.c_str(), GENERIC_WRITE, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ::GetFileSizeEx(h, &size);
  }
  DWORD err = 0;
  std::vector<std::string> before;
  if (disk && size.QuadPart > 0) {
    // One byte more than the header, to leave room for a "\r\n" ending. A shorter file gives a
    // shorter string and is refused.
    std::string first(header.size() + 1, '\0');
    DWORD got = 0;
    ReadAt(h, 0, &first[0], static_cast<DWORD>(first.size()), &got);
    first.resize(got);
    const std::string bare = header.substr(0, header.size() - 1);
    if (first.compare(0, header.size(), header) != 0 && first != bare + "\r\n") {
      TFileProblem p;
      Fail(&p, TFileFailure::NotAJournal, "will not append to", path,
           "it is not empty and its first line is not the journal's header");
      return refuse(std::move(p));
    }
    // Preset to a line break, so that a failed read adds nothing to the file.
    char last = '\n';
    if (ReadAt(h, size.QuadPart - 1, &last, 1, &got) && got == 1 && last != '\n') {
      // Closes an unfinished last line, so that the next one starts on its own and LastLines sees
      // a complete ending.
      if (!WriteAll(h, "\n", &err)) {
        TFileProblem p;
        FailWin(&p, "cannot write to", path, err);
        return refuse(std::move(p));
      }
      ++size.QuadPart;
    }
    before = LastLines(h, size.QuadPart);
  } else if (!WriteAll(h, header, &err)) {
    // A partly written header would make the next start refuse the file as not a journal.
    if (disk && whole != INVALID_HANDLE_VALUE) SetEnd(whole, 0);
    TFileProblem p;
    FailWin(&p, "cannot write to", path, err);
    return refuse(std::move(p));
  } else if (disk) {
    size.QuadPart = static_cast<LONGLONG>(header.size());
  }
  return std::make_unique<WinJournalFile>(h, whole, path, disk, size.QuadPart, id, std::move(before));
}
