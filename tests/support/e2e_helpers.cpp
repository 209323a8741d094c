/*
 * Drives the live window through a real event loop and records each exchange it completes. The
 * handler put on Timer_Rx appends to completions_, which PumpCompletions and ReadOnce count, and
 * the waits for log entries, completions and quiet all go through Pump. The functions at the end
 * format figures and frames for the tests.
 */
#include "support/e2e_helpers.h"

#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "engine/link/exchange_state.h"
#include "widgets/memo.h"
#include "widgets/string_grid.h"
#include "ui/form.h"

void E2eWindow::SetUp() {
  LiveWindow::SetUp();
  // A skip or fatal failure in the base SetUp only returns from that call, so it has to be checked
  // before the form is touched.
  if (IsSkipped() || HasFatalFailure()) return;
  StampCompletions();
}

void E2eWindow::StampCompletions() {
  // The same completion, stamped on entry. Timer_Rx is disabled here, so the
  // new handler restarts nothing.
  ASSERT_FALSE(Form().Timer_Rx.Enabled());
  Form().Timer_Rx.SetOnTimer([this] {
    E2eCompletion c;
    c.atMs = NowMs();
    // The window's own handler still has to run, since the stamping one took its place on the
    // timer.
    Form().Timer_RxTimer();
    c.log = Log();
    c.lastLine = LastLine();
    completions_.push_back(c);
  });
}

bool E2eWindow::Pump(const std::function<bool()>& pred, int ms) {
  // A condition that already holds returns at once, without any event being processed.
  if (pred()) return true;
  QEventLoop loop;
  bool ok = false;
  QTimer check;
  check.setTimerType(Qt::PreciseTimer);
  QObject::connect(&check, &QTimer::timeout, &loop, [&] {
    // Once ok is set, pred is not called again, so a condition that holds only briefly still
    // counts.
    if (!ok && pred()) {
      ok = true;
      loop.quit();
    }
  });
  QTimer deadline;
  deadline.setSingleShot(true);
  deadline.setTimerType(Qt::PreciseTimer);
  QObject::connect(&deadline, &QTimer::timeout, &loop, [&] { loop.quit(); });
  check.start(1);
  deadline.start(ms);
  loop.exec();
  // A last look catches a condition that came true between the final check and the deadline.
  return ok || pred();
}

bool E2eWindow::PumpLog(size_t count, std::vector<SimLogEntry>* entries, int ms) {
  std::vector<SimLogEntry> got;
  const bool ok = Pump(
      [&] {
        got = Sim().Log();
        return got.size() >= count;
      },
      ms);
  // Filled on a timeout as well, with whatever was logged by then.
  if (entries) *entries = got;
  return ok;
}

bool E2eWindow::PumpCompletions(size_t count, int ms) {
  return Pump([&] { return completions_.size() >= count; }, ms);
}

bool E2eWindow::PumpQuiet(int ms) {
  return Pump(
      [&] {
        return !Form().Timer_Rx.Enabled() && !Form().Timer_Programm.Enabled() && !Form().Timer_Wait.Enabled();
      },
      ms);
}

void E2eWindow::SimCmd(const std::string& command) {
  std::string answer;
  EXPECT_TRUE(Sim().Send(command, &answer)) << command << ": " << answer;
}

E2eCompletion E2eWindow::ReadOnce(int ms) {
  // Earlier completions must not satisfy the wait: with 2 recorded, it waits for a third and
  // returns completions_[2].
  const size_t before = completions_.size();
  Form().TeButton5Click();
  EXPECT_TRUE(PumpCompletions(before + 1, ms)) << "no completion of the read";
  // EXPECT_TRUE does not end the function, so after a timeout the caller gets an empty completion.
  return completions_.size() > before ? completions_[before] : E2eCompletion{};
}

std::vector<SimLogEntry> E2eWindow::Requests() {
  std::vector<SimLogEntry> out;
  for (const SimLogEntry& e : Sim().Log())
    if (e.ev == "request") out.push_back(e);
  // A line is written when its handling is over: a late reply's line comes
  // after the next request's. Order by arrival.
  std::stable_sort(out.begin(), out.end(),
                   [](const SimLogEntry& a, const SimLogEntry& b) { return a.rxUs < b.rxUs; });
  return out;
}

QString E2eWindow::Cell(int row) {
  return Form().StatusGrid->Cell(1, row);
}

void ReportFigure(const char* what, const std::vector<double>& ms) {
  std::string text;
  double lo = 1e9, hi = -1e9;
  for (double v : ms) {
    char b[32];
    std::snprintf(b, sizeof b, "%s%.2f", text.empty() ? "" : " ", v);
    text += b;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  std::printf("[ figure   ] %s: %s ms (min %.2f, max %.2f)\n", what, text.c_str(), lo, hi);
  std::fflush(stdout);
}

QString DumpLine(const char* prefix, const std::vector<uint8_t>& bytes, size_t from, size_t to) {
  QString s = QString::fromUtf8(prefix);
  // A range past the end is clipped: bytes F7 03 with from 0 and to 8 give "F7 03 " after the
  // prefix.
  for (size_t i = from; i < to && i < bytes.size(); ++i) s += QString::asprintf("%02X ", bytes[i]);
  return s;
}

std::vector<uint8_t> Frame(const char* hex) { return WithCrc(HexBytes(hex)); }
