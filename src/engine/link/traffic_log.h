// The traffic log: its lines and colour, kept here and shown by the front
// end (each change goes to it as it is made); the texts of its lines.
#pragma once
#include <QString>
#include <QStringList>
#include <cstdint>

#include "engine/front_end.h"

struct TTrafficLog {
  QStringList Lines;
  TLogColour Colour = TLogColour::Start;
};

// The attached engine's log (engine.h), each change passed on to its front
// end. Window's thread.
void LogClear();
void LogAdd(const QString& line);
void LogDeleteLast();  // nothing when there is no line
void LogSetColour(TLogColour colour);
const QStringList& LogLines();
// The log as the program starts: "TX :" and the placeholder "RX :", in the
// start colour.
void LogStart();

// Two upper-case hex characters, leading zero kept.
QString ByteToHex(uint8_t value);

// Decimal text of `value` right-aligned in `width` characters, blanks as 0;
// never cut: (5,3) "005", (12345,4) "12345".
QString ZeroPadNumber(uint16_t value, uint8_t width);

// Dump of n bytes (1..255), 17 to a line, first line `prefix`, the rest five
// blanks; a multiple of 17 ends with a line of five blanks alone.
QStringList DumpLines(const QString& prefix, const uint8_t* bytes, int n);

// The one-line form of an 8-byte request: "TX : " and each byte with a blank.
QString RequestLine(const uint8_t* bytes);

// Replaces the last line (the placeholder the send left) by the dump of
// Frame[0..RxCount-1]. Requires RxCount >= 1. Formats only: the completion
// dispatches the reply after it.
void ShowRxDump();
