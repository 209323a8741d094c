/*
 * Creates a pseudo-terminal pair set up as a raw serial line, and closes it again. The slave has
 * to be unlocked and opened before its settings can be changed. Descriptors opened before a
 * failing step stay in the PtyLine, where ClosePtyLine can still close them.
 */
#include "pty_line.h"

#include "os/serial_line.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {
// Reads errno, so nothing that may change it can come between the failed call and this one.
bool Fail(std::string* error, const char* what) {
  *error = std::string(what) + ": " + std::strerror(errno);
  return false;
}
}  // namespace

bool OpenPtyLine(PtyLine* line, int rate, std::string* error) {
  line->master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (line->master < 0) return Fail(error, "posix_openpt");
  if (grantpt(line->master) != 0 || unlockpt(line->master) != 0) return Fail(error, "grantpt/unlockpt");
  char name[128];
  if (ptsname_r(line->master, name, sizeof name) != 0) return Fail(error, "ptsname");
  line->path = name;
  line->slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (line->slave < 0) return Fail(error, "open slave");
  termios t{};
  if (tcgetattr(line->slave, &t) != 0) return Fail(error, "tcgetattr");
  cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (tcsetattr(line->slave, TCSANOW, &t) != 0) return Fail(error, "tcsetattr");
  // The rate comes after tcsetattr, which writes the whole of t, its old speed included.
  std::string rateError;
  if (!serial_line::SetLineRate(line->slave, rate, &rateError)) return Fail(error, "set rate");
  const int flags = fcntl(line->master, F_GETFL);
  if (flags < 0 || fcntl(line->master, F_SETFL, flags | O_NONBLOCK) != 0) return Fail(error, "fcntl");
  return true;
}

void ClosePtyLine(PtyLine* line) {
  if (line->master >= 0) close(line->master);
  if (line->slave >= 0) close(line->slave);
  // With both at -1 a second call closes nothing.
  line->master = line->slave = -1;
}
