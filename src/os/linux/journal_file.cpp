// The journal's file on POSIX systems: O_APPEND writes, flock, fdatasync on
// a thread of its own.
#include "os/journal_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace {

// The least time between two syncs (see SyncLoop).
constexpr std::chrono::milliseconds kSyncGap{800};

TFileFailure KindOf(int err) {
  switch (err) {
    case EISDIR: return TFileFailure::IsFolder;
    case ENOENT:
    case ENOTDIR: return TFileFailure::NoFolder;
    case EACCES:
    case EPERM:
    case EROFS: return TFileFailure::NoPermission;
    case ENOSPC:
    case EDQUOT: return TFileFailure::NoSpace;
    case EFBIG: return TFileFailure::TooLarge;
    default: return TFileFailure::Other;
  }
}

void Fail(TFileProblem* why, TFileFailure kind, const std::string& what, const std::string& path,
          const std::string& reason) {
  why->kind = kind;
  why->system = what + " " + path + ": " + reason;
}

void FailErrno(TFileProblem* why, const std::string& what, const std::string& path, int err) {
  Fail(why, KindOf(err), what, path, std::strerror(err));
}

// Who holds the flock of the file (from /proc/locks): "torv (process 1234)",
// or empty when it cannot be told.
std::string LockHolder(const struct stat& st) {
  char id[64];
  std::snprintf(id, sizeof id, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream f(line);
    std::string number, type, mode, access, pid, file;
    f >> number >> type;
    if (type == "->") f >> type;  // a waiter's line
    f >> mode >> access >> pid >> file;
    if (type != "FLOCK" || file != id || pid == std::to_string(::getpid())) continue;
    std::ifstream comm("/proc/" + pid + "/comm");
    std::string name;
    std::getline(comm, name);
    return name.empty() ? "process " + pid : name + " (process " + pid + ")";
  }
  return {};
}

class PosixJournalFile : public TJournalFile {
 public:
  PosixJournalFile(int fd, std::string path, const struct stat& st, std::vector<std::string> before)
      : fd_(fd), path_(std::move(path)), regular_(S_ISREG(st.st_mode)), dev_(st.st_dev), ino_(st.st_ino),
        size_(st.st_size), before_(std::move(before)) {
    if (regular_) syncer_ = std::thread([this] { SyncLoop(); });
  }

  ~PosixJournalFile() override {
    if (syncer_.joinable()) {
      {
        std::lock_guard<std::mutex> l(m_);
        quit_ = true;
      }
      cv_.notify_all();
      syncer_.join();
    }
    ::close(fd_);  // the lock goes with it
  }

  bool Append(const std::string& line, TFileProblem* why) override {
    size_t done = 0;
    while (done < line.size()) {
      const ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      const int err = n < 0 ? errno : EIO;
      // The part that went in is taken back out: a line cut short would
      // join the next one.
      if (done > 0 && regular_ && ::ftruncate(fd_, size_) != 0) {
        FailErrno(why, "cannot take a cut line back out of", path_, errno);
        return false;
      }
      FailErrno(why, "cannot write to", path_, err);
      return false;
    }
    size_ += static_cast<off_t>(done);
    {
      std::lock_guard<std::mutex> l(m_);
      ++appended_;
      if (!regular_) synced_ = appended_;
    }
    cv_.notify_one();
    return true;
  }

  uint64_t LinesSynced() const override {
    std::lock_guard<std::mutex> l(m_);
    return synced_;
  }

  bool TakeSyncProblem(TFileProblem* why) override {
    std::lock_guard<std::mutex> l(m_);
    if (!syncFailed_) return false;
    syncFailed_ = false;
    *why = syncProblem_;
    return true;
  }

  const std::string& Path() const override { return path_; }
  const std::vector<std::string>& LinesBefore() const override { return before_; }

  bool IsFile(const std::string& path) const override {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_;
  }

 private:
  // A line waiting is put on the disk no later than kSyncGap after the
  // sync before it, and at once after a quiet spell: at most one sync in
  // that time, and no line waits longer than it plus the sync itself, well
  // within the second the journal promises.
  void SyncLoop() {
    using Clock = std::chrono::steady_clock;
    Clock::time_point last = Clock::now() - kSyncGap;
    std::unique_lock<std::mutex> l(m_);
    for (;;) {
      cv_.wait(l, [this] { return quit_ || appended_ > synced_; });
      if (!quit_) cv_.wait_until(l, last + kSyncGap, [this] { return quit_; });
      const bool lastRound = quit_;
      if (appended_ == synced_) break;  // quit, nothing waiting
      const uint64_t upTo = appended_;
      l.unlock();
      const int rc = ::fdatasync(fd_);
      const int err = errno;
      l.lock();
      last = Clock::now();
      if (rc == 0) {
        synced_ = upTo;
      } else {
        // Tried again a second later; the engine hears of it.
        syncFailed_ = true;
        FailErrno(&syncProblem_, "cannot put on the disk", path_, err);
      }
      if (lastRound) break;
    }
  }

  const int fd_;
  const std::string path_;
  const bool regular_;
  const dev_t dev_;
  const ino_t ino_;
  off_t size_;  // the engine's thread only
  const std::vector<std::string> before_;

  mutable std::mutex m_;
  std::condition_variable cv_;
  uint64_t appended_ = 0;
  uint64_t synced_ = 0;
  bool quit_ = false;
  bool syncFailed_ = false;
  TFileProblem syncProblem_;
  std::thread syncer_;
};

// The first line of a file that holds lines must be `header` (its line
// break included; "\r\n" taken as well).
bool BeginsWithHeader(int fd, const std::string& header) {
  std::string first(header.size() + 1, '\0');
  const ssize_t n = ::pread(fd, &first[0], first.size(), 0);
  if (n < 0) return false;
  first.resize(static_cast<size_t>(n));
  const std::string bare = header.substr(0, header.size() - 1);
  return first.compare(0, header.size(), header) == 0 || first == bare + "\r\n";
}

// The whole lines in the last 64 KiB of a file of `size` bytes that ends
// with a line break.
std::vector<std::string> LastLines(int fd, off_t size) {
  const off_t from = size > 65536 ? size - 65536 : 0;
  std::string tail(static_cast<size_t>(size - from), '\0');
  const ssize_t n = ::pread(fd, &tail[0], tail.size(), from);
  if (n <= 0) return {};
  tail.resize(static_cast<size_t>(n));
  std::vector<std::string> lines;
  size_t start = 0;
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

bool EndsWithLineBreak(int fd, off_t size) {
  char last = '\n';
  return ::pread(fd, &last, 1, size - 1) == 1 && last == '\n';
}

bool WriteAll(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    const ssize_t n = ::write(fd, s.data() + done, s.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::string FileNameArgument(const std::string& arg) { return arg; }

std::unique_ptr<TJournalFile> OpenJournalFile(const std::string& path, const std::string& header,
                                              TFileProblem* why) {
  ::signal(SIGXFSZ, SIG_IGN);
  if (path.empty()) {
    Fail(why, TFileFailure::NoFolder, "cannot open", "''", "no file name");
    return nullptr;
  }
  // Read access for the header check; a file the user may write but not
  // read is appended to unchecked.
  bool readable = true;
  int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0 && errno == EACCES) {
    readable = false;
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  }
  if (fd < 0) {
    if (errno == EISDIR)
      Fail(why, TFileFailure::IsFolder, "cannot journal to", path, "it is a folder");
    else
      FailErrno(why, "cannot open", path, errno);
    return nullptr;
  }
  // Writes wait as writes to a file do (a pipe's reader may be slow).
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    FailErrno(why, "cannot look at", path, errno);
    ::close(fd);
    return nullptr;
  }
  if (S_ISDIR(st.st_mode)) {
    Fail(why, TFileFailure::IsFolder, "cannot journal to", path, "it is a folder");
    ::close(fd);
    return nullptr;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      const std::string holder = LockHolder(st);
      Fail(why, TFileFailure::Locked, "cannot journal to", path,
           "another running program journals to it (" + (holder.empty() ? "it holds the file's lock" : holder) +
               ")");
      ::close(fd);
      return nullptr;
    }
    // A file system without locks (some network ones): the journal goes on
    // without one.
  }
  std::vector<std::string> before;
  if (S_ISREG(st.st_mode) && st.st_size > 0) {
    if (readable && !BeginsWithHeader(fd, header)) {
      Fail(why, TFileFailure::NotAJournal, "will not append to", path,
           "it is not empty and its first line is not the journal's header");
      ::close(fd);
      return nullptr;
    }
    if (readable && !EndsWithLineBreak(fd, st.st_size)) {
      if (!WriteAll(fd, "\n")) {
        FailErrno(why, "cannot write to", path, errno);
        ::close(fd);
        return nullptr;
      }
      ++st.st_size;
    }
    if (readable) before = LastLines(fd, st.st_size);
  } else {
    if (!WriteAll(fd, header)) {
      const int err = errno;
      if (S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) { /* left as it is: told below */ }
      FailErrno(why, "cannot write to", path, err);
      ::close(fd);
      return nullptr;
    }
    if (S_ISREG(st.st_mode)) st.st_size = static_cast<off_t>(header.size());
  }
  return std::make_unique<PosixJournalFile>(fd, path, st, std::move(before));
}
