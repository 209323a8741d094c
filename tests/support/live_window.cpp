/*
 * Puts the real window and a running simulator together for each test, with the simulator's port
 * already picked, and takes both down afterwards. SetUp starts the simulator before the window
 * because the port name it registers is what ChoosePort then looks for in the rebuilt list. The
 * waits all go through WaitUntil, which keeps Qt's events running while a condition is checked.
 */
#include "support/live_window.h"

#include <QAction>
#include <QApplication>
#include <QTest>

#include "engine/link/reception.h"
#include "engine/link/exchange_state.h"
#include "os/com_port.h"
#include "widgets/memo.h"
#include "widgets/message_box.h"
#include "os/port_registry.h"
#include "ui/form.h"
#include "ui/ui_procs.h"

double NowMs() { return static_cast<double>(SimNowUs()) / 1000.0; }

// A missing simulator or pseudo-terminal skips the test; a simulator that will not start, or whose
// port is not listed, fails it.
void LiveWindow::SetUp() {
  if (SimProcess::ExecutablePath().empty()) GTEST_SKIP() << "no simulator in this build";
  if (!SimProcess::PtyAvailable()) GTEST_SKIP() << "no pseudo-terminals here";
  ASSERT_TRUE(sim_.Start(simArgs_)) << sim_.Error();
  ASSERT_FALSE(sim_.PortName().empty()) << "the simulator did not register its port";
  ASSERT_TRUE(ReopenWindow(nullptr)) << "simulator port " << sim_.PortName() << " not listed";
}

bool LiveWindow::ReopenWindow(ComPortFactory makePort) {
  if (form_) DestroyMainWindow();
  form_ = CreateSystemWindow(
      [this](const QString& text, bool question) {
        boxes_ << text;
        // A plain message gets false whatever answerYes_ holds.
        return question && answerYes_;
      },
      std::move(makePort));
  return ChoosePort(sim_.PortName());
}

void LiveWindow::TearDown() {
  if (form_) DestroyMainWindow();
  form_ = nullptr;
  SetMessageBoxResponder(nullptr);
  sim_.Stop();
}

bool LiveWindow::WaitUntil(const std::function<bool()>& pred, int ms) {
  return QTest::qWaitFor(pred, ms);
}

bool LiveWindow::WaitIdle(int ms) {
  return WaitUntil([this] { return !form_->Timer_Rx.Enabled(); }, ms);
}

bool LiveWindow::WaitLastLine(const QString& line, int ms) {
  return WaitUntil([this, &line] { return !Log().isEmpty() && Log().last() == line; }, ms);
}

QStringList LiveWindow::Log() const { return form_->TeMemo1->Lines(); }

bool LiveWindow::ChoosePort(const std::string& name) {
  RebuildPortList();
  for (int i = 0; i < PortItemCount(); ++i)
    if (PortItems[i]->text() == QString::fromStdString(name)) {
      form_->My(PortItems[i]);
      // Success is judged by the port's own name after the pick, not by having found the item.
      return form_->ComPort1->Port() == name;
    }
  return false;
}
