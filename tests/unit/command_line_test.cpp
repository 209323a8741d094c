// The command line: what each line asks for, and the lines refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/command_line.h"

namespace {
// One line of arguments and the outcome expected of it. The error text is compared whole, so
// rewording a message in the parser means changing its rows here.
struct Case {
  std::vector<const char*> args;  // after the program's name
  CommandLine::Action action;
  std::string port;
  std::string error;
  // The default lets a row that names no journal stop after error. For a Run row it still counts:
  // the parsed journal must then be empty.
  std::string journal = "";
};

// The rows fix precedence as well as wording. --help wins over an earlier --version or
// --list-ports, yet an unknown option is refused even when --help follows it: "--bogus --help"
// gives Bad, not Help. Both spellings of a value, "--port X" and "--port=X", count as the same
// option, so "--journal a --journal=b" is given twice. Ranges are tried just outside their ends,
// as with addresses 0 and 248 for 1..247.
const Case kCases[] = {
    {{}, CommandLine::Run, "", ""},
    {{"--help"}, CommandLine::Help, "", ""},
    {{"-h"}, CommandLine::Help, "", ""},
    {{"--version"}, CommandLine::Version, "", ""},
    {{"--version", "--help"}, CommandLine::Help, "", ""},
    {{"--bogus", "--help"}, CommandLine::Bad, "", "unknown option '--bogus'"},
    {{"--version", "--bogus"}, CommandLine::Bad, "", "unknown option '--bogus'"},
    {{"--list-ports"}, CommandLine::ListPorts, "", ""},
    {{"--list-ports", "--help"}, CommandLine::Help, "", ""},
    {{"--list-ports", "--bogus"}, CommandLine::Bad, "", "unknown option '--bogus'"},
    {{"--port", "ttyUSB0"}, CommandLine::Run, "ttyUSB0", ""},
    {{"--port=torvsim"}, CommandLine::Run, "torvsim", ""},
    {{"--port", "/dev/pts/3"}, CommandLine::Run, "/dev/pts/3", ""},
    {{"--port", "-x"}, CommandLine::Run, "-x", ""},  // a name may start with a dash
    {{"--port"}, CommandLine::Bad, "", "option '--port' needs a port name"},
    {{"--port="}, CommandLine::Bad, "", "option '--port' needs a port name"},
    {{"--port", "a", "--port", "b"}, CommandLine::Bad, "", "option '--port' given twice"},
    {{"--journal", "bus.csv"}, CommandLine::Run, "", "", "bus.csv"},
    {{"--journal=/tmp/a b.csv", "--port", "ttyS0"}, CommandLine::Run, "ttyS0", "", "/tmp/a b.csv"},
    {{"--journal"}, CommandLine::Bad, "", "option '--journal' needs a file name"},
    {{"--journal="}, CommandLine::Bad, "", "option '--journal' needs a file name"},
    {{"--journal", "a", "--journal=b"}, CommandLine::Bad, "", "option '--journal' given twice"},
    {{"--journals", "a"}, CommandLine::Bad, "", "unknown option '--journals'"},
    {{"-platform", "offscreen"}, CommandLine::Bad, "", "unknown option '-platform'"},
    {{"COM1"}, CommandLine::Bad, "", "unknown command 'COM1'"},
    {{""}, CommandLine::Bad, "", "unknown command ''"},
    // The commands' options need a command; the window takes --port only.
    {{"-v"}, CommandLine::Bad, "", "option '-v' needs a command (read, poll, search, ...)"},
    {{"--json", "--port", "x"}, CommandLine::Bad, "", "option '--json' needs a command (read, poll, search, ...)"},
    {{"--count", "3"}, CommandLine::Bad, "", "option '--count' needs a command (read, poll, search, ...)"},
    {{"--version", "read"}, CommandLine::Bad, "", "option '--version' takes no command"},
    {{"read", "--list-ports"}, CommandLine::Bad, "", "option '--list-ports' takes no command"},
    {{"read", "--help"}, CommandLine::Help, "", ""},
    // Bad input to a command: a message, and nothing is run.
    {{"read", "--address", "0"}, CommandLine::Bad, "", "option '--address' takes a slave address 1..247, not '0'"},
    {{"read", "--address", "248"}, CommandLine::Bad, "", "option '--address' takes a slave address 1..247, not '248'"},
    {{"read", "--address", "abc"}, CommandLine::Bad, "", "option '--address' takes a slave address 1..247, not 'abc'"},
    {{"read", "--address", "-5"}, CommandLine::Bad, "", "option '--address' takes a slave address 1..247, not '-5'"},
    {{"read", "--address", " 5"}, CommandLine::Bad, "", "option '--address' takes a slave address 1..247, not ' 5'"},
    {{"read", "--address"}, CommandLine::Bad, "", "option '--address' needs N"},
    {{"read", "--baud", "12345"}, CommandLine::Bad, "",
     "option '--baud' takes one of 1200 2400 4800 9600 14400 19200 38400 57600, not '12345'"},
    {{"read", "--json=yes"}, CommandLine::Bad, "", "option '--json' takes no value"},
    {{"read", "--json", "--json"}, CommandLine::Bad, "", "option '--json' given twice"},
    {{"read", "extra"}, CommandLine::Bad, "", "unexpected argument 'extra'"},
    {{"frobnicate"}, CommandLine::Bad, "", "unknown command 'frobnicate'"},
    {{"read", "--count", "3"}, CommandLine::Bad, "", "option '--count' is not one of 'read'"},
    {{"search", "--address", "5"}, CommandLine::Bad, "", "option '--address' is not one of 'search'"},
    {{"set-address", "5", "--no-follow"}, CommandLine::Bad, "", "option '--no-follow' is not one of 'set-address'"},
    {{"poll", "--count", "0"}, CommandLine::Bad, "", "option '--count' takes a number of readings from 1, not '0'"},
    {{"poll", "--interval", "0"}, CommandLine::Bad, "", "option '--interval' takes milliseconds 1..3600000, not '0'"},
    {{"search", "--from", "20", "--to", "10"}, CommandLine::Bad, "", "option '--from' (20) is above '--to' (10)"},
    {{"search", "--to", "0"}, CommandLine::Bad, "", "option '--to' takes a slave address 1..247, not '0'"},
    {{"search", "--delay", "120"}, CommandLine::Bad, "",
     "option '--delay' takes one of 100 150 200 250 300 350 (milliseconds), not '120'"},
    {{"set-address"}, CommandLine::Bad, "", "set-address needs NEW (the new slave address)"},
    {{"set-address", "0"}, CommandLine::Bad, "", "set-address takes a slave address 1..247, not '0'"},
    {{"set-address", "248"}, CommandLine::Bad, "", "set-address takes a slave address 1..247, not '248'"},
    {{"set-address", "abc"}, CommandLine::Bad, "", "set-address takes a slave address 1..247, not 'abc'"},
    {{"set-address", "5", "6"}, CommandLine::Bad, "", "unexpected argument '6'"},
    {{"set-baud", "12345"}, CommandLine::Bad, "",
     "set-baud takes one of 1200 2400 4800 9600 14400 19200 38400 57600, not '12345'"},
    {{"set-resistance", "1"}, CommandLine::Bad, "", "set-resistance needs LOOP and OHM_PER_M"},
    {{"set-resistance", "3", "0.5"}, CommandLine::Bad, "", "set-resistance takes the loop, 1 or 2, not '3'"},
    {{"set-resistance", "1", "0.160"}, CommandLine::Bad, "",
     "set-resistance takes ohms per metre 0.161..0.999 (three decimals at most), not '0.160'"},
    {{"set-resistance", "1", "1"}, CommandLine::Bad, "",
     "set-resistance takes ohms per metre 0.161..0.999 (three decimals at most), not '1'"},
    {{"set-resistance", "1", "0.5985"}, CommandLine::Bad, "",
     "set-resistance takes ohms per metre 0.161..0.999 (three decimals at most), not '0.5985'"},
    {{"set-resistance", "1", "x"}, CommandLine::Bad, "",
     "set-resistance takes ohms per metre 0.161..0.999 (three decimals at most), not 'x'"},
    {{"set-resistance", "1", "."}, CommandLine::Bad, "",
     "set-resistance takes ohms per metre 0.161..0.999 (three decimals at most), not '.'"},
    {{"set-logic", "1", "shut"}, CommandLine::Bad, "", "set-logic takes closed or open, not 'shut'"},
    {{"set-logic", "0", "open"}, CommandLine::Bad, "", "set-logic takes the loop, 1 or 2, not '0'"},
};

// What a parsed command holds, as text.
std::string Describe(const CommandLine& cl) {
  // The settings every command shares come first, then those that belong to this kind. The rows of
  // kCommands therefore check only the settings that matter to their command, and a new setting
  // has to be printed here before a row can check it.
  const ToolCommand& c = cl.command;
  char buf[256];
  // snprintf stops at the buffer's size and still terminates the text, so a very long port name
  // would shorten the description and not overrun buf. baud is a position in the list of rates
  // counted from zero, not the rate: 1200 is 0, 9600 is 3 and 57600 is 7.
  std::snprintf(buf, sizeof buf, "%s port=%s addr=%d baud=%d json=%d v=%d", CommandName(c.kind), cl.port.c_str(),
                c.address, c.baudIndex, c.json, c.verbose);
  // Copied out now because buf is written again below for the part that depends on the kind.
  std::string s = buf;
  switch (c.kind) {
    case ToolCommand::Poll:
      // The format has to follow the field's type: count is printed as a long and intervalMs as an
      // unsigned. Plain "poll" is expected to give count=0, a value that --count itself refuses,
      // so zero here means that no count was given.
      std::snprintf(buf, sizeof buf, " count=%ld interval=%u", c.count, c.intervalMs);
      break;
    case ToolCommand::Search:
      // delay is a position too, in 100 150 200 250 300 350: the default of 1 is 150 ms, and
      // "--delay 350" gives 5.
      std::snprintf(buf, sizeof buf, " from=%d to=%d delay=%d all=%d", c.from, c.to, c.delayIndex, c.allRates);
      break;
    case ToolCommand::SetAddress:
      std::snprintf(buf, sizeof buf, " new=%d", c.newAddress);
      break;
    case ToolCommand::SetBaud:
      // The new rate is a position in the same list as baud, so "set-baud 19200" gives new=5 while
      // baud stays at 3, the rate used when --baud is absent.
      std::snprintf(buf, sizeof buf, " new=%d nofollow=%d", c.newBaudIndex, c.noFollow);
      break;
    case ToolCommand::SetResistance:
      // loop is counted from zero although the user types 1 or 2, so "set-resistance 2 0.598"
      // gives loop=1. The fourth decimal is one more than the parser accepts, so a value that
      // drifted by a few ten-thousandths would show in the text.
      std::snprintf(buf, sizeof buf, " loop=%d ohm=%.4f", c.loop, c.ohmPerMetre);
      break;
    case ToolCommand::SetLogic:
      // closed is 1 for the word "closed" and 0 for "open"; the loop is counted from zero as
      // above.
      std::snprintf(buf, sizeof buf, " loop=%d closed=%d", c.loop, c.closed);
      break;
    default:
      // Kinds without settings of their own, such as read and reset-alarm, add nothing. The buffer
      // has to be emptied, since it still holds the common part, which would otherwise be appended
      // a second time.
      buf[0] = '\0';
  }
  return s + buf;
}

// A command line and the text Describe must make of it. Comparing one string shows all the printed
// settings together when a row fails.
struct CommandCase {
  std::vector<const char*> args;
  std::string described;
};

// Short rows such as plain "read" fix the defaults: address 247 and baud 3, which is 9600. The
// others fix how values are read: "--address=007" is decimal 7, "0,161" takes a comma as the
// decimal point, and ".99" needs no leading zero. Options may stand before the command or between
// it and its arguments, as in "set-baud --no-follow 1200". A range of one address, from 5 to 5, is
// accepted.
const CommandCase kCommands[] = {
    {{"read"}, "read port= addr=247 baud=3 json=0 v=0"},
    {{"read", "--port", "torvsim", "--address", "12", "--baud", "57600", "--json", "-v"},
     "read port=torvsim addr=12 baud=7 json=1 v=1"},
    {{"--port=/dev/pts/4", "--verbose", "read", "--address=007"}, "read port=/dev/pts/4 addr=7 baud=3 json=0 v=1"},
    {{"poll"}, "poll port= addr=247 baud=3 json=0 v=0 count=0 interval=500"},
    {{"poll", "--count", "3", "--interval", "1000"}, "poll port= addr=247 baud=3 json=0 v=0 count=3 interval=1000"},
    {{"search"}, "search port= addr=247 baud=3 json=0 v=0 from=1 to=247 delay=1 all=0"},
    {{"search", "--from", "5", "--to", "5", "--delay", "350", "--all-rates", "--baud", "1200"},
     "search port= addr=247 baud=0 json=0 v=0 from=5 to=5 delay=5 all=1"},
    {{"set-address", "5", "--address", "247"}, "set-address port= addr=247 baud=3 json=0 v=0 new=5"},
    {{"set-baud", "19200"}, "set-baud port= addr=247 baud=3 json=0 v=0 new=5 nofollow=0"},
    {{"set-baud", "--no-follow", "1200"}, "set-baud port= addr=247 baud=3 json=0 v=0 new=0 nofollow=1"},
    {{"set-resistance", "2", "0.598"}, "set-resistance port= addr=247 baud=3 json=0 v=0 loop=1 ohm=0.5980"},
    {{"set-resistance", "1", "0,161"}, "set-resistance port= addr=247 baud=3 json=0 v=0 loop=0 ohm=0.1610"},
    {{"set-resistance", "1", ".99"}, "set-resistance port= addr=247 baud=3 json=0 v=0 loop=0 ohm=0.9900"},
    {{"set-logic", "2", "closed"}, "set-logic port= addr=247 baud=3 json=0 v=0 loop=1 closed=1"},
    {{"reset-alarm", "--address", "1"}, "reset-alarm port= addr=1 baud=3 json=0 v=0"},
};

// Puts each argument in quotes for the failure messages, so that an empty argument or one with a
// leading space can be seen: {"read", " 5"} prints as 'read' ' 5'. With no arguments the result is
// empty.
std::string Line(const std::vector<const char*>& args) {
  std::string line;
  for (const char* a : args) line += std::string(" '") + a + "'";
  return line;
}

// Puts a program name in front, because the tables list only what follows it; an empty row still
// gives a count of 1. The array of pointers lasts only until the return, while the string literals
// it points to last for the whole run.
CommandLine Parse(const std::vector<const char*>& args) {
  std::vector<const char*> argv = {"torv"};
  argv.insert(argv.end(), args.begin(), args.end());
  return ParseCommandLine(static_cast<int>(argv.size()), argv.data());
}
}  // namespace

// The checks are all EXPECT, so a failing row does not hide the ones after it, and Line tells
// which row it was.
TEST(CommandLineParse, Table) {
  for (const Case& c : kCases) {
    const CommandLine cl = Parse(c.args);
    EXPECT_EQ(cl.action, c.action) << Line(c.args);
    EXPECT_EQ(cl.error, c.error) << Line(c.args);
    // Port and journal are compared only when the window is to run. For Help, Version, ListPorts
    // and Bad the table makes no claim about them.
    if (c.action == CommandLine::Run) EXPECT_EQ(cl.port, c.port) << Line(c.args);
    if (c.action == CommandLine::Run) EXPECT_EQ(cl.journal, c.journal) << Line(c.args);
  }
}

// --journal is one of the common options: every command takes it, before or
// after the command's name.
TEST(CommandLineParse, EveryCommandTakesTheJournal) {
  // One line for each command, with the option placed before the name, straight after it, or after
  // the command's arguments and other options. A command added to the parser needs a line here to
  // be covered.
  const std::vector<std::vector<const char*>> lines = {
      {"read", "--journal", "bus.csv"},
      {"--journal", "bus.csv", "poll", "--count", "2"},
      {"search", "--journal=bus.csv", "--to", "5"},
      {"set-address", "12", "--journal", "bus.csv"},
      {"set-baud", "19200", "--journal", "bus.csv", "--no-follow"},
      {"set-resistance", "1", "0.598", "--journal", "bus.csv"},
      {"set-logic", "2", "open", "--journal", "bus.csv"},
      {"reset-alarm", "--journal", "bus.csv", "--address", "3"},
  };
  for (const auto& args : lines) {
    const CommandLine cl = Parse(args);
    // ASSERT leaves the whole test at the first refused line, and the parser's own error says why.
    ASSERT_EQ(cl.action, CommandLine::Command) << Line(args) << ": " << cl.error;
    EXPECT_EQ(cl.journal, "bus.csv") << Line(args);
  }
  // The refusals for a repeated or missing value are the same with a command as without one;
  // kCases has the rows without.
  EXPECT_EQ(Parse({"read", "--journal", "a", "--journal", "b"}).error, "option '--journal' given twice");
  EXPECT_EQ(Parse({"read", "--journal"}).error, "option '--journal' needs a file name");
}

TEST(CommandLineParse, CommandsAndTheirSettings) {
  for (const CommandCase& c : kCommands) {
    const CommandLine cl = Parse(c.args);
    // Describe reads cl.command, which says nothing useful unless a command was parsed, so the
    // test stops before calling it.
    ASSERT_EQ(cl.action, CommandLine::Command) << Line(c.args) << ": " << cl.error;
    EXPECT_EQ(Describe(cl), c.described) << Line(c.args);
  }
}
