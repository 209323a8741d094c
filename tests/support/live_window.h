// The real window on the real clock and the system's serial port, talking to
// the module simulator over a pseudo-terminal. The simulator registers its
// port as a virtual port of this user, so it appears in Connection > Port
// through the system's own port list, and the fixture picks it there.
//
// Every wait has a deadline and runs the event loop meanwhile.
#pragma once
#include <gtest/gtest.h>

#include <QStringList>
#include <functional>
#include <string>
#include <vector>

#include "support/sim_process.h"
#include "support/system_window.h"

class TForm1;

class LiveWindow : public ::testing::Test {
 protected:
  // Options for the simulator (model, faults, ...); override or set before SetUp.
  std::vector<std::string> simArgs_;

  void SetUp() override;
  void TearDown() override;

  TForm1& Form() { return *form_; }
  SimProcess& Sim() { return sim_; }

  // Runs the event loop until `pred` holds; false after `ms`.
  static bool WaitUntil(const std::function<bool()>& pred, int ms);
  // Until no exchange is in flight (Timer_Rx disabled).
  bool WaitIdle(int ms = 2000);
  // Until the log's last line is `line`.
  bool WaitLastLine(const QString& line, int ms = 2000);
  QStringList Log() const;
  // Picks the port item of that caption in Connection > Port; false if absent.
  bool ChoosePort(const std::string& name);
  // Makes the window anew with its port made by `makePort`, on the
  // simulator's port; false if that is not listed.
  bool ReopenWindow(ComPortFactory makePort);
  // Answer given to Yes/No questions, and the texts of every box shown.
  bool answerYes_ = true;
  QStringList boxes_;

 private:
  SimProcess sim_;
  TForm1* form_ = nullptr;
};

// Wall-clock milliseconds (CLOCK_MONOTONIC, the simulator log's clock).
double NowMs();
