#include "app/command_line.h"

#include <cstring>

namespace {
// The options that take a value, each given at most once.
struct ValueOption {
  const char* name;   // "--port"
  const char* value;  // what the value is, for the message when it is missing
  std::string CommandLine::*field;
};
const ValueOption kValueOptions[] = {
    {"--port", "a port name", &CommandLine::port},
    {"--journal", "a file name", &CommandLine::journal},
};
}  // namespace

CommandLine ParseCommandLine(int argc, const char* const* argv) {
  CommandLine cl;
  auto bad = [&cl](const std::string& why) {
    cl.action = CommandLine::Bad;
    cl.error = why;
    return cl;
  };
  bool given[sizeof kValueOptions / sizeof kValueOptions[0]] = {};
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
    const ValueOption* option = nullptr;
    std::string value;
    for (const ValueOption& o : kValueOptions) {
      const std::string name = o.name;
      if (a == name) {
        if (i + 1 >= argc) return bad("option '" + name + "' needs " + o.value);
        value = argv[++i];
      } else if (a.rfind(name + "=", 0) == 0) {
        value = a.substr(name.size() + 1);
      } else {
        continue;
      }
      option = &o;
      break;
    }
    if (!option) {
      if (!a.empty() && a[0] == '-') return bad("unknown option '" + a + "'");
      return bad("unexpected argument '" + a + "'");
    }
    const std::string name = option->name;
    if (value.empty()) return bad("option '" + name + "' needs " + option->value);
    bool& once = given[option - kValueOptions];
    if (once) return bad("option '" + name + "' given twice");
    once = true;
    cl.*(option->field) = value;
  }
  return cl;
}
