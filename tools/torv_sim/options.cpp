#include "options.h"

#include <cstring>

#include "control_commands.h"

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
  if (v.rfind("alarm:", 0) == 0) return "set alarm " + l + " " + v.substr(6);
  return "set state " + l + " " + v;
}

// KIND or KIND:COUNT
std::string FaultCommandOf(const std::string& v) {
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
  if (!randomP.empty())
    o->commands.push_back("fault random " + randomP + " seed " + seed + (kinds.empty() ? "" : " kinds " + kinds));
  else if (!kinds.empty()) {
    *error = "--fault-kinds needs --fault-random";
    return false;
  }
  return true;
}

std::string UsageText(const std::string& program) {
  std::string s =
      "Usage: " + program + " [OPTION]...\n"
      "A virtual alarm-loop interface module (MODBUS-RTU slave) on a pseudo-terminal.\n"
      "Prints the port's device path as the first line of standard output, then one answer line\n"
      "per control command read from standard input. The end of standard input ends the\n"
      "simulator, unless it is /dev/null, --control is given or --keep-running.\n"
      "\n"
      "options:\n"
      "  --name NAME            virtual port name to register (default torvsim)\n"
      "  --no-register          do not register the port\n"
      "  --model 1|2            one-loop or two-loop module (default 2)\n"
      "  --type N               raw device type register value\n"
      "  --addr N               slave address 1..247 (default 247)\n"
      "  --baud CODE|RATE       baud code 1..8 or rate (default 4 = 9600)\n"
      "  --loop1 STATE          normal|short|break|alarm:DIST|CODE (default normal)\n"
      "  --loop2 STATE          same for loop 2\n"
      "  --res1 F, --res2 F     resistance per metre (default 0.598, 0.161)\n"
      "  --latch on|off|N       alarm latching (default on = 0)\n"
      "  --logic N              output-logic bits (default 0)\n"
      "  --turnaround MS        delay before each reply (default 2)\n"
      "  --gap MS               gap in split replies (default 200)\n"
      "  --late MS              extra delay of late replies (default 500)\n"
      "  --exception-code N     code of the exception fault (default 4)\n"
      "  --bad-type N           type of the unknown-type fault (default 5)\n"
      "  --echo                 behave as a two-wire adapter that echoes: every byte the\n"
      "                         master sends comes back, paced as on the wire, before the\n"
      "                         module's reply\n"
      "  --no-module            no module on the line: requests are logged, none answered\n"
      "  --fault KIND[:COUNT]   fault for the next COUNT replies (repeatable)\n"
      "  --fault-random P       fault each reply with probability P\n"
      "  --seed S               seed of the random faults (default 1)\n"
      "  --fault-kinds K1,K2    kinds of random faults (default all)\n"
      "  --log PATH             request log, one line per request\n"
      "  --no-realtime          do not ask for real-time scheduling (asked for by default,\n"
      "                         used when allowed, for exact pacing on a loaded machine)\n"
      "  --control PATH         also take commands on this unix socket\n"
      "  --keep-running         do not end at the end of standard input\n"
      "  --help                 this text\n"
      "  --version              the version\n"
      "\n";
  return s + CommandHelp();
}
