// The tool's command line: the window's options, which only preselect what
// the user could pick in the window (every other start value stays the
// window's own), and the commands that work a module from a script without
// a window (cli/run_command.h runs them).
#pragma once
#include <string>

// One command and its settings, checked: every value is in its range.
struct ToolCommand {
  enum Kind { Read, Poll, Search, SetAddress, SetBaud, SetResistance, SetLogic, ResetAlarm };
  Kind kind = Read;

  // Common options (the table in command_line.cpp).
  int address = 247;   // --address, 1..247
  int baudIndex = 3;   // --baud, a BaudTable row (the PC port's rate and the module's as the tool takes it)
  bool json = false;   // --json
  bool verbose = false;  // -v

  // poll
  long count = 0;          // --count: readings, 0 until stopped
  unsigned intervalMs = 500;  // --interval: from each completion to the next poll
  // search
  int from = 1, to = 247;  // --from, --to
  int delayIndex = 1;      // --delay, a SearchDelays row
  bool allRates = false;   // --all-rates
  // set-address, set-baud
  int newAddress = 0;      // NEW, 1..247
  int newBaudIndex = 0;    // RATE, a BaudTable row
  bool noFollow = false;   // --no-follow
  // set-resistance, set-logic
  int loop = 0;            // LOOP 1 or 2, as 0 or 1
  double ohmPerMetre = 0;  // 0.161..0.999, three decimals at most
  bool closed = false;     // closed | open
};

struct CommandLine {
  enum Action { Run, Command, Help, Version, ListPorts, Bad };
  Action action = Run;
  std::string port;     // --port NAME|PATH: empty when not given
  std::string journal;  // --journal FILE: empty when not given
  ToolCommand command;  // Command: what to do
  std::string error;  // Bad: what was wrong, without the program name
};

// argv[0] is the program; nothing else is read (no environment, no files).
CommandLine ParseCommandLine(int argc, const char* const* argv);

// The name a command is called by ("read", "set-address").
const char* CommandName(ToolCommand::Kind kind);
