// The tool's manual (manual.h explains the fields and how to add to them).
// Its texts are the command line's: --help prints them, and the man page
// torv(1) is made of them at build time.
#include "app/torv_manual.h"

#include <cstdio>

#include "cli/sweep.h"

namespace {

// How long a search of every address takes at each delay, at 9600 and
// over all eight rates (the rule of cli/sweep.h), as a table.
std::string SweepTable() {
  // The header and the rows start with two spaces, so IsExample accepts the table and Lines leaves
  // it unwrapped. "  delay   " here and "  %3u ms  " in a row are both ten characters wide, which
  // puts the second column under its title; change one only together with the other.
  std::string t = "  delay   all addresses at 9600   with --all-rates\n";
  for (int d = 0; d < SearchDelayCount; ++d) {
    double all = 0;
    // Adds up the sweeps of the rates SearchRates gives, starting from the default rate. The delay
    // is asked for anew at each rate, because a slow one may need longer than the row's: the
    // manual's own example is 150 ms at 1200, which the 100 ms row has to count.
    for (int baud : SearchRates(BaudDefaultIndex, true)) all += SweepMs(247, SweepDelayIndex(d, baud), baud);
    char line[96];
    // The single-rate column takes the row's delay as it is and shows seconds; the sum is shown in
    // minutes. By the rule the manual gives, the 150 ms row costs 247 * (150 + 5) = 38285 ms
    // before any time on the wire, so its figure lies above 38 s.
    std::snprintf(line, sizeof line, "  %3u ms  %4.0f s                  %4.1f min\n", SearchDelays[d],
                  SweepMs(247, d, BaudDefaultIndex) / 1000.0, all / 60000.0);
    t += line;
  }
  // Drops the last row's line end, since the text around the table brings its own empty lines. The
  // header is always in t, so there is a character to remove.
  t.pop_back();
  return t;
}

// Builds the page for TorvManual to keep. Apart from the sweep table the texts are typed by hand,
// so an option, range or default changed in command_line.cpp must be changed here too.
// Neighbouring literals join without a space: a piece that stops in mid-sentence has to end with
// its own.
manual::Page MakeTorvManual() {
  manual::Page p;
  // FormatHelp shows the name its caller passes and reads neither this field nor the summary, so a
  // change to them does not show in --help.
  p.program = "torv";
  p.summary = "service tool for the ТОРВ-И alarm-loop interface modules (MODBUS-RTU)";
  // The first form is the window's and stands beside "Usage:". The program's name is put in front
  // of each form, so none of them repeats it. Words in capitals are values to fill in, while
  // closed|open is typed as it stands, in the spelling Operands compares with.
  p.synopsis = {"[--port NAME|PATH] [--journal FILE]",
                "read [common options]",
                "poll [--count N] [--interval MS] [common options]",
                "search [--from A] [--to A] [--delay MS] [--all-rates] [common options]",
                "set-address NEW [common options]",
                "set-baud RATE [--no-follow] [common options]",
                "set-resistance LOOP OHM_PER_M [common options]",
                "set-logic LOOP closed|open [common options]",
                "reset-alarm [common options]",
                "--list-ports",
                "--help",
                "--version"};
  // Three breaks make four paragraphs, which the help wraps to the full width without an indent.
  // The address, the rate and the delay named here as start values repeat defaults that
  // ToolCommand holds for the commands as address, baudIndex and delayIndex.
  p.description =
      "Service tool for the \"ТОРВ-И\" alarm-loop interface modules, MODBUS-RTU slaves on a serial line: "
      "finds a module on the line, reads its state once or cyclically, and changes its settings, with every "
      "request and reply shown in the traffic log.\n\n"
      "Without a command it opens its window. Every start begins from the same settings: slave address 247, "
      "9600 baud, search delay 150 ms, the first on-board serial port when the machine has one. Nothing is "
      "saved between runs, and the tool writes no files of its own but the journal's when asked to.\n\n"
      "With a command it works one module from the command line, for scripts, without a window or a display: "
      "the same requests, time-outs, verdicts and decoding as the window, the same lock on the port. Results "
      "go to standard output, messages to standard error; the exit status says how it went.\n\n"
      "Every exchange with the module goes into the journal of the bus: its time, what went out and came back, "
      "the verdict and how long it took, with counters since the start and since the port was chosen. In the "
      "window, Journal > Show opens it in a window of its own; memory holds the last 100,000 exchanges. With "
      "--journal (the window and every command) the lines also go to a file as each exchange completes.";

  // Options nested in a command are the ones its bit admits in kCommandOptions; those shared by
  // the commands stand in p.options. "set-resistance LOOP OHM_PER_M" (29 characters) and
  // "set-logic LOOP closed|open" (26) exceed the limit of 24 and stand on their own lines. The
  // widest of the others is "set-address NEW" with 15, so descriptions start at column 19 and have
  // 60 columns left.
  p.commands = {
      {"read", "read the module's parameters once and print the status table (the window's grid)"},
      {"poll",
       "read them again and again, each read 500 ms after the one before has ended (as the window polls), "
       "printing each reading with its time; at the end (--count, Ctrl+C) the counters of requests, replies "
       "and each verdict. Its exit status is that of its worst exchange (or 130 after Ctrl+C)",
       {{"--count N", "stop after N readings (default: until Ctrl+C)"},
        {"--interval MS", "the wait after each exchange, 1 to 3600000 ms (default 500)"}}},
      {"search",
       "probe the slave addresses in turn, as Search > Start does, and print the address, rate and model of "
       "the first module found (\"12 9600 ТОРВ-2И(EX)\"); exit status 1 when none answers",
       {{"--from A, --to A", "the first and the last address probed (default 1 and 247)"},
        {"--delay MS", "the wait for each probe's reply: 100, 150, 200, 250, 300 or 350 (default 150)"},
        {"--all-rates",
         "when no module answers at the rate of --baud, try the other rates from 57600 down; each rate gets "
         "at least the delay its probe's reply needs (150 ms at 1200)"}}},
      {"set-address NEW",
       "give the module at --address the slave address NEW (1 to 247), follow it there as the window does, "
       "and check with a read at NEW"},
      {"set-baud RATE",
       "give the module the rate RATE (one of 1200 2400 4800 9600 14400 19200 38400 57600); the PC port "
       "follows it there, as when the window's question is answered yes, and a read at RATE checks it",
       {{"--no-follow", "the PC port keeps its rate (the answer no), and nothing is read after"}}},
      {"set-resistance LOOP OHM_PER_M",
       "write the resistance per metre of loop LOOP (1 or 2) as ЗАПИСАТЬ does: 0.161 to 0.999 ohm per metre, "
       "three decimals at most"},
      {"set-logic LOOP closed|open",
       "set how the \"ПЦН-НОРМА\" output of loop LOOP stands in alarm; the module is read first, so that the "
       "other loop keeps its setting, as the window's buttons show it"},
      {"reset-alarm", "send СБРОС ТРЕВОГИ: a latched alarm ends"},
  };

  // --list-ports, --help and --version have no row in the option tables: ParseCommandLine handles
  // them in its loop, so their entries here have to follow that code. The other entries match
  // kCommonOptions. The text of --json sends the reader to a section by its title, which has to
  // change along with that title.
  p.options = {
      {"--port NAME|PATH",
       "the serial port: a name Connection > Port lists (ttyUSB0, or a virtual port such as torvsim), or a "
       "device by its path (/dev/ttyUSB0, a pseudo-terminal of the user's such as the simulator's /dev/pts/3; "
       "COM10 or \\\\.\\COM10 on Windows), held to the rules a registered port's path meets: a path that is "
       "not a serial device is refused with its reason. The window chooses it at start (a path that its list "
       "does not hold until the list is next built); a command uses it, by default the first on-board port"},
      {"--journal FILE",
       "append a line to FILE for every exchange as it completes (see The journal file below), in the window "
       "and with every command. A file that cannot be used (a folder, no permission, a full disk, a file that "
       "is not a journal, one another running copy of the tool journals to) stops the start with its reason "
       "and status 2, before anything is sent; when the file fails later, the traffic log says so under that "
       "exchange's verdict, the reason goes to standard error, and the work goes on"},
      {"--address N", "the module's slave address, 1 to 247 (default 247); not for search"},
      {"--baud RATE",
       "the rate of the PC port and of the module, as the tool takes it: 1200, 2400, 4800, 9600 (default), "
       "14400, 19200, 38400 or 57600"},
      {"--json",
       "results as JSON, one object on a line; poll prints one per reading (the fields: JSON OUTPUT in "
       "torv(1))"},
      {"-v, --verbose",
       "write the traffic log of each exchange to standard error as the window's log shows it: the TX and RX "
       "lines in hex and the verdicts"},
      {"--list-ports",
       "print the ports Connection > Port would list (name, a tab, the device it opens, and a tab and "
       "\"virtual\" for a registered port or \"bluetooth\" for a Bluetooth one), refused registrations with their reasons on standard error, and "
       "exit"},
      {"-h, --help", "show this help and exit"},
      {"--version", "show the version and exit"},
  };

  manual::Section common;
  common.title = "Common options";
  // The examples of bad input follow the parser: Number refuses 0 and 248 by its range and "abc"
  // by its characters, and RateIndex finds no 12345. The list of options the window takes mirrors
  // the rows of kCommonOptions marked for it.
  common.text =
      "The commands take --port, --journal, --address, --baud, --json and -v (\"common options\") anywhere on "
      "the line; the window takes --port and --journal only. Bad input (an address of 0, 248 or abc, a rate of 12345, a resistance "
      "outside 0.161 to 0.999, an unknown command or option, a missing value) is refused with a message and "
      "status 2, and nothing is sent.";
  manual::Section journal;
  journal.title = "The journal file";
  // The header is one unbroken word across two literals, so no space may slip in between them. Its
  // 65 characters fit the 77 columns a section has at the default width. It repeats by hand the
  // columns the entries below explain, and RunWindow takes the real header from JournalCsvHeader,
  // so a new column has to be added in each place.
  journal.text =
      "CSV in UTF-8, one line per exchange, with the header line seq,time,mono_ms,port,baud,request,reply,"
      "verdict,duration_ms,note when the file is new; a file that holds lines must begin with it, and the "
      "numbering goes on from its last line. Fields with a comma, a double quote or a line break are quoted, "
      "as RFC 4180 has it.\n\n"
      "Each line is written whole with one write as its exchange completes, so a crash or a kill loses at most "
      "the exchange under way; what is written is put on the disk at least once a second, so a power loss "
      "loses at most the last second. The file is locked while the tool writes it: a second copy of the tool "
      "is refused it, other programs may read it.";
  // One entry per column, in the order of the header line; port and baud share one. The verdict
  // words belong to the file and differ from those of the JSON output: an unknown model is
  // device-id here and id there, a port that did not open is open-failed here and port there.
  journal.entries = {
      {"seq", "the exchange's number, 1, 2, ... in the order the exchanges started"},
      {"time",
       "when it started, local time in ISO 8601 with milliseconds and the offset from UTC "
       "(2026-01-01T03:00:00.123+03:00)"},
      {"mono_ms",
       "when it started on the monotonic clock, in milliseconds since the program started; setting the wall "
       "clock does not move it"},
      {"port, baud", "the PC port's name and rate"},
      {"request", "the bytes sent, in hex"},
      {"reply",
       "the bytes received, in hex; bytes that were not the reply stand in brackets with what they were: "
       "[echo ...] for the request returned by an echoing adapter, [stale ...] for bytes of no reply of this "
       "request (a late reply of an earlier one, stray bytes)"},
      {"verdict",
       "ok, timeout (no reply of this request came), crc (a damaged reply), length (a parameter reply of the "
       "wrong byte count), device-id (a parameter reply naming no known model), exception (an exception "
       "reply), open-failed (the port could not be opened or written); rejected and unknown are a reply "
       "refused once taken (an echo naming another address or rate, a function the tool does not handle), "
       "which the judging of replies lets through no more"},
      {"duration_ms", "from the exchange's start to its completion, on the monotonic clock"},
      {"note",
       "the verdict lines the traffic log showed for it, \"; \" between them (the port's reason for open-failed, "
       "the bytes discarded, a search hit, ...)"},
  };
  manual::Section sweep;
  sweep.title = "How long a search takes";
  // The empty lines on both sides make the table a paragraph of its own. Joined to the prose, its
  // first line would lack the two spaces, and Lines would wrap the rows into running text. The
  // table is computed when the page is built, so its times follow the delay and rate tables, but
  // the 5 ms in the sentence is typed.
  sweep.text =
      "A probe without a reply costs its request's time on the wire, the delay and 5 ms; a search of all "
      "addresses without a find takes:\n\n" +
      SweepTable() +
      "\n\n"
      "--from and --to shorten it in proportion; a module found ends it at once.";
  manual::Section json;
  json.title = "JSON output";
  // Keeps the section out of --help, where FormatHelp skips it; the man page is its only place.
  json.inHelp = false;
  // Scripts read these field names and verdict words, so the text has to agree with what the
  // commands print. The counters of poll use the same verdict words as a reading, and a word added
  // to one list belongs in the other.
  json.text =
      "With --json every result is one JSON object on one line of standard output (JSON Lines): read, the "
      "writes and search print one; poll prints one per reading as it comes, and at its end one more that "
      "holds only time, command, port and counters. Standard output holds nothing else.\n\n"
      "A reading (read, poll, and verify below) has: time, when the request went out (ISO 8601, local time "
      "with its offset, milliseconds: 2026-12-25T21:03:04.123+01:00); command; port, as given; address, the "
      "slave address asked; baud, the PC port's rate; verdict: ok, exception (the module answered with an "
      "error), timeout, crc, length (a wrong length), id (an unknown device type), invalid (a reply of "
      "another kind) or port (the port could not be opened or was lost); log, the traffic log's lines; "
      "model (\"ТОРВ-2И(EX)\" or \"ТОРВ-1И(EX)\"), device_type (3 or 4) and mode (latching, non-latching "
      "or unknown), all null without a good reply; and loops, one object per loop of the model (empty "
      "without a good reply): loop (1 or 2), status (normal, short, break, alarm or unknown), status_code "
      "(the register's byte), alarm_distance_m (the metres to the alarm with status alarm, else null), "
      "resistance_ohm_per_m (three decimals, as the window shows it; null when it is no number) and logic "
      "(closed or open: the \"ПЦН-НОРМА\" output in alarm).\n\n"
      "A write (set-address, set-baud, set-resistance, set-logic, reset-alarm) has time, command, port, "
      "address, baud, verdict and log of its own exchange, and verify: the reading that checked a new "
      "address or rate (null when none was made); set-address adds new_address, set-baud new_baud.\n\n"
      "A search has time, command, port, verdict (found, not-found or port), address, baud and model of the "
      "module found (null when none was), device_type, and after a search that found nothing the rates it "
      "tried.\n\n"
      "The counters of poll: requests, replies (every exchange that received one, good or not), one count "
      "per verdict (ok, exception, timeout, crc, length, id, invalid, port), stale (the exchanges that skipped "
      "bytes that were no reply of theirs) and echo (those that found the adapter echoing what the PC sends).";
  manual::Section examples;
  examples.title = "Examples";
  examples.inHelp = false;
  // Every line starts with two spaces and no empty line comes between them, so the block is one
  // example paragraph and keeps its line breaks. The command may stand before or after its
  // options, but an operand such as 12 must follow the command's name among the plain words.
  examples.text =
      "  torv read --port torvsim\n"
      "  torv poll --port /dev/ttyUSB0 --address 12 --json --count 10\n"
      "  torv search --port torvsim --all-rates --to 20\n"
      "  torv set-address 12 --port torvsim --address 247\n"
      "  torv set-baud 19200 --port torvsim --address 12";
  // The sections are copied here, so they must be complete by now: a later change to `json` or
  // `examples` would not reach the page. The order given is the order shown, after the options and
  // before the exit statuses.
  p.sections = {common, journal, sweep, json, examples};

  // RunCommandLine itself returns 0 for help and version and 2 for a refused line, and RunWindow
  // returns 2 for a refused journal; a command's status comes from RunToolCommand. The three-digit
  // ones follow the shell's rule of 128 plus the signal's number: 130 is 128 + 2 for Ctrl+C, 141
  // is 128 + 13 for a closed pipe and 143 is 128 + 15 for SIGTERM.
  p.exitStatus = {
      {"0", "done: the window was closed, a command ended with \"ОК.\" (a search found a module), or --help, "
            "--version or --list-ports did their work"},
      {"1", "the module answered with an error or exception (\"ОШИБКА.\"), or a search found nothing; for "
            "--list-ports: the port list could not be read"},
      {"2", "bad usage: a bad command line, or a --journal file that cannot be used (a message says what was "
            "wrong; no window opens, nothing is sent)"},
      {"3", "no valid reply: a time-out, a CRC error, a wrong length or device type, a reply of another kind"},
      {"4", "the port cannot be opened, or it is not one the window could open (the reason on standard error)"},
      {"130", "ended by Ctrl+C, once the port was closed and its lock released (SIGTERM: 143; the program "
              "ends by the signal, so that a shell sees it and a script stops)"},
      {"141", "poll's standard output was closed (torv poll | head -3): polling ended, the port released"},
  };

  // "DISPLAY, WAYLAND_DISPLAY" is exactly 24 characters, the widest term that still shares a line
  // with its text, so this list's descriptions start at column 28. One more character would move
  // that term onto a line of its own and narrow the column to the next widest.
  p.environment = {
      {"XDG_RUNTIME_DIR", "the folder of the user's virtual serial ports (see Files)"},
      {"XDG_CACHE_HOME, HOME",
       "where those are registered instead when XDG_RUNTIME_DIR is not set or not the user's own"},
      {"DISPLAY, WAYLAND_DISPLAY", "the display the window opens on; the commands and the options that exit need none"},
      {"QT_QPA_PLATFORM",
       "the window system: xcb (X11) or wayland (with the qt6-wayland package); QT_SCALE_FACTOR and Qt's "
       "other variables apply as to any Qt program"},
  };

  // Both terms are wider than 24 characters, so none counts for the column: it falls to 2 + 0 + 2
  // = 4 and the texts stand below their terms. A short term added here would move them to the
  // right.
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

  // FormatHelp does not print this list, so a reference that --help should show has to stand in
  // one of the texts as well.
  p.seeAlso = {"torv-sim(1)"};
  return p;
}
}  // namespace

// The one way to the page for other files. The reference stays valid until the program's static
// objects are destroyed, and callers cannot change the page through it.
const manual::Page& TorvManual() {
  // Built on the first call and kept from then on, so runs that never ask for the manual do not
  // compute the sweep table. Being built on use rather than at program start, it does not depend
  // on the order in which the source files' static data are set up.
  static const manual::Page page = MakeTorvManual();
  return page;
}
