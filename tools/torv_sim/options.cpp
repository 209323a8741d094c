/*
 * Turns the command line into a SimOptions, mostly by rewriting settings as control command text
 * rather than interpreting them. Plain flags are tried first; whatever is left must bring a value.
 * Commands keep the order of the arguments, except that the random-fault command is built after
 * the loop and so comes last. The values themselves are passed on unchecked.
 */
#include "options.h"

#include <cstring>

#include "sim_manual.h"

namespace {
// Options that are one control command with the value appended.
struct Mapped {
  const char* option;
  const char* command;
};
constexpr Mapped MappedOptions[] = {
    {"--model", "set model"},          {"--type", "set type"},
    {"--addr", "set addr"},            {"--baud", "set baud"},
    {"--res1", "set res 1"},           {"--res2", "set res 2"},
    {"--latch", "set latch"},          {"--logic", "set logic"},
    {"--turnaround", "set turnaround"}, {"--gap", "set gap"},
    {"--late", "set late"},            {"--exception-code", "set exception-code"},
    {"--bad-type", "set bad-type"},
};

// normal | short | break | alarm:DIST | CODE
std::string LoopCommand(int loop, const std::string& v) {
  const std::string l = std::to_string(loop);
  // The prefix must stand at position 0: for loop 1, "alarm:120" gives "set alarm 1 120", while
  // "short" gives "set state 1 short".
  if (v.rfind("alarm:", 0) == 0) return "set alarm " + l + " " + v.substr(6);
  return "set state " + l + " " + v;
}

// KIND or KIND:COUNT
std::string FaultCommandOf(const std::string& v) {
  // "late:3" gives "fault next late 3"; without a colon no count is sent.
  const size_t colon = v.find(':');
  if (colon == std::string::npos) return "fault next " + v;
  return "fault next " + v.substr(0, colon) + " " + v.substr(colon + 1);
}
}  // namespace

bool ParseOptions(int argc, char** argv, SimOptions* o, std::string* error) {
  std::string randomP, seed = "1", kinds;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      // Returns at once, so a mistake in a later argument cannot keep the help from being shown;
      // one in an earlier argument is still reported.
      o->help = true;
      return true;
    }
    if (a == "--version") {
      o->version = true;
      continue;
    }
    if (a == "--no-register") {
      o->registerPort = false;
      continue;
    }
    if (a == "--keep-running") {
      o->keepRunning = true;
      continue;
    }
    if (a == "--no-realtime") {
      o->realtime = false;
      continue;
    }
    if (a == "--echo") {
      o->commands.push_back("set echo on");
      continue;
    }
    if (a == "--no-module") {
      o->commands.push_back("set module off");
      continue;
    }
    // Must come before argv[++i] below, which would otherwise step past the last argument.
    if (i + 1 >= argc) {
      *error = "option " + a + " needs a value (see --help)";
      return false;
    }
    const std::string v = argv[++i];
    bool mapped = false;
    for (const Mapped& m : MappedOptions)
      if (a == m.option) {
        o->commands.push_back(std::string(m.command) + " " + v);
        mapped = true;
      }
    if (mapped) continue;
    if (a == "--name") o->name = v;
    else if (a == "--log") o->logPath = v;
    else if (a == "--control") o->controlPath = v;
    else if (a == "--loop1") o->commands.push_back(LoopCommand(1, v));
    else if (a == "--loop2") o->commands.push_back(LoopCommand(2, v));
    else if (a == "--fault") o->commands.push_back(FaultCommandOf(v));
    else if (a == "--fault-random") randomP = v;
    else if (a == "--seed") seed = v;
    else if (a == "--fault-kinds") kinds = v;
    else {
      *error = "unknown option " + a + " (see --help)";
      return false;
    }
  }
  // These options may come in any order, so they are joined only here: 0.2, 7 and "late,split"
  // give "fault random 0.2 seed 7 kinds late,split".
  if (!randomP.empty())
    o->commands.push_back("fault random " + randomP + " seed " + seed + (kinds.empty() ? "" : " kinds " + kinds));
  else if (!kinds.empty()) {
    *error = "--fault-kinds needs --fault-random";
    return false;
  }
  return true;
}

std::string UsageText(const std::string& program) { return manual::FormatHelp(SimManual(), program); }
