// Command-line options. The module's settings become control commands run
// before the port opens, so options and the control channel share their checks.
#pragma once
#include <string>
#include <vector>

struct SimOptions {
  std::string name = "torvsim";  // virtual port name
  bool registerPort = true;
  bool realtime = true;
  bool keepRunning = false;      // the end of standard input does not end the simulator
  std::string logPath;           // request log, none when empty
  std::string controlPath;       // unix socket for control, none when empty
  std::vector<std::string> commands;
  bool help = false;
  bool version = false;
};

bool ParseOptions(int argc, char** argv, SimOptions* options, std::string* error);
// `program`: the name it was started under (torv_sim in the build tree,
// torv-sim when installed).
std::string UsageText(const std::string& program);
