// The simulator's request log, read the same way on every system.
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "support/sim_process.h"

// Turns the simulator's log, lines of key=value words, into SimLogEntry records. ReadSimLog cuts
// the file at its newlines and leaves out the lines that ParseSimLogLine refuses, and SimEntries
// picks the records of one kind from the result.
bool ParseSimLogLine(const std::string& line, SimLogEntry* e) {
  std::map<std::string, std::string> kv;
  std::istringstream in(line);
  std::string word;
  while (in >> word) {
    const size_t eq = word.find('=');
    if (eq == std::string::npos) return false;
    // Split at the first '=', so a later one stays in the value. A repeated key keeps its last
    // value.
    kv[word.substr(0, eq)] = word.substr(eq + 1);
  }
  // Checked before anything is stored, so a line refused for a missing key leaves *e as it was.
  for (const char* key : {"ev", "rx_us", "baud", "rx", "result", "fault", "tx", "tx_len", "tx_first_us",
                          "tx_last_us", "dropped"})
    if (!kv.count(key)) return false;
  auto num = [](const std::string& s) -> int64_t { return s == "-" ? -1 : std::stoll(s); };
  auto bytes = [](const std::string& s) { return s == "-" ? std::vector<uint8_t>() : HexBytes(s); };
  e->ev = kv["ev"];
  e->rxUs = num(kv["rx_us"]);
  e->baud = static_cast<int>(num(kv["baud"]));
  e->rx = bytes(kv["rx"]);
  e->result = kv["result"];
  e->fault = kv["fault"];
  e->tx = bytes(kv["tx"]);
  e->txLen = static_cast<size_t>(num(kv["tx_len"]));
  e->txFirstUs = num(kv["tx_first_us"]);
  e->txLastUs = num(kv["tx_last_us"]);
  e->dropped = static_cast<size_t>(num(kv["dropped"]));
  return true;
}

std::vector<SimLogEntry> ReadSimLog(const std::string& path) {
  std::vector<SimLogEntry> entries;
  std::ifstream f(path, std::ios::binary);
  // A log that cannot be opened reads as empty text and so gives no entries.
  std::string content((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  size_t pos = 0;
  for (;;) {
    const size_t nl = content.find('\n', pos);
    if (nl == std::string::npos) break;  // a line still being written
    SimLogEntry e;
    if (ParseSimLogLine(content.substr(pos, nl - pos), &e)) entries.push_back(e);
    // Steps past the newline even when the line was refused, so one odd line does not stop the
    // reading.
    pos = nl + 1;
  }
  return entries;
}


std::vector<SimLogEntry> SimEntries(const std::vector<SimLogEntry>& log, const std::string& ev) {
  std::vector<SimLogEntry> out;
  for (const SimLogEntry& e : log)
    if (e.ev == ev) out.push_back(e);
  return out;
}
