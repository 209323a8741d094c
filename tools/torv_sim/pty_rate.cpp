// Rates through the kernel's termios2: it carries the rate as a number, so
// 14400 (no B-constant) reads and sets like the rest. Kept apart because the
// kernel's termios header cannot share a file with the C library's.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include "pty_line.h"

namespace {
// Standard rates as their B-constant, so that programs reading the settings
// with tcgetattr see them; others as a number.
unsigned StandardCode(int rate) {
  switch (rate) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    default: return BOTHER;
  }
}
}  // namespace

int LineRate(int fd) {
  termios2 t{};
  if (ioctl(fd, TCGETS2, &t) != 0) return 0;
  return static_cast<int>(t.c_ospeed);
}

bool SetLineRateNumber(int fd, int rate) {
  termios2 t{};
  if (ioctl(fd, TCGETS2, &t) != 0) return false;
  t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
  const unsigned code = StandardCode(rate);
  t.c_cflag |= code | (code << IBSHIFT);
  t.c_ispeed = static_cast<speed_t>(rate);
  t.c_ospeed = static_cast<speed_t>(rate);
  return ioctl(fd, TCSETS2, &t) == 0;
}
