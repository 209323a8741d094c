// The traffic log's lines: hex bytes, 17-byte dumps, the placeholder, colours.
#pragma once
#include <QColor>
#include <QString>
#include <QStringList>
#include <cstdint>

class TMemo;

inline const QColor LogColorStart(0, 0, 128);  // navy, as the window starts
inline const QColor LogColorBusy(255, 0, 0);   // red: a request is out
inline const QColor LogColorDone(0, 0, 255);   // blue: the exchange has ended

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

// Replaces the placeholder by the dump of Frame[0..RxCount-1], then
// DispatchReply. Requires RxCount >= 1; called only by the completion.
void ShowRxDump(TMemo* log);
