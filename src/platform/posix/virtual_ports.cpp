// Virtual serial ports, registered per user.
//
// A program that offers a serial port of its own (the module simulator on a
// pseudo-terminal, a port redirector) registers it here under a short name,
// and the tool lists it in "Connection" > "Port" after the machine's own
// ports and opens it by that name.
//
// Where:  $XDG_RUNTIME_DIR/torv-ports/ when XDG_RUNTIME_DIR is set to an
//         absolute path of a folder that belongs to the user, otherwise
//         /tmp/torv-ports-<uid>/ (uid = the numeric user id).
//         The folder is created with mode 0700 on the first registration.
//         It is refused (nothing is read from it or written to it) when it
//         is a symbolic link, belongs to another user, or may be written by
//         the group or by others; remove it and register again.
// What:   one file per port. The file name is the port name: 1 to 64 of the
//         characters A-Z a-z 0-9 '-' '_' '.', not starting with '.'. The
//         first line is the absolute path of the device: a terminal
//         device under /dev (/dev/pts/3, /dev/ttyUSB0,
//         /dev/serial/by-id/...), or the user's own symbolic link to one
//         (the link that `socat ... pty,link=PATH` makes, for instance).
//         RegisterVirtualPort adds a second line "created=SECONDS.NANOS" for
//         a pseudo-terminal given as /dev/pts/N: the time the system made
//         that pty. Pty numbers are reused at once, so without it a
//         registration left behind by a simulator that has ended could
//         open the next pty of that number, a terminal window perhaps; with
//         it, a pty made later does not match and the registration counts
//         as stale. (A registration through a link has no such line: the
//         link's owner keeps it pointing where it should.)
// Rules:  only regular files that belong to the user are read, never
//         through a symbolic link, and at most 1 KiB of each. A registration
//         whose device does not resolve to a character device under /dev
//         any more (the pseudo-terminal has closed) is left out of the list
//         and cannot be opened; it stays until it is registered anew or
//         removed. Files whose names start with '.' are ignored (a
//         registration is written to such a file first and renamed into
//         place, so that a reader never sees half a file).
// By hand: echo /dev/pts/5 > "$XDG_RUNTIME_DIR/torv-ports/sim0"
//         (or /tmp/torv-ports-$(id -u)/sim0, after mkdir -m 700).
#include "platform/virtual_ports.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

constexpr size_t kMaxName = 64;
constexpr off_t kMaxContent = 1024;

std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

bool ValidName(const std::string& name) {
  if (name.empty() || name.size() > kMaxName || name[0] == '.') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.';
  });
}

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

std::string BaseDir() {
  const uid_t me = ::geteuid();
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg && xdg[0] == '/') {
    struct stat st;
    if (::stat(xdg, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == me) return std::string(xdg) + "/torv-ports";
  }
  return "/tmp/torv-ports-" + std::to_string(me);
}

class DirFd {
 public:
  explicit DirFd(int fd = -1) : fd_(fd) {}
  ~DirFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  DirFd(const DirFd&) = delete;
  DirFd& operator=(const DirFd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Opens the registration folder (creating it when `create`), after the
// checks of the comment above. -1 with *error set; with `create` false a
// folder that does not exist yet is -1 with *missing set.
int OpenDir(bool create, std::string* path, std::string* error, bool* missing = nullptr) {
  *path = BaseDir();
  if (missing) *missing = false;
  if (create && ::mkdir(path->c_str(), 0700) != 0 && errno != EEXIST) {
    *error = Errno("cannot create " + *path);
    return -1;
  }
  const int fd = ::open(path->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    struct stat lst;
    if (::lstat(path->c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
      *error = *path + " is a symbolic link; refused";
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
  if (st.st_uid != ::geteuid()) {
    *error = *path + " belongs to another user; refused";
    ::close(fd);
    return -1;
  }
  if (st.st_mode & (S_IWGRP | S_IWOTH)) {
    *error = *path + " may be written by other users; refused (remove it, it is made again with mode 0700)";
    ::close(fd);
    return -1;
  }
  return fd;
}

// Reads one registration file. False with *error, *absent when there is none.
bool ReadRegistration(int dirFd, const std::string& name, std::string* content, std::string* created,
                      std::string* error, bool* absent, struct stat* file = nullptr) {
  *absent = false;
  const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT) *absent = true;
    *error = Errno("cannot read the registration " + name);
    return false;
  }
  DirFd guard(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_size > kMaxContent) {
    *error = "the registration " + name + " is not a small regular file of this user";
    return false;
  }
  if (file) *file = st;
  char buf[kMaxContent + 1];
  ssize_t total = 0;
  for (;;) {
    const ssize_t r = ::read(fd, buf + total, sizeof buf - 1 - static_cast<size_t>(total));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      *error = Errno("cannot read the registration " + name);
      return false;
    }
    if (r == 0) break;
    total += r;
    if (total >= kMaxContent) break;
  }
  std::string text(buf, static_cast<size_t>(total));
  created->clear();
  const size_t eol = text.find('\n');
  if (eol != std::string::npos) {
    std::string rest = text.substr(eol + 1);
    text.resize(eol);
    while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r')) rest.pop_back();
    if (rest.rfind("created=", 0) == 0) *created = rest.substr(8);
  }
  if (!text.empty() && text.back() == '\r') text.pop_back();
  *content = text;
  return true;
}

std::string CreationStamp(const struct stat& st) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%lld.%09ld", static_cast<long long>(st.st_ctim.tv_sec),
                static_cast<long>(st.st_ctim.tv_nsec));
  return buf;
}

// The device a registration may stand for: see the rules above.
bool ResolveDevice(const std::string& path, std::string* device, std::string* error) {
  if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos ||
      path.find('\n') != std::string::npos || path.size() >= PATH_MAX) {
    *error = "'" + path + "' is not an absolute device path";
    return false;
  }
  struct stat lst;
  if (::lstat(path.c_str(), &lst) != 0) {
    *error = Errno(path);
    return false;
  }
  if (!StartsWith(path, "/dev/") && !(S_ISLNK(lst.st_mode) && lst.st_uid == ::geteuid())) {
    *error = path + " is neither a device under /dev nor this user's link to one";
    return false;
  }
  char resolved[PATH_MAX];
  if (!::realpath(path.c_str(), resolved)) {
    *error = Errno(path);
    return false;
  }
  const std::string real(resolved);
  struct stat st;
  if (!StartsWith(real, "/dev/") || ::stat(resolved, &st) != 0 || !S_ISCHR(st.st_mode)) {
    *error = path + " is not a terminal device under /dev";
    return false;
  }
  *device = real;
  return true;
}

// A registration's device, checked, and for a pty that it is still the one
// registered.
bool Usable(const std::string& path, const std::string& created, std::string* device, std::string* error) {
  if (!ResolveDevice(path, device, error)) return false;
  if (created.empty()) return true;
  struct stat st;
  if (::stat(device->c_str(), &st) != 0 || CreationStamp(st) != created) {
    *error = path + " has closed since it was registered (a later pseudo-terminal has its number)";
    return false;
  }
  return true;
}

// Every open of a virtual port looks its name up again, so that a
// simulator restarted under the same name is found. The full look-up takes
// some fifteen system calls; a registration already checked is taken again
// after four: the folder still passes its checks, the registration is still
// the same file unchanged (device, inode, size, change and modification
// times), and its device is still the same character device (and, for a
// pty, the one made at the registered time). Anything else, and any
// registration through a link (whose target may change on its own), takes
// the full look-up.
struct Checked {
  std::string name;
  std::string dir;
  struct stat file;
  std::string device;
  dev_t rdev;
  std::string created;
};
std::mutex checkedMutex;
std::vector<Checked> checked;  // a few names at most
constexpr size_t kMaxChecked = 8;

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size && a.st_uid == b.st_uid &&
         SameTime(a.st_mtim, b.st_mtim) && SameTime(a.st_ctim, b.st_ctim);
}

bool FolderStillSafe(const std::string& dir) {
  struct stat st;
  return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         !(st.st_mode & (S_IWGRP | S_IWOTH));
}

bool FindChecked(const std::string& name, std::string* device) {
  std::lock_guard<std::mutex> l(checkedMutex);
  auto it = std::find_if(checked.begin(), checked.end(), [&](const Checked& c) { return c.name == name; });
  if (it == checked.end()) return false;
  const Checked& c = *it;
  struct stat file, dev;
  const bool same = c.dir == BaseDir() && FolderStillSafe(c.dir) &&
                    ::lstat((c.dir + "/" + name).c_str(), &file) == 0 && S_ISREG(file.st_mode) &&
                    SameFile(file, c.file) && ::stat(c.device.c_str(), &dev) == 0 && S_ISCHR(dev.st_mode) &&
                    dev.st_rdev == c.rdev && (c.created.empty() || CreationStamp(dev) == c.created);
  if (!same) {
    checked.erase(it);  // the full look-up decides, and remembers anew
    return false;
  }
  *device = c.device;
  return true;
}

void RememberChecked(const std::string& name, const std::string& dir, const struct stat& file,
                     const std::string& registered, const std::string& device, const std::string& created) {
  if (registered != device) return;  // through a link
  struct stat dev;
  if (::stat(device.c_str(), &dev) != 0 || !S_ISCHR(dev.st_mode)) return;
  std::lock_guard<std::mutex> l(checkedMutex);
  checked.erase(std::remove_if(checked.begin(), checked.end(), [&](const Checked& c) { return c.name == name; }),
                checked.end());
  if (checked.size() >= kMaxChecked) checked.erase(checked.begin());
  checked.push_back({name, dir, file, device, dev.st_rdev, created});
}

}  // namespace

std::string VirtualPortDir(std::string* error) {
  std::string path, err;
  DirFd fd(OpenDir(true, &path, &err));
  if (fd.get() < 0) {
    if (error) *error = err;
    return {};
  }
  return path;
}

std::string VirtualPortDir() { return VirtualPortDir(nullptr); }

bool RegisterVirtualPort(const std::string& name, const std::string& devicePath, std::string* error) {
  std::string err, device, path;
  auto fail = [&](const std::string& text) {
    if (error) *error = text;
    return false;
  };
  if (!ValidName(name)) return fail("'" + name + "' is not a valid port name");
  if (!ResolveDevice(devicePath, &device, &err)) return fail(err);
  DirFd dir(OpenDir(true, &path, &err));
  if (dir.get() < 0) return fail(err);

  const std::string temp = "." + name + "." + std::to_string(::getpid()) + ".new";
  ::unlinkat(dir.get(), temp.c_str(), 0);
  const int fd = ::openat(dir.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail(Errno("cannot write in " + path));
  std::string line = devicePath + "\n";
  struct stat st;
  if (StartsWith(devicePath, "/dev/pts/") && ::stat(device.c_str(), &st) == 0)
    line += "created=" + CreationStamp(st) + "\n";
  bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  ok = (::close(fd) == 0) && ok;
  if (!ok || ::renameat(dir.get(), temp.c_str(), dir.get(), name.c_str()) != 0) {
    const std::string text = Errno("cannot register " + name + " in " + path);
    ::unlinkat(dir.get(), temp.c_str(), 0);
    return fail(text);
  }
  return true;
}

void UnregisterVirtualPort(const std::string& name) {
  if (!ValidName(name)) return;
  std::string path, err;
  DirFd dir(OpenDir(false, &path, &err));
  if (dir.get() >= 0) ::unlinkat(dir.get(), name.c_str(), 0);
}

std::vector<VirtualPort> ListVirtualPorts() {
  std::vector<VirtualPort> out;
  std::string path, err;
  DirFd dir(OpenDir(false, &path, &err));
  if (dir.get() < 0) return out;
  const int scanFd = ::dup(dir.get());
  if (scanFd < 0) return out;
  DIR* d = ::fdopendir(scanFd);
  if (!d) {
    ::close(scanFd);
    return out;
  }
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) {
    const std::string name(e->d_name);
    if (ValidName(name)) names.push_back(name);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    std::string content, created, device;
    bool absent;
    if (!ReadRegistration(dir.get(), name, &content, &created, &err, &absent)) continue;
    if (!Usable(content, created, &device, &err)) continue;
    out.push_back({name, device});
  }
  return out;
}

bool FindVirtualPort(const std::string& name, std::string* devicePath, std::string* error) {
  devicePath->clear();
  if (!ValidName(name)) return false;
  if (FindChecked(name, devicePath)) return true;
  std::string path, err, content, created;
  DirFd dir(OpenDir(false, &path, &err));
  if (dir.get() < 0) return false;
  bool absent;
  struct stat file;
  if (!ReadRegistration(dir.get(), name, &content, &created, &err, &absent, &file)) {
    if (absent) return false;
    if (error) *error = err;
    return true;
  }
  if (!Usable(content, created, devicePath, &err)) {
    devicePath->clear();
    if (error) *error = "virtual port " + name + " (" + path + "/" + name + "): " + err;
    return true;
  }
  RememberChecked(name, path, file, content, *devicePath, created);
  return true;
}
