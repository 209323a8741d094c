// The real window, shown offscreen, on the real clock and the system's
// serial layer, talking to the module simulator over its pseudo-terminal.
// Every line the traffic log gains is time-stamped here (CLOCK_MONOTONIC,
// the simulator log's clock) the moment the window writes it.
#pragma once
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/sim_process.h"

class TForm1;

struct VerdictStamp {
  int64_t us;    // when the verdict line was written
  QString line;  // the line, "   : ..."
  int64_t shownUs = -1;  // when the log box's document first held it
  int64_t paintedUs = -1;  // when the paint of the log's viewport that shows it returned
  int64_t flushedUs = -1;  // when the event of that paint returned, the window flushed
};

// What the window painted: paint events, pixels asked for, and the window
// thread's CPU in them, by widget ("window", "group" for the group box
// that holds the grid and the log, "grid", "memo" for the log box's frame,
// "log" for its viewport, "other").
struct PaintTally {
  struct Part {
    int events = 0;
    int64_t pixels = 0;
    int64_t cpuNs = 0;
  };
  std::map<std::string, Part> parts;
  Part total;
};

class LiveTool {
 public:
  LiveTool() = default;
  ~LiveTool();
  // Starts the simulator with `simArgs`, makes and shows the window, picks
  // the simulator's port. False with Error() on failure.
  bool Start(const std::vector<std::string>& simArgs);
  void Stop();

  TForm1& Form() { return *form_; }
  SimProcess& Sim() { return sim_; }
  const std::string& Error() const { return error_; }

  // Verdict lines ("   : ...") in the order written, with their times.
  const std::vector<VerdictStamp>& Verdicts() const { return verdicts_; }
  void ClearVerdicts() { verdicts_.clear(); }
  const PaintTally& Paints() const { return paints_; }
  void ClearPaints() { paints_ = {}; }

  // Runs the event loop until `pred` holds; it is checked on every traffic
  // log change, after every paint and when the deadline passes, never by
  // polling. False after `ms`.
  bool WaitFor(const std::function<bool()>& pred, int ms);
  // Runs the event loop for `ms`, doing nothing else.
  void Idle(int ms);
  // Sets the PC port's rate (baud menu) and the module's to `rate`.
  bool SetRate(int rate);

 private:
  void OnLogChanged();
  void OnLogShown();
  void OnPaint(const struct PaintRecord& p);
  void OnFlush(int64_t endUs);
  PaintTally paints_;
  SimProcess sim_;
  TForm1* form_ = nullptr;
  std::string error_;
  std::vector<VerdictStamp> verdicts_;
  int lastCount_ = 0;
  int flushes_ = 0;
  std::function<void()> check_;
};

int64_t MonoUs();
