#include "paint_probe.h"

#include <QPaintEvent>
#include <ctime>

#include "live_tool.h"

namespace {
std::function<void(const PaintRecord&)> g_hook;
int g_depth = 0;
bool g_timePaints = true;
}  // namespace

int64_t ThreadCpuNs() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void BenchApplication::TimePaints(bool on) { g_timePaints = on; }

void BenchApplication::SetPaintHook(std::function<void(const PaintRecord&)> hook) { g_hook = std::move(hook); }

bool BenchApplication::notify(QObject* receiver, QEvent* event) {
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
