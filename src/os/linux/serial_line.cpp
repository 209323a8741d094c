// Terminal-device calls for the serial port (POSIX termios).
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "os/serial_line.h"

namespace serial_line {
namespace {

std::string Reason(const std::string& what, const std::string& path, int err) {
  return what + " " + path + ": " + std::strerror(err);
}

// The kind of an open() failure.
PortFailure OpenFailure(int err) {
  switch (err) {
    case EACCES:
    case EPERM:
      return PortFailure::NoPermission;
    case EBUSY:
      return PortFailure::Busy;
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ENOTDIR:
    case EIO:  // a UART the driver knows of but cannot find, a pseudo-terminal being torn down
      return PortFailure::NoDevice;
    case EISDIR:
      return PortFailure::NotSerial;
    default:
      return PortFailure::Other;
  }
}

// The kind of a failed write or drain.
PortFailure WriteFailure(int err) {
  return (err == EIO || err == ENXIO || err == ENODEV) ? PortFailure::NoDevice : PortFailure::WriteFailed;
}

void Fail(PortFailureInfo* why, PortFailure kind, int err) {
  *why = PortFailureInfo{};
  why->kind = kind;
  if (err != 0) why->system = std::strerror(err);
}

std::string UserName(uid_t uid) {
  const passwd* pw = ::getpwuid(uid);
  return pw ? pw->pw_name : std::to_string(uid);
}

// Whether `user` (primary group `primary`) is listed in group `gid`.
bool ListedInGroup(const char* user, gid_t primary, gid_t gid) {
  int n = 64;
  std::vector<gid_t> groups(static_cast<size_t>(n));
  if (::getgrouplist(user, primary, groups.data(), &n) < 0) {
    groups.resize(static_cast<size_t>(n));
    if (::getgrouplist(user, primary, groups.data(), &n) < 0) return false;
  }
  groups.resize(static_cast<size_t>(n));
  return std::find(groups.begin(), groups.end(), gid) != groups.end();
}

bool ProcessInGroup(gid_t gid) {
  if (::getegid() == gid) return true;
  const int n = ::getgroups(0, nullptr);
  if (n <= 0) return false;
  std::vector<gid_t> groups(static_cast<size_t>(n));
  const int got = ::getgroups(n, groups.data());
  return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
}

// The descriptors in exclusive mode that OpenLine set and CloseLine has
// not closed yet. Read by a signal handler: a fixed table of lock-free
// atomics, each slot the descriptor + 1, 0 when free (static storage starts
// at 0). More open ports than slots is refused at open.
constexpr int kExclusiveSlots = 64;
std::atomic<int> exclusiveFds[kExclusiveSlots];
static_assert(std::atomic<int>::is_always_lock_free, "the crash handler reads the table");

bool RecordExclusive(int fd) {
  for (std::atomic<int>& slot : exclusiveFds) {
    int expected = 0;
    if (slot.compare_exchange_strong(expected, fd + 1)) return true;
  }
  return false;
}

// True when `fd` was recorded (and is no more).
bool ForgetExclusive(int fd) {
  for (std::atomic<int>& slot : exclusiveFds) {
    int expected = fd + 1;
    if (slot.compare_exchange_strong(expected, 0)) return true;
  }
  return false;
}

bool IsRecordedExclusive(int fd) {
  for (const std::atomic<int>& slot : exclusiveFds)
    if (slot.load() == fd + 1) return true;
  return false;
}

}  // namespace

void ClearExclusiveModes() {
  for (const std::atomic<int>& slot : exclusiveFds) {
    const int v = slot.load();
    if (v > 0) (void)::ioctl(v - 1, TIOCNXCL);
  }
}

void DescribeAccess(const std::string& path, PortFailureInfo* why) {
  const uid_t me = ::geteuid();
  why->user = UserName(me);
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return;
  why->mode = st.st_mode & 07777;
  why->owner = UserName(st.st_uid);
  if (const group* gr = ::getgrgid(st.st_gid)) why->group = gr->gr_name;
  // The owner's bits decide for the owner, the group's for its members: a
  // group helps only a user who is not the owner, when the group may read
  // and write, and when this login is not in it already. The group root is
  // no group to join.
  const bool groupRw = (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
  if (st.st_uid == me || st.st_gid == 0 || !groupRw || why->group.empty() || ProcessInGroup(st.st_gid)) return;
  why->groupGrants = true;
  if (const passwd* pw = ::getpwuid(me)) why->alreadyMember = ListedInGroup(pw->pw_name, pw->pw_gid, st.st_gid);
}

int OpenLine(const std::string& path, int baud, std::string* error, PortFailureInfo* why,
             const OpenedCheck& check) {
  // Non-blocking: opening a UART must not wait for a carrier that CLOCAL
  // has not been set to ignore yet.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC | (check ? O_NOFOLLOW : 0));
  if (fd < 0) {
    const int err = errno;
    *error = Reason("cannot open", path, err);
    Fail(why, OpenFailure(err), err);
    if (why->kind == PortFailure::NoPermission) {
      DescribeAccess(path, why);
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", why->mode);
      *error += " (user " + why->user + "; the device's owner " + why->owner + ", group " + why->group + ", mode " +
                mode + ")";
    }
    if (err == EBUSY) *error += " (another program holds the port in exclusive mode)";
    return -1;
  }
  bool recorded = false;   // in the table of exclusive descriptors
  bool exclusive = false;  // ours to leave again
  auto fail = [&](PortFailure kind, int err, const std::string& text) {
    *error = text;
    Fail(why, kind, err);
    if (exclusive) (void)::ioctl(fd, TIOCNXCL);
    if (recorded) ForgetExclusive(fd);
    ::close(fd);
    return -1;
  };
  std::string checkError;
  if (check && !check(fd, &checkError))
    return fail(PortFailure::NoDevice, 0, "cannot use " + path + ": " + checkError);
  // Reading the settings is the check that the device is a terminal; they
  // are written back raw, with the rate, once the device is ours.
  LineSettings settings;
  if (const int err = ReadLineSettings(fd, &settings)) {
    if (err == ENOTTY)
      return fail(PortFailure::NotSerial, 0, "cannot use " + path + ": not a serial device (not a terminal)");
    return fail(PortFailure::SetupFailed, err, Reason("cannot read the settings of", path, err));
  }
  // Let in despite another's exclusive mode, which only a privileged user
  // is: that holder is respected all the same, and its mode left alone.
  int held = 0;
  if (::ioctl(fd, TIOCGEXCL, &held) == 0 && held)
    return fail(PortFailure::Busy, EBUSY, "cannot open " + path + ": another program holds it in exclusive mode");
  // Taken before exclusive mode: of two openers that both got this far,
  // exactly one gets the lock, and the other leaves the mode untouched.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    if (err == EWOULDBLOCK)
      return fail(PortFailure::Busy, EBUSY, "cannot open " + path + ": another program holds its lock (flock)");
    // A file system without locks: exclusive mode still keeps others out.
  }
  // Recorded before the mode is set: a crash in between only clears a mode
  // that was found off a moment ago.
  if (!RecordExclusive(fd))
    return fail(PortFailure::SetupFailed, EMFILE, "cannot open " + path + ": too many ports open at once");
  recorded = true;
  if (::ioctl(fd, TIOCEXCL) != 0) {
    const int err = errno;
    return fail(PortFailure::SetupFailed, err, Reason("cannot lock", path, err));
  }
  exclusive = true;

  // Raw 8N1 at the rate, no flow control, in one write of the settings.
  std::string setupError;
  if (!SetRawLine(fd, settings, baud, &setupError))
    return fail(PortFailure::SetupFailed, 0, "cannot set up " + path + ": " + setupError);

  // DTR and RTS held inactive. A pseudo-terminal has no modem lines and
  // refuses the call; that is no failure.
  int lines = TIOCM_DTR | TIOCM_RTS;
  (void)::ioctl(fd, TIOCMBIC, &lines);

  // What the driver kept from before this open is no reply to anything.
  ::tcflush(fd, TCIOFLUSH);
  return fd;
}

int BytesWaiting(int fd) {
  int n = 0;
  if (::ioctl(fd, FIONREAD, &n) != 0) return -1;
  return n;
}

void FlushInput(int fd) { ::tcflush(fd, TCIFLUSH); }

ReadResult ReadSome(int fd, uint8_t* buffer, int count, int* got) {
  *got = 0;
  for (;;) {
    const ssize_t r = ::read(fd, buffer, static_cast<size_t>(count));
    if (r > 0) {
      *got = static_cast<int>(r);
      return ReadResult::Data;
    }
    // The descriptor is non-blocking, so 0 is end of file: a hung-up
    // terminal (the device went away, the pseudo-terminal's master closed).
    if (r == 0) return ReadResult::Failed;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return ReadResult::NoData;
    return ReadResult::Failed;
  }
}

bool WaitSent(int fd, std::string* error, PortFailureInfo* why) {
  for (;;) {
    if (::tcdrain(fd) == 0) {
      // Gives way to kernel work that the write queued on this CPU: a
      // pseudo-terminal hands the bytes to its far end from a worker, which
      // would otherwise wait for whatever the caller does next (measured:
      // 0.3 ms later at the simulator). Returns at once when nothing waits.
      ::sched_yield();
      return true;
    }
    if (errno == EINTR) continue;
    const int err = errno;
    *error = std::string("write failed: ") + std::strerror(err);
    Fail(why, WriteFailure(err), err);
    return false;
  }
}

bool WriteAll(int fd, const uint8_t* data, int count, int timeoutMs, std::string* error, PortFailureInfo* why) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  int done = 0;
  while (done < count) {
    const ssize_t w = ::write(fd, data + done, static_cast<size_t>(count - done));
    if (w > 0) {
      done += static_cast<int>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      const int err = errno;
      *error = std::string("write failed: ") + std::strerror(err);
      Fail(why, WriteFailure(err), err);
      return false;
    }
    // Output buffer full: wait for room, within what is left of the time.
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        *error = "write timed out after " + std::to_string(timeoutMs) + " ms (" + std::to_string(done) + " of " +
                 std::to_string(count) + " bytes written)";
        Fail(why, PortFailure::WriteFailed, ETIMEDOUT);
        return false;
      }
      pollfd p{fd, POLLOUT, 0};
      const int r = ::poll(&p, 1, static_cast<int>(left));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) {
        const int err = errno;
        *error = std::string("write failed: ") + std::strerror(err);
        Fail(why, PortFailure::WriteFailed, err);
        return false;
      }
      if (r > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) {
        *error = "write failed: the line is gone";
        Fail(why, PortFailure::NoDevice, 0);
        return false;
      }
      if (r > 0) break;
    }
  }
  return true;
}

void CloseLine(int fd) {
  if (fd < 0) return;
  // Left before the record goes, so that a crash in between still finds
  // it. Fails harmlessly on a line already hung up (the device is gone,
  // and its mode with it).
  if (IsRecordedExclusive(fd)) {
    (void)::ioctl(fd, TIOCNXCL);
    ForgetExclusive(fd);
  }
  ::close(fd);
}

bool MakeWakePipe(WakePipe* pipe, std::string* error) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    *error = std::string("cannot make the wake-up pipe: ") + std::strerror(errno);
    return false;
  }
  pipe->readFd = fds[0];
  pipe->writeFd = fds[1];
  return true;
}

void Wake(const WakePipe& pipe) {
  const char b = 1;
  // A full pipe is already woken: EAGAIN is fine.
  while (::write(pipe.writeFd, &b, 1) < 0 && errno == EINTR) {
  }
}

void Drain(const WakePipe& pipe) {
  char buf[64];
  for (;;) {
    const ssize_t r = ::read(pipe.readFd, buf, sizeof buf);
    if (r > 0) continue;
    if (r < 0 && errno == EINTR) continue;
    return;
  }
}

void CloseWakePipe(WakePipe* pipe) {
  if (pipe->readFd >= 0) ::close(pipe->readFd);
  if (pipe->writeFd >= 0) ::close(pipe->writeFd);
  pipe->readFd = pipe->writeFd = -1;
}

WaitResult WaitReadable(int fd, const WakePipe& pipe, int timeoutMs) {
  WaitResult res;
  pollfd p[2] = {{pipe.readFd, POLLIN, 0}, {fd, POLLIN, 0}};
  const nfds_t n = fd >= 0 ? 2 : 1;
  for (;;) {
    const int r = ::poll(p, n, timeoutMs);
    if (r < 0 && errno == EINTR) continue;  // the caller's deadline is rechecked by its loop
    if (r < 0) {
      res.failed = true;
      return res;
    }
    break;
  }
  res.woken = (p[0].revents & POLLIN) != 0;
  if (n == 2) {
    res.lost = (p[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    res.readable = (p[1].revents & POLLIN) != 0;
  }
  return res;
}

bool PauseUnlessWoken(const WakePipe& pipe, int64_t timeoutUs) {
  if (timeoutUs < 0) timeoutUs = 0;
  timespec left{static_cast<time_t>(timeoutUs / 1000000), static_cast<long>(timeoutUs % 1000000) * 1000};
  pollfd p{pipe.readFd, POLLIN, 0};
  // An interrupted wait ends early; the caller measures the time itself.
  return ::ppoll(&p, 1, &left, nullptr) > 0 && (p.revents & POLLIN) != 0;
}

int MakeWatchSet(std::string* error) {
  const int set = ::epoll_create1(EPOLL_CLOEXEC);
  if (set < 0) *error = std::string("cannot make the watch set: ") + std::strerror(errno);
  return set;
}

bool WatchAdd(int set, int fd, uint64_t tag, std::string* error) {
  epoll_event e{};
  e.events = EPOLLIN;
  e.data.u64 = tag;
  if (::epoll_ctl(set, EPOLL_CTL_ADD, fd, &e) == 0) return true;
  *error = std::string("cannot watch the device: ") + std::strerror(errno);
  return false;
}

void WatchRemove(int set, int fd) {
  epoll_event unused{};  // kernels before 2.6.9 want one
  (void)::epoll_ctl(set, EPOLL_CTL_DEL, fd, &unused);
}

void CloseWatchSet(int set) {
  if (set >= 0) ::close(set);
}

int WaitWatched(int set, WatchEvent* events, int max, int timeoutMs) {
  epoll_event got[8];
  const int want = max < 8 ? max : 8;
  int n;
  do {
    n = ::epoll_wait(set, got, want, timeoutMs);
  } while (n < 0 && errno == EINTR);
  for (int i = 0; i < n; ++i) {
    events[i].tag = got[i].data.u64;
    events[i].readable = (got[i].events & EPOLLIN) != 0;
    events[i].lost = (got[i].events & (EPOLLHUP | EPOLLERR)) != 0;
  }
  return n;
}

}  // namespace serial_line
