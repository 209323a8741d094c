// The bare module line: a pseudo-terminal of this process.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

#include "support/e2e_helpers.h"

// Opens a pseudo-terminal pair in raw mode, keeps both ends, and exchanges bytes through the
// master with Take and Send.
RawModule::RawModule() {
  const int m = posix_openpt(O_RDWR | O_NOCTTY);
  if (m < 0) return;
  if (grantpt(m) != 0 || unlockpt(m) != 0 || !ptsname(m)) {
    close(m);
    return;
  }
  path_ = ptsname(m);
  // Held open so that the master sees no hang-up when another user of the path closes it.
  slave_ = open(path_.c_str(), O_RDWR | O_NOCTTY);
  if (slave_ < 0) {
    close(m);
    return;
  }
  termios t;
  if (tcgetattr(slave_, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(slave_, TCSANOW, &t);
  }
  // Non-blocking, because Take reads until nothing is left and would otherwise hang there.
  fcntl(m, F_SETFL, fcntl(m, F_GETFL) | O_NONBLOCK);
  master_ = m;
}

RawModule::~RawModule() {
  if (slave_ >= 0) close(slave_);
  if (master_ >= 0) close(master_);
}

void RawModule::Take(std::vector<uint8_t>* got) {
  uint8_t buf[256];
  for (;;) {
    const ssize_t n = read(master_, buf, sizeof buf);
    if (n <= 0) return;
    got->insert(got->end(), buf, buf + n);
  }
}

// A partial write counts as failure.
bool RawModule::Send(const std::vector<uint8_t>& bytes) {
  return write(master_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}
