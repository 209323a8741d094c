#include "app/command_line.h"

#include <cstring>

CommandLine ParseCommandLine(int argc, const char* const* argv) {
  CommandLine cl;
  auto bad = [&cl](const std::string& why) {
    cl.action = CommandLine::Bad;
    cl.error = why;
    return cl;
  };
  bool portGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-h" || a == "--help") {
      cl.action = CommandLine::Help;  // wins over anything else on the line
      return cl;
    }
    if (a == "--version") {
      cl.action = CommandLine::Version;  // once the rest of the line is checked
      continue;
    }
    if (a == "--list-ports") {
      if (cl.action != CommandLine::Version) cl.action = CommandLine::ListPorts;
      continue;
    }
    std::string value;
    if (a == "--port") {
      if (i + 1 >= argc) return bad("option '--port' needs a port name");
      value = argv[++i];
    } else if (a.rfind("--port=", 0) == 0) {
      value = a.substr(std::strlen("--port="));
    } else if (!a.empty() && a[0] == '-') {
      return bad("unknown option '" + a + "'");
    } else {
      return bad("unexpected argument '" + a + "'");
    }
    if (value.empty()) return bad("option '--port' needs a port name");
    if (portGiven) return bad("option '--port' given twice");
    portGiven = true;
    cl.port = value;
  }
  return cl;
}
