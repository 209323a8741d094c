// The bus journal's texts: the file's header and lines (CSV, UTF-8, one
// line per exchange) and the cells the journal window shows.
#pragma once
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/link/journal_record.h"

// "seq,time,mono_ms,port,baud,request,reply,verdict,duration_ms,note" and
// its line break.
std::string JournalCsvHeader();
// One exchange as a line of the file, its line break included. Fields that
// hold a comma, a double quote or a line break are quoted (RFC 4180).
std::string JournalCsvLine(const TJournalRecord& record);

// ISO 8601 local time with milliseconds and the offset from UTC:
// "2026-12-25T20:31:02.123+03:00".
QString JournalTimeText(const TWallTime& time);
// Milliseconds with three decimals: 38210 us gives "38.210".
QString JournalMsText(int64_t us);
// Two upper-case hex digits a byte, a blank between bytes.
QString JournalHexText(const std::vector<uint8_t>& bytes);
// The received bytes as hex, stretches that were no reply bracketed with
// what they were: "[echo F7 03 00 00 00 0C 51 59] F7 03 18 ...",
// "[stale 06 04 04 00 00 00 00 00] F7 03 18 ...".
QString JournalReceivedText(const TJournalRecord& record);
// The number of the exchange a line of the file holds (its first field);
// 0 for the header or a line that holds none.
uint64_t JournalSeqOf(const std::string& line);
// The stretches that were no reply: how many bytes in all.
int JournalSkippedBytes(const TJournalRecord& record);
