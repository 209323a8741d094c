// What the command line prints: text for a person, JSON for a script
// (the schema is the man page's, app/torv_manual.cpp). Standard output
// carries the results only; messages and the -v log go to standard error.
#pragma once
#include <QJsonObject>
#include <QString>
#include <cstdio>

#include "cli/cli_front_end.h"
#include "cli/verdict.h"

// Text to a stream, whole, flushed (a script reading a pipe sees each
// reading as it comes): UTF-8, or Unicode to a Windows console.
void WriteText(std::FILE* to, const QString& text);
// One JSON object on one line.
void WriteJsonLine(std::FILE* to, const QJsonObject& object);

// The status table as the window's grid shows it, one row a line (caption,
// then the value), and the output logic below it under the window's own
// caption; a one-loop model's empty rows are left out.
QString StatusTableText(const TParameters& parameters);

// Where and how an exchange went, for its JSON object.
struct TExchangePlace {
  QString command;  // "read", "poll", ...
  QString port;
  int address = 0;  // the slave address the request went to
  int baud = 0;     // the PC port's rate, bit/s
};

// ISO 8601, local time with its offset, milliseconds.
QString IsoTime(const QDateTime& t);

// A reading (read, poll, and the read that checks a write): time, command,
// port, address, baud, verdict, log, and from an accepted reply model,
// device_type, mode and loops (null and empty without one).
QJsonObject ReadingJson(const TExchangePlace& place, const TCliExchange& seen, TVerdict verdict);
// A write (set-*, reset-alarm): the same place and verdict, and the log.
QJsonObject WriteJson(const TExchangePlace& place, const TCliExchange& seen, TVerdict verdict);
