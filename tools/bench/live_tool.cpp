#include "live_tool.h"

#include <QGroupBox>
#include <QPaintEvent>

#include <QAction>
#include <QEventLoop>
#include <QTextDocument>
#include <QTimer>
#include <ctime>

#include "engine/link/reception.h"
#include "engine/link/exchange_state.h"
#include "os/com_port.h"
#include "widgets/memo.h"
#include "widgets/message_box.h"
#include "os/port_registry.h"
#include "ui/form.h"
#include "ui/ui_procs.h"
#include "support/system_window.h"
#include "paint_probe.h"
#include "widgets/string_grid.h"

int64_t MonoUs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

LiveTool::~LiveTool() { Stop(); }

bool LiveTool::Start(const std::vector<std::string>& simArgs) {
  if (SimProcess::ExecutablePath().empty()) {
    error_ = "no simulator in this build";
    return false;
  }
  if (!sim_.Start(simArgs)) {
    error_ = "simulator: " + sim_.Error();
    return false;
  }
  form_ = CreateSystemWindow();
  form_->show();
  QObject::connect(form_->TeMemo1, &TMemo::LinesChanged, [this] { OnLogChanged(); });
  QObject::connect(form_->TeMemo1, &TMemo::Shown, [this] { OnLogShown(); });
  BenchApplication::SetPaintHook([this](const PaintRecord& p) { OnPaint(p); });
  BenchApplication::SetFlushHook([this](int64_t endUs) { OnFlush(endUs); });
  RebuildPortList();
  for (int i = 0; i < PortItemCount(); ++i)
    if (PortItems[i]->text() == QString::fromStdString(sim_.PortName())) form_->My(PortItems[i]);
  if (form_->ComPort1->Port() != sim_.PortName()) {
    error_ = "simulator port " + sim_.PortName() + " not listed";
    return false;
  }
  // On a display the window is exposed and painted whole once; that is
  // start-up, not the first exchange's.
  if (!WaitFor([this] { return flushes_ > 0; }, 5000)) {
    error_ = "the window was never painted";
    return false;
  }
  Idle(200);
  return true;
}

void LiveTool::Stop() {
  BenchApplication::SetPaintHook(nullptr);
  BenchApplication::SetFlushHook(nullptr);
  if (form_) DestroyMainWindow();
  form_ = nullptr;
  SetMessageBoxResponder(nullptr);
  sim_.Stop();
}

// Connected to the log's line list: runs inside TMemo::Add, on the window's
// thread, right after the list has grown.
void LiveTool::OnLogChanged() {
  const int64_t now = MonoUs();
  const QStringList& lines = form_->TeMemo1->Lines();
  const int n = lines.size();
  if (n != lastCount_) {
    // The line itself is in the list already; a document change without a
    // new line (the text after the block break) is the same line.
    if (n > lastCount_ && lines.last().startsWith(QLatin1String("   : ")))
      verdicts_.push_back({now, lines.last()});
    lastCount_ = n;
  }
  if (check_) check_();
}

// The log box has just brought its text up to the line list: every verdict
// written so far is on show from now.
void LiveTool::OnLogShown() {
  const int64_t now = MonoUs();
  for (auto it = verdicts_.rbegin(); it != verdicts_.rend() && it->shownUs < 0; ++it) it->shownUs = now;
}

// After each paint event of the window's widgets (paint_probe.h).
void LiveTool::OnPaint(const PaintRecord& p) {
  if (!form_) return;
  const char* name = "other";
  if (p.widget == form_->TeMemo1->viewport())
    name = "log";
  else if (p.widget == form_->TeMemo1)
    name = "memo";
  else if (p.widget == form_->StatusGrid)
    name = "grid";
  else if (p.widget == form_->TeGroupBox1)
    name = "group";
  else if (p.widget == form_)
    name = "window";
  int64_t pixels = 0;
  for (const QRect& r : p.region) pixels += static_cast<int64_t>(r.width()) * r.height();
  for (PaintTally::Part* part : {&paints_.parts[name], &paints_.total}) {
    ++part->events;
    part->pixels += pixels;
    part->cpuNs += p.cpuNs;
  }
  // The viewport's paint has returned: what the document held is drawn.
  if (p.widget == form_->TeMemo1->viewport())
    for (auto it = verdicts_.rbegin(); it != verdicts_.rend() && it->paintedUs < 0; ++it)
      if (it->shownUs >= 0) it->paintedUs = p.endUs;
  if (check_) check_();
}

// The event that held the paints has returned: what they drew is flushed.
void LiveTool::OnFlush(int64_t endUs) {
  if (!form_) return;
  ++flushes_;
  for (auto it = verdicts_.rbegin(); it != verdicts_.rend() && it->flushedUs < 0; ++it)
    if (it->paintedUs >= 0) it->flushedUs = endUs;
  if (check_) check_();
}

bool LiveTool::WaitFor(const std::function<bool()>& pred, int ms) {
  if (pred()) return true;
  QEventLoop loop;
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
  check_ = [&] {
    if (pred()) loop.quit();
  };
  deadline.start(ms);
  loop.exec();
  check_ = nullptr;
  return pred();
}

void LiveTool::Idle(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, Qt::CoarseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}

bool LiveTool::SetRate(int rate) {
  static const int rates[] = {1200, 2400, 4800, 9600, 14400, 19200, 38400, 57600};
  for (int i = 0; i < 8; ++i)
    if (rates[i] == rate) {
      form_->BaudItem(i)->trigger();
      return sim_.Send("set baud " + std::to_string(rate));
    }
  return false;
}
