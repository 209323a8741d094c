// Linked with the program's own start (src/app/main.cpp) into
// torv_bench_startup: when the application object is made, an event filter
// is put on it that waits for the first window to be exposed. It then
// prints the time (CLOCK_MONOTONIC µs) and the resident memory, and ends
// the event loop once the first paint has been handled.
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {
long RssKb() {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long kb = -1;
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, "VmRSS:", 6) == 0) kb = std::atol(line + 6);
  std::fclose(f);
  return kb;
}

class ExposeProbe : public QObject {
 public:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (!done_ && e->type() == QEvent::Expose && qobject_cast<QWindow*>(o)) {
      done_ = true;
      timespec ts;
      clock_gettime(CLOCK_MONOTONIC, &ts);
      std::printf("expose_us %lld\n", static_cast<long long>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000);
      // After the paint that the expose asks for.
      QTimer::singleShot(0, [] {
        std::printf("rss_kb %ld\n", RssKb());
        std::fflush(stdout);
        QCoreApplication::exit(0);
      });
    }
    return false;
  }

 private:
  bool done_ = false;
};

void InstallProbe() { QCoreApplication::instance()->installEventFilter(new ExposeProbe); }
}  // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallProbe)
