// The command line: what each line asks for, and the lines refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_line.h"

namespace {
struct Case {
  std::vector<const char*> args;  // after the program's name
  CommandLine::Action action;
  std::string port;
  std::string error;
  std::string journal = "";
};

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
    {{"-v"}, CommandLine::Bad, "", "unknown option '-v'"},
    {{"-platform", "offscreen"}, CommandLine::Bad, "", "unknown option '-platform'"},
    {{"COM1"}, CommandLine::Bad, "", "unexpected argument 'COM1'"},
    {{""}, CommandLine::Bad, "", "unexpected argument ''"},
};
}  // namespace

TEST(CommandLineParse, Table) {
  for (const Case& c : kCases) {
    std::vector<const char*> argv = {"torv"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const CommandLine cl = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
    std::string line;
    for (const char* a : c.args) line += std::string(" '") + a + "'";
    EXPECT_EQ(cl.action, c.action) << line;
    EXPECT_EQ(cl.error, c.error) << line;
    if (c.action == CommandLine::Run) EXPECT_EQ(cl.port, c.port) << line;
    if (c.action == CommandLine::Run) EXPECT_EQ(cl.journal, c.journal) << line;
  }
}
