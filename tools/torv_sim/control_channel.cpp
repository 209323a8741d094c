/*
 * Cuts incoming bytes into command lines and opens the unix socket that commands can arrive on.
 * LineBuffer keeps an unfinished line between calls, so after each Add the caller repeats Next
 * until it returns false. ListenControlSocket clears away a stale socket file before it binds.
 */
#include "control_channel.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {
constexpr size_t MaxLine = 4096;
}

void LineBuffer::Add(const char* data, size_t count) { pending_.append(data, count); }

bool LineBuffer::Next(std::string* line) {
  const size_t nl = pending_.find('\n');
  if (nl == std::string::npos) {
    // An unfinished line waits until it exceeds the limit: at 4097 bytes the first 4096 are
    // returned and one remains.
    if (pending_.size() <= MaxLine) return false;
    *line = pending_.substr(0, MaxLine);
    pending_.erase(0, MaxLine);
    return true;
  }
  *line = pending_.substr(0, nl);
  pending_.erase(0, nl + 1);
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return true;
}

int ListenControlSocket(const std::string& path, std::string* error) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof addr.sun_path) {
    *error = "control socket path too long: " + path;
    return -1;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      *error = path + " exists and is not a socket";
      return -1;
    }
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A socket file outlives its process; only a successful connect shows that someone still
    // listens.
    const bool alive = probe >= 0 && connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (probe >= 0) close(probe);
    if (alive) {
      *error = path + " is in use by another simulator";
      return -1;
    }
    unlink(path.c_str());
  }
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    *error = std::string("socket: ") + std::strerror(errno);
    return -1;
  }
  // bind creates the file under the umask, so access is restricted from the start.
  const mode_t old = umask(0077);
  const int rc = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  umask(old);
  if (rc != 0 || listen(fd, 8) != 0) {
    *error = "cannot listen on " + path + ": " + std::strerror(errno);
    close(fd);
    return -1;
  }
  return fd;
}
