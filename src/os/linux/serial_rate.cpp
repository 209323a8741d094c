// Line rate through the kernel's termios2 interface: it takes any rate as a
// number (BOTHER), so 14400, which has no B-constant, works like the rest.
// Kept apart because the kernel's termios header cannot share a file with
// the C library's <termios.h>.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "os/serial_line.h"

namespace serial_line {
namespace {
// Standard rates go as their B-constant, so that programs reading the
// settings the old way (tcgetattr) see the rate; others as a number.
speed_t StandardCode(int baud) {
  switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return BOTHER;
  }
}

void PutRate(termios2* t, int baud) {
  t->c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
  const speed_t code = StandardCode(baud);
  t->c_cflag |= code | (code << IBSHIFT);
  t->c_ispeed = static_cast<speed_t>(baud);
  t->c_ospeed = static_cast<speed_t>(baud);
}

static_assert(sizeof(termios2) <= sizeof(LineSettings::raw), "LineSettings holds a termios2");
}  // namespace

bool SetLineRate(int fd, int baud, std::string* error) {
  if (baud <= 0) {
    *error = "invalid rate " + std::to_string(baud);
    return false;
  }
  termios2 t{};
  if (::ioctl(fd, TCGETS2, &t) != 0) {
    *error = std::string("cannot read the line settings: ") + std::strerror(errno);
    return false;
  }
  PutRate(&t, baud);
  if (::ioctl(fd, TCSETS2, &t) != 0) {
    *error = "cannot set the rate " + std::to_string(baud) + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

int ReadLineSettings(int fd, LineSettings* settings) {
  termios2 t{};
  if (::ioctl(fd, TCGETS2, &t) != 0) return errno;
  std::memcpy(settings->raw, &t, sizeof t);
  return 0;
}

bool SetRawLine(int fd, const LineSettings& settings, int baud, std::string* error) {
  if (baud <= 0) {
    *error = "invalid rate " + std::to_string(baud);
    return false;
  }
  termios2 t;
  std::memcpy(&t, settings.raw, sizeof t);
  // Raw bytes, as cfmakeraw makes them.
  t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK);
  t.c_oflag &= ~OPOST;
  t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
  t.c_cflag |= CS8 | CLOCAL | CREAD;
  // Reads never block (O_NONBLOCK): waiting is done with poll() so that a
  // waiting read can be woken. VMIN 1 makes "nothing yet" EAGAIN and keeps
  // 0 for end of file; with VMIN 0 the driver returns 0 for both.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  PutRate(&t, baud);
  // Already so (the port is opened for every exchange, and the settings
  // stay with the device between opens): nothing is written, so that a
  // driver that programs the adapter on every write of the settings (a
  // USB adapter's control transfers) is not made to, once per exchange.
  if (std::memcmp(&t, settings.raw, sizeof t) == 0) return true;
  if (::ioctl(fd, TCSETS2, &t) != 0) {
    *error = "cannot set up the line at " + std::to_string(baud) + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

int LineRate(int fd) {
  termios2 t{};
  if (::ioctl(fd, TCGETS2, &t) != 0) return -1;
  return static_cast<int>(t.c_ospeed);
}

}  // namespace serial_line
