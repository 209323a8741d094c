// The control language: one command per line, answered with one line that
// starts with "ok" or "error". The start options are turned into the same
// commands, so both share one set of checks.
#pragma once
#include <string>

#include "faults.h"
#include "module_model.h"

struct SimState {
  ModuleModel model;
  FaultPlan faults;
  FaultSettings faultSettings;
  double turnaroundMs = 2;  // from the end of a request to the reply's first start bit
  // A two-wire adapter that echoes: every byte the master sends comes back
  // to it, paced as on the wire, at the master's rate.
  bool echo = false;
  // A module on the line. Off: requests are framed and logged, and nothing
  // answers or acts on them (with `echo`, an echoing adapter with nothing
  // behind it).
  bool module = true;
};

struct CommandResult {
  enum class Action { None, Quit, Die, Stream, StopStream, Unlock };
  std::string reply;  // "ok ..." or "error ..."
  Action action = Action::None;
  double streamMs = 0;
};

CommandResult RunCommand(const std::string& line, SimState* state);
// The state as one line of key=value words (the answer to "get").
std::string DescribeState(const SimState& state);
