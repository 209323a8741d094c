// Every exchange the traffic log shows, kept. The log holds one exchange
// only (each send clears it); tests of several exchanges in a row (a late
// reply landing in the next request's exchange, polling through an echoing
// adapter) need each one's lines as the user last saw them, and when each
// of its verdict lines came.
#pragma once
#include <QMetaObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <utility>
#include <vector>

class TMemo;

class LogRecorder {
 public:
  // Records the exchanges that begin from now on, until destroyed.
  explicit LogRecorder(TMemo* log);
  ~LogRecorder();
  LogRecorder(const LogRecorder&) = delete;
  LogRecorder& operator=(const LogRecorder&) = delete;

  struct Exchange {
    QStringList lines;  // the log as it stood before the next send cleared it (or now)
    std::vector<std::pair<int64_t, QString>> verdicts;  // "   : ..." lines, when written (SimNowUs)
  };
  // The exchanges since recording began, in order; the last one is the one
  // the log shows now.
  std::vector<Exchange> Exchanges() const;
  // All their lines one after the other, each exchange's from its "TX : ".
  QStringList AllLines() const;

 private:
  void Changed();
  TMemo* log_;
  QMetaObject::Connection connection_;
  std::vector<Exchange> done_;
  Exchange current_;
};
