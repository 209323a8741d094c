/*
 * Stores the attached engine's log lines and colour, then tells its front end, so the stored log
 * is already current when a notice arrives. Added lines also reach the journal when one is
 * attached. The text helpers only build strings; ShowRxDump joins both halves, putting the
 * received bytes where the placeholder stood.
 */
#include "engine/link/traffic_log.h"

#include "engine/engine.h"
#include "engine/front_end.h"
#include "engine/link/exchange_state.h"
#include "engine/link/journal.h"
#include "texts.h"

void LogClear() {
  Engine().Log->Lines.clear();
  Engine().FrontEnd->LogCleared();
}

void LogAdd(const QString& line) {
  Engine().Log->Lines.append(line);
  Engine().FrontEnd->LogLineAdded(line);
  // The verdict lines of an exchange are its note in the journal.
  if (TJournal* j = Engine().Journal) j->NoteLine(line);
}

void LogDeleteLast() {
  QStringList& lines = Engine().Log->Lines;
  // removeLast needs a non-empty list, and the front end hears only of real deletions.
  if (lines.isEmpty()) return;
  lines.removeLast();
  Engine().FrontEnd->LogLastLineDeleted();
}

void LogSetColour(TLogColour colour) {
  Engine().Log->Colour = colour;
  Engine().FrontEnd->LogColourSet(colour);
}

const QStringList& LogLines() { return Engine().Log->Lines; }

void LogStart() {
  LogClear();
  LogSetColour(TLogColour::Start);
  LogAdd(QString::fromUtf8(txt::LogTxStart));
  LogAdd(QString::fromUtf8(txt::LogRxPlaceholder));
}

QString ByteToHex(uint8_t value) {
  static const char digits[] = "0123456789ABCDEF";
  // 0x3C splits into 3 and 12, giving "3C"; the final 0 ends the string for fromLatin1.
  const char s[3] = {digits[value >> 4], digits[value & 0x0F], 0};
  return QString::fromLatin1(s);
}

QString ZeroPadNumber(uint16_t value, uint8_t width) {
  QString s = QString::number(value);
  if (s.size() < width) s = QString(width - s.size(), QLatin1Char('0')) + s;
  return s;
}

QStringList DumpLines(const QString& prefix, const uint8_t* bytes, int n) {
  QStringList lines;
  const int perLine = 17;
  // 16 bytes give one line, 17 give two (the second without bytes), 40 give three: 17, 17 and 6.
  const int count = (n < perLine) ? 1 : n / perLine + 1;
  for (int k = 0; k < count; ++k) {
    QString line = (k == 0) ? prefix : QString::fromUtf8(txt::LogContinuation);
    for (int i = perLine * k; i < n && i < perLine * (k + 1); ++i) line += ByteToHex(bytes[i]) + ' ';
    lines << line;
  }
  return lines;
}

// Eight bytes stay below 17, so the dump has exactly one line.
QString RequestLine(const uint8_t* bytes) { return DumpLines(QString::fromUtf8(txt::LogTxPrefix), bytes, 8).first(); }

void ShowRxDump() {
  LogDeleteLast();
  for (const QString& l : DumpLines(QString::fromUtf8(txt::LogRxPrefix), ExchangeState.Frame, ExchangeState.RxCount))
    LogAdd(l);
}
