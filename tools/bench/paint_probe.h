// The application object of the harness: it times every paint event the
// window's widgets get (after the widget's paint has returned) and hands
// it to a hook, so that the harness can stamp the paint that shows a
// verdict and count what each exchange paints. A second hook runs when the
// event that held paints has returned: the window's backing store has then
// been flushed to the screen (on X11, written to the server).
#pragma once
#include <QApplication>
#include <QRegion>
#include <cstdint>
#include <functional>

struct PaintRecord {
  QObject* widget;
  QRegion region;    // the region the paint event asked for
  int64_t startUs;   // CLOCK_MONOTONIC, around the widget's own handling
  int64_t endUs;
  int64_t cpuNs;     // window thread's CPU time spent in it
};

class BenchApplication : public QApplication {
 public:
  BenchApplication(int& argc, char** argv) : QApplication(argc, argv) {}
  bool notify(QObject* receiver, QEvent* event) override;
  // Called on the window's thread after each paint event (not for paints
  // nested inside another widget's paint).
  static void SetPaintHook(std::function<void(const PaintRecord&)> hook);
  // Called with the time (CLOCK_MONOTONIC µs) when the outermost event in
  // which paints ran has returned.
  static void SetFlushHook(std::function<void(int64_t endUs)> hook);
  // Whether cpuNs is measured: two system calls per paint, which would
  // show in a count of the tool's own system calls.
  static void TimePaints(bool on);

 private:
  bool NotifyTimed(QObject* receiver, QEvent* event);
};

int64_t ThreadCpuNs();
