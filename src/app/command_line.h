// The tool's command line. Options only preselect what the user could pick
// in the window; every other start value stays the window's own.
#pragma once
#include <string>

struct CommandLine {
  enum Action { Run, Help, Version, ListPorts, Bad };
  Action action = Run;
  std::string port;     // --port NAME: empty when not given
  std::string journal;  // --journal FILE: empty when not given
  std::string error;  // Bad: what was wrong, without the program name
};

// argv[0] is the program; nothing else is read (no environment, no files).
CommandLine ParseCommandLine(int argc, const char* const* argv);
