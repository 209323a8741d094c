/*
 * Turns one line of text into a change of the simulator's state and a reply. RunCommand splits the
 * line into words and passes `set` and `fault` to their own functions, which check their values
 * before writing them, so a refused command leaves SimState as it was. Commands such as garbage,
 * unlock, quit and die change nothing here: they return an action in the CommandResult for the
 * caller to carry out. DescribeState works in the other direction and prints the state for `get`.
 */
#include "control_commands.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "engine/device/registers.h"
#include "mono_clock.h"

namespace {
// Any run of whitespace separates words, so no word is empty and an argument cannot contain a
// space.
std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> w;
  std::string s;
  while (in >> s) w.push_back(s);
  return w;
}

// Decimal, or hexadecimal with 0x; nothing else after the number.
bool ParseInt(const std::string& s, long min, long max, long* out) {
  if (s.empty()) return false;
  // The base is chosen here rather than by strtol, so "010" is ten and not octal eight. A bare
  // "0x" is read as decimal, stops at the x and is refused.
  const bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(s.c_str(), &end, hex ? 16 : 10);
  // Refuses overflow (errno), trailing characters, text without digits and values out of range.
  // *out is written only on success, so a caller's default survives a failure.
  if (errno || *end || end == s.c_str() || v < min || v > max) return false;
  *out = v;
  return true;
}

bool ParseDouble(const std::string& s, double min, double max, double* out) {
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(s.c_str(), &end);
  // strtod also accepts "inf" and "nan"; a NaN would pass both range comparisons, as each is false
  // for it.
  if (errno || *end || end == s.c_str() || !std::isfinite(v) || v < min || v > max) return false;
  *out = v;
  return true;
}

bool ParseLoop(const std::string& s, int* index) {
  if (s == "1" || s == "2") {
    *index = s[0] - '1';
    return true;
  }
  return false;
}

bool ParseStatus(const std::string& s, uint8_t* code) {
  if (s == "normal") *code = LoopNormal;
  else if (s == "short") *code = LoopShort;
  else if (s == "break") *code = LoopBreak;
  else if (s == "alarm") *code = LoopAlarm;
  else {
    long v;
    // A bare number is accepted too, so a loop can be given a status code that has no name.
    if (!ParseInt(s, 0, 255, &v)) return false;
    *code = static_cast<uint8_t>(v);
  }
  return true;
}

// A baud code 1..8 or one of the eight rates.
bool ParseBaud(const std::string& s, uint8_t* code) {
  long v;
  if (!ParseInt(s, 1, 1000000, &v)) return false;
  // Values up to 8 are codes and larger ones are rates: "8" is code 8, while "9600" is looked up.
  // A lookup result of 0 counts as no such rate.
  if (v <= 8) {
    *code = static_cast<uint8_t>(v);
    return true;
  }
  const int c = CodeOfRate(static_cast<int>(v));
  if (!c) return false;
  *code = static_cast<uint8_t>(c);
  return true;
}

// Null for a code without a name, which StatusText then prints as a number.
const char* StatusName(uint8_t code) {
  switch (code) {
    case LoopNormal: return "normal";
    case LoopShort: return "short";
    case LoopBreak: return "break";
    case LoopAlarm: return "alarm";
    default: return nullptr;
  }
}

std::string StatusText(uint8_t code) {
  const char* n = StatusName(code);
  return n ? n : std::to_string(code);
}

// Six significant digits, without trailing zeros: 2.50 is printed as "2.5".
std::string Num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

std::string Float(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(v));
  return buf;
}

// Each reply begins with "ok" or "error", so a driver can tell the outcome from the first word.
CommandResult Ok(std::string what) { return {"ok " + what}; }
CommandResult Error(std::string what) { return {"error " + what}; }
const CommandResult Usage = {"error usage: see help"};

// Each branch tests both the name and the exact number of words, so a known setting with a missing
// or extra argument falls through to the usage error at the end, just as an unknown one does. New
// branches should parse all their arguments before the first assignment to keep a refused command
// without effect.
CommandResult SetCommand(const std::vector<std::string>& w, SimState* st) {
  ModuleModel& m = st->model;
  if (w.size() < 3) return Usage;
  const std::string& what = w[1];
  long v;
  double d;
  int loop;
  uint8_t code;
  if (what == "model" && w.size() == 3) {
    if (w[2] == "1") m.deviceType = DeviceOneLoop;
    else if (w[2] == "2") m.deviceType = DeviceTwoLoop;
    else return Error("model is 1 (one loop) or 2 (two loops)");
    return Ok("model " + w[2] + " type " + std::to_string(m.deviceType));
  }
  if (what == "type" && w.size() == 3) {
    if (!ParseInt(w[2], 0, 0xFFFF, &v)) return Error("type is 0..65535");
    m.deviceType = static_cast<uint16_t>(v);
    return Ok("type " + std::to_string(v));
  }
  if (what == "addr" && w.size() == 3) {
    if (!ParseInt(w[2], 1, 247, &v)) return Error("address is 1..247");
    m.address = static_cast<uint8_t>(v);
    return Ok("addr " + std::to_string(v));
  }
  if (what == "baud" && w.size() == 3) {
    if (!ParseBaud(w[2], &code)) return Error("baud is a code 1..8 or a rate 1200..57600");
    m.baudCode = code;
    return Ok("baud " + std::to_string(code) + " rate " + std::to_string(m.Rate()));
  }
  if (what == "state" && w.size() == 4) {
    if (!ParseLoop(w[2], &loop)) return Error("loop is 1 or 2");
    if (!ParseStatus(w[3], &code)) return Error("state is normal, short, break, alarm or a code 0..255");
    LoopModel& l = m.loop[loop];
    l.status = code;
    // The cause follows the status, so the two agree after this command. Leaving alarm also resets
    // the distance, while "state 1 alarm" keeps whatever distance was set before.
    l.alarmCause = code == LoopAlarm;
    if (code != LoopAlarm) l.distance = 0;
    return Ok("loop " + w[2] + " " + StatusText(code));
  }
  if (what == "alarm" && w.size() == 4) {
    if (!ParseLoop(w[2], &loop)) return Error("loop is 1 or 2");
    if (!ParseInt(w[3], 0, 0xFFFF, &v)) return Error("distance is 0..65535 metres");
    LoopModel& l = m.loop[loop];
    // Status, cause and distance are set together here; `dist` below changes the distance alone
    // and leaves the status as it is.
    l.status = LoopAlarm;
    l.alarmCause = true;
    l.distance = static_cast<uint16_t>(v);
    return Ok("loop " + w[2] + " alarm " + std::to_string(v));
  }
  if (what == "dist" && w.size() == 4) {
    if (!ParseLoop(w[2], &loop)) return Error("loop is 1 or 2");
    if (!ParseInt(w[3], 0, 0xFFFF, &v)) return Error("distance is 0..65535 metres");
    m.loop[loop].distance = static_cast<uint16_t>(v);
    return Ok("loop " + w[2] + " dist " + std::to_string(v));
  }
  if (what == "res" && w.size() == 4) {
    if (!ParseLoop(w[2], &loop)) return Error("loop is 1 or 2");
    if (!ParseDouble(w[3], -1e38, 1e38, &d)) return Error("resistance is a number");
    // The limits of ±1e38 lie inside the range of float, so the narrowing cannot overflow. The
    // reply prints the stored value, which shows any rounding.
    m.loop[loop].resistance = static_cast<float>(d);
    return Ok("loop " + w[2] + " res " + Float(m.loop[loop].resistance));
  }
  if (what == "latch" && w.size() == 3) {
    if (w[2] == "on") m.latching = LatchingOn;
    else if (w[2] == "off") m.latching = LatchingOff;
    else if (ParseInt(w[2], 0, 255, &v)) m.latching = static_cast<uint8_t>(v);
    else return Error("latch is on, off or a code 0..255");
    return Ok("latch " + std::to_string(m.latching));
  }
  if (what == "logic" && w.size() == 3) {
    if (!ParseInt(w[2], 0, 255, &v)) return Error("logic is 0..255");
    m.logic = static_cast<uint8_t>(v);
    return Ok("logic " + std::to_string(v));
  }
  // The three delays share one range check and one reply. For other names the pointer is null and
  // the tests go on.
  double* ms = what == "turnaround" ? &st->turnaroundMs
               : what == "gap"      ? &st->faultSettings.gapMs
               : what == "late"     ? &st->faultSettings.lateMs
                                    : nullptr;
  if (ms && w.size() == 3) {
    if (!ParseDouble(w[2], 0, 60000, &d)) return Error(what + " is 0..60000 ms");
    *ms = d;
    return Ok(what + " " + Num(d));
  }
  // The on/off settings are handled the same way, through a pointer to the chosen flag.
  bool* flag = what == "echo" ? &st->echo : what == "module" ? &st->module : nullptr;
  if (flag && w.size() == 3) {
    if (w[2] == "on") *flag = true;
    else if (w[2] == "off") *flag = false;
    else return Error(what + " is on or off");
    return Ok(what + " " + w[2]);
  }
  if (what == "exception-code" && w.size() == 3) {
    if (!ParseInt(w[2], 0, 255, &v)) return Error("exception code is 0..255");
    st->faultSettings.exceptionCode = static_cast<uint8_t>(v);
    return Ok("exception-code " + std::to_string(v));
  }
  if (what == "bad-type" && w.size() == 3) {
    if (!ParseInt(w[2], 0, 0xFFFF, &v)) return Error("bad type is 0..65535");
    st->faultSettings.badType = static_cast<uint16_t>(v);
    return Ok("bad-type " + std::to_string(v));
  }
  return Usage;
}

bool ParseKinds(const std::string& list, std::vector<FaultKind>* kinds) {
  std::stringstream in(list);
  std::string name;
  while (std::getline(in, name, ',')) {
    FaultKind k;
    // None parses as a name but is no fault to inject, so it is refused. Kinds before a bad name
    // have already been appended, so the caller must drop the list on failure.
    if (!ParseFaultKind(name, &k) || k == FaultKind::None) return false;
    kinds->push_back(k);
  }
  return !kinds->empty();
}

CommandResult FaultCommand(const std::vector<std::string>& w, SimState* st) {
  if (w.size() == 2 && w[1] == "clear") {
    st->faults.Clear();
    return Ok("faults cleared");
  }
  if (w.size() >= 3 && w.size() <= 4 && w[1] == "next") {
    FaultKind k;
    if (!ParseFaultKind(w[2], &k) || k == FaultKind::None) return Error("unknown fault " + w[2]);
    // Used when the count is left out: "fault next" with just a kind queues it once.
    long count = 1;
    if (w.size() == 4 && !ParseInt(w[3], 1, 100000, &count)) return Error("count is 1..100000");
    st->faults.AddNext(k, static_cast<int>(count));
    return Ok("fault next " + w[2] + " x" + std::to_string(count));
  }
  if (w.size() >= 3 && w[1] == "random") {
    double p;
    if (!ParseDouble(w[2], 0, 1, &p)) return Error("probability is 0..1");
    long seed = 1;
    std::vector<FaultKind> kinds;
    // Options come as name and value pairs in either order: with "seed 7" at words 3 and 4, the
    // next name is word 5. A name without a value gives the usage error.
    for (size_t i = 3; i < w.size(); i += 2) {
      if (i + 1 >= w.size()) return Usage;
      if (w[i] == "seed") {
        if (!ParseInt(w[i + 1], 0, 0xFFFFFFFFL, &seed)) return Error("seed is 0..4294967295");
      } else if (w[i] == "kinds") {
        if (!ParseKinds(w[i + 1], &kinds)) return Error("kinds is a comma-separated list of faults");
      } else {
        return Usage;
      }
    }
    // No `kinds` option means a choice among all of them.
    if (kinds.empty()) kinds = AllFaultKinds();
    // Reached after every option has parsed, so an error above keeps the earlier random setting.
    st->faults.SetRandom(p, static_cast<uint32_t>(seed), kinds);
    return Ok("fault random " + Num(p) + " seed " + std::to_string(seed) + " kinds " +
              std::to_string(kinds.size()));
  }
  return Usage;
}
}  // namespace

// Writes key=value pairs separated by spaces, with loops numbered from 1 as in the commands: dist1
// belongs to loop[0]. The fault description comes last, after "faults:" instead of an equals sign.
std::string DescribeState(const SimState& st) {
  const ModuleModel& m = st.model;
  std::string s = "type=" + std::to_string(m.deviceType);
  s += " addr=" + std::to_string(m.address);
  s += " baud=" + std::to_string(m.baudCode) + " rate=" + std::to_string(m.Rate());
  for (int i = 0; i < 2; ++i) {
    const std::string n = std::to_string(i + 1);
    s += " loop" + n + "=" + StatusText(m.loop[i].status);
    s += " dist" + n + "=" + std::to_string(m.loop[i].distance);
    s += " res" + n + "=" + Float(m.loop[i].resistance);
  }
  s += " latch=" + std::to_string(m.latching) + " logic=" + std::to_string(m.logic);
  s += " turnaround=" + Num(st.turnaroundMs) + " gap=" + Num(st.faultSettings.gapMs) +
       " late=" + Num(st.faultSettings.lateMs);
  s += std::string(" echo=") + (st.echo ? "on" : "off") + " module=" + (st.module ? "on" : "off");
  s += " faults:" + st.faults.Describe();
  return s;
}

// `set` and `fault` check their own word counts. The other commands match only with the exact
// number of words, so "quit now" is reported as an unknown command and does not quit.
CommandResult RunCommand(const std::string& line, SimState* st) {
  const std::vector<std::string> w = Words(line);
  if (w.empty()) return Error("empty command");
  const std::string& c = w[0];
  if (c == "set") return SetCommand(w, st);
  if (c == "fault") return FaultCommand(w, st);
  if (c == "clear" && w.size() == 2) {
    int loop;
    if (!ParseLoop(w[1], &loop)) return Error("loop is 1 or 2");
    st->model.ClearAlarmCause(loop);
    // The status is read back after the call, so the reply tells what the model made of it.
    return Ok("loop " + w[1] + " " + StatusText(st->model.loop[loop].status));
  }
  if (c == "garbage" && w.size() == 2) {
    if (w[1] == "stop") {
      CommandResult r = Ok("garbage stop");
      r.action = CommandResult::Action::StopStream;
      return r;
    }
    double ms;
    // The upper limit is one hour. "stop" is tested first because it would fail to parse as a
    // number.
    if (!ParseDouble(w[1], 0, 3600000, &ms)) return Error("garbage takes MS (0..3600000) or stop");
    // The rate in the reply is the module's at this moment; only the duration is handed on in the
    // result.
    CommandResult r = Ok("garbage " + Num(ms) + " ms at " + std::to_string(st->model.Rate()));
    r.action = CommandResult::Action::Stream;
    r.streamMs = ms;
    return r;
  }
  if (c == "get" && w.size() == 1) return Ok(DescribeState(*st));
  // The log's clock now, for a driver on another clock to relate the two.
  if (c == "now" && w.size() == 1) return Ok("now=" + std::to_string(MonoNowNs() / 1000));
  if (c == "help" && w.size() == 1) return Ok("commands: set, clear, fault, garbage, get, now, unlock, quit, die (details: torv_sim --help)");
  if (c == "quit" && w.size() == 1) {
    CommandResult r = Ok("quit");
    r.action = CommandResult::Action::Quit;
    return r;
  }
  if (c == "unlock" && w.size() == 1) {
    CommandResult r = Ok("unlock");  // the simulator adds what it found
    r.action = CommandResult::Action::Unlock;
    return r;
  }
  if (c == "die" && w.size() == 1) {
    CommandResult r = Ok("die");
    r.action = CommandResult::Action::Die;
    return r;
  }
  return Error("unknown command " + c);
}
