/*
 * Reduces the log of one exchange to a single verdict, which then maps to an exit status or a
 * short token. VerdictOf passes each line through the table in Verdict and keeps the highest Rank;
 * the remaining log functions look for their own texts directly. No state is kept between calls,
 * so results depend only on the log and on the wording in texts.h.
 */
#include "cli/verdict.h"

#include <algorithm>

#include "texts.h"

namespace {
QString T(const char* s) { return QString::fromUtf8(s); }

// Worse verdicts rank higher.
int Rank(TVerdict v) {
  switch (v) {
    case TVerdict::Ok: return 0;
    case TVerdict::Exception: return 1;
    case TVerdict::Invalid: return 2;
    case TVerdict::BadId: return 3;
    case TVerdict::BadLength: return 4;
    case TVerdict::Timeout: return 5;
    case TVerdict::Crc: return 6;
    case TVerdict::Port: return 7;
  }
  return 7;
}

// Writes *v only when it returns true; the caller must skip the line otherwise.
bool Verdict(const QString& line, TVerdict* v) {
  const struct {
    const char* text;
    TVerdict verdict;
    bool prefix;
  } kLines[] = {
      {txt::VerdictOk, TVerdict::Ok, false},
      {txt::VerdictError, TVerdict::Exception, false},
      {txt::VerdictTimeout, TVerdict::Timeout, false},
      {txt::VerdictCrcError, TVerdict::Crc, false},
      {txt::VerdictBadLength, TVerdict::BadLength, false},
      {txt::VerdictBadDeviceId, TVerdict::BadId, false},
      {txt::VerdictPortErrorPrefix, TVerdict::Port, true},
      {txt::VerdictPortLostPrefix, TVerdict::Port, true},
  };
  // Port lines carry more text after the fixed part, so they match by prefix; the others must
  // match whole.
  for (const auto& l : kLines)
    if (l.prefix ? line.startsWith(T(l.text)) : line == T(l.text)) {
      *v = l.verdict;
      return true;
    }
  return false;
}
}  // namespace

TVerdict VerdictOf(const QStringList& log) {
  bool any = false;
  TVerdict worst = TVerdict::Ok;
  for (const QString& line : log) {
    TVerdict v;
    if (!Verdict(line, &v)) continue;
    // The first recognised line is taken whatever its rank. With Exception then Crc, 6 beats 1, so
    // Crc stands and the exit status is 3.
    if (!any || Rank(v) > Rank(worst)) worst = v;
    any = true;
  }
  return any ? worst : TVerdict::Invalid;
}

int ExitStatusOf(TVerdict verdict) {
  switch (verdict) {
    case TVerdict::Ok: return 0;
    case TVerdict::Exception: return 1;
    case TVerdict::Port: return 4;
    default: return 3;
  }
}

const char* VerdictToken(TVerdict verdict) {
  switch (verdict) {
    case TVerdict::Ok: return "ok";
    case TVerdict::Exception: return "exception";
    case TVerdict::Timeout: return "timeout";
    case TVerdict::Crc: return "crc";
    case TVerdict::BadLength: return "length";
    case TVerdict::BadId: return "id";
    case TVerdict::Invalid: return "invalid";
    case TVerdict::Port: return "port";
  }
  return "invalid";
}

QString VerdictText(const QStringList& log) {
  const QString lead = T(txt::VerdictLead);
  QStringList parts;
  for (const QString& line : log)
    if (line.startsWith(lead)) parts << line.mid(lead.size());
  return parts.join(QStringLiteral("; "));
}

bool SkippedStaleBytes(const QStringList& log) {
  // Only the text before the first '%' is compared, since the count filled in there varies.
  const QString stale = T(txt::LogStaleBytes).section(QLatin1Char('%'), 0, 0);
  for (const QString& line : log)
    if (line.startsWith(stale)) return true;
  return false;
}

bool LearntEcho(const QStringList& log) { return log.contains(T(txt::LogEchoDiscarded)); }
