// A reply counts only for its own request, on the real window over the
// simulator's pseudo-terminal: a module's late reply that lands inside the
// next command's exchange is discarded (and counted in the log), the
// command gets the verdict of its own reply, and the tool follows the
// module where it went; stray bytes before a good reply change nothing.
#include <gtest/gtest.h>

#include <QPushButton>

#include "engine/link/exchange_state.h"
#include "support/e2e_helpers.h"
#include "support/log_recorder.h"
#include "ui/form.h"
#include "widgets/memo.h"
#include "widgets/spin_edit.h"

namespace {
const QString kOk = QString::fromUtf8("   : ОК.");
const QString kTimeout = QString::fromUtf8("   : TIME OUT.");
QString Stale(int n) { return QString::fromUtf8("   : ОТБРОШЕНЫ ЛИШНИЕ БАЙТЫ: %1.").arg(n); }
std::string Text(const QStringList& l) { return l.join('\n').toStdString(); }
}  // namespace

class LateReply : public E2eWindow {
 protected:
  LateReply() { simArgs_ = {"--baud", "19200"}; }
  void SetUp() override {
    E2eWindow::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Form().BR_19200Click();
  }
  std::string SimState() {
    std::string answer;
    EXPECT_TRUE(Sim().Send("get", &answer)) << answer;
    return answer;
  }
};

// The read's reply comes 500 ms late; the alarm reset clicked 150 ms after
// the read waits for it (it goes out 20 ms after the read's time-out, 370 ms
// after the read) and the read's reply lands inside the reset's exchange,
// before the reset's own. The reset is judged by its own reply.
TEST_F(LateReply, ALateReadReplyDoesNotDecideTheResetsVerdict) {
  SimCmd("set late 500");
  SimCmd("fault next late 1");
  LogRecorder recorder(Form().TeMemo1);
  const double start = NowMs();
  Form().TeButton5Click();
  ASSERT_TRUE(Pump([&] { return NowMs() - start >= 150; }, 1000));
  Form().TeButton3Click();
  EXPECT_EQ(ExchangeState.Deferred, 1) << "parked behind the read";
  ASSERT_TRUE(PumpCompletions(2, 3000));
  std::vector<SimLogEntry> log;
  ASSERT_TRUE(PumpLog(2, &log));
  const std::vector<SimLogEntry> req = Requests();
  ASSERT_EQ(req.size(), 2u);
  ASSERT_EQ(req[0].fault, "late");
  // The read's reply began after the reset had been written.
  EXPECT_GT(req[0].txFirstUs, req[1].rxUs);

  const std::vector<LogRecorder::Exchange> x = recorder.Exchanges();
  ASSERT_EQ(x.size(), 2u);
  EXPECT_EQ(x[0].lines.last(), kTimeout) << Text(x[0].lines);
  EXPECT_EQ(x[1].lines, QStringList({DumpLine("TX : ", req[1].rx, 0, 8), DumpLine("RX : ", req[1].tx, 0, 8),
                                     Stale(29), kOk}))
      << Text(x[1].lines);
}

// The read's reply comes 600 ms late and lands inside the address change
// sent at the read's time-out: the module takes the new address, and so
// does the tool; the next read goes to the module where it is.
TEST_F(LateReply, AfterALateReplyTheToolFollowsTheModuleToItsNewAddress) {
  SimCmd("set late 600");
  SimCmd("fault next late 1");
  Form().TeButton5Click();
  ASSERT_TRUE(PumpCompletions(1, 2000));
  ASSERT_EQ(completions_[0].lastLine, kTimeout);
  Form().TeSpinEdit2->SetValue(10);
  Form().TeButton1Click();
  ASSERT_TRUE(PumpCompletions(2, 2000));
  const QStringList log = completions_[1].log;
  EXPECT_EQ(log.last(), kOk) << Text(log);
  EXPECT_TRUE(log.contains(Stale(29))) << Text(log);
  EXPECT_NE(SimState().find(" addr=10 "), std::string::npos) << "the module moved";
  EXPECT_EQ(ExchangeState.DevAddr, 10) << "and the tool with it";
  EXPECT_EQ(Form().TeSpinEdit1->IntValue(), 10);
  EXPECT_EQ(ReadOnce().lastLine, kOk);
  EXPECT_EQ(Requests().back().rx, Frame("0A 03 00 00 00 0C"));
}

// A late read reply, whole and with a good CRC, inside the next read cannot
// be told from that read's own reply: it is taken (the module's state as it
// was when the late one was made). Inside a write's exchange it is
// discarded. At the slow and the fast rate alike.
TEST_F(LateReply, ALateReadReplyIsTakenByTheNextReadAndDiscardedByAWrite) {
  for (int rate : {9600, 57600}) {
    SCOPED_TRACE(rate);
    SimCmd("set baud " + std::to_string(rate));
    rate == 9600 ? Form().BR_9600Click() : Form().BR_57600Click();
    for (bool nextIsRead : {true, false}) {
      SCOPED_TRACE(nextIsRead ? "a read next" : "a reset next");
      SimCmd("set alarm 2 125");
      SimCmd("set late 420");
      SimCmd("fault next late 1");
      const size_t done = completions_.size();
      const size_t logged = Sim().Log().size();
      Form().TeButton5Click();
      ASSERT_TRUE(Pump([&] { return completions_.size() > done; }, 2000));
      ASSERT_EQ(completions_.back().lastLine, kTimeout);
      SimCmd("set alarm 2 77");
      // At once after the time-out: the late reply comes some 70 ms into
      // this exchange, the next one's own after it.
      nextIsRead ? Form().TeButton5Click() : Form().TeButton3Click();
      ASSERT_TRUE(Pump([&] { return completions_.size() > done + 1; }, 2000));
      const QStringList log = completions_.back().log;
      EXPECT_EQ(log.last(), kOk) << Text(log);
      if (nextIsRead) {
        EXPECT_EQ(Cell(3), QString::fromUtf8("    ТРЕВОГА :  L = 0125м")) << "the late reply taken";
        EXPECT_FALSE(log.contains(Stale(29))) << Text(log);
      } else {
        EXPECT_TRUE(log.contains(Stale(29))) << Text(log);
      }
      // Both replies have left the simulator: whatever of them came after
      // the completion is gone, and the next read shows the module as it
      // is now.
      ASSERT_TRUE(PumpLog(logged + 2));
      ASSERT_TRUE(PumpQuiet());
      EXPECT_EQ(ReadOnce().lastLine, kOk);
      // The reset did what it confirmed: the latched alarm is gone.
      EXPECT_EQ(Cell(3), QString::fromUtf8(nextIsRead ? "    ТРЕВОГА :  L = 0077м" : "    НОРМА"));
    }
  }
}

// Stray bytes before a good reply (without a pause, and with one of the
// read interval between): the reply is found behind them. A bare
// pseudo-terminal plays the module.
TEST_F(LateReply, StrayBytesBeforeAGoodReply) {
  RawModule raw;
  ASSERT_TRUE(raw.Ok());
  Form().ComPort1->SetPort(raw.Path());
  Form().BR_9600Click();
  const std::vector<uint8_t> garbage = HexBytes("11 22 33 44 55 66 77 88 99");
  const std::vector<uint8_t> reply =
      HexBytes("F7 03 18 00 03 00 F7 00 04 02 04 00 00 00 7D 00 00 87 16 19 3F 2F DD 24 3E 01 00 C9 44");
  size_t n = 0;
  for (int pauseMs : {0, 180}) {
    SCOPED_TRACE(pauseMs);
    Form().TeButton5Click();
    std::vector<uint8_t> got;
    ASSERT_TRUE(Pump(
        [&] {
          raw.Take(&got);
          return got.size() >= 8;
        },
        1000));
    ASSERT_TRUE(raw.Send(garbage));
    if (pauseMs > 0) {
      const double t = NowMs();
      ASSERT_TRUE(Pump([&] { return NowMs() - t >= pauseMs; }, 1000));
    }
    ASSERT_TRUE(raw.Send(reply));
    ASSERT_TRUE(PumpCompletions(++n, 1000));
    const QStringList log = completions_.back().log;
    EXPECT_EQ(log, QStringList({DumpLine("TX : ", got, 0, 8), DumpLine("RX : ", reply, 0, 17),
                                DumpLine("     ", reply, 17, 29), Stale(9), kOk}))
        << Text(log);
  }
}
