// The tool's manual (manual.h explains the fields and how to add to them).
// Its texts are the command line's: --help prints them, and the man page
// torv(1) is made of them at build time.
#include "app/torv_manual.h"

namespace {
manual::Page MakeTorvManual() {
  manual::Page p;
  p.program = "torv";
  p.summary = "service tool for the ТОРВ-И alarm-loop interface modules (MODBUS-RTU)";
  p.synopsis = {"[--port NAME] [--journal FILE]", "--list-ports", "--help", "--version"};
  p.description =
      "Service tool for the \"ТОРВ-И\" alarm-loop interface modules, MODBUS-RTU slaves on a serial line: "
      "finds a module on the line, reads its state once or cyclically, and changes its settings, with every "
      "request and reply shown in the traffic log.\n\n"
      "Without options it opens its window. Every start begins from the same settings: slave address 247, "
      "9600 baud, search delay 150 ms, the first on-board serial port when the machine has one. Nothing is "
      "saved between runs, and the tool writes no files of its own but the journal's when asked to.\n\n"
      "Every exchange with the module goes into the journal of the bus: its time, what went out and came back, "
      "the verdict and how long it took, with counters since the start and since the port was chosen. Journal > "
      "Show opens it in a window of its own; memory holds the last 100,000 exchanges. With --journal the lines "
      "also go to a file as each exchange completes.";

  p.options = {
      {"--port NAME",
       "choose the serial port NAME at start, as Connection > Port would (a name that menu lists, such as "
       "ttyUSB0 or a virtual port such as torvsim); when it is not listed, the window starts with its usual "
       "choice"},
      {"--journal FILE",
       "append a line to FILE for every exchange as it completes (see The journal file below). A file that "
       "cannot be used (a folder, no permission, a full disk, a file that is not a journal, one another running "
       "copy of the tool journals to) stops the start with its reason; when the file fails later, the traffic "
       "log says so under that exchange's verdict, the reason goes to standard error, and the work goes on"},
      {"--list-ports",
       "print the ports Connection > Port would list (name, a tab, the device it opens, and a tab and "
       "\"virtual\" for a registered port or \"bluetooth\" for a Bluetooth one), refused registrations with their reasons on standard error, and "
       "exit"},
      {"-h, --help", "show this help and exit"},
      {"--version", "show the version and exit"},
  };

  p.sections = {
      {"The journal file",
       "CSV in UTF-8, one line per exchange, with the header line seq,time,mono_ms,port,baud,request,reply,"
       "verdict,duration_ms,note when the file is new; a file that holds lines must begin with it, and the "
       "numbering goes on from its last line. Fields with a comma, a double quote or a line break are quoted, "
       "as RFC 4180 has it.\n\n"
       "Each line is written whole with one write as its exchange completes, so a crash or a kill loses at most "
       "the exchange under way; what is written is put on the disk at least once a second, so a power loss "
       "loses at most the last second. The file is locked while the tool writes it: a second copy of the tool "
       "is refused it, other programs may read it.",
       {
           {"seq", "the exchange's number, 1, 2, ... in the order the exchanges started"},
           {"time", "when it started, local time in ISO 8601 with milliseconds and the offset from UTC "
                    "(2026-01-01T03:00:00.123+03:00)"},
           {"mono_ms", "when it started on the monotonic clock, in milliseconds since the program started; "
                       "setting the wall clock does not move it"},
           {"port, baud", "the PC port's name and rate"},
           {"request", "the bytes sent, in hex"},
           {"reply", "the bytes received, in hex; bytes that were not the reply stand in brackets with what "
                     "they were: [stale ...] for bytes left from before the request or not taken, [echo ...] for "
                     "the request returned by an echoing adapter"},
           {"verdict", "ok, timeout, crc, length (a reply of the wrong length), device-id (a parameter reply "
                       "naming no known model), exception (an exception reply), rejected (an echo naming an "
                       "address or rate not asked for), unknown (a reply of a function the tool does not "
                       "handle), open-failed (the port could not be opened or written)"},
           {"duration_ms", "from the exchange's start to its completion, on the monotonic clock"},
           {"note", "the verdict lines the traffic log showed for it, \"; \" between them (the port's reason "
                    "for open-failed, a search hit, ...)"},
       }},
  };

  p.exitStatus = {
      {"0", "the window was closed, or --help, --version or --list-ports did their work"},
      {"1", "--list-ports could not read the port list, or the --journal file cannot be used"},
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
