// The simulator's manual (src/app/manual.h explains the fields). --help
// prints it; the man page torv-sim(1) is made of it at build time.
#include "sim_manual.h"

namespace {
// Fills the page field by field from fixed text. Nothing here is read by the code that carries out
// options or commands, so a changed option, default or fault kind has to be changed here as well.
// Adjacent string literals join without a separator, so a piece that continues on the next line
// needs its own space at the end.
manual::Page MakeSimManual() {
  manual::Page p;
  // A fixed name for the page. UsageText passes the name the program was started under to
  // FormatHelp separately.
  p.program = "torv-sim";
  p.summary = "a simulated ТОРВ-И alarm-loop interface module on a pseudo-terminal";
  p.synopsis = {"[OPTION]...", "--help", "--version"};
  // The rate rule at the end is kept by Simulator::ReadLine: it compares the rate set on the line
  // with the module's and, when they differ, logs the bytes as wrong-rate without handing them to
  // the framer.
  p.description =
      "A virtual alarm-loop interface module (MODBUS-RTU slave) on a pseudo-terminal. Prints the port's device "
      "path as the first line of standard output, then one answer line per control command read from standard "
      "input. The end of standard input ends the simulator, unless it is /dev/null, --control is given or "
      "--keep-running.\n\n"
      "The port is registered as a virtual serial port under its name (torvsim unless --name says otherwise), "
      "so that torv(1) lists it under Connection > Port; the registration is removed when the simulator ends. "
      "Replies go out at the module's rate, byte by byte as a serial line would carry them; a request sent at "
      "another rate is not answered.";

  // ParseOptions has its own list of names, so an option added there does not appear here by
  // itself. Two defaults come straight from the options code: "torvsim" is the initial
  // SimOptions::name, and seed 1 is what ParseOptions sends when --seed is absent. The other
  // settings travel as control commands, so their accepted values should read the same here and in
  // the command list below.
  p.options = {
      {"--name NAME", "virtual port name to register (default torvsim)"},
      {"--no-register", "do not register the port"},
      {"--model 1|2", "one-loop or two-loop module (default 2)"},
      {"--type N", "raw device type register value"},
      {"--addr N", "slave address 1..247 (default 247)"},
      {"--baud CODE|RATE", "baud code 1..8 or rate 1200..57600 (default 4 = 9600)"},
      {"--loop1 STATE", "normal|short|break|alarm:DIST|CODE (default normal)"},
      {"--loop2 STATE", "the same for loop 2"},
      {"--res1 F, --res2 F", "resistance per metre, ohm/m (default 0.598, 0.161)"},
      {"--latch on|off|N", "alarm latching (default on = 0)"},
      {"--logic N", "output-logic bits (default 0)"},
      {"--turnaround MS", "delay from a request's end to its reply (default 2)"},
      {"--gap MS", "gap inside split replies (default 200)"},
      {"--late MS", "extra delay of late replies (default 500)"},
      {"--exception-code N", "code of the exception fault (default 4)"},
      {"--echo",
       "behave as a two-wire adapter that echoes: every byte the master sends comes back, paced as on "
       "the wire, before the module's reply"},
      {"--no-module", "no module on the line: requests are logged, none answered"},
      {"--bad-type N", "device type of the unknown-type fault (default 5)"},
      {"--fault KIND[:COUNT]", "fault for the next COUNT replies (default 1; repeatable)"},
      {"--fault-random P", "fault each reply with probability P"},
      {"--seed S", "seed of the random faults (default 1)"},
      {"--fault-kinds K1,K2", "kinds of random faults (default all)"},
      {"--log PATH", "request log, one line per request (see Request log)"},
      {"--no-realtime",
       "do not ask for real-time scheduling (asked for by default, used when allowed, for exact pacing on a "
       "loaded machine)"},
      {"--control PATH", "also take commands on this unix socket (mode 0600)"},
      {"--keep-running", "do not end at the end of standard input"},
      {"-h, --help", "show this help and exit"},
      {"--version", "show the version and exit"},
  };

  manual::Section commands;
  commands.title = "Control commands";
  // Simulator::Execute sends the answer to the socket the line came from, or to standard output
  // for standard input. Blank lines get no answer.
  commands.text =
      "One per line, on standard input or the --control socket; each is answered with one line, \"ok ...\" or "
      "\"error ...\", where it came from.";
  // ParseOptions builds several of these commands as text, so a change of syntax must be made
  // there too. "At once" for set baud marks a difference from a baud change written by the master,
  // which waits until the reply's last byte has left.
  commands.entries = {
      {"set model 1|2", "one-loop (type 4) or two-loop (type 3)"},
      {"set type N", "raw device type register"},
      {"set addr N", "slave address 1..247"},
      {"set baud CODE|RATE", "code 1..8 or 1200..57600, at once"},
      {"set state L normal|short|break|alarm|CODE", "status of loop L (1 or 2)"},
      {"set alarm L DIST", "alarm on loop L at DIST metres"},
      {"clear L", "the alarm's cause ends (latched alarms stay until an alarm reset)"},
      {"set dist L N", "raw distance register of loop L"},
      {"set res L OHM_PER_M", "resistance per metre of loop L"},
      {"set latch on|off|N", "alarm latching (low byte of register 11)"},
      {"set logic N", "output-logic bits (high byte of register 11)"},
      {"set turnaround MS", "delay before a reply (default 2)"},
      {"set gap MS", "gap inside a split reply (default 200)"},
      {"set late MS", "extra delay of a late reply (default 500)"},
      {"set exception-code N", "code of the exception fault (default 4)"},
      {"set echo on|off", "an echoing two-wire adapter: every byte sent comes back"},
      {"set module on|off", "a module behind the line (on, as at the start), or none (off)"},
      {"set bad-type N", "type sent by the unknown-type fault (default 5)"},
      {"fault next KIND [COUNT]", "the next COUNT answered requests get KIND"},
      {"fault random P [seed S] [kinds K1,K2,...]", "each reply faulted with probability P"},
      {"fault clear", "no more faults"},
      {"garbage MS | garbage stop", "stream random bytes at the module's rate"},
      {"get", "the present state"},
      {"now", "the request log's clock now, in microseconds"},
      {"unlock", "leave the exclusive mode that a master killed with SIGKILL left on the port"},
      {"quit", "end (the port is unregistered)"},
      {"die", "end abruptly, as a lost port (status 70)"},
  };
  manual::Section kinds;
  kinds.title = "Fault kinds";
  kinds.text = "Each applies to a request the module answers.";
  // A write still takes effect under no-reply because Simulator::Process lets the model handle the
  // request before a fault is chosen; with no bytes to send, a new address or baud rate is then
  // applied immediately. In a split reply only the bytes from the split point on are delayed by
  // the gap. The garbage kind replaces a single reply, unlike the garbage command, which queues a
  // stream of its own.
  kinds.entries = {
      {"no-reply", "nothing is sent (a write still takes effect)"},
      {"bad-crc", "the reply with its CRC's high byte inverted"},
      {"truncated", "the first half of the reply"},
      {"extra", "the reply and 3 random bytes"},
      {"split", "the first half, a gap, then the rest"},
      {"late", "the reply, later than usual"},
      {"wrong-addr", "another slave address, CRC correct"},
      {"wrong-count", "a read reply with byte count + 2, CRC correct"},
      {"unknown-type", "another device type in a read from register 0"},
      {"exception", "an exception reply instead of the reply"},
      {"garbage", "random bytes of the reply's length"},
  };
  manual::Section log;
  log.title = "Request log";
  // Field names and order repeat those written by FormatLogRecord and must change together with
  // it. The sample's numbers fit each other: 12 registers make 24 data bytes, and with address,
  // function, byte count and two CRC bytes the reply has 29. From the first byte to the last are
  // 28 characters of 10 bits, about 29167 us at 9600 baud, against 29186 us in the sample.
  log.text =
      "With --log, one line per request received (and one per garbage stream), written once its reply's last "
      "byte has left: fields NAME=VALUE separated by single spaces, in this order:\n\n"
      "  ev=request rx_us=2307710622 baud=9600 rx=F7030000000C5159 result=reply\n"
      "  fault=none tx=F7031800...C944 tx_len=29 tx_first_us=2307713772\n"
      "  tx_last_us=2307742958 dropped=0\n\n"
      "(one line in the file). Times are CLOCK_MONOTONIC microseconds; result is reply, exception, broadcast, "
      "other-address, garbage, wrong-rate, busy or stream; dropped counts the bytes the pseudo-terminal would "
      "not take because nobody was reading.";
  // Set for this section alone; the other two keep the field's default.
  log.inHelp = false;
  // The sections are copied here, so they must be complete by now: a later change to the local
  // variables would not reach the page.
  p.sections = {commands, kinds, log};

  // Status 0 covers both ways out of Simulator::Run: the quit flag, set by the quit command or the
  // end of input, and the stop flag it checks after each wait.
  p.exitStatus = {
      {"0", "ended by quit, the end of standard input, SIGINT, SIGTERM or SIGHUP"},
      {"1", "the pseudo-terminal, the request log or the control socket could not be opened"},
      {"2", "a bad option or setting"},
      {"70", "ended by die"},
  };
  p.environment = {
      {"XDG_RUNTIME_DIR", "the folder the port is registered in (see Files)"},
      {"XDG_CACHE_HOME, HOME", "where it is registered instead when XDG_RUNTIME_DIR is not set or not the user's own"},
  };
  p.files = {
      {"$XDG_RUNTIME_DIR/torv-ports/",
       "where the port is registered (or $XDG_CACHE_HOME/torv-ports/ or ~/.cache/torv-ports/ when "
       "XDG_RUNTIME_DIR is not set or not the user's own): one file named after the port, holding its device "
       "path and the pseudo-terminal's creation time."},
  };
  p.seeAlso = {"torv(1)"};
  return p;
}
}  // namespace

// The page is built on the first call and kept until the program ends, so callers may hold on to
// the reference. Initialisation of a local static is thread-safe in C++, and later calls return
// the same object.
const manual::Page& SimManual() {
  static const manual::Page page = MakeSimManual();
  return page;
}
