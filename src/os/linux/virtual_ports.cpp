// Virtual serial ports, registered per user.
//
// A program that offers a serial port of its own (the module simulator on a
// pseudo-terminal, a port redirector) registers it here under a short name,
// and the tool lists it in "Connection" > "Port" after the machine's own
// ports and opens it by that name.
//
// Where:  $XDG_RUNTIME_DIR/torv-ports/ when XDG_RUNTIME_DIR is the absolute
//         path of a folder that belongs to the user and that others may
//         not write to; otherwise $XDG_CACHE_HOME/torv-ports/ (when that is
//         an absolute path) or ~/.cache/torv-ports/ (~ from $HOME, else the
//         user's home in the password database). Never a shared folder such
//         as /tmp: another user could take a guessable name there first.
//         The folder (and a missing ~/.cache) is created with mode 0700 on
//         the first registration. It is refused (nothing is read from it or
//         written to it, and the tool and the simulator say why) when it is
//         no folder, a symbolic link, belongs to another user, or may be
//         written by the group or by others.
// What:   one file per port. The file name is the port name: 1 to 64 of the
//         characters A-Z a-z 0-9 '-' '_' '.', not starting with '.', and not
//         the name of a machine port (an entry of /dev such as ttyS0, tty or
//         null, or ttyS<N>, ttyUSB<N>, ttyACM<N>): the machine's port keeps
//         its name. The first line is the absolute path of the device, or of
//         the user's own symbolic link to it (the link that
//         `socat ... pty,link=PATH` makes, for instance). RegisterVirtualPort
//         adds a second line "created=SECONDS.NANOS" for a pseudo-terminal
//         given as /dev/pts/N: the time the system made that pty.
// Rules:  only regular files of at most 1 KiB that belong to the user are
//         read, never through a symbolic link. Files whose names start with
//         '.' are ignored (a registration is written to such a file first
//         and renamed into place, so that a reader never sees half a file).
//         The device path is resolved once: it is a device node under /dev,
//         or a symbolic link (at most 8 in a row) of the user or of root
//         (/dev/serial/by-id/...), each in a folder of the user or of root
//         that others may not write to unless it is sticky (/dev/shm, /tmp:
//         there nobody else can replace the link while it is there, and a
//         link made by another user once it has gone is not the user's).
//         What it resolves to must be
//         - a pseudo-terminal (/dev/pts/N) whose slave belongs to the user,
//           and still the one registered: with a creation stamp, made at
//           exactly that time; without one (a registration written by hand,
//           or through a link), made no later than one second after the
//           registration file was last written or the link was made. Pty
//           numbers are reused at once: a pty made later under the number
//           (the next terminal window, perhaps) is not taken for the
//           registered one;
//         - or a serial port: a terminal whose driver has hardware behind it
//           (a UART that exists, a USB or ACM adapter). /dev/tty,
//           /dev/console, the virtual consoles, /dev/ptmx and devices that
//           are no terminal (/dev/null, /dev/zero) are refused.
//         A registration that fails is left out of the list, with its
//         reason, and cannot be opened; it stays until it is registered anew
//         or removed. At most kMaxVirtualPortsExamined registrations (the
//         first in name order) are looked at per listing.
// Open:   TComPort opens the node that was checked (the resolved path, not
//         following a link there) and checks the descriptor again
//         (CheckOpenedDevice), so that a device swapped in between is not
//         used.
// By hand: echo /dev/pts/5 > "$XDG_RUNTIME_DIR/torv-ports/sim0"
//         (or ~/.cache/torv-ports/sim0, after mkdir -m 700).
#include "os/virtual_ports.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "os/printable_text.h"

namespace {

constexpr size_t kMaxName = 64;
constexpr off_t kMaxContent = 1024;
// A pty's change time may follow its registration or link by a little (the
// program that made the link may set the pty's mode after it).
constexpr int kMaxLinks = 8;
constexpr long long kPtyLateNs = 1000000000LL;
// Unix98 pseudo-terminal slaves: majors 136 to 143.
constexpr unsigned kPtySlaveMajorFirst = 136;
constexpr unsigned kPtySlaveMajorLast = 143;

std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

bool ValidName(const std::string& name) {
  if (name.empty() || name.size() > kMaxName || name[0] == '.') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.';
  });
}

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

bool NumberAfter(const std::string& name, const char* prefix) {
  const size_t n = std::strlen(prefix);
  return name.size() > n && name.compare(0, n, prefix) == 0 &&
         std::all_of(name.begin() + static_cast<long>(n), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

long long Ns(const timespec& t) { return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec; }

std::string Uid(uid_t uid) { return "uid " + std::to_string(uid); }

std::string HomeDir() {
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return home;
  struct passwd pw, *found = nullptr;
  char buf[4096];
  if (::getpwuid_r(::geteuid(), &pw, buf, sizeof buf, &found) == 0 && found && pw.pw_dir && pw.pw_dir[0] == '/')
    return pw.pw_dir;
  return {};
}

// The folder for this user's registrations, and the folder it is made in
// when it is the one in the cache folder (empty otherwise). Empty path with
// *note when there is none.
struct Place {
  std::string path;
  std::string cacheParent;  // created 0700 when missing
  std::string note;
};

Place ChoosePlace() {
  Place p;
  const uid_t me = ::geteuid();
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg && xdg[0]) {
    struct stat st;
    if (xdg[0] == '/' && ::stat(xdg, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == me &&
        !(st.st_mode & (S_IWGRP | S_IWOTH))) {
      p.path = std::string(xdg) + "/torv-ports";
      return p;
    }
    p.note = std::string("XDG_RUNTIME_DIR (") + xdg + ") is not a private folder of this user; not used";
  }
  const char* cache = std::getenv("XDG_CACHE_HOME");
  std::string parent;
  if (cache && cache[0] == '/') {
    parent = cache;
  } else {
    const std::string home = HomeDir();
    if (home.empty()) {
      if (!p.note.empty()) p.note += "; ";
      p.note += "no home folder for this user (HOME unset)";
      return p;
    }
    parent = home + "/.cache";
  }
  p.cacheParent = parent;
  p.path = parent + "/torv-ports";
  return p;
}

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// What is wrong with the folder `path` found as `st` (lstat), or empty;
// *kind says whose it is to put right.
std::string FolderFault(const std::string& path, const struct stat& st, VirtualFolderFault* kind) {
  std::string fault;
  if (S_ISLNK(st.st_mode))
    fault = path + " is a symbolic link";
  else if (!S_ISDIR(st.st_mode))
    fault = path + " is not a folder";
  else if (st.st_uid != ::geteuid())
    fault = path + " belongs to another user (" + Uid(st.st_uid) + ")";
  else if (st.st_mode & (S_IWGRP | S_IWOTH))
    fault = path + " may be written by other users";
  if (fault.empty()) return fault;
  // What the user can do: their own thing they may remove; another user's
  // (made there first, in a folder others may write to) they cannot.
  if (st.st_uid == ::geteuid()) {
    *kind = VirtualFolderFault::Unusable;
    return fault + "; refused, so virtual ports are off until you remove it" +
           (S_ISDIR(st.st_mode) ? " or make it private (chmod 700)" : "") +
           " (it is then made again with mode 0700)";
  }
  if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode)) fault += ", of another user (" + Uid(st.st_uid) + ")";
  *kind = VirtualFolderFault::NotOurs;
  return fault +
         "; refused, so virtual ports are off. It is not yours to remove: set XDG_RUNTIME_DIR (or, where that "
         "is not set, XDG_CACHE_HOME) to a folder of your own that others cannot write to, or ask the "
         "administrator to remove it";
}

// Opens the registration folder (creating it when `create`), after the
// checks of the comment above. -1 with *error set; with `create` false a
// folder that does not exist yet is -1 with *missing set.
int OpenDir(bool create, std::string* path, std::string* error, bool* missing = nullptr, std::string* note = nullptr,
            VirtualFolderFault* kind = nullptr) {
  const Place place = ChoosePlace();
  *path = place.path;
  if (note) *note = place.note;
  if (missing) *missing = false;
  VirtualFolderFault ignored = VirtualFolderFault::None;
  if (!kind) kind = &ignored;
  *kind = VirtualFolderFault::None;
  if (place.path.empty()) {
    *error = "no folder for virtual ports: " + place.note;
    return -1;
  }
  if (create) {
    if (!place.cacheParent.empty() && ::mkdir(place.cacheParent.c_str(), 0700) != 0 && errno != EEXIST) {
      *error = Errno("cannot create " + place.cacheParent);
      return -1;
    }
    if (::mkdir(path->c_str(), 0700) != 0 && errno != EEXIST) {
      *error = Errno("cannot create " + *path);
      return -1;
    }
  }
  const int fd = ::open(path->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    const int err = errno;
    struct stat lst;
    if (::lstat(path->c_str(), &lst) == 0) {
      const std::string fault = FolderFault(*path, lst, kind);
      *error = fault.empty() ? Errno("cannot open " + *path) : fault;
    } else if (err == ENOENT && missing) {
      *missing = true;
      *error = *path + " does not exist";
    } else {
      errno = err;
      *error = Errno("cannot open " + *path);
    }
    return -1;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    *error = Errno("cannot examine " + *path);
    ::close(fd);
    return -1;
  }
  const std::string fault = FolderFault(*path, st, kind);
  if (!fault.empty()) {
    *error = fault;
    ::close(fd);
    return -1;
  }
  return fd;
}

struct Registration {
  std::string path;     // first line
  std::string created;  // "created=" stamp, or empty
  timespec written{};   // the file's modification time
  dev_t dev = 0;        // the file's identity
  ino_t ino = 0;
  timespec changed{};
};

// Reads one registration file. False with *error, *absent when there is none.
bool ReadRegistration(int dirFd, const std::string& name, Registration* reg, std::string* error, bool* absent) {
  *absent = false;
  const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT) *absent = true;
    *error = errno == ELOOP ? "the registration is a symbolic link" : Errno("cannot read the registration");
    return false;
  }
  Fd guard(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_size > kMaxContent) {
    *error = "the registration is not a small regular file of this user";
    return false;
  }
  reg->written = st.st_mtim;
  reg->dev = st.st_dev;
  reg->ino = st.st_ino;
  reg->changed = st.st_ctim;
  char buf[kMaxContent + 1];
  ssize_t total = 0;
  for (;;) {
    const ssize_t r = ::read(fd, buf + total, sizeof buf - 1 - static_cast<size_t>(total));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      *error = Errno("cannot read the registration");
      return false;
    }
    if (r == 0) break;
    total += r;
    if (total >= kMaxContent) break;
  }
  std::string text(buf, static_cast<size_t>(total));
  reg->created.clear();
  const size_t eol = text.find('\n');
  if (eol != std::string::npos) {
    std::string rest = text.substr(eol + 1);
    text.resize(eol);
    while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r')) rest.pop_back();
    if (rest.rfind("created=", 0) == 0) reg->created = rest.substr(8);
  }
  if (!text.empty() && text.back() == '\r') text.pop_back();
  reg->path = text;
  return true;
}

std::string CreationStamp(const timespec& t) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%lld.%09ld", static_cast<long long>(t.tv_sec), static_cast<long>(t.tv_nsec));
  return buf;
}

bool IsPtySlave(dev_t rdev) { return major(rdev) >= kPtySlaveMajorFirst && major(rdev) <= kPtySlaveMajorLast; }

// A terminal with hardware behind it, from what the kernel shows of the
// device number in /sys: a tty that is not virtual (/dev/tty, the consoles,
// ptmx are), has a device, and, for a UART, one that exists (type not 0).
bool IsSerialPort(dev_t rdev, std::string* why) {
  const std::string node = "/sys/dev/char/" + std::to_string(major(rdev)) + ":" + std::to_string(minor(rdev));
  char resolved[PATH_MAX];
  if (!::realpath(node.c_str(), resolved)) {
    *why = "the system shows nothing of it";
    return false;
  }
  const std::string sys(resolved);
  if (sys.find("/tty/") == std::string::npos) {
    *why = "not a terminal";
    return false;
  }
  struct stat st;
  if (StartsWith(sys, "/sys/devices/virtual/") || ::stat((sys + "/device").c_str(), &st) != 0) {
    *why = "a terminal of the system, not a serial port";
    return false;
  }
  std::ifstream type(sys + "/type");
  long t = -1;
  if (type && (type >> t) && t == 0) {
    *why = "no UART behind it";
    return false;
  }
  return true;
}

// The device a registration's path stands for, checked by the rules above.
// `written` is when the registration was written (for a pty without a
// stamp).
bool CheckDevice(const std::string& path, const std::string& created, const timespec& written, VirtualDevice* out,
                 std::string* error) {
  if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos ||
      path.find('\n') != std::string::npos || path.size() >= PATH_MAX) {
    *error = "'" + path + "' is not an absolute device path";
    return false;
  }
  const uid_t me = ::geteuid();
  // The links on the way, one by one: each of the user's or of root, in a
  // folder where nobody else can replace it.
  long long reference = Ns(written);
  std::string node = path;
  struct stat lst;
  for (int hop = 0;; ++hop) {
    if (::lstat(node.c_str(), &lst) != 0) {
      *error = Errno(node);
      return false;
    }
    if (!S_ISLNK(lst.st_mode)) break;
    if (hop == kMaxLinks) {
      *error = path + ": too many symbolic links";
      return false;
    }
    if (lst.st_uid != me && lst.st_uid != 0) {
      *error = node + " is a link of another user (" + Uid(lst.st_uid) + ")";
      return false;
    }
    const size_t slash = node.find_last_of('/');
    const std::string folder = slash == 0 ? "/" : node.substr(0, slash);
    struct stat fst;
    if (::lstat(folder.c_str(), &fst) != 0 || !S_ISDIR(fst.st_mode) || (fst.st_uid != me && fst.st_uid != 0) ||
        ((fst.st_mode & (S_IWGRP | S_IWOTH)) && !(fst.st_mode & S_ISVTX))) {
      *error = node + " is a link in a folder where other users may replace it";
      return false;
    }
    if (lst.st_uid == me) reference = std::max(reference, Ns(lst.st_ctim));
    char target[PATH_MAX];
    const ssize_t n = ::readlink(node.c_str(), target, sizeof target - 1);
    if (n <= 0) {
      *error = Errno(node);
      return false;
    }
    target[n] = '\0';
    node = target[0] == '/' ? std::string(target) : folder + "/" + target;
    // /proc/self/fd/0 and its kin lead somewhere else in every process.
    if (StartsWith(node, "/proc/")) {
      *error = path + " leads into /proc";
      return false;
    }
  }
  if (!S_ISCHR(lst.st_mode)) {
    *error = path + " is neither a device under /dev nor a link to one";
    return false;
  }
  // The node's canonical path (folders on the way may be links: /dev/serial/by-id/../../ttyUSB0).
  char resolved[PATH_MAX];
  if (!::realpath(node.c_str(), resolved)) {
    *error = Errno(path);
    return false;
  }
  const std::string real(resolved);
  struct stat st;
  if (!StartsWith(real, "/dev/") || ::lstat(resolved, &st) != 0 || !S_ISCHR(st.st_mode) || st.st_rdev != lst.st_rdev) {
    *error = path + " is not a device under /dev";
    return false;
  }
  const std::string shown = real == path ? path : path + " (" + real + ")";
  if (IsPtySlave(st.st_rdev)) {
    if (st.st_uid != me) {
      *error = shown + " is a pseudo-terminal of another user (" + Uid(st.st_uid) + ")";
      return false;
    }
    const bool stale = created.empty() ? Ns(st.st_ctim) > reference + kPtyLateNs : CreationStamp(st.st_ctim) != created;
    if (stale) {
      *error = shown + " has closed since it was registered (a later pseudo-terminal has its number)";
      return false;
    }
  } else {
    std::string why;
    if (!IsSerialPort(st.st_rdev, &why)) {
      *error = shown + " is not a serial line (" + why + ")";
      return false;
    }
  }
  out->path = real;
  out->rdev = st.st_rdev;
  out->owner = st.st_uid;
  out->changed = st.st_ctim;
  return true;
}

timespec Now() {
  timespec t{};
  ::clock_gettime(CLOCK_REALTIME, &t);
  return t;
}

}  // namespace

bool IsMachinePortName(const std::string& name) {
  if (NumberAfter(name, "ttyS") || NumberAfter(name, "ttyUSB") || NumberAfter(name, "ttyACM")) return true;
  struct stat st;
  return ValidName(name) && ::lstat(("/dev/" + name).c_str(), &st) == 0;
}

std::string VirtualPortDir(std::string* error) {
  std::string path, err;
  Fd fd(OpenDir(true, &path, &err));
  if (fd.get() < 0) {
    if (error) *error = PrintableText(err);
    return {};
  }
  return path;
}

std::string VirtualPortDir() { return VirtualPortDir(nullptr); }

namespace {
// Whether the registration file `name` in `dir` stands for a device in use
// other than `device` (then *holder names it).
bool HeldByAnother(int dir, const std::string& name, const VirtualDevice& device, std::string* holder) {
  Registration reg;
  VirtualDevice held;
  std::string err;
  bool absent;
  if (!ReadRegistration(dir, name, &reg, &err, &absent)) return false;
  if (!CheckDevice(reg.path, reg.created, reg.written, &held, &err)) return false;
  if (held.rdev == device.rdev) return false;
  *holder = reg.path;
  return true;
}
}  // namespace

bool RegisterVirtualPort(const std::string& name, const std::string& devicePath, std::string* error,
                         IfRegistered ifRegistered, bool* inUse) {
  if (inUse) *inUse = false;
  std::string err, path;
  auto fail = [&](const std::string& text) {
    if (error) *error = PrintableText(text);
    return false;
  };
  if (!ValidName(name)) return fail("'" + name + "' is not a valid port name");
  if (IsMachinePortName(name)) return fail("'" + name + "' is the name of a machine port");
  VirtualDevice device;
  if (!CheckDevice(devicePath, "", Now(), &device, &err)) return fail(err);
  Fd dir(OpenDir(true, &path, &err));
  if (dir.get() < 0) return fail(err);

  const std::string temp = "." + name + "." + std::to_string(::getpid()) + ".new";
  ::unlinkat(dir.get(), temp.c_str(), 0);
  const int fd = ::openat(dir.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail(Errno("cannot write in " + path));
  std::string line = devicePath + "\n";
  if (StartsWith(devicePath, "/dev/pts/") && IsPtySlave(device.rdev))
    line += "created=" + CreationStamp(device.changed) + "\n";
  bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  ok = (::close(fd) == 0) && ok;
  if (ok && ifRegistered == IfRegistered::Replace) ok = ::renameat(dir.get(), temp.c_str(), dir.get(), name.c_str()) == 0;
  if (!ok) {
    const std::string text = Errno("cannot register " + name + " in " + path);
    ::unlinkat(dir.get(), temp.c_str(), 0);
    return fail(text);
  }
  if (ifRegistered == IfRegistered::Replace) return true;

  // The name is taken only while it is free (a hard link is made only where
  // nothing is). A registration in the way that stands for a device still in
  // use refuses it; one whose device is gone is moved aside under a name of
  // ours and looked at again there, since another program may have put its
  // own in its place in between, which is then put back.
  const std::string aside = "." + name + "." + std::to_string(::getpid()) + ".old";
  auto refuse = [&](const std::string& holder) {
    ::unlinkat(dir.get(), temp.c_str(), 0);
    if (inUse) *inUse = true;
    return fail("the port name '" + name + "' is in use: registered for " + holder +
                ", which is still there (another simulator, or another program's port); choose another name");
  };
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (::linkat(dir.get(), temp.c_str(), dir.get(), name.c_str(), 0) == 0) {
      ::unlinkat(dir.get(), temp.c_str(), 0);
      return true;
    }
    if (errno != EEXIST) break;
    std::string holder;
    if (HeldByAnother(dir.get(), name, device, &holder)) return refuse(holder);
    if (::renameat(dir.get(), name.c_str(), dir.get(), aside.c_str()) != 0) continue;  // gone meanwhile
    if (HeldByAnother(dir.get(), aside, device, &holder)) {
      (void)::linkat(dir.get(), aside.c_str(), dir.get(), name.c_str(), 0);
      ::unlinkat(dir.get(), aside.c_str(), 0);
      return refuse(holder);
    }
    ::unlinkat(dir.get(), aside.c_str(), 0);
  }
  const std::string text = Errno("cannot register " + name + " in " + path);
  ::unlinkat(dir.get(), temp.c_str(), 0);
  return fail(text);
}

void UnregisterVirtualPort(const std::string& name) {
  if (!ValidName(name)) return;
  std::string path, err;
  Fd dir(OpenDir(false, &path, &err));
  if (dir.get() >= 0) ::unlinkat(dir.get(), name.c_str(), 0);
}

void UnregisterVirtualPort(const std::string& name, const std::string& devicePath) {
  if (!ValidName(name)) return;
  std::string path, err;
  Fd dir(OpenDir(false, &path, &err));
  if (dir.get() < 0) return;
  Registration reg;
  bool absent;
  if (ReadRegistration(dir.get(), name, &reg, &err, &absent) && reg.path == devicePath)
    ::unlinkat(dir.get(), name.c_str(), 0);
}

VirtualPortScan ScanVirtualPorts() {
  VirtualPortScan scan;
  std::string path, err;
  bool missing = false;
  Fd dir(OpenDir(false, &path, &err, &missing, &scan.folderNote, &scan.folderFault));
  scan.folder = PrintableText(path);
  scan.folderNote = PrintableText(scan.folderNote);
  if (dir.get() < 0) {
    if (!missing) scan.folderProblem = PrintableText(err);
    return scan;
  }
  const int scanFd = ::dup(dir.get());
  if (scanFd < 0) return scan;
  DIR* d = ::fdopendir(scanFd);
  if (!d) {
    ::close(scanFd);
    return scan;
  }
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) {
    std::string name(e->d_name);
    if (name[0] == '.') continue;
    if (ValidName(name))
      names.push_back(std::move(name));
    else
      scan.refused.push_back({PrintableText(name), "not a valid port name"});
  }
  ::closedir(d);
  // Only the first names are looked at: the rest need no sort.
  if (names.size() > kMaxVirtualPortsExamined) {
    std::partial_sort(names.begin(), names.begin() + kMaxVirtualPortsExamined, names.end());
    scan.leftOut = names.size() - kMaxVirtualPortsExamined;
    names.resize(kMaxVirtualPortsExamined);
  } else {
    std::sort(names.begin(), names.end());
  }
  for (const std::string& name : names) {
    if (IsMachinePortName(name)) {
      scan.refused.push_back({name, "the name of a machine port; the machine's port keeps it"});
      continue;
    }
    Registration reg;
    VirtualDevice device;
    bool absent;
    if (!ReadRegistration(dir.get(), name, &reg, &err, &absent)) {
      if (!absent) scan.refused.push_back({name, PrintableText(err)});
      continue;
    }
    if (!CheckDevice(reg.path, reg.created, reg.written, &device, &err)) {
      scan.refused.push_back({name, PrintableText(err)});
      continue;
    }
    scan.ports.push_back({name, device.path});
  }
  return scan;
}

std::vector<VirtualPort> ListVirtualPorts() { return ScanVirtualPorts().ports; }

bool FindVirtualPort(const std::string& name, VirtualDevice* device, std::string* error) {
  *device = VirtualDevice{};
  if (!ValidName(name) || IsMachinePortName(name)) return false;
  std::string path, err;
  Fd dir(OpenDir(false, &path, &err));
  if (dir.get() < 0) return false;
  Registration reg;
  bool absent;
  if (!ReadRegistration(dir.get(), name, &reg, &err, &absent)) {
    if (absent) return false;
    if (error) *error = PrintableText("virtual port " + name + " (" + path + "/" + name + "): " + err);
    return true;
  }
  if (!CheckDevice(reg.path, reg.created, reg.written, device, &err)) {
    *device = VirtualDevice{};
    if (error) *error = PrintableText("virtual port " + name + " (" + path + "/" + name + "): " + err);
    return true;
  }
  if (device->path == reg.path) {
    device->registration = path + "/" + name;
    device->registrationDev = reg.dev;
    device->registrationIno = reg.ino;
    device->registrationChanged = reg.changed;
  }
  return true;
}

// What the look-up checked, less what the descriptor's check covers: the
// same folder, still passing its checks; the name no machine port's; the
// same registration file, unchanged (its change time moves with any write,
// rename into place or change of owner or mode).
bool StillRegistered(const std::string& name, const VirtualDevice& device) {
  if (device.registration.empty() || device.path.empty() || !ValidName(name)) return false;
  const Place place = ChoosePlace();
  if (place.path.empty() || device.registration != place.path + "/" + name) return false;
  struct stat st;
  VirtualFolderFault kind;
  if (::lstat(place.path.c_str(), &st) != 0 || !FolderFault(place.path, st, &kind).empty()) return false;
  if (IsMachinePortName(name)) return false;
  return ::lstat(device.registration.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
         st.st_dev == device.registrationDev && st.st_ino == device.registrationIno &&
         Ns(st.st_ctim) == Ns(device.registrationChanged);
}

bool FindVirtualPort(const std::string& name, std::string* devicePath, std::string* error) {
  VirtualDevice device;
  const bool found = FindVirtualPort(name, &device, error);
  *devicePath = device.path;
  return found;
}

bool CheckDevicePath(const std::string& path, VirtualDevice* device, std::string* error, bool* missing) {
  if (missing) *missing = false;
  struct stat st;
  if (!path.empty() && path[0] == '/' && ::lstat(path.c_str(), &st) != 0 && errno == ENOENT) {
    if (missing) *missing = true;
    if (error) *error = PrintableText(Errno(path));
    return false;
  }
  // Named now, it is as new as a registration written now: a pty of the
  // user's is taken whenever it was made.
  std::string err;
  if (CheckDevice(path, "", Now(), device, &err)) return true;
  *device = VirtualDevice{};
  if (error) *error = PrintableText(err);
  return false;
}

bool CheckOpenedDevice(int fd, const VirtualDevice& device, std::string* error) {
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    *error = Errno("cannot examine " + device.path);
    return false;
  }
  if (!S_ISCHR(st.st_mode) || st.st_rdev != device.rdev || st.st_uid != device.owner ||
      Ns(st.st_ctim) != Ns(device.changed)) {
    *error = device.path + " is no longer the device that was checked (it changed just now); not used";
    return false;
  }
  return true;
}
