// End-to-end fixture: the live window against the simulator, with a real
// blocking event loop and the times at which exchanges complete.
//
// The waits of LiveWindow (QTest::qWaitFor) sleep 10 ms between rounds of
// events, which would make the window's 5 ms and 20 ms timers fire late and
// spoil every measured delay. Pump runs a true event loop instead (the
// thread blocks in the dispatcher as under QApplication::exec), checking its
// condition every millisecond, until the condition holds or the deadline.
//
// Times: NowMs() and the simulator log share CLOCK_MONOTONIC; Us() turns a
// log time into milliseconds on the same scale.
#pragma once
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/live_window.h"

// One completed exchange as the window saw it: when Timer_RxTimer began, and
// the log after it (and its last line).
struct E2eCompletion {
  double atMs = 0;
  QString lastLine;
  QStringList log;
};

class E2eWindow : public LiveWindow {
 protected:
  void SetUp() override;
  // Stamps the window's completions into completions_ (SetUp does it; again
  // after ReopenWindow, for the new window).
  void StampCompletions();

  // Runs the event loop until `pred` holds (checked every ms); false after `ms`.
  static bool Pump(const std::function<bool()>& pred, int ms);
  // Until the simulator has logged `count` entries; they go to *entries.
  bool PumpLog(size_t count, std::vector<SimLogEntry>* entries = nullptr, int ms = 3000);
  // Until `count` completions have been seen in all.
  bool PumpCompletions(size_t count, int ms = 3000);
  // Until no exchange is in flight and no timer of the window is due.
  bool PumpQuiet(int ms = 3000);
  // Runs the event loop for `ms` and returns whether `pred` ever held: for
  // checking that something does NOT happen within a period.
  static bool HappensWithin(const std::function<bool()>& pred, int ms) { return Pump(pred, ms); }

  // Sends a simulator command; fails the test on an error answer.
  void SimCmd(const std::string& command);
  // Single read through the parameter button, waited for; the completion.
  E2eCompletion ReadOnce(int ms = 3000);

  // The requests the simulator logged, in order of arrival (stream lines left out).
  std::vector<SimLogEntry> Requests();

  QString Cell(int row);  // column 1 of the status table
  QString LastLine() const { return Log().isEmpty() ? QString() : Log().last(); }

  std::vector<E2eCompletion> completions_;
};

inline double Us(int64_t us) { return static_cast<double>(us) / 1000.0; }
inline QString U(const char* s) { return QString::fromUtf8(s); }
// A log line: `prefix` and bytes [from, to) of `bytes`, each with a blank behind.
QString DumpLine(const char* prefix, const std::vector<uint8_t>& bytes, size_t from, size_t to);
// The request frame: `hex` with its CRC appended.
std::vector<uint8_t> Frame(const char* hex);

// A bare pseudo-terminal whose slave the window opens by path, and whose
// master the test plays as a module that sends whatever it is told to.
class RawModule {
 public:
  RawModule();
  ~RawModule();
  bool Ok() const { return master_ >= 0; }
  const std::string& Path() const { return path_; }
  // Appends what has arrived at the master to *got; never waits.
  void Take(std::vector<uint8_t>* got);
  bool Send(const std::vector<uint8_t>& bytes);

 private:
  int master_ = -1;
  int slave_ = -1;  // held, so that the line never hangs up between opens
  std::string path_;
  std::string dir_;  // the private folder of a helper that holds the line, where one does
};

// Prints a measured figure so that the test's output carries it.
void ReportFigure(const char* what, const std::vector<double>& ms);
