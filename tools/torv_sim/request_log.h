// The request log: one line per request received (or stream sent, or burst
// echoed), written when its handling is over, so that tests can check what
// went on the wire and when. Format (one line, fields separated by one
// space, in this order):
//
//   ev=request rx_us=T baud=R rx=HEX result=RESULT fault=KIND tx=HEX
//     tx_len=N tx_first_us=T tx_last_us=T dropped=N
//
// Times are CLOCK_MONOTONIC microseconds; "-" stands for an empty field.
// See tools/README.md for the values of result and fault.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct LogRecord {
  std::string ev = "request";     // request, stream or echo
  int64_t rxUs = -1;              // arrival of the request (start of a stream)
  int baud = 0;                   // rate the master's side was set to
  std::vector<uint8_t> rx;
  std::string result;             // reply, exception, broadcast, other-address, garbage, wrong-rate, busy,
                                  // no-module, stream, echo
  std::string fault = "none";
  std::vector<uint8_t> tx;        // bytes sent (not kept for a stream)
  size_t txLen = 0;
  int64_t txFirstUs = -1;         // first and last byte left
  int64_t txLastUs = -1;
  size_t dropped = 0;             // bytes the line would not take (nobody reading)
};

std::string HexBytes(const std::vector<uint8_t>& bytes);  // "F70300", "-" when empty
std::string FormatLogRecord(const LogRecord& r);

class RequestLog {
 public:
  ~RequestLog();
  bool Open(const std::string& path, std::string* error);
  // One write per line: a reader never sees half a line followed by another.
  void Write(const LogRecord& r);

 private:
  int fd_ = -1;
};
