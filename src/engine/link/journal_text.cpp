/*
 * Turns journal records into text without keeping any state. JournalCsvLine joins the other
 * formatters' results in the column order of JournalCsvHeader, so the two must change together.
 * JournalSeqOf reads the number back from such a line, which relies on it standing first and
 * unquoted.
 */
#include "engine/link/journal_text.h"

#include <cstdio>

const char* JournalVerdictName(TJournalVerdict verdict) {
  switch (verdict) {
    case TJournalVerdict::Ok: return "ok";
    case TJournalVerdict::Timeout: return "timeout";
    case TJournalVerdict::Crc: return "crc";
    case TJournalVerdict::Length: return "length";
    case TJournalVerdict::DeviceId: return "device-id";
    case TJournalVerdict::Exception: return "exception";
    case TJournalVerdict::Rejected: return "rejected";
    case TJournalVerdict::Unknown: return "unknown";
    case TJournalVerdict::OpenFailed: return "open-failed";
  }
  // Reached only by a value outside the enum, such as a stray byte cast to it.
  return "unknown";
}

namespace {
// Days since 1970-01-01 to the civil date (proleptic Gregorian; H. Hinnant's
// algorithm, exact for every date the clock can give).
void CivilFromDays(int64_t z, int* year, int* month, int* day) {
  // Counts from 1 March of year 0, so that a leap day comes last in its year. Day 0 becomes
  // 719468: era 4, day 135080 of it, year 369, day 306, month index 10, which gives 1 January
  // 1970.
  z += 719468;
  // Rounds down for negative days too, so doe stays within 0 to 146096.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  *day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *year = static_cast<int>(yoe + era * 400 + (*month <= 2 ? 1 : 0));
}

// Division in C++ rounds toward zero; this rounds down. One millisecond before 1970 is thus day -1
// at 23:59:59.999, not day 0 with a negative time.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

std::string Field(const QString& text) {
  std::string s = text.toStdString();
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string q = "\"";
  for (char c : s) {
    // A quote inside is doubled so that a reader can tell it from the closing one: a"b becomes
    // "a""b".
    if (c == '"') q += '"';
    q += c;
  }
  return q + "\"";
}

// Reply has no name because its bytes are shown without brackets.
const char* PartName(TStreamPartKind kind) {
  switch (kind) {
    case TStreamPartKind::Echo: return "echo";
    case TStreamPartKind::Stale: return "stale";
    case TStreamPartKind::Reply: break;
  }
  return "";
}

// The blank depends on what `out` already holds, so successive calls continue one row of bytes.
void AppendHex(QString* out, const uint8_t* bytes, size_t n) {
  static const char digits[] = "0123456789ABCDEF";
  for (size_t i = 0; i < n; ++i) {
    if (!out->isEmpty()) *out += QLatin1Char(' ');
    *out += QLatin1Char(digits[bytes[i] >> 4]);
    *out += QLatin1Char(digits[bytes[i] & 0xF]);
  }
}
}  // namespace

QString JournalTimeText(const TWallTime& t) {
  const int64_t local = t.EpochMs + static_cast<int64_t>(t.UtcOffsetMin) * 60000;
  const int64_t days = FloorDiv(local, 86400000);
  const int64_t msOfDay = local - days * 86400000;
  int y, mo, d;
  CivilFromDays(days, &y, &mo, &d);
  // The sign is written apart from the digits, as -30 / 60 is 0 and would lose it: offset -30
  // gives "-00:30".
  const int off = t.UtcOffsetMin < 0 ? -t.UtcOffsetMin : t.UtcOffsetMin;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d", y, mo, d,
                static_cast<int>(msOfDay / 3600000), static_cast<int>(msOfDay / 60000 % 60),
                static_cast<int>(msOfDay / 1000 % 60), static_cast<int>(msOfDay % 1000), t.UtcOffsetMin < 0 ? '-' : '+',
                off / 60, off % 60);
  return QString::fromLatin1(buf);
}

QString JournalMsText(int64_t us) {
  char buf[32];
  // The sign is kept apart here too: -500 us gives "-0.500", though its whole milliseconds are 0.
  const char* sign = us < 0 ? "-" : "";
  const int64_t a = us < 0 ? -us : us;
  std::snprintf(buf, sizeof buf, "%s%lld.%03d", sign, static_cast<long long>(a / 1000), static_cast<int>(a % 1000));
  return QString::fromLatin1(buf);
}

QString JournalHexText(const std::vector<uint8_t>& bytes) {
  QString out;
  out.reserve(static_cast<int>(bytes.size() * 3));
  AppendHex(&out, bytes.data(), bytes.size());
  return out;
}

QString JournalReceivedText(const TJournalRecord& r) {
  if (r.Parts.empty()) return JournalHexText(r.Received);
  QString out;
  out.reserve(static_cast<int>(r.Received.size() * 3 + 16 * r.Parts.size()));
  for (const TStreamPart& p : r.Parts) {
    // Parts that are empty or reach outside the received bytes are left out, so the pointer below
    // stays within them.
    if (p.Offset < 0 || p.Count <= 0 || static_cast<size_t>(p.Offset + p.Count) > r.Received.size()) continue;
    const uint8_t* bytes = r.Received.data() + p.Offset;
    if (p.Kind == TStreamPartKind::Reply) {
      AppendHex(&out, bytes, static_cast<size_t>(p.Count));
      continue;
    }
    if (!out.isEmpty()) out += QLatin1Char(' ');
    out += QLatin1Char('[') + QLatin1String(PartName(p.Kind)) + QLatin1Char(' ');
    // The hex is built in a string of its own; appended straight to `out`, it would get a second
    // blank after the name.
    QString hex;
    AppendHex(&hex, bytes, static_cast<size_t>(p.Count));
    out += hex + QLatin1Char(']');
  }
  return out;
}

// Adds up the counts as recorded, without the range check of JournalReceivedText; a record without
// parts gives 0.
int JournalSkippedBytes(const TJournalRecord& r) {
  int n = 0;
  for (const TStreamPart& p : r.Parts)
    if (p.Kind != TStreamPartKind::Reply) n += p.Count;
  return n;
}

uint64_t JournalSeqOf(const std::string& line) {
  uint64_t seq = 0;
  size_t i = 0;
  // A 64-bit number has at most 20 digits. A longer run leaves a digit where the comma must be,
  // and so gives 0.
  for (; i < line.size() && i < 20 && line[i] >= '0' && line[i] <= '9'; ++i) seq = seq * 10 + static_cast<uint64_t>(line[i] - '0');
  // "17,2026" gives 17; "17" without its comma, as in a line cut short, gives 0.
  return i > 0 && i < line.size() && line[i] == ',' ? seq : 0;
}

std::string JournalCsvHeader() { return "seq,time,mono_ms,port,baud,request,reply,verdict,duration_ms,note\n"; }

// Port and note are free text and go through Field, so a note with a line break stays one quoted
// field but spans two lines of text.
std::string JournalCsvLine(const TJournalRecord& r) {
  std::string line = std::to_string(r.Seq);
  line += ',' + Field(JournalTimeText(r.Wall));
  line += ',' + Field(JournalMsText(r.MonoUs));
  line += ',' + Field(QString::fromStdString(r.Port));
  line += ',' + std::to_string(r.Baud);
  line += ',' + Field(JournalHexText(r.Request));
  line += ',' + Field(JournalReceivedText(r));
  line += ',' + std::string(JournalVerdictName(r.Verdict));
  line += ',' + Field(JournalMsText(r.DurationUs));
  line += ',' + Field(r.Note);
  return line + '\n';
}
