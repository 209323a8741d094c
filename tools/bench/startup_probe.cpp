// Linked with a program's start into torv_bench_startup (the tool's own
// src/app/main.cpp) and torv_bench_minimal (a bare window of the tool's
// size): when the application object is made, an event filter is put on
// it that waits for the first paint of a top-level window. Once that paint
// has been handled (and, with it, the window's contents flushed), it prints
// the time (CLOCK_MONOTONIC µs) and the process's resident and peak
// resident memory, and ends the event loop.
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {
long StatusKb(const char* key) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long kb = -1;
  const size_t n = std::strlen(key);
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, key, n) == 0) kb = std::atol(line + n);
  std::fclose(f);
  return kb;
}

class PaintProbe : public QObject {
 public:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (!done_ && e->type() == QEvent::Paint && o->isWidgetType() && static_cast<QWidget*>(o)->isWindow()) {
      done_ = true;
      // Runs once the paint (of the window and its children, and the
      // flush that follows) has returned.
      QTimer::singleShot(0, [] {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        std::printf("painted_us %lld\n", static_cast<long long>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000);
        std::printf("rss_kb %ld\nhwm_kb %ld\n", StatusKb("VmRSS:"), StatusKb("VmHWM:"));
        std::fflush(stdout);
        QCoreApplication::exit(0);
      });
    }
    return false;
  }

 private:
  bool done_ = false;
};

void InstallProbe() { QCoreApplication::instance()->installEventFilter(new PaintProbe); }
}  // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallProbe)
