// Another program holds the port for a moment (the tool releases it between
// exchanges): on the real window over the simulator's pseudo-terminal,
// polling goes on through the refused opens, each one logged with its
// reason, and a single read or a command that cannot open the port leaves
// the tool idle and ready.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <memory>

#include "engine/link/exchange_state.h"
#include "os/com_port.h"
#include "support/e2e_helpers.h"
#include "support/log_recorder.h"
#include "ui/form.h"
#include "widgets/memo.h"
#include "widgets/radio_button.h"

namespace {
const QString kOk = QString::fromUtf8("   : ОК.");
const QString kBusy = QString::fromUtf8("   : ПОРТ ЗАНЯТ ДРУГОЙ ПРОГРАММОЙ.");
std::string Text(const QStringList& l) { return l.join('\n').toStdString(); }
}  // namespace

class BusyPort : public E2eWindow {
 protected:
  // Another program's port on the simulator's line, opened while the tool
  // has it closed (between its exchanges).
  std::unique_ptr<TComPort> TakeThePort() {
    auto other = CreateSystemComPort();
    other->SetPort(Sim().PortName());
    const bool taken = Pump(
        [&] {
          if (Form().ComPort1->Connected()) return false;
          try {
            other->Open();
            return true;
          } catch (const EComPort&) {
            return false;
          }
        },
        3000);
    EXPECT_TRUE(taken) << "the tool never let the port go";
    return other;
  }
  QString PortError() {
    return QString::fromUtf8("   : ОШИБКА ОТКРЫТИЯ ПОРТА ") + QString::fromStdString(Sim().PortName());
  }
  static void Wait(int ms) {
    const double t = NowMs();
    Pump([&] { return NowMs() - t >= ms; }, ms + 1000);
  }
};

TEST_F(BusyPort, PollingGoesOnWhileAnotherProgramHoldsThePort) {
  Form().TeCheckBox1->setChecked(true);
  Form().TeButton5Click();
  ASSERT_TRUE(PumpCompletions(1, 2000));
  ASSERT_EQ(completions_[0].lastLine, kOk);

  LogRecorder recorder(Form().TeMemo1);
  std::unique_ptr<TComPort> other = TakeThePort();
  Wait(1300);
  EXPECT_EQ(Form().TeButton5->text(), QString::fromUtf8("СТОП"));
  EXPECT_EQ(ExchangeState.Mode, ModeCyclic);
  other->Close();
  const size_t refused = recorder.Exchanges().size();
  ASSERT_TRUE(Pump([&] { return recorder.Exchanges().size() >= refused + 2 && LastLine() == kOk; }, 3000))
      << Text(Log());
  Form().TeButton5Click();  // stop
  ASSERT_TRUE(PumpQuiet());

  const std::vector<LogRecorder::Exchange> x = recorder.Exchanges();
  // While the port was held: each poll refused, with its reason, one every
  // 500 ms.
  std::vector<int64_t> at;
  for (size_t i = 0; i < refused; ++i) {
    const QStringList& lines = x[i].lines;
    ASSERT_GE(lines.size(), 4) << Text(lines);
    if (lines.last() != kBusy) continue;  // a poll already under way when the port was taken
    EXPECT_EQ(lines[lines.size() - 2], PortError()) << Text(lines);
    at.push_back(x[i].verdicts.back().first);
  }
  ASSERT_GE(at.size(), 2u) << "polls went on while the port was held";
  for (size_t i = 1; i < at.size(); ++i) {
    EXPECT_GE(Us(at[i] - at[i - 1]), 495) << i;
    EXPECT_LE(Us(at[i] - at[i - 1]), 800) << i;
  }
  // Once it was let go, polling read the module again.
  EXPECT_EQ(x.back().lines.last(), kOk);
  EXPECT_EQ(ExchangeState.Mode, ModeIdle);
}

TEST_F(BusyPort, AReadThatCannotOpenThePortLeavesTheToolIdle) {
  std::unique_ptr<TComPort> other = TakeThePort();
  Form().TeButton5Click();
  EXPECT_EQ(LastLine(), kBusy) << Text(Log());
  EXPECT_FALSE(Form().Timer_Rx.Enabled());
  EXPECT_EQ(ExchangeState.Busy, 0) << "ready, not busy";
  EXPECT_EQ(ExchangeState.PendingOp, OpNone);
  EXPECT_TRUE(PumpQuiet(100));
  // The output logic is not refused: it tries, and says why it cannot.
  Form().B0_Button->click();
  EXPECT_TRUE(Log().value(0).startsWith(QStringLiteral("TX : F7 06 00 0B 01 00"))) << Text(Log());
  EXPECT_EQ(LastLine(), kBusy);
  other->Close();
  EXPECT_EQ(ReadOnce().lastLine, kOk);
}
