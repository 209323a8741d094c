// The port going away under the tool: the simulator ends abruptly (an
// unplugged adapter: its pseudo-terminal hangs up and its registration goes)
// in the middle of an exchange. The tool must not crash or hang, must say so
// in the log and close the port, and must work again, without a restart,
// once a module is back under the same port name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QCheckBox>
#include <atomic>

#include "engine/link/exchange_state.h"
#include "widgets/memo.h"
#include "widgets/string_grid.h"
#include "support/live_window.h"
#include "ui/form.h"
#include "ui/ui_procs.h"

namespace {

const QString Ok = QString::fromUtf8("   : ОК.");

std::string UniqueName() {
  static std::atomic<int> n{0};
  return "torvloss" + std::to_string(getpid()) + "x" + std::to_string(n++);
}

std::string Text(const QStringList& log) { return log.join('\n').toStdString(); }

bool Listed(const std::string& name) {
  for (int i = 0; i < PortItemCount(); ++i)
    if (PortItems[i]->data().toString() == QString::fromStdString(name)) return true;
  return false;
}

struct LossCase {
  const char* name;
  const char* fault;  // what keeps the exchange in flight when the port goes
  bool kill;          // SIGKILL from outside, else the simulator's own "die"
};

void PrintTo(const LossCase& c, std::ostream* os) { *os << c.name; }

const LossCase LossCases[] = {
    {"DieWhileAwaitingReply", "late", false},
    {"KillWhileAwaitingReply", "late", true},
    {"DieInsideSplitReply", "split", false},
    {"KillInsideSplitReply", "split", true},
};

}  // namespace

class PortLoss : public LiveWindow, public ::testing::WithParamInterface<LossCase> {
 protected:
  PortLoss() : name_(UniqueName()) { simArgs_ = {"--name", name_, "--loop2", "alarm:125"}; }
  void SetUp() override {
    LiveWindow::SetUp();
    shown_ = Sim().PortName();
  }

  QString LostLine() const {
    return QString::fromUtf8("   : ПОТЕРЯНА СВЯЗЬ С ПОРТОМ ") + QString::fromStdString(shown_);
  }
  bool Ends(const LossCase& c) {
    if (c.kill) {
      Sim().Kill();
      return true;
    }
    Sim().Send("die", nullptr, SimMs(1000));  // may end before it answers
    int status = 0;
    return Sim().WaitExit(SimMs(3000), &status);
  }

  std::string name_;   // the simulator's --name
  std::string shown_;  // the port's name in the list: the same, or the COM port it stands for
};

TEST_P(PortLoss, NoCrashNoHangLogLineAndTheSameItemWorksWithANewModule) {
  const LossCase& c = GetParam();
  // A first read proves the line.
  Form().TeButton5Click();
  ASSERT_TRUE(WaitLastLine(Ok, 2000)) << Text(Log());

  ASSERT_TRUE(Sim().Send(std::string("fault next ") + c.fault));
  const size_t before = Sim().Log().size();
  Form().TeButton5Click();
  ASSERT_TRUE(Form().Timer_Rx.Enabled());
  if (std::string(c.fault) == "split") {
    // Into the 200 ms gap: the first 14 bytes (15 ms at 9600) are out and
    // the read waits for the rest.
    const double t = NowMs();
    WaitUntil([&] { return NowMs() - t > 60; }, 200);
  }
  ASSERT_TRUE(Ends(c));
  const double gone = NowMs();

  // The monitoring thread sees the hang-up; the window closes the port and
  // says so; the exchange in flight still ends (by its timeout, or with what
  // it had read), and nothing hangs.
  ASSERT_TRUE(WaitUntil([&] { return Log().contains(LostLine()); }, 2000)) << Text(Log());
  EXPECT_LT(NowMs() - gone, 500.0);
  ASSERT_TRUE(WaitIdle(2000)) << Text(Log());
  EXPECT_FALSE(Form().ComPort1->Connected());
  EXPECT_EQ(ExchangeState.Busy, 0);
  EXPECT_EQ(ExchangeState.PendingOp, OpNone);
  const QStringList log = Log();
  EXPECT_EQ(log.count(LostLine()), 1) << Text(log);
  EXPECT_TRUE(log.last() == QString::fromUtf8("   : TIME OUT.") || log.last() == QString::fromUtf8("   : CRC ERROR."))
      << Text(log);
  // The reply placeholder was replaced by the dump or stands above TIME OUT,
  // once, and the lost-port line was not overwritten by the dump.
  EXPECT_LE(log.count(QStringLiteral("RX :")), 1) << Text(log);
  if (log.last() == QString::fromUtf8("   : CRC ERROR.")) EXPECT_EQ(log.count(QStringLiteral("RX :")), 0) << Text(log);

  // No module under that name now: the next request reports the port.
  Form().TeButton5Click();
  EXPECT_FALSE(Form().Timer_Rx.Enabled());
  // Its registration stays behind, and its device has gone.
  EXPECT_EQ(Log().mid(Log().size() - 2), QStringList({QString::fromUtf8("   : ОШИБКА ОТКРЫТИЯ ПОРТА ") +
                                                          QString::fromStdString(shown_),
                                                      QString::fromUtf8("   : НЕТ ТАКОГО УСТРОЙСТВА (ОТКЛЮЧЕНО?).")}))
      << Text(Log());

  // A new module registered under the same name: the same menu item (still
  // chosen) works at once.
  SimProcess again;
  ASSERT_TRUE(again.Start({"--name", name_, "--loop2", "alarm:33"})) << again.Error();
  EXPECT_EQ(again.PortName(), shown_);
  EXPECT_EQ(Form().ComPort1->Port(), shown_);
  Form().TeButton5Click();
  ASSERT_TRUE(WaitLastLine(Ok, 2000)) << Text(Log());
  EXPECT_EQ(Form().StatusGrid->Cell(1, 3), QString::fromUtf8("    ТРЕВОГА :  L = 0033м"));
  EXPECT_FALSE(Form().ComPort1->Connected());
  ASSERT_TRUE(again.WaitForLog(1));
  again.Stop();
}

INSTANTIATE_TEST_SUITE_P(Ways, PortLoss, ::testing::ValuesIn(LossCases),
                         [](const ::testing::TestParamInfo<LossCase>& i) { return std::string(i.param.name); });

// Polling when the port goes: polling stops at the first request that
// cannot open the port (the button still reads "СТОП"); with the module
// back, stopping and starting polling again works.
TEST_F(PortLoss, PollingSurvivesTheLossAndRestarts) {
  Form().TeCheckBox1->setChecked(true);
  Form().TeButton5Click();
  ASSERT_TRUE(WaitLastLine(Ok, 2000)) << Text(Log());
  Sim().Kill();
  ASSERT_TRUE(WaitUntil(
      [&] {
        const QStringList log = Log();
        return log.size() >= 2 && log[log.size() - 2].startsWith(QString::fromUtf8("   : ОШИБКА ОТКРЫТИЯ ПОРТА "));
      },
      3000))
      << Text(Log());
  EXPECT_EQ(ExchangeState.Mode, ModeCyclic);
  EXPECT_FALSE(Form().Timer_Rx.Enabled());

  SimProcess again;
  ASSERT_TRUE(again.Start({"--name", name_})) << again.Error();
  Form().TeButton5Click();  // stop
  EXPECT_EQ(ExchangeState.Mode, ModeIdle);
  Form().TeButton5Click();  // start again
  ASSERT_TRUE(WaitUntil([&] { return again.Log().size() >= 2; }, 3000)) << Text(Log());
  ASSERT_TRUE(WaitLastLine(Ok, 2000)) << Text(Log());
  Form().TeButton5Click();
  ASSERT_TRUE(WaitIdle(2000));
  again.Stop();
}

// The port vanishes from the list while an exchange is in flight and the
// menu is rebuilt (a press on the menu bar): no crash; its item is gone;
// once it is registered again it is listed and works.
TEST_F(PortLoss, VanishedPortLeavesTheRebuiltMenu) {
  ASSERT_TRUE(Sim().Send("fault next late"));
  Form().TeButton5Click();
  Sim().Kill();  // removes the registration
  ASSERT_TRUE(WaitUntil([&] { return !Form().ComPort1->Connected(); }, 2000));
  Form().TeMenuBar1MouseDown(Qt::LeftButton);
  EXPECT_FALSE(Listed(shown_));
  ASSERT_TRUE(WaitIdle(2000));
  EXPECT_EQ(Log().last(), QString::fromUtf8("   : TIME OUT.")) << Text(Log());
  // Rebuilt again with nothing changed: still no crash, still not listed.
  Form().TeMenuBar1MouseDown(Qt::LeftButton);
  EXPECT_FALSE(Listed(shown_));

  SimProcess again;
  ASSERT_TRUE(again.Start({"--name", name_})) << again.Error();
  Form().TeMenuBar1MouseDown(Qt::LeftButton);
  ASSERT_TRUE(Listed(shown_));
  ASSERT_TRUE(ChoosePort(shown_));
  Form().TeButton5Click();
  ASSERT_TRUE(WaitLastLine(Ok, 2000)) << Text(Log());
  again.Stop();
}
