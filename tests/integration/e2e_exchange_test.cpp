// Whole exchanges and the operating modes, end to end: the real window
// (offscreen), the real serial port over a pseudo-terminal, the simulator
// on the other side, the real clock. Times of requests and replies come
// from the simulator's log, times of completions from the window.
//
// Windows are generous: the suite runs on two loaded cores in CI. The
// simulator stamps a byte just after it leaves, so a late stamp makes a
// measured delay after it look shorter (lower bounds sit a little below the
// theory) and never longer by much.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QProgressBar>
#include <QPushButton>

#include "engine/link/reception.h"
#include "engine/link/exchange_state.h"
#include "widgets/memo.h"
#include "widgets/spin_edit.h"
#include "support/e2e_helpers.h"
#include "support/log_recorder.h"
#include "ui/form.h"

namespace {

const QColor kRed(255, 0, 0);
const QColor kBlue(0, 0, 255);
const char* kReadLine = "TX : F7 03 00 00 00 0C 51 59 ";
const std::vector<uint8_t> kRead = HexBytes("F7 03 00 00 00 0C 51 59");

std::vector<uint8_t> Probe(int addr) {
  std::vector<uint8_t> f = {static_cast<uint8_t>(addr), 0x03, 0x00, 0x00, 0x00, 0x01};
  return WithCrc(f);
}

// The state every completed exchange leaves behind.
void ExpectEnded(TForm1& f) {
  EXPECT_FALSE(f.Timer_Rx.Enabled());
  EXPECT_EQ(ExchangeState.RxCount, 0);
  EXPECT_EQ(ExchangeState.PendingOp, OpNone);
  EXPECT_EQ(ExchangeState.Busy, 0);
  EXPECT_EQ(f.TeMemo1->TextColor(), kBlue);
}

}  // namespace

class E2eExchange : public E2eWindow {};

TEST_F(E2eExchange, SingleReadAt9600) {
  std::vector<double> delays;
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const double click = NowMs();
    Form().TeButton5Click();
    // While the request is out: red, the request line and the placeholder.
    EXPECT_EQ(Form().TeMemo1->TextColor(), kRed);
    EXPECT_EQ(Log(), QStringList({kReadLine, "RX :"}));
    EXPECT_TRUE(Form().ComPort1->Connected());
    EXPECT_TRUE(Form().Timer_Rx.Enabled());
    EXPECT_EQ(Form().Timer_Rx.Interval(), 350u);
    EXPECT_EQ(ExchangeState.Busy, 1);
    EXPECT_EQ(ExchangeState.PendingOp, OpReadParams);

    ASSERT_TRUE(PumpCompletions(i + 1, 2000)) << Log().join('\n').toStdString();
    std::vector<SimLogEntry> log;
    ASSERT_TRUE(PumpLog(i + 1, &log));
    const SimLogEntry& e = log[i];
    EXPECT_EQ(e.rx, kRead);
    EXPECT_EQ(e.baud, 9600);
    EXPECT_EQ(e.result, "reply");
    ASSERT_EQ(e.tx.size(), 29u);
    EXPECT_LT(Us(e.rxUs) - click, 30.0) << "the request is written at the click";
    const double delay = completions_[i].atMs - Us(e.txLastUs);
    delays.push_back(delay);
    EXPECT_GE(delay, 3.0);
    EXPECT_LE(delay, 30.0);

    EXPECT_FALSE(Form().ComPort1->Connected());
    ExpectEnded(Form());
    EXPECT_EQ(ExchangeState.Mode, ModeIdle);
    EXPECT_FALSE(Form().Timer_Programm.Enabled()) << "idle: no timer after the completion";
    EXPECT_FALSE(Form().Timer_Wait.Enabled());
    EXPECT_EQ(Log(), QStringList({kReadLine, DumpLine("RX : ", e.tx, 0, 17), DumpLine("     ", e.tx, 17, 29),
                                  U("   : ОК.")}));
    EXPECT_EQ(Cell(0), U("    ТОРВ-2И(EX)"));
    EXPECT_EQ(Cell(1), U("    С ФИКСАЦИЕЙ ТРЕВОГИ"));
    EXPECT_EQ(Cell(2), U("    НОРМА"));
    EXPECT_EQ(Cell(3), U("    НОРМА"));
    EXPECT_EQ(Cell(4), U("    0.598"));
    EXPECT_EQ(Cell(5), U("    0.161"));
  }
  ReportFigure("completion after the reply's last byte, 9600", delays);
}

// One simulator, one fault per read.
TEST_F(E2eExchange, FailedAndOddRepliesGetTheirVerdicts) {
  struct Case {
    const char* fault;
    const char* verdict;       // last line of the log
    bool dumped;               // the received bytes are shown
    double minMs, maxMs;       // completion after the last byte (or the request, when none or atTimeout)
    bool atTimeout = false;    // the completion waits for the reply time-out
  };
  const Case cases[] = {
      {"no-reply", "   : TIME OUT.", false, 345, 420},
      {"bad-crc", "   : CRC ERROR.", true, 3, 30},
      // Bytes that are no reply of this request end nothing: the reply may
      // still follow them within the time-out.
      {"garbage", "   : CRC ERROR.", true, 345, 420, true},
      // 5 bytes where 29 are read: the read ends after 150 ms of silence.
      {"exception", "   : ОШИБКА.", true, 150, 200},
      {"unknown-type", "   : НЕВЕРНЫЙ ID УСТРОЙСТВА.", true, 3, 30},
      {"wrong-addr", "   : ОК.", true, 3, 30},
  };
  size_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    SimCmd(std::string("fault next ") + c.fault);
    const E2eCompletion done = ReadOnce();
    ++n;
    std::vector<SimLogEntry> log;
    ASSERT_TRUE(PumpLog(n, &log));
    const SimLogEntry& e = log[n - 1];
    EXPECT_EQ(e.fault, c.fault);
    EXPECT_EQ(done.lastLine, U(c.verdict));
    const QStringList lines = Log();
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0], kReadLine);
    if (c.dumped) {
      ASSERT_FALSE(e.tx.empty());
      EXPECT_EQ(lines[1], DumpLine("RX : ", e.tx, 0, 17));
      if (e.tx.size() <= 17) EXPECT_EQ(lines.size(), 3);
      const double delay = done.atMs - Us(c.atTimeout ? e.rxUs : e.txLastUs);
      EXPECT_GE(delay, c.minMs);
      EXPECT_LE(delay, c.maxMs);
      if (std::string(c.fault) == "exception") {
        EXPECT_EQ(e.tx, WithCrc(HexBytes("F7 83 04")));
        ReportFigure("completion after a 5-byte exception reply's last byte", {delay});
      }
    } else {
      EXPECT_EQ(lines, QStringList({kReadLine, "RX :", U(c.verdict)}));
      const double delay = done.atMs - Us(e.rxUs);
      EXPECT_GE(delay, c.minMs);
      EXPECT_LE(delay, c.maxMs);
      ReportFigure("timeout completion after the request (350 ms armed)", {delay});
    }
    if (std::string(c.fault) == "unknown-type") EXPECT_EQ(lines.count(U("   : ОК.")), 0);
    EXPECT_FALSE(Form().ComPort1->Connected());
    ExpectEnded(Form());
  }
}

// Replies whose function code is neither the request's nor its exception
// code are no reply of it, whole and with a good CRC as they are: the
// exchange ends as one without a reply, the bytes counted as discarded.
// The simulator only answers what it is asked, so a bare pty plays the module.
TEST_F(E2eExchange, UnknownFunctionCodeIsNoReply) {
  RawModule raw;
  ASSERT_TRUE(raw.Ok());
  Form().ComPort1->SetPort(raw.Path());
  const std::vector<uint8_t> replies[] = {Frame("F7 04 02 00 03"), Frame("F7 84 02"), Frame("F7 FF 02 00 03")};
  size_t n = 0;
  for (const auto& reply : replies) {
    SCOPED_TRACE(HexText(reply));
    Form().TeButton5Click();
    std::vector<uint8_t> got;
    ASSERT_TRUE(Pump(
        [&] {
          raw.Take(&got);
          return got.size() >= 8;
        },
        1000));
    EXPECT_EQ(got, kRead);
    ASSERT_TRUE(raw.Send(reply));
    ASSERT_TRUE(PumpCompletions(++n, 1000));
    EXPECT_EQ(Log(), QStringList({kReadLine, "RX :", U("   : ОТБРОШЕНЫ ЛИШНИЕ БАЙТЫ: ") + QString::number(reply.size()) + ".",
                                  U("   : TIME OUT.")}))
        << Log().join('\n').toStdString();
    EXPECT_FALSE(Form().ComPort1->Connected());
    ExpectEnded(Form());
  }
}

TEST_F(E2eExchange, PollingPeriodsAndStopDuringAnExchange) {
  Form().TeCheckBox1->setChecked(true);
  const double click = NowMs();
  Form().TeButton5Click();
  EXPECT_EQ(Form().TeButton5->text(), U("СТОП"));
  EXPECT_FALSE(Form().TeCheckBox1->isEnabled());
  EXPECT_EQ(ExchangeState.Mode, ModeCyclic);
  EXPECT_TRUE(Sim().Log().empty()) << "the first poll waits 20 ms";

  ASSERT_TRUE(PumpCompletions(4, 4000));
  // The fifth poll is out: stop now; it still completes and logs.
  ASSERT_TRUE(Pump([&] { return Form().Timer_Rx.Enabled(); }, 1000));
  Form().TeButton5Click();
  EXPECT_EQ(Form().TeButton5->text(), U("ЗАПРОС ПАРАМЕТРОВ"));
  EXPECT_TRUE(Form().TeCheckBox1->isEnabled());
  EXPECT_EQ(ExchangeState.Mode, ModeIdle);
  ASSERT_TRUE(PumpCompletions(5, 1000));
  EXPECT_EQ(completions_[4].lastLine, U("   : ОК."));
  ExpectEnded(Form());
  EXPECT_FALSE(Form().Timer_Programm.Enabled());
  EXPECT_FALSE(HappensWithin([&] { return Sim().Log().size() > 5; }, 700)) << "nothing after the stop";

  const std::vector<SimLogEntry> req = Requests();
  ASSERT_EQ(req.size(), 5u);
  const double first = Us(req[0].rxUs) - click;
  ReportFigure("first poll after the click", {first});
  EXPECT_GE(first, 18.0);
  EXPECT_LE(first, 60.0);
  std::vector<double> gaps, periods;
  for (size_t i = 0; i + 1 < req.size(); ++i) {
    EXPECT_EQ(req[i].rx, kRead);
    gaps.push_back(Us(req[i + 1].rxUs) - completions_[i].atMs);
    periods.push_back(Us(req[i + 1].rxUs - req[i].rxUs));
    EXPECT_GE(gaps.back(), 498.0);
    EXPECT_LE(gaps.back(), 580.0);
    EXPECT_EQ(completions_[i].lastLine, U("   : ОК."));
  }
  ReportFigure("next poll after the completion", gaps);
  ReportFigure("poll period (request to request)", periods);
}

// A poll that times out is followed 500 ms after its timeout; its late reply
// comes between the exchanges and is not taken for the next poll's reply.
TEST_F(E2eExchange, LateReplyIsNotTakenForTheNextPoll) {
  SimCmd("set late 600");
  SimCmd("fault next late");
  Form().TeCheckBox1->setChecked(true);
  Form().TeButton5Click();
  ASSERT_TRUE(PumpCompletions(2, 3000));
  Form().TeButton5Click();  // stop
  ASSERT_TRUE(PumpQuiet());
  std::vector<SimLogEntry> log;
  ASSERT_TRUE(PumpLog(2, &log));
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[0].fault, "late");
  EXPECT_EQ(completions_[0].lastLine, U("   : TIME OUT."));
  const double timeout = completions_[0].atMs - Us(log[0].rxUs);
  EXPECT_GE(timeout, 345.0);
  EXPECT_LE(timeout, 420.0);
  // The late reply left after the timeout and before the next poll.
  EXPECT_GT(Us(log[0].txFirstUs), completions_[0].atMs);
  EXPECT_LT(Us(log[0].txLastUs), Us(log[1].rxUs));
  const double next = Us(log[1].rxUs) - completions_[0].atMs;
  EXPECT_GE(next, 498.0);
  EXPECT_LE(next, 580.0);
  ReportFigure("poll after a timeout, from the timeout's completion", {next});
  // The second completion belongs to the second poll's own reply.
  EXPECT_EQ(completions_[1].lastLine, U("   : ОК."));
  const double delay = completions_[1].atMs - Us(log[1].txLastUs);
  EXPECT_GE(delay, 3.0);
  EXPECT_LE(delay, 30.0);
  EXPECT_LE(completions_.size(), log.size()) << "no completion without its own request";
}

// Random bytes on the line between exchanges reach neither the log nor the
// table, and the next exchange is as good as ever.
TEST_F(E2eExchange, StrayBytesBetweenExchangesChangeNothing) {
  ReadOnce();
  ASSERT_EQ(LastLine(), U("   : ОК."));
  const QStringList before = Log();
  SimCmd("garbage 150");
  ASSERT_TRUE(Pump(
      [&] {
        for (const SimLogEntry& e : Sim().Log())
          if (e.ev == "stream") return true;
        return false;
      },
      2000));
  EXPECT_EQ(Log(), before);
  EXPECT_EQ(completions_.size(), 1u);
  EXPECT_FALSE(Form().Timer_Rx.Enabled());
  EXPECT_EQ(ExchangeState.RxCount, 0);

  const E2eCompletion c = ReadOnce();
  EXPECT_EQ(c.lastLine, U("   : ОК."));
  const std::vector<SimLogEntry> req = Requests();
  ASSERT_EQ(req.size(), 2u);
  EXPECT_EQ(req[1].result, "reply");
  EXPECT_EQ(Log(), QStringList({kReadLine, DumpLine("RX : ", req[1].tx, 0, 17),
                                DumpLine("     ", req[1].tx, 17, 29), U("   : ОК.")}));
  EXPECT_LE(c.atMs - Us(req[1].txLastUs), 30.0);
}

// While polling, a stream between two polls: the next poll is answered.
TEST_F(E2eExchange, StrayBytesBetweenPollsChangeNothing) {
  Form().TeCheckBox1->setChecked(true);
  Form().TeButton5Click();
  ASSERT_TRUE(PumpCompletions(1, 2000));
  SimCmd("garbage 150");
  ASSERT_TRUE(PumpCompletions(2, 2000));
  Form().TeButton5Click();
  ASSERT_TRUE(PumpQuiet());
  EXPECT_EQ(completions_[1].lastLine, U("   : ОК."));
  const std::vector<SimLogEntry> req = Requests();
  ASSERT_GE(req.size(), 2u);
  EXPECT_EQ(req[1].result, "reply") << "the stream ended before the next poll";
}

TEST_F(E2eExchange, CommandParkedDuringAPollGoesOutAfterIt) {
  const std::vector<uint8_t> reset = Frame("F7 06 00 0C 00 AA");
  Form().TeCheckBox1->setChecked(true);
  Form().TeButton5Click();
  ASSERT_TRUE(Pump([&] { return Form().Timer_Rx.Enabled(); }, 1000));
  Form().TeButton3Click();  // "СБРОС ТРЕВОГИ" during the poll's exchange
  EXPECT_EQ(ExchangeState.Deferred, 1);
  EXPECT_EQ(ExchangeState.PendingOp, OpReadParams) << "nothing sent at once";
  ASSERT_TRUE(PumpLog(3, nullptr, 3000));  // poll, reset, next poll
  Form().TeButton5Click();
  ASSERT_TRUE(PumpQuiet());

  const std::vector<SimLogEntry> req = Requests();
  ASSERT_GE(req.size(), 3u);
  EXPECT_EQ(req[0].rx, kRead);
  EXPECT_EQ(req[1].rx, reset);
  EXPECT_EQ(req[2].rx, kRead);
  ASSERT_GE(completions_.size(), 2u);
  EXPECT_EQ(completions_[1].lastLine, U("   : ОК."));
  const double parked = Us(req[1].rxUs) - completions_[0].atMs;
  const double resumed = Us(req[2].rxUs) - completions_[1].atMs;
  ReportFigure("parked command after the poll's completion", {parked});
  ReportFigure("poll after the parked command's completion", {resumed});
  EXPECT_GE(parked, 18.0);
  EXPECT_LE(parked, 60.0);
  EXPECT_GE(resumed, 498.0);
  EXPECT_LE(resumed, 580.0);
}

TEST_F(E2eExchange, TwoCommandsParkedOnlyTheSecondGoesOut) {
  Form().TeCheckBox1->setChecked(true);
  Form().TeButton5Click();
  ASSERT_TRUE(Pump([&] { return Form().Timer_Rx.Enabled(); }, 1000));
  Form().TeButton3Click();  // reset ...
  Form().TeButton2Click();  // ... replaced by the resistance write
  ASSERT_TRUE(PumpLog(3, nullptr, 3000));
  Form().TeButton5Click();
  ASSERT_TRUE(PumpQuiet());

  const std::vector<SimLogEntry> req = Requests();
  ASSERT_GE(req.size(), 3u);
  EXPECT_EQ(req[1].rx, HexBytes("F7 10 00 07 00 02 04 3F 19 16 87 3C 13"));
  for (const SimLogEntry& e : req) EXPECT_NE(e.rx.at(1), 0x06) << "the reset was dropped";
  const double parked = Us(req[1].rxUs) - completions_[0].atMs;
  ReportFigure("second parked command after the poll's completion", {parked});
  EXPECT_GE(parked, 18.0);
  EXPECT_LE(parked, 60.0);
}

TEST_F(E2eExchange, CommandBetweenPollsGoesAtOnce) {
  Form().TeCheckBox1->setChecked(true);
  Form().TeButton5Click();
  ASSERT_TRUE(PumpCompletions(1, 2000));
  ASSERT_TRUE(Form().Timer_Programm.Enabled());
  const double click = NowMs();
  Form().TeButton3Click();
  EXPECT_FALSE(Form().Timer_Programm.Enabled()) << "the scheduler waits for the command";
  ASSERT_TRUE(PumpLog(3, nullptr, 3000));
  Form().TeButton5Click();
  ASSERT_TRUE(PumpQuiet());

  const std::vector<SimLogEntry> req = Requests();
  ASSERT_GE(req.size(), 3u);
  EXPECT_EQ(req[1].rx, Frame("F7 06 00 0C 00 AA"));
  EXPECT_EQ(req[2].rx, kRead);
  const double atOnce = Us(req[1].rxUs) - click;
  const double resumed = Us(req[2].rxUs) - completions_[1].atMs;
  ReportFigure("command between polls after the click", {atOnce});
  ReportFigure("poll after that command's completion", {resumed});
  EXPECT_LT(atOnce, 15.0);
  EXPECT_GE(resumed, 498.0);
  EXPECT_LE(resumed, 580.0);
}

// Polling stopped while a command is parked: the command still runs after
// the exchange, and nothing follows it.
TEST_F(E2eExchange, ParkedCommandStillRunsAfterPollingStops) {
  Form().TeCheckBox1->setChecked(true);
  Form().TeButton5Click();
  ASSERT_TRUE(Pump([&] { return Form().Timer_Rx.Enabled(); }, 1000));
  Form().TeButton3Click();
  Form().TeButton5Click();  // stop
  ASSERT_TRUE(PumpCompletions(2, 2000));
  ASSERT_TRUE(PumpQuiet());
  const std::vector<SimLogEntry> req = Requests();
  ASSERT_EQ(req.size(), 2u);
  EXPECT_EQ(req[1].rx, Frame("F7 06 00 0C 00 AA"));
  EXPECT_EQ(completions_[1].lastLine, U("   : ОК."));
  EXPECT_FALSE(HappensWithin([&] { return Sim().Log().size() > 2; }, 700)) << "polling resumed";
}

// A command parked while polling must not hold up a search started before
// it could run: it is dropped, and the probes go on.
TEST_F(E2eExchange, ParkedCommandIsDroppedWhenASearchStarts) {
  Form().CustomItem7Click();  // 100 ms
  Form().TeCheckBox1->setChecked(true);
  Form().TeButton5Click();
  ASSERT_TRUE(PumpCompletions(1, 2000));
  ASSERT_TRUE(Pump([&] { return Form().Timer_Rx.Enabled(); }, 1000));
  Form().TeButton3Click();
  ASSERT_EQ(ExchangeState.Deferred, 1);
  Form().CustomItem5Click();  // search, while the poll is still in flight
  EXPECT_EQ(Form().TeButton5->text(), U("ЗАПРОС ПАРАМЕТРОВ"));
  EXPECT_TRUE(Form().TeCheckBox1->isChecked());
  ASSERT_TRUE(Pump([&] { return Requests().size() >= 6; }, 3000)) << "the search does not go on";
  Form().CustomItem5Click();  // stop
  ASSERT_TRUE(PumpQuiet());
  for (const SimLogEntry& e : Requests()) EXPECT_NE(e.rx[1], 0x06) << "the parked reset went out";
  EXPECT_FALSE(Form().Timer_Wait.Enabled());
}

TEST_F(E2eExchange, PortThatCannotBeOpened) {
  const std::string bad = "/dev/nonexistent-torv";
  const QString error = U("   : ОШИБКА ОТКРЫТИЯ ПОРТА ") + QString::fromStdString(bad);
  const QString why = U("   : НЕТ ТАКОГО УСТРОЙСТВА (ОТКЛЮЧЕНО?).");
  Form().ComPort1->SetPort(bad);
  Form().TeButton5Click();
  EXPECT_EQ(Log(), QStringList({kReadLine, "RX :", error, why}));
  EXPECT_EQ(Form().TeMemo1->TextColor(), kBlue);
  EXPECT_FALSE(Form().Timer_Rx.Enabled());
  EXPECT_FALSE(Form().ComPort1->Connected());
  // Idle and ready: nothing pending, not busy.
  EXPECT_EQ(ExchangeState.Busy, 0);
  EXPECT_EQ(ExchangeState.PendingOp, OpNone);

  // Polling goes on: each poll that fails says so, and the next one is
  // tried 500 ms later, until the user stops polling.
  Form().TeCheckBox1->setChecked(true);
  LogRecorder recorder(Form().TeMemo1);
  const double started = NowMs();
  Form().TeButton5Click();
  ASSERT_TRUE(Pump([&] { return recorder.Exchanges().size() >= 3 && NowMs() - started > 1100; }, 3000));
  for (const LogRecorder::Exchange& x : recorder.Exchanges())
    EXPECT_EQ(x.lines, QStringList({kReadLine, "RX :", error, why}));
  const std::vector<LogRecorder::Exchange> polls = recorder.Exchanges();
  for (size_t i = 1; i < polls.size(); ++i) {
    const double gap = Us(polls[i].verdicts.back().first - polls[i - 1].verdicts.back().first);
    EXPECT_GE(gap, 495) << "poll " << i;
    EXPECT_LE(gap, 700) << "poll " << i;
  }
  EXPECT_EQ(Form().TeButton5->text(), U("СТОП"));
  EXPECT_EQ(ExchangeState.Mode, ModeCyclic);
  EXPECT_TRUE(completions_.empty());
  EXPECT_TRUE(Sim().Log().empty());
  Form().TeButton5Click();  // the button stops it
  EXPECT_EQ(ExchangeState.Mode, ModeIdle);
  // The tick still due finds polling stopped and sends nothing.
  ASSERT_TRUE(Pump([&] { return !Form().Timer_Programm.Enabled(); }, 1000));
  EXPECT_FALSE(HappensWithin([&] { return Form().Timer_Rx.Enabled() || Form().Timer_Programm.Enabled(); }, 700));

  // A search cannot go on without its port: it ends at its first probe.
  Form().CustomItem5Click();
  ASSERT_TRUE(Pump([&] { return ExchangeState.Mode == ModeIdle; }, 1000));
  EXPECT_EQ(Log(), QStringList({DumpLine("TX : ", Probe(1), 0, 8), "RX :", error, why}));
  EXPECT_EQ(Form().CustomItem5->text(), U("Start"));
  EXPECT_FALSE(Form().TeProgressBar1->isVisible());
  EXPECT_FALSE(HappensWithin([&] { return Form().Timer_Rx.Enabled() || Form().Timer_Programm.Enabled(); }, 300));
  Form().TeSpinEdit1->SetValue(247);

  // Back on the simulator's port the next read goes through.
  ASSERT_TRUE(ChoosePort(Sim().PortName()));
  Form().TeCheckBox1->setChecked(false);
  EXPECT_EQ(ReadOnce().lastLine, U("   : ОК."));
}

// ---- Search ----------------------------------------------------------------

class E2eSearchAt20 : public E2eWindow {
 protected:
  E2eSearchAt20() { simArgs_ = {"--addr", "20"}; }
};

TEST_F(E2eSearchAt20, ProbesInOrderAndStopsAtTheModule) {
  Form().CustomItem7Click();  // 100 ms
  const double start = NowMs();
  Form().CustomItem5Click();
  EXPECT_EQ(Form().CustomItem5->text(), U("Stop"));
  EXPECT_TRUE(Form().TeProgressBar1->isVisible() || !Form().TeProgressBar1->isHidden());
  ASSERT_TRUE(Pump([&] { return ExchangeState.Mode == ModeIdle; }, 6000));
  ASSERT_TRUE(PumpQuiet());

  const std::vector<SimLogEntry> req = Requests();
  ASSERT_EQ(req.size(), 20u);
  for (size_t i = 0; i < req.size(); ++i) EXPECT_EQ(req[i].rx, Probe(static_cast<int>(i) + 1)) << i;
  EXPECT_EQ(req[19].result, "reply");
  const double first = Us(req[0].rxUs) - start;
  ReportFigure("first probe after Start", {first});
  EXPECT_LT(first, 40.0);
  std::vector<double> spacing, afterCompletion;
  for (size_t i = 0; i + 1 < req.size(); ++i) {
    spacing.push_back(Us(req[i + 1].rxUs - req[i].rxUs));
    afterCompletion.push_back(Us(req[i + 1].rxUs) - completions_[i].atMs);
    EXPECT_GE(spacing.back(), 95.0);
    EXPECT_LE(spacing.back(), 170.0);
    EXPECT_GE(afterCompletion.back(), 3.0);
    EXPECT_LE(afterCompletion.back(), 40.0);
  }
  ReportFigure("probe spacing at 100 ms", spacing);
  // Each spacing is the delay, the settle-free timeout path and the 5 ms
  // tick; single figures carry the simulator's stamping jitter, the mean
  // hardly any.
  const double mean = Us(req[19].rxUs - req[0].rxUs) / 19;
  EXPECT_GE(mean, 104.5);
  EXPECT_LE(mean, 130.0);
  ReportFigure("probe after the previous completion", afterCompletion);

  EXPECT_EQ(Log().size(), 4);
  EXPECT_EQ(Log().value(0), DumpLine("TX : ", Probe(20), 0, 8));
  EXPECT_EQ(Log().value(2), U("   : ОБНАРУЖЕН ПРИБОР <ТОРВ-2И(EX)> ПО АДРЕСУ 020"));
  EXPECT_EQ(LastLine(), U("   : ОК."));
  EXPECT_FALSE(Form().ComPort1->Connected());
  EXPECT_EQ(Form().TeSpinEdit1->IntValue(), 20);
  EXPECT_EQ(ExchangeState.DevAddr, 20);
  EXPECT_TRUE(Form().TeProgressBar1->isHidden());
  EXPECT_EQ(Form().CustomItem5->text(), U("Start"));
  EXPECT_FALSE(HappensWithin([&] { return Sim().Log().size() > 20; }, 300)) << "no probe to 21";
}

class E2eSearch : public E2eWindow {};

TEST_F(E2eSearch, StopMidSearch) {
  Form().CustomItem7Click();
  Form().CustomItem5Click();
  ASSERT_TRUE(PumpCompletions(3, 2000));
  ASSERT_TRUE(Pump([&] { return Form().Timer_Rx.Enabled(); }, 1000));
  const uint8_t probing = ExchangeState.DevAddr;
  Form().CustomItem5Click();
  EXPECT_EQ(Form().CustomItem5->text(), U("Start"));
  EXPECT_EQ(ExchangeState.Mode, ModeIdle);
  EXPECT_TRUE(Form().TeProgressBar1->isHidden());
  EXPECT_EQ(Form().TeSpinEdit1->IntValue(), probing);
  // The probe in flight completes as in idle mode.
  ASSERT_TRUE(PumpCompletions(4, 1000));
  EXPECT_EQ(completions_[3].lastLine, U("   : TIME OUT."));
  EXPECT_FALSE(Form().ComPort1->Connected());
  ExpectEnded(Form());
  EXPECT_FALSE(HappensWithin([&] { return Sim().Log().size() > 4; }, 300));
  EXPECT_EQ(Requests().back().rx, Probe(probing));
}

TEST_F(E2eSearch, ChangedDelayAppliesFromTheNextProbe) {
  Form().CustomItem7Click();
  Form().CustomItem5Click();
  ASSERT_TRUE(PumpCompletions(2, 2000));
  ASSERT_TRUE(Pump([&] { return Form().Timer_Rx.Enabled(); }, 1000));  // probe 3 out, 100 ms armed
  Form().CustomItem11Click();                                          // 300 ms
  for (int i = 0; i < 6; ++i) EXPECT_EQ(Form().DelayItem(i)->isChecked(), i == 4) << i;
  ASSERT_TRUE(PumpLog(5, nullptr, 3000));
  Form().CustomItem5Click();
  ASSERT_TRUE(PumpQuiet());
  const std::vector<SimLogEntry> req = Requests();
  ASSERT_GE(req.size(), 5u);
  const double keep = Us(req[3].rxUs - req[2].rxUs);
  const double changed = Us(req[4].rxUs - req[3].rxUs);
  ReportFigure("probe spacing: probe 3 (armed before the change) / probe 4 at 300 ms", {keep, changed});
  EXPECT_GE(keep, 95.0);
  EXPECT_LE(keep, 170.0);
  EXPECT_GE(changed, 295.0);
  EXPECT_LE(changed, 370.0);
}

// LONG (about 27 s): the whole line at 100 ms with nobody answering. The
// module listens at 19200 while the PC sends at 9600, so every probe is
// noise to it; its log still shows each probe's address and time.
class E2eEmptyLine : public E2eWindow {
 protected:
  E2eEmptyLine() { simArgs_ = {"--baud", "19200"}; }
};

TEST_F(E2eEmptyLine, LongFullSearchProbes1To247ThenNotFound) {
  Form().CustomItem7Click();
  Form().CustomItem5Click();
  ASSERT_TRUE(Pump([&] { return ExchangeState.Mode == ModeIdle; }, 45000));
  ASSERT_TRUE(PumpQuiet());
  const std::vector<SimLogEntry> req = Requests();
  ASSERT_EQ(req.size(), 247u);
  std::vector<double> spacing;
  double lo = 1e9, hi = 0, sum = 0;
  for (size_t i = 0; i < req.size(); ++i) {
    EXPECT_EQ(req[i].rx, Probe(static_cast<int>(i) + 1)) << i;
    EXPECT_EQ(req[i].result, "wrong-rate") << i;
    if (i > 0) {
      const double d = Us(req[i].rxUs - req[i - 1].rxUs);
      lo = std::min(lo, d);
      hi = std::max(hi, d);
      sum += d;
    }
  }
  ReportFigure("empty-line probe spacing at 100 ms: min / mean / max", {lo, sum / 246, hi});
  // Spacings are read from the simulator's arrival times: one probe logged
  // late makes the next spacing look that much shorter (89 ms seen on two
  // loaded cores). A probe sent before its predecessor's time-out would be
  // some 5 ms after it.
  EXPECT_GE(lo, 75.0);
  EXPECT_GE(sum / 246, 104.5);
  EXPECT_LE(sum / 246, 130.0);
  EXPECT_EQ(completions_.size(), 247u);
  EXPECT_EQ(Log(), QStringList({DumpLine("TX : ", Probe(247), 0, 8), "RX :",
                                U("   : ПРИБОР <ТОРВ-1И(2И)> НЕ ОБНАРУЖЕН...")}));
  EXPECT_EQ(Form().TeSpinEdit1->IntValue(), 247);
  EXPECT_EQ(ExchangeState.DevAddr, 247);
  EXPECT_FALSE(Form().ComPort1->Connected());
  EXPECT_TRUE(Form().TeProgressBar1->isHidden());
  EXPECT_EQ(Form().CustomItem5->text(), U("Start"));
  EXPECT_FALSE(HappensWithin([&] { return Sim().Log().size() > 247; }, 300)) << "nothing after 247";
}

TEST_F(E2eSearch, StartedFromPollingBetweenPollsAndPollingDoesNotResume) {
  Form().CustomItem7Click();
  Form().TeCheckBox1->setChecked(true);
  Form().TeButton5Click();
  ASSERT_TRUE(PumpCompletions(1, 2000));
  ASSERT_TRUE(Form().Timer_Programm.Enabled());
  const double start = NowMs();
  Form().CustomItem5Click();
  EXPECT_EQ(Form().TeButton5->text(), U("ЗАПРОС ПАРАМЕТРОВ"));
  EXPECT_TRUE(Form().TeCheckBox1->isChecked());
  EXPECT_FALSE(Form().TeCheckBox1->isEnabled());
  ASSERT_TRUE(PumpLog(2, nullptr, 1000));
  ASSERT_TRUE(Pump([&] { return Requests().size() >= 4; }, 2000));
  Form().CustomItem5Click();
  ASSERT_TRUE(PumpQuiet());
  std::vector<SimLogEntry> req = Requests();
  EXPECT_EQ(req[1].rx, Probe(1));
  const double first = Us(req[1].rxUs) - start;
  ReportFigure("first probe after Start while polling", {first});
  EXPECT_LT(first, 40.0);
  const size_t n = req.size();
  EXPECT_FALSE(HappensWithin([&] { return Sim().Log().size() > n; }, 700)) << "polling resumed by itself";
  // The button starts polling again, and its stop enables the check box.
  // The stop left the cursor in the address entry: the polls go there.
  const int addr = Form().TeSpinEdit1->IntValue();
  EXPECT_EQ(addr, req.back().rx[0]);
  Form().TeButton5Click();
  EXPECT_EQ(Form().TeButton5->text(), U("СТОП"));
  ASSERT_TRUE(PumpLog(n + 1, nullptr, 1000));
  EXPECT_EQ(Requests().back().rx, WithCrc({static_cast<uint8_t>(addr), 0x03, 0x00, 0x00, 0x00, 0x0C}));
  Form().TeButton5Click();
  EXPECT_TRUE(Form().TeCheckBox1->isEnabled());
  ASSERT_TRUE(PumpQuiet());
}

// A module of an unknown type at 247, reached by entering 245 during the
// search: its good reply does not end the search by a hit, and the search
// still ends there, not at 248.
class E2eUnknownTypeAt247 : public E2eWindow {
 protected:
  E2eUnknownTypeAt247() { simArgs_ = {"--type", "5"}; }
};

TEST_F(E2eUnknownTypeAt247, AddressEnteredDuringSearchAndTheEndAt247) {
  Form().CustomItem7Click();
  Form().CustomItem5Click();
  ASSERT_TRUE(PumpCompletions(1, 1000));
  Form().TeSpinEdit1->SetValue(245);  // the next probe goes to 246
  ASSERT_TRUE(Pump([&] { return ExchangeState.Mode == ModeIdle; }, 3000));
  ASSERT_TRUE(PumpQuiet());
  const std::vector<SimLogEntry> req = Requests();
  ASSERT_GE(req.size(), 3u);
  EXPECT_EQ(req[req.size() - 2].rx, Probe(246));
  EXPECT_EQ(req.back().rx, Probe(247));
  EXPECT_EQ(req.back().result, "reply");
  const QStringList log = Log();
  ASSERT_EQ(log.size(), 4);
  EXPECT_EQ(log[0], DumpLine("TX : ", Probe(247), 0, 8));
  EXPECT_EQ(log[1], DumpLine("RX : ", req.back().tx, 0, 7));
  EXPECT_EQ(log[2], U("   : ОК."));
  EXPECT_EQ(log[3], U("   : ПРИБОР <ТОРВ-1И(2И)> НЕ ОБНАРУЖЕН..."));
  EXPECT_EQ(Form().TeSpinEdit1->IntValue(), 247);
  EXPECT_FALSE(Form().ComPort1->Connected());
  EXPECT_FALSE(HappensWithin([&] { return Sim().Log().size() > req.size(); }, 300)) << "a probe to 248";
}

// The module at 3 answers every probe with an exception (5 bytes where 7
// are read, so the read ends only after 150 ms of silence). At 100 ms the
// timeout comes first and the reply, still being read, is dropped; at
// 200 ms the reply completes the probe with ОШИБКА. Either way the search
// goes on, and no exchange completes twice.
class E2eExceptionAt3 : public E2eWindow {
 protected:
  E2eExceptionAt3() { simArgs_ = {"--addr", "3", "--fault", "exception:100"}; }
};

TEST_F(E2eExceptionAt3, SearchGoesOnPastAnExceptionReply) {
  for (int delay : {100, 200}) {
    SCOPED_TRACE(delay);
    const size_t logged = Sim().Log().size();
    const size_t done = completions_.size();
    if (delay == 100) Form().CustomItem7Click();
    else Form().CustomItem9Click();
    Form().CustomItem5Click();
    ASSERT_TRUE(Pump([&] { return Sim().Log().size() >= logged + 5; }, 3000));
    Form().CustomItem5Click();
    ASSERT_TRUE(PumpQuiet());
    std::vector<SimLogEntry> log = Sim().Log();
    const size_t probes = log.size() - logged;
    EXPECT_EQ(completions_.size() - done, probes) << "one completion per probe";
    EXPECT_EQ(log[logged + 2].fault, "exception");
    EXPECT_EQ(log[logged + 2].tx, WithCrc(HexBytes("03 83 04")));
    EXPECT_EQ(log[logged + 3].rx, Probe(4));
    for (size_t i = done; i < completions_.size(); ++i)
      EXPECT_FALSE(completions_[i].lastLine.contains(U("ОБНАРУЖЕН"))) << i;
    const E2eCompletion& third = completions_[done + 2];
    const double afterReply = third.atMs - Us(log[logged + 2].txLastUs);
    if (delay == 100) {
      // The timeout is due before the reply's last byte; a reply that
      // completed the probe would do so no sooner than 150 ms of silence
      // after it. The wide margin is a loaded machine's (100.6 ms seen).
      EXPECT_LT(afterReply, 145.0) << "the timeout, not the reply, completed the probe";
    } else {
      EXPECT_EQ(third.lastLine, U("   : ОШИБКА."));
      EXPECT_GE(afterReply, 150.0);
      EXPECT_LE(afterReply, 200.0);
      ReportFigure("probe completion after an exception reply's last byte (200 ms delay)", {afterReply});
    }
  }
}

// A probe reply whose last byte comes about when the probe's 100 ms run out:
// either it is taken for its own probe (found at 3), or it is dropped and the
// search goes on. It is never taken for the next probe's reply.
class E2eRacingProbe : public E2eWindow {
 protected:
  E2eRacingProbe() { simArgs_ = {"--addr", "3"}; }
};

TEST_F(E2eRacingProbe, ReplyAtTheTimeoutIsNeverTakenForTheNextProbe) {
  Form().CustomItem7Click();
  int found = 0, dropped = 0;
  for (double late : {88.0, 90.0, 91.0, 92.0, 93.0, 95.0}) {
    SCOPED_TRACE(late);
    SimCmd("set late " + std::to_string(late));
    SimCmd("fault next late");
    const size_t logged = Sim().Log().size();
    const size_t done = completions_.size();
    Form().CustomItem5Click();
    ASSERT_TRUE(Pump(
        [&] { return ExchangeState.Mode == ModeIdle || Sim().Log().size() >= logged + 6; }, 3000));
    if (ExchangeState.Mode == ModeSearch) Form().CustomItem5Click();
    ASSERT_TRUE(PumpQuiet());
    const std::vector<SimLogEntry> log = Sim().Log();
    const size_t probes = log.size() - logged;
    EXPECT_EQ(completions_.size() - done, probes) << "one completion per probe";
    bool hit = false;
    for (const QString& l : Log()) {
      if (!l.contains(U("ОБНАРУЖЕН"))) continue;
      hit = true;
      EXPECT_EQ(l, U("   : ОБНАРУЖЕН ПРИБОР <ТОРВ-2И(EX)> ПО АДРЕСУ 003"));
    }
    if (hit) {
      ++found;
      EXPECT_EQ(probes, 3u);
    } else {
      ++dropped;
      EXPECT_GE(probes, 4u);
    }
  }
  std::printf("[ figure   ] racing probe replies: %d taken, %d dropped\n", found, dropped);
}

// Address 1 is probed too, first of all.
class E2eSearchAt1 : public E2eWindow {
 protected:
  E2eSearchAt1() { simArgs_ = {"--addr", "1", "--model", "1"}; }
};

TEST_F(E2eSearchAt1, TheFirstProbeFindsAModuleAtAddress1) {
  Form().CustomItem5Click();  // 150 ms, as at start
  ASSERT_TRUE(Pump([&] { return ExchangeState.Mode == ModeIdle; }, 2000));
  ASSERT_TRUE(PumpQuiet());
  const std::vector<SimLogEntry> req = Requests();
  ASSERT_EQ(req.size(), 1u);
  EXPECT_EQ(req[0].rx, Probe(1));
  EXPECT_EQ(Log().value(2), U("   : ОБНАРУЖЕН ПРИБОР <ТОРВ-1И(EX)> ПО АДРЕСУ 001"));
  EXPECT_EQ(Form().TeSpinEdit1->IntValue(), 1);
  EXPECT_EQ(ReadOnce().lastLine, U("   : ОК."));
  EXPECT_EQ(Requests().back().rx, WithCrc({0x01, 0x03, 0x00, 0x00, 0x00, 0x0C}));
}

// "Stop" before the first probe has gone out: nothing is sent.
TEST_F(E2eSearch, StopBeforeTheFirstProbe) {
  Form().CustomItem5Click();
  Form().CustomItem5Click();
  EXPECT_EQ(ExchangeState.Mode, ModeIdle);
  EXPECT_EQ(Form().CustomItem5->text(), U("Start"));
  EXPECT_GE(Form().TeSpinEdit1->IntValue(), 1);
  EXPECT_FALSE(HappensWithin([&] { return !Sim().Log().empty() || Form().Timer_Rx.Enabled(); }, 200));
  EXPECT_FALSE(Form().ComPort1->Connected());
}

// A slow module: its reply to the probe at 3 comes 150 ms late, while the
// probe to 4 is out (the port stays open through a search). That reply
// names address 3; it must not be taken for a module found at 4.
TEST_F(E2eRacingProbe, LateProbeReplyIsNoHitForTheNextAddress) {
  Form().CustomItem7Click();
  SimCmd("set late 150");
  SimCmd("fault next late");
  Form().CustomItem5Click();
  ASSERT_TRUE(Pump([&] { return ExchangeState.Mode == ModeIdle || Sim().Log().size() >= 6; }, 3000));
  const bool stillSearching = ExchangeState.Mode == ModeSearch;
  if (stillSearching) Form().CustomItem5Click();
  ASSERT_TRUE(PumpQuiet());
  const std::vector<SimLogEntry> req = Requests();
  ASSERT_GE(req.size(), 4u);
  EXPECT_EQ(req[2].fault, "late");
  EXPECT_GT(Us(req[2].txLastUs), Us(req[3].rxUs)) << "the late reply came during the probe to 4";
  for (const E2eCompletion& c : completions_)
    for (const QString& l : c.log) EXPECT_FALSE(l.contains(U("ОБНАРУЖЕН"))) << c.log.join('\n').toStdString();
  EXPECT_NE(ExchangeState.DevAddr, 4);
  EXPECT_TRUE(stillSearching) << "the search went on past the late reply";
  EXPECT_EQ(completions_.size(), req.size()) << "one completion per probe";
}
