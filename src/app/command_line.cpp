/*
 * Turns the program's arguments into one CommandLine: an action, the window's preselections and a
 * command with its settings. ParseCommandLine first sorts the arguments into option rows with
 * their values and plain words, then finds the command among the words, and only then runs the
 * option setters, because a command may stand after the options whose use it decides. The tables
 * say which commands take an option and how many operands a command needs. Setters and operand
 * checks write into the result and return a message, empty for success; the first one that is not
 * empty ends the parsing.
 */
#include "app/command_line.h"

#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "engine/link/baud_table.h"
#include "engine/link/search_delays.h"

namespace {

using Kind = ToolCommand::Kind;

struct CommandRow {
  const char* name;
  Kind kind;
  int operands;  // words after the command's name
};
// FindCommand and CommandName both read this table. The operand count here must agree with what
// Operands indexes and OperandNames describes for the same kind.
constexpr CommandRow kCommands[] = {
    {"read", ToolCommand::Read, 0},           {"poll", ToolCommand::Poll, 0},
    {"search", ToolCommand::Search, 0},       {"set-address", ToolCommand::SetAddress, 1},
    {"set-baud", ToolCommand::SetBaud, 1},    {"set-resistance", ToolCommand::SetResistance, 2},
    {"set-logic", ToolCommand::SetLogic, 2},  {"reset-alarm", ToolCommand::ResetAlarm, 0},
};

// Where an option may stand: on the window's line (no command), and with
// which commands.
constexpr unsigned Bit(Kind k) { return 1u << k; }
constexpr unsigned kNoCommand = 0;
constexpr unsigned kEveryCommand = ~0u;
// Search is 2 in the enum, so this is every bit but 4: a search takes its addresses from --from
// and --to instead of --address.
constexpr unsigned kAllButSearch = ~Bit(ToolCommand::Search);

// Sets what the option gives; an empty result, or why the value is refused.
using Setter = std::string (*)(CommandLine& cl, const std::string& value);

// One row drives the parsing, the check of where the option may stand and its messages. A null
// value makes it a flag, whose setter gets an empty string.
struct OptionRow {
  const char* name;     // "--port"
  const char* alias;    // another spelling, or nullptr
  const char* value;    // what its value is ("NAME|PATH"); nullptr for a flag
  bool window;          // the window's line takes it too
  unsigned commands;    // the commands that take it
  Setter set;
};

// Digits only, no sign, no blank: [lo, hi].
bool Number(const std::string& s, long lo, long hi, long* out) {
  // Nine digits at most keeps v within 999999999, which fits a 32-bit long, so the sum below
  // cannot overflow. Leading zeros count as digits: "007" gives 7, but ten characters are refused
  // whatever their value.
  if (s.empty() || s.size() > 9) return false;
  long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  // *out is written only on success; a refused value leaves the caller's variable as it was.
  if (v < lo || v > hi) return false;
  *out = v;
  return true;
}

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

std::string RateList() {
  std::string s;
  for (const TBaudRow& r : BaudTable) s += (s.empty() ? "" : " ") + std::string(r.Text);
  return s;
}

// Compares the text itself, not a number, so "09600" is no rate. Returns the row's index, or -1
// for none.
int RateIndex(const std::string& s) {
  for (int i = 0; i < BaudCount; ++i)
    if (s == BaudTable[i].Text) return i;
  return -1;
}

// Shared by the options and by set-address; `what` opens the message, so that it names the word
// the user typed.
std::string Address(const std::string& what, const std::string& v, int* out) {
  long n;
  if (!Number(v, 1, 247, &n)) return what + " takes a slave address 1..247, not " + Quoted(v);
  *out = static_cast<int>(n);
  return {};
}

std::string Rate(const std::string& what, const std::string& v, int* out) {
  const int i = RateIndex(v);
  if (i < 0) return what + " takes one of " + RateList() + ", not " + Quoted(v);
  *out = i;
  return {};
}

std::string SetPort(CommandLine& cl, const std::string& v) {
  if (v.empty()) return "option '--port' needs a port name";
  cl.port = v;
  return {};
}
std::string SetJournal(CommandLine& cl, const std::string& v) {
  if (v.empty()) return "option '--journal' needs a file name";
  cl.journal = v;
  return {};
}
std::string SetAddress(CommandLine& cl, const std::string& v) {
  return Address("option '--address'", v, &cl.command.address);
}
std::string SetBaud(CommandLine& cl, const std::string& v) { return Rate("option '--baud'", v, &cl.command.baudIndex); }
std::string SetJson(CommandLine& cl, const std::string&) {
  cl.command.json = true;
  return {};
}
std::string SetVerbose(CommandLine& cl, const std::string&) {
  cl.command.verbose = true;
  return {};
}
// The upper limit is the largest value Number can read. Zero, which means until stopped, comes
// only from leaving the option out.
std::string SetCount(CommandLine& cl, const std::string& v) {
  long n;
  if (!Number(v, 1, 999999999, &n)) return "option '--count' takes a number of readings from 1, not " + Quoted(v);
  cl.command.count = n;
  return {};
}
std::string SetInterval(CommandLine& cl, const std::string& v) {
  long n;
  if (!Number(v, 1, 3600000, &n)) return "option '--interval' takes milliseconds 1..3600000, not " + Quoted(v);
  cl.command.intervalMs = static_cast<unsigned>(n);
  return {};
}
std::string SetFrom(CommandLine& cl, const std::string& v) { return Address("option '--from'", v, &cl.command.from); }
std::string SetTo(CommandLine& cl, const std::string& v) { return Address("option '--to'", v, &cl.command.to); }
// The list for the message grows while the delays are compared, and is complete only when none
// matched. The comparison is by text, so "0150" is refused.
std::string SetDelay(CommandLine& cl, const std::string& v) {
  std::string list;
  for (int i = 0; i < SearchDelayCount; ++i) {
    if (v == std::to_string(SearchDelays[i])) {
      cl.command.delayIndex = i;
      return {};
    }
    list += (i ? " " : "") + std::to_string(SearchDelays[i]);
  }
  return "option '--delay' takes one of " + list + " (milliseconds), not " + Quoted(v);
}
std::string SetAllRates(CommandLine& cl, const std::string&) {
  cl.command.allRates = true;
  return {};
}
std::string SetNoFollow(CommandLine& cl, const std::string&) {
  cl.command.noFollow = true;
  return {};
}

// The options every command takes (and the window, where marked): one row
// each, so that a further common option joins in one line.
const OptionRow kCommonOptions[] = {
    {"--port", nullptr, "NAME|PATH", true, kEveryCommand, SetPort},
    {"--journal", nullptr, "FILE", true, kEveryCommand, SetJournal},
    {"--address", nullptr, "N", false, kAllButSearch, SetAddress},
    {"--baud", nullptr, "RATE", false, kEveryCommand, SetBaud},
    {"--json", nullptr, nullptr, false, kEveryCommand, SetJson},
    {"-v", "--verbose", nullptr, false, kEveryCommand, SetVerbose},
};

// The options of one command or another.
const OptionRow kCommandOptions[] = {
    {"--count", nullptr, "N", false, Bit(ToolCommand::Poll), SetCount},
    {"--interval", nullptr, "MS", false, Bit(ToolCommand::Poll), SetInterval},
    {"--from", nullptr, "A", false, Bit(ToolCommand::Search), SetFrom},
    {"--to", nullptr, "A", false, Bit(ToolCommand::Search), SetTo},
    {"--delay", nullptr, "MS", false, Bit(ToolCommand::Search), SetDelay},
    {"--all-rates", nullptr, nullptr, false, Bit(ToolCommand::Search), SetAllRates},
    {"--no-follow", nullptr, nullptr, false, Bit(ToolCommand::SetBaud), SetNoFollow},
};

// Only for rows that take a value: a null row.value must not reach the string here. "--interval"
// gives "option '--interval' needs MS".
std::string Needs(const OptionRow& row) {
  std::string what = row.value;
  if (std::strcmp(row.name, "--port") == 0) what = "a port name";
  if (std::strcmp(row.name, "--journal") == 0) what = "a file name";
  return "option " + Quoted(row.name) + " needs " + what;
}

// Names must match in full; there are no abbreviations. An alias leads to the same row as its
// name, which lets the parser see -v and --verbose as one option.
const OptionRow* FindOption(const std::string& name) {
  for (const OptionRow& r : kCommonOptions)
    if (name == r.name || (r.alias && name == r.alias)) return &r;
  for (const OptionRow& r : kCommandOptions)
    if (name == r.name || (r.alias && name == r.alias)) return &r;
  return nullptr;
}

const CommandRow* FindCommand(const std::string& name) {
  for (const CommandRow& c : kCommands)
    if (name == c.name) return &c;
  return nullptr;
}

// The words after a command's name.
std::string Operands(ToolCommand& c, const std::vector<std::string>& w) {
  // The caller has compared the number of words with the command's row, so w[0] and, for the loop
  // commands, w[1] exist.
  switch (c.kind) {
    case ToolCommand::SetAddress:
      return Address("set-address", w[0], &c.newAddress);
    case ToolCommand::SetBaud:
      return Rate("set-baud", w[0], &c.newBaudIndex);
    case ToolCommand::SetResistance: {
      if (w[0] != "1" && w[0] != "2") return "set-resistance takes the loop, 1 or 2, not " + Quoted(w[0]);
      c.loop = w[0] == "1" ? 0 : 1;
      // As the window's field takes it: 0.161 to 0.999, three decimals at
      // most, a point or a comma.
      const std::string& v = w[1];
      // Without a separator, point is npos: the whole text becomes `whole` and `frac` stays empty.
      const size_t point = v.find_first_of(".,");
      const std::string whole = v.substr(0, point);
      const std::string frac = point == std::string::npos ? "" : v.substr(point + 1);
      long wh = 0, fr = 0;
      // Either side of the separator may be empty, but not both: ".25" passes and "." does not.
      const bool digits = (whole.empty() || Number(whole, 0, 9, &wh)) && frac.size() <= 3 &&
                          (frac.empty() || Number(frac, 0, 999, &fr)) && !(whole.empty() && frac.empty());
      // Scales the decimals to thousandths: "0,5" gives 5 * 100 = 500 and ".25" gives 25 * 10 =
      // 250. Whole numbers make the limits exact; "1" becomes 1000 and is refused.
      const long thousandths = wh * 1000 + fr * (frac.size() == 1 ? 100 : frac.size() == 2 ? 10 : 1);
      if (!digits || thousandths < 161 || thousandths > 999)
        return "set-resistance takes ohms per metre 0.161..0.999 (three decimals at most), not " + Quoted(v);
      c.ohmPerMetre = static_cast<double>(thousandths) / 1000.0;
      return {};
    }
    case ToolCommand::SetLogic:
      if (w[0] != "1" && w[0] != "2") return "set-logic takes the loop, 1 or 2, not " + Quoted(w[0]);
      c.loop = w[0] == "1" ? 0 : 1;
      if (w[1] != "closed" && w[1] != "open") return "set-logic takes closed or open, not " + Quoted(w[1]);
      c.closed = w[1] == "closed";
      return {};
    default:
      return {};
  }
}

// Completes the message "set-baud needs ..." when operands are missing.
const char* OperandNames(Kind k) {
  switch (k) {
    case ToolCommand::SetAddress: return "NEW (the new slave address)";
    case ToolCommand::SetBaud: return "RATE (the module's new rate)";
    case ToolCommand::SetResistance: return "LOOP and OHM_PER_M";
    case ToolCommand::SetLogic: return "LOOP and closed or open";
    default: return "";
  }
}

}  // namespace

const char* CommandName(ToolCommand::Kind kind) {
  for (const CommandRow& c : kCommands)
    if (c.kind == kind) return c.name;
  return "";
}

CommandLine ParseCommandLine(int argc, const char* const* argv) {
  CommandLine cl;
  // Builds a new CommandLine, so that a refusal carries none of the settings already stored in cl.
  auto bad = [&cl](const std::string& why) {
    CommandLine b;
    b.action = CommandLine::Bad;
    b.error = why;
    return b;
  };
  bool version = false, listPorts = false;
  // Options wait here until the command is known: in "--count 5 poll" the option comes first. The
  // row pointers stay valid, as the tables are static.
  std::vector<std::pair<const OptionRow*, std::string>> given;
  std::set<std::string> seen;
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // An error earlier on the line has already returned, so "--bogus --help" is refused. After
    // "--port", the word "--help" is taken as the port's name.
    if (a == "-h" || a == "--help") {
      cl.action = CommandLine::Help;  // wins over anything after it on the line
      return cl;
    }
    if (a == "--version") {
      version = true;  // once the rest of the line is checked
      continue;
    }
    if (a == "--list-ports") {
      listPorts = true;
      continue;
    }
    // A lone dash and an empty argument count as words. "-5" does not, and is looked up as an
    // option.
    if (a.empty() || a[0] != '-' || a == "-") {
      words.push_back(a);
      continue;
    }
    // Only a double-dash option is split, at its first equals sign: "--port=a=b" gives the value
    // "a=b", while "-v=1" is looked up whole and not found.
    const size_t eq = a.rfind("--", 0) == 0 ? a.find('=') : std::string::npos;
    const std::string name = a.substr(0, eq);
    const OptionRow* row = FindOption(name);
    if (!row) return bad("unknown option " + Quoted(a));
    std::string value;
    if (row->value) {
      if (eq != std::string::npos) {
        value = a.substr(eq + 1);
      } else if (i + 1 < argc) {
        value = argv[++i];  // a value may start with a dash
      } else {
        return bad(Needs(*row));
      }
      // Refuses "--port=" and an empty argument after "--port" alike.
      if (value.empty()) return bad(Needs(*row));
    } else if (eq != std::string::npos) {
      return bad("option " + Quoted(row->name) + " takes no value");
    }
    // The key is the row's name, not the spelling typed, so "-v --verbose" counts as given twice.
    if (!seen.insert(row->name).second) return bad("option " + Quoted(row->name) + " given twice");
    given.emplace_back(row, value);
  }

  const CommandRow* command = nullptr;
  if (!words.empty()) {
    command = FindCommand(words[0]);
    if (!command) return bad("unknown command " + Quoted(words[0]));
    if (version || listPorts)
      return bad(std::string("option '") + (version ? "--version" : "--list-ports") + "' takes no command");
  }
  // Setters run in the order of the line, so the leftmost misplaced or refused option is the one
  // reported.
  for (const auto& [row, value] : given) {
    // With a command its bit in the row decides, without one the window mark. This holds for
    // --version too: "--version --json" is refused.
    if (command ? !(row->commands & Bit(command->kind)) : !row->window) {
      if (!command) return bad("option " + Quoted(row->name) + " needs a command (read, poll, search, ...)");
      return bad("option " + Quoted(row->name) + " is not one of " + Quoted(command->name));
    }
    const std::string why = row->set(cl, value);
    if (!why.empty()) return bad(why);
  }
  // With both --version and --list-ports given, the version wins.
  if (version) {
    cl.action = CommandLine::Version;
    return cl;
  }
  if (listPorts) {
    cl.action = CommandLine::ListPorts;
    return cl;
  }
  if (!command) return cl;  // the window

  ToolCommand& c = cl.command;
  c.kind = command->kind;
  const std::vector<std::string> operands(words.begin() + 1, words.end());
  // Names the first word too many: "read foo" reports 'foo'.
  if (static_cast<int>(operands.size()) > command->operands)
    return bad("unexpected argument " + Quoted(operands[command->operands]));
  if (static_cast<int>(operands.size()) < command->operands)
    return bad(std::string(command->name) + " needs " + OperandNames(command->kind));
  const std::string why = Operands(c, operands);
  if (!why.empty()) return bad(why);
  // Checked after the setters, since either end may be given alone and meets the other's default,
  // 1 or 247. Equal ends are allowed and probe one address.
  if (c.from > c.to)
    return bad("option '--from' (" + std::to_string(c.from) + ") is above '--to' (" + std::to_string(c.to) + ")");
  cl.action = CommandLine::Command;
  return cl;
}
