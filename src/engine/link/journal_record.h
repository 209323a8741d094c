// One exchange of the bus journal: what went out, what came back, when, how
// long it took and what the tool made of it. The exchange engine makes one
// where an exchange completes (and where a port fails to open); the
// journal (link/journal.h) keeps them.
#pragma once
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/link/reply_stream.h"
#include "os/wall_clock.h"

// What an exchange ended as. The names (JournalVerdictName) are the
// journal file's `verdict` column.
enum class TJournalVerdict : uint8_t {
  Ok,          // "ok": a valid reply, handled ("ОК.")
  Timeout,     // "timeout": nothing received, or only bytes that were not the reply
  Crc,         // "crc": the reply's CRC does not match
  Length,      // "length": a reply of the wrong length
  DeviceId,    // "device-id": a parameter reply naming no known model
  Exception,   // "exception": the module answered with an exception reply
  Rejected,    // "rejected": an echo naming an address or rate that was not asked for
  Unknown,     // "unknown": a valid reply with a function code the tool does not handle
  OpenFailed,  // "open-failed": the port could not be opened or the request not written
};
inline constexpr int JournalVerdictCount = 9;

const char* JournalVerdictName(TJournalVerdict verdict);

struct TJournalRecord {
  uint64_t Seq = 0;         // 1, 2, ... in the order the exchanges started
  TWallTime Wall;           // the wall clock when it started
  int64_t MonoUs = 0;       // when it started, on the monotonic clock, since the journal began
  uint32_t DurationUs = 0;  // from its start to its completion, on the monotonic clock
  std::string Port;         // the PC port's name
  uint32_t Baud = 0;        // the PC port's rate
  std::vector<uint8_t> Request;
  // Every byte the exchange received, in order, and what each stretch of
  // them was (TStreamPart); no parts: all of it is the reply.
  std::vector<uint8_t> Received;
  std::vector<TStreamPart> Parts;
  TJournalVerdict Verdict = TJournalVerdict::Ok;
  // The verdict lines the traffic log got for it, without their "   : ",
  // joined by "; " (the port's reason, a search hit, ...).
  QString Note;
};
