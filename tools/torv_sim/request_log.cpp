/*
 * Turns a LogRecord into one line of text and appends it to the log file. Write builds the line
 * with FormatLogRecord and does nothing unless Open has succeeded. The RequestLog owns the
 * descriptor and closes it when destroyed.
 */
#include "request_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

std::string HexBytes(const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return "-";
  static const char digits[] = "0123456789ABCDEF";
  std::string s;
  s.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    // High half first: 0xF7 gives 15, "F", then 7, "7".
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

namespace {
// Any negative time counts as unset; 0 is a real time and prints as "0".
std::string Time(int64_t us) { return us < 0 ? "-" : std::to_string(us); }
}  // namespace

std::string FormatLogRecord(const LogRecord& r) {
  std::string s = "ev=" + r.ev;
  s += " rx_us=" + Time(r.rxUs);
  s += " baud=" + std::to_string(r.baud);
  s += " rx=" + HexBytes(r.rx);
  s += " result=" + r.result;
  s += " fault=" + r.fault;
  s += " tx=" + HexBytes(r.tx);
  s += " tx_len=" + std::to_string(r.txLen);
  s += " tx_first_us=" + Time(r.txFirstUs);
  s += " tx_last_us=" + Time(r.txLastUs);
  s += " dropped=" + std::to_string(r.dropped);
  return s;
}

RequestLog::~RequestLog() {
  if (fd_ >= 0) close(fd_);
}

bool RequestLog::Open(const std::string& path, std::string* error) {
  fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    *error = "cannot open the log " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

void RequestLog::Write(const LogRecord& r) {
  if (fd_ < 0) return;
  const std::string line = FormatLogRecord(r) + "\n";
  size_t done = 0;
  // A write may take only part of the line, so the loop goes on from `done`. EINTR is retried; any
  // other error gives up the rest of the line.
  while (done < line.size()) {
    const ssize_t n = write(fd_, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}
