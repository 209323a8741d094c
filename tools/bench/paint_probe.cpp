#include "paint_probe.h"

#include <QPaintEvent>
#include <ctime>

#include "live_tool.h"

namespace {
std::function<void(const PaintRecord&)> g_hook;
std::function<void(int64_t)> g_flushHook;
int g_depth = 0;       // inside a paint event
int g_eventDepth = 0;  // inside any event
bool g_painted = false;  // a paint ran inside the outermost event
bool g_timePaints = true;
}  // namespace

int64_t ThreadCpuNs() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void BenchApplication::TimePaints(bool on) { g_timePaints = on; }

void BenchApplication::SetPaintHook(std::function<void(const PaintRecord&)> hook) { g_hook = std::move(hook); }

void BenchApplication::SetFlushHook(std::function<void(int64_t)> hook) { g_flushHook = std::move(hook); }

// The widgets' paints run inside the update request of their window, which
// flushes the backing store after them; so the end of the outermost event
// that held paints is when what they drew has been handed to the screen.
bool BenchApplication::notify(QObject* receiver, QEvent* event) {
  ++g_eventDepth;
  const bool r = NotifyTimed(receiver, event);
  if (--g_eventDepth == 0 && g_painted) {
    g_painted = false;
    if (g_flushHook) g_flushHook(MonoUs());
  }
  return r;
}

bool BenchApplication::NotifyTimed(QObject* receiver, QEvent* event) {
  if (event->type() == QEvent::Paint) g_painted = true;
  if (event->type() != QEvent::Paint || !g_hook || g_depth > 0) return QApplication::notify(receiver, event);
  const QRegion region = static_cast<QPaintEvent*>(event)->region();
  ++g_depth;
  const int64_t cpu0 = g_timePaints ? ThreadCpuNs() : 0;
  const int64_t t0 = MonoUs();
  const bool r = QApplication::notify(receiver, event);
  const int64_t t1 = MonoUs();
  const int64_t cpu1 = g_timePaints ? ThreadCpuNs() : 0;
  --g_depth;
  g_hook({receiver, region, t0, t1, cpu1 - cpu0});
  return r;
}
