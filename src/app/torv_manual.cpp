// The tool's manual (manual.h explains the fields and how to add to them).
// Its texts are the command line's: --help prints them, and the man page
// torv(1) is made of them at build time.
#include "app/torv_manual.h"

namespace {
manual::Page MakeTorvManual() {
  manual::Page p;
  p.program = "torv";
  p.summary = "service tool for the ТОРВ-И alarm-loop interface modules (MODBUS-RTU)";
  p.synopsis = {"[--port NAME]", "--list-ports", "--help", "--version"};
  p.description =
      "Service tool for the \"ТОРВ-И\" alarm-loop interface modules, MODBUS-RTU slaves on a serial line: "
      "finds a module on the line, reads its state once or cyclically, and changes its settings, with every "
      "request and reply shown in the traffic log.\n\n"
      "Without options it opens its window. Every start begins from the same settings: slave address 247, "
      "9600 baud, search delay 150 ms, the first on-board serial port when the machine has one. Nothing is "
      "saved between runs, and the tool writes no files of its own.";

  p.options = {
      {"--port NAME",
       "choose the serial port NAME at start, as Connection > Port would (a name that menu lists, such as "
       "ttyUSB0 or a virtual port such as torvsim); when it is not listed, the window starts with its usual "
       "choice"},
      {"--list-ports",
       "print the ports Connection > Port would list (name, a tab, the device it opens, and a tab and "
       "\"virtual\" for a registered port or \"bluetooth\" for a Bluetooth one), refused registrations with their reasons on standard error, and "
       "exit"},
      {"-h, --help", "show this help and exit"},
      {"--version", "show the version and exit"},
  };

  p.exitStatus = {
      {"0", "the window was closed, or --help, --version or --list-ports did their work"},
      {"1", "--list-ports could not read the port list"},
      {"2", "a bad command line (a message says what was wrong; no window opens)"},
  };

  p.environment = {
      {"XDG_RUNTIME_DIR", "the folder of the user's virtual serial ports (see Files)"},
      {"XDG_CACHE_HOME, HOME",
       "where those are registered instead when XDG_RUNTIME_DIR is not set or not the user's own"},
      {"DISPLAY, WAYLAND_DISPLAY", "the display the window opens on; the options that exit need none"},
      {"QT_QPA_PLATFORM",
       "the window system: xcb (X11) or wayland (with the qt6-wayland package); QT_SCALE_FACTOR and Qt's "
       "other variables apply as to any Qt program"},
  };

  p.files = {
      {"$XDG_RUNTIME_DIR/torv-ports/",
       "virtual serial ports registered for the user (by torv-sim(1) and other programs that provide a port "
       "on a pseudo-terminal): one file per port, named after the port, holding its device path; listed under "
       "Connection > Port after the machine's ports. When XDG_RUNTIME_DIR is not set, or is not a folder of "
       "the user's that others cannot write to, the folder is $XDG_CACHE_HOME/torv-ports/ or "
       "~/.cache/torv-ports/, made with mode 0700."},
      {"/dev/ttyS*, /dev/ttyUSB*, /dev/ttyACM*",
       "the machine's serial ports. Opening one needs read and write access to it: on Debian, membership of "
       "the dialout group (sudo adduser $USER dialout, then log in again). While the tool has a port open it "
       "holds it alone; between exchanges the port is free."},
  };

  p.seeAlso = {"torv-sim(1)"};
  return p;
}
}  // namespace

const manual::Page& TorvManual() {
  static const manual::Page page = MakeTorvManual();
  return page;
}
