#include "support/log_recorder.h"

#include <QObject>

#include "support/sim_process.h"
#include "widgets/memo.h"

// What the log shows already is no exchange of the recording.
LogRecorder::LogRecorder(TMemo* log) : log_(log) {
  connection_ = QObject::connect(log_, &TMemo::LinesChanged, [this] { Changed(); });
}

LogRecorder::~LogRecorder() { QObject::disconnect(connection_); }

// Runs inside TMemo's Add, Delete and Clear. A clear begins the next
// exchange; a verdict line is stamped as it is added.
void LogRecorder::Changed() {
  const QStringList& now = log_->Lines();
  if (now.isEmpty() && !current_.lines.isEmpty()) {
    done_.push_back(current_);
    current_ = Exchange{};
  }
  if (now.size() > current_.lines.size() && now.last().startsWith(QLatin1String("   : ")))
    current_.verdicts.emplace_back(SimNowUs(), now.last());
  current_.lines = now;
}

std::vector<LogRecorder::Exchange> LogRecorder::Exchanges() const {
  std::vector<Exchange> all = done_;
  if (!current_.lines.isEmpty()) all.push_back(current_);
  return all;
}

QStringList LogRecorder::AllLines() const {
  QStringList lines;
  for (const Exchange& e : Exchanges()) lines << e.lines;
  return lines;
}
