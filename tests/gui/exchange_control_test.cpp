// One exchange from request to verdict, and the modes around it, on the
// real window with the fake clock and a fake port.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QProgressBar>
#include <QPushButton>

#include "engine/link/reception.h"
#include "engine/link/exchange_state.h"
#include "engine/link/frame_codec.h"
#include "engine/link/senders.h"
#include "support/fake_clock.h"
#include "widgets/memo.h"
#include "widgets/spin_edit.h"
#include "support/frame_bytes.h"
#include "support/window_fixture.h"
#include "ui/form.h"

namespace {
const char* kParamReply =
    "F7 03 18 00 03 00 F7 00 04 02 04 00 00 00 7D 00 00 87 16 19 3F 2F DD 24 3E 01 00 C9 44";

// Probe reply of `addr` naming device type `type`.
std::vector<uint8_t> ProbeReply(uint8_t addr, uint16_t type) {
  return WithCrc({addr, 0x03, 0x02, static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(type)});
}
}  // namespace

class ExchangeControl : public WindowFixture {
 protected:
  bool InFlight() { return Form().Timer_Rx.Enabled(); }
  // Written frames with their times.
  std::vector<FakeComPort::Written> Frames() { return Port().TakeWritten(); }
};

TEST_F(ExchangeControl, SingleReadCompletesFiveMsAfterTheReply) {
  Form().TeButton5Click();
  auto w = Frames();
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].bytes, Bytes("F7 03 00 00 00 0C 51 59"));
  EXPECT_EQ(ExchangeState.PendingOp, OpReadParams);
  EXPECT_EQ(ExchangeState.Busy, 1);
  EXPECT_EQ(ExchangeState.ExpectedLen, 29);
  EXPECT_EQ(Form().Timer_Rx.Interval(), 350u);
  EXPECT_TRUE(InFlight());
  EXPECT_EQ(Log(), QStringList({"TX : F7 03 00 00 00 0C 51 59 ", "RX :"}));
  EXPECT_EQ(Form().TeMemo1->TextColor(), QColor(255, 0, 0));
  EXPECT_TRUE(Port().Connected());

  Advance(40);
  Port().Inject(Bytes(kParamReply));
  Advance(4);
  EXPECT_TRUE(InFlight()) << "settling for 5 ms";
  EXPECT_EQ(ExchangeState.RxCount, 29);
  Advance(1);
  EXPECT_FALSE(InFlight());
  EXPECT_FALSE(Port().Connected());
  EXPECT_EQ(Form().TeMemo1->TextColor(), QColor(0, 0, 255));
  const QStringList log = Log();
  ASSERT_GE(log.size(), 4);
  EXPECT_EQ(log[0], "TX : F7 03 00 00 00 0C 51 59 ");
  EXPECT_EQ(log[1], "RX : F7 03 18 00 03 00 F7 00 04 02 04 00 00 00 7D 00 00 ");
  EXPECT_EQ(log[2], "     87 16 19 3F 2F DD 24 3E 01 00 C9 44 ");
  EXPECT_EQ(log.last(), QString::fromUtf8("   : ОК."));
  EXPECT_EQ(ExchangeState.RxCount, 0);
  EXPECT_EQ(ExchangeState.PendingOp, OpNone);
  EXPECT_EQ(ExchangeState.Busy, 0);
  EXPECT_EQ(NextTimerInMs(), -1) << "idle: no timer runs after the completion";
}

struct VerdictCase {
  const char* name;
  const char* reply;  // nullptr: nothing comes
  QStringList tail;   // the log after the request line
};

class Verdicts : public ExchangeControl, public ::testing::WithParamInterface<VerdictCase> {};

TEST_P(Verdicts, EndOfExchange) {
  const VerdictCase& c = GetParam();
  Form().TeButton5Click();
  Frames();
  Advance(10);
  if (c.reply) Port().Inject(Bytes(c.reply));
  Advance(400);
  EXPECT_FALSE(InFlight());
  QStringList log = Log();
  log.removeFirst();
  EXPECT_EQ(log, c.tail);
  EXPECT_EQ(Form().TeMemo1->TextColor(), QColor(0, 0, 255));
  EXPECT_FALSE(Port().Connected());
  EXPECT_EQ(ExchangeState.RxCount, 0);
  EXPECT_EQ(ExchangeState.PendingOp, OpNone);
  EXPECT_EQ(ExchangeState.Busy, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, Verdicts,
    ::testing::Values(
        VerdictCase{"timeout", nullptr, {"RX :", QString::fromUtf8("   : TIME OUT.")}},
        VerdictCase{"crc_error",
                    "F7 06 00 02 00 04 3D 5E",
                    {"RX : F7 06 00 02 00 04 3D 5E ", QString::fromUtf8("   : CRC ERROR.")}},
        VerdictCase{"exception", "F7 83 02 20 C3", {"RX : F7 83 02 20 C3 ", QString::fromUtf8("   : ОШИБКА.")}},
        // A whole frame that is no reply this read can have (another
        // function, a write's reply) belongs to something else: no reply.
        VerdictCase{"unknown_function_is_no_reply",
                    "F7 04 00 00 00 01 25 5C",
                    {"RX :", QString::fromUtf8("   : ОТБРОШЕНЫ ЛИШНИЕ БАЙТЫ: 8."), QString::fromUtf8("   : TIME OUT.")}},
        VerdictCase{"write_reply_while_reading_is_no_reply",
                    "F7 06 00 02 00 04 3D 5F",
                    {"RX :", QString::fromUtf8("   : ОТБРОШЕНЫ ЛИШНИЕ БАЙТЫ: 8."), QString::fromUtf8("   : TIME OUT.")}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExchangeControl, ReplyTimeoutFollowsModuleRate) {
  const unsigned expected[8] = {3000, 1500, 700, 350, 350, 350, 350, 350};
  for (int bi = 0; bi < 8; ++bi) {
    ExchangeState.BaudIndex = static_cast<uint8_t>(bi);
    SendReadRegisters(0, 12);
    EXPECT_EQ(Form().Timer_Rx.Interval(), expected[bi]) << bi;
    SendWriteRegister(2, 4);
    EXPECT_EQ(Form().Timer_Rx.Interval(), 350u) << bi;
    ExchangeState.Mode = ModeSearch;
    ExchangeState.SearchDelay = 100;
    SendReadRegisters(0, 1);
    EXPECT_EQ(Form().Timer_Rx.Interval(), 100u) << bi;
    EXPECT_EQ(ExchangeState.ExpectedLen, 7);
    ExchangeState.Mode = ModeIdle;
  }
}

TEST_F(ExchangeControl, PortThatCannotBeOpened) {
  ExchangeState.ExpectedLen = 42;
  Port().failOpen = true;
  Form().TeButton5Click();
  // The port's reason comes under the error line.
  EXPECT_EQ(Log(), QStringList({"TX : F7 03 00 00 00 0C 51 59 ", "RX :",
                                QString::fromUtf8("   : ОШИБКА ОТКРЫТИЯ ПОРТА COM1"),
                                QString::fromUtf8("   : НЕТ ТАКОГО УСТРОЙСТВА (ОТКЛЮЧЕНО?).")}));
  EXPECT_EQ(Form().TeMemo1->TextColor(), QColor(0, 0, 255));
  EXPECT_FALSE(InFlight());
  EXPECT_EQ(ExchangeState.ExpectedLen, 42);
  // Idle and ready: nothing pending, not busy.
  EXPECT_EQ(ExchangeState.PendingOp, OpNone);
  EXPECT_EQ(ExchangeState.Busy, 0);
  EXPECT_EQ(NextTimerInMs(), -1);
  EXPECT_TRUE(Frames().empty());
}

// A poll that cannot open the port (another program holds it for a moment,
// an adapter pulled and plugged back) is logged with its reason, and the
// next poll is tried at the usual interval; polling ends only when the user
// stops it.
TEST_F(ExchangeControl, PollingGoesOnWhereThePortFails) {
  Form().TeCheckBox1->setChecked(true);
  Form().TeButton5Click();
  Port().failOpen = true;
  Advance(20);
  ASSERT_GE(Log().size(), 2);
  EXPECT_EQ(Log()[Log().size() - 2], QString::fromUtf8("   : ОШИБКА ОТКРЫТИЯ ПОРТА COM1"));
  EXPECT_EQ(Log().last(), QString::fromUtf8("   : НЕТ ТАКОГО УСТРОЙСТВА (ОТКЛЮЧЕНО?)."));
  EXPECT_EQ(ExchangeState.Busy, 0);
  EXPECT_EQ(NextTimerInMs(), 500) << "the next poll";
  for (int i = 0; i < 3; ++i) {
    Advance(500);
    EXPECT_EQ(Log().last(), QString::fromUtf8("   : НЕТ ТАКОГО УСТРОЙСТВА (ОТКЛЮЧЕНО?).")) << i;
  }
  EXPECT_EQ(ExchangeState.Mode, ModeCyclic);
  EXPECT_EQ(Form().TeButton5->text(), QString::fromUtf8("СТОП"));
  // The port is back: the next poll goes out and polling runs as before.
  Port().failOpen = false;
  Advance(500);
  auto w = Frames();
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].bytes, Bytes("F7 03 00 00 00 0C 51 59"));
  Advance(30);
  Port().Inject(Bytes(kParamReply));
  Advance(5);
  EXPECT_EQ(Log().last(), QString::fromUtf8("   : ОК."));
  Advance(500);
  EXPECT_EQ(Frames().size(), 1u);
  Form().TeButton5Click();  // stop
  Advance(1000);
  EXPECT_EQ(ExchangeState.Mode, ModeIdle);
  EXPECT_EQ(NextTimerInMs(), -1);
}

TEST_F(ExchangeControl, PollingPeriodIsExchangePlus500) {
  Form().TeCheckBox1->setChecked(true);
  const uint64_t t0 = FakeNowMs();
  Form().TeButton5Click();
  EXPECT_EQ(Form().TeButton5->text(), QString::fromUtf8("СТОП"));
  EXPECT_FALSE(Form().TeCheckBox1->isEnabled());
  Advance(19);
  EXPECT_TRUE(Frames().empty());
  Advance(1);
  auto w = Frames();
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].atMs - t0, 20u);
  // Reply after 30 ms: completion at +35, next poll 500 ms after that.
  Advance(30);
  Port().Inject(Bytes(kParamReply));
  Advance(5);
  EXPECT_FALSE(InFlight());
  const uint64_t done = FakeNowMs();
  Advance(499);
  EXPECT_TRUE(Frames().empty());
  Advance(1);
  w = Frames();
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].atMs - done, 500u);
  // No reply: the timeout (350) plus 500.
  Advance(350);
  EXPECT_EQ(Log().last(), QString::fromUtf8("   : TIME OUT."));
  Advance(499);
  EXPECT_TRUE(Frames().empty());
  Advance(1);
  EXPECT_EQ(Frames().size(), 1u);
  // Stop during the exchange: it completes and nothing follows.
  Form().TeButton5Click();
  EXPECT_EQ(Form().TeButton5->text(), QString::fromUtf8("ЗАПРОС ПАРАМЕТРОВ"));
  EXPECT_TRUE(Form().TeCheckBox1->isEnabled());
  Advance(10);
  Port().Inject(Bytes(kParamReply));
  Advance(5);
  EXPECT_EQ(Log().last(), QString::fromUtf8("   : ОК."));
  Advance(3000);
  EXPECT_TRUE(Frames().empty());
}

TEST_F(ExchangeControl, CommandDuringPollIsParkedAndRunsAfterIt) {
  Form().TeCheckBox1->setChecked(true);
  Form().TeButton5Click();
  Advance(20);
  ASSERT_EQ(Frames().size(), 1u);
  Advance(10);
  Form().TeButton3Click();  // alarm reset, during the poll's exchange
  Form().TeButton2Click();  // then the resistance write: only this one runs
  EXPECT_EQ(ExchangeState.Deferred, 1);
  EXPECT_TRUE(Frames().empty());
  Port().Inject(Bytes(kParamReply));
  Advance(5);  // completion
  EXPECT_EQ(ExchangeState.Deferred, 0);
  Advance(19);
  EXPECT_TRUE(Frames().empty());
  Advance(1);
  auto w = Frames();
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].bytes.size(), 13u) << "the later command, the resistance write";
  EXPECT_EQ(w[0].bytes[1], 0x10);
  Advance(5);
  Port().Inject(Bytes("F7 10 00 07 00 02 E4 9F"));
  Advance(5);
  const uint64_t done = FakeNowMs();
  EXPECT_FALSE(InFlight());
  Advance(499);
  EXPECT_TRUE(Frames().empty());
  Advance(1);
  w = Frames();
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].bytes, Bytes("F7 03 00 00 00 0C 51 59"));
  EXPECT_EQ(w[0].atMs - done, 500u);
}

TEST_F(ExchangeControl, CommandBetweenPollsGoesAtOnce) {
  Form().TeCheckBox1->setChecked(true);
  Form().TeButton5Click();
  Advance(20);
  Frames();
  Port().Inject(Bytes(kParamReply));
  Advance(5);
  Advance(200);  // between polls
  Form().TeButton3Click();
  auto w = Frames();
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].bytes[1], 0x06);
  EXPECT_EQ(w[0].bytes[3], 12) << "alarm reset register";
  Advance(10);
  Port().Inject(w[0].bytes);  // echo
  Advance(5);
  EXPECT_EQ(Log().last(), QString::fromUtf8("   : ОК."));
  const uint64_t done = FakeNowMs();
  // The poll that was due 500 ms after the first completion did not come;
  // polling resumes 500 ms after the command's completion.
  Advance(499);
  EXPECT_TRUE(Frames().empty());
  Advance(1);
  w = Frames();
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].bytes[1], 0x03);
  EXPECT_EQ(w[0].atMs - done, 500u);
}

TEST_F(ExchangeControl, SearchProbesEveryAddressThenEnds) {
  ExchangeState.SearchDelay = 100;
  const uint64_t t0 = FakeNowMs();
  Form().CustomItem5Click();
  EXPECT_EQ(Form().CustomItem5->text(), "Stop");
  EXPECT_FALSE(Form().TeProgressBar1->isHidden());
  EXPECT_EQ(Form().TeProgressBar1->value(), 1);
  std::vector<FakeComPort::Written> all;
  for (int i = 0; i < 1000 && ExchangeState.Mode == ModeSearch; ++i) {
    Advance(50);
    for (auto& w : Frames()) all.push_back(w);
  }
  ASSERT_EQ(all.size(), 247u);
  for (size_t i = 0; i < all.size(); ++i) {
    uint8_t f[8];
    BuildReadRequest(f, static_cast<uint8_t>(i + 1), 0, 1);
    ASSERT_EQ(all[i].bytes, std::vector<uint8_t>(f, f + 8)) << i;
    // 5 ms after the start, then the 100 ms wait and the 5 ms gap per probe
    EXPECT_EQ(all[i].atMs - t0, 5 + i * 105) << i;
  }
  EXPECT_EQ(ExchangeState.Mode, ModeIdle);
  EXPECT_EQ(Log().last(), QString::fromUtf8("   : ПРИБОР <ТОРВ-1И(2И)> НЕ ОБНАРУЖЕН..."));
  EXPECT_TRUE(Form().TeProgressBar1->isHidden());
  EXPECT_EQ(Form().CustomItem5->text(), "Start");
  EXPECT_EQ(Form().TeSpinEdit1->IntValue(), 247);
  EXPECT_FALSE(Port().Connected());
  EXPECT_EQ(NextTimerInMs(), -1);
}

TEST_F(ExchangeControl, SearchKeepsPortOpenAndStopsAtAKnownModule) {
  Form().CustomItem5Click();
  for (int addr = 1; addr <= 20; ++addr) {
    ASSERT_TRUE(AdvanceUntil([&] { return !Port().WrittenFrames().empty(); }, 500)) << addr;
    auto w = Frames();
    ASSERT_EQ(w[0].bytes[0], addr);
    EXPECT_EQ(Form().TeProgressBar1->value(), addr);
    if (addr == 20) {
      Advance(3);
      Port().Inject(ProbeReply(20, 3));
    }
    ASSERT_TRUE(AdvanceUntil([&] { return !InFlight(); }, 500));
    if (addr < 20) EXPECT_TRUE(Port().Connected()) << "kept open through the search";
  }
  EXPECT_EQ(ExchangeState.Mode, ModeIdle);
  EXPECT_EQ(ExchangeState.DevAddr, 20);
  EXPECT_FALSE(Port().Connected());
  Advance(1000);
  EXPECT_TRUE(Frames().empty());
}

TEST_F(ExchangeControl, SearchEndsAtLastAddressEvenOnAnUnknownModel) {
  Form().CustomItem5Click();
  // A line where something answers every address with an unknown type.
  for (int i = 0; i < 1000 && ExchangeState.Mode == ModeSearch; ++i) {
    Advance(5);
    auto w = Frames();
    if (!w.empty()) {
      Advance(2);
      Port().Inject(ProbeReply(w[0].bytes[0], 5));
    }
  }
  EXPECT_EQ(ExchangeState.Mode, ModeIdle);
  EXPECT_EQ(ExchangeState.DevAddr, 247);
  EXPECT_EQ(Log().last(), QString::fromUtf8("   : ПРИБОР <ТОРВ-1И(2И)> НЕ ОБНАРУЖЕН..."));
}

TEST_F(ExchangeControl, SearchStopAndDelayChange) {
  Form().CustomItem5Click();
  Advance(5);
  EXPECT_EQ(Frames().size(), 1u);
  Form().CustomItem11Click();  // 300 ms from the next probe on
  for (int i = 0; i < 6; ++i) EXPECT_EQ(Form().DelayItem(i)->isChecked(), i == 4);
  EXPECT_EQ(ExchangeState.SearchDelay, 300);
  Advance(150 + 5);
  auto w = Frames();
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(Form().Timer_Rx.Interval(), 300u);
  Advance(100);
  Form().CustomItem5Click();  // stop with a probe in flight
  EXPECT_EQ(Form().CustomItem5->text(), "Start");
  EXPECT_TRUE(Form().TeProgressBar1->isHidden());
  EXPECT_EQ(Form().TeSpinEdit1->IntValue(), 2);
  Advance(200);
  EXPECT_EQ(Log().last(), QString::fromUtf8("   : TIME OUT.")) << "completes as in idle mode";
  EXPECT_FALSE(Port().Connected());
  Advance(1000);
  EXPECT_TRUE(Frames().empty());
}

TEST_F(ExchangeControl, SearchDuringParkedCommandDropsIt) {
  Form().TeCheckBox1->setChecked(true);
  Form().TeButton5Click();
  Advance(20);
  Frames();
  Form().TeButton3Click();  // parked
  ASSERT_EQ(ExchangeState.Deferred, 1);
  Form().CustomItem5Click();
  EXPECT_EQ(ExchangeState.Deferred, 0);
  EXPECT_EQ(Form().TeButton5->text(), QString::fromUtf8("ЗАПРОС ПАРАМЕТРОВ"));
  EXPECT_TRUE(Form().TeCheckBox1->isChecked());
  EXPECT_FALSE(Form().TeCheckBox1->isEnabled());
  Advance(2000);
  bool probed = false;
  for (auto& w : Frames()) {
    EXPECT_EQ(w.bytes[1], 0x03) << "the parked reset never goes out";
    probed = true;
  }
  EXPECT_TRUE(probed);
  EXPECT_EQ(ExchangeState.Mode, ModeSearch);
}

// A reply read for a window that has since gone, its delivery still queued,
// reaches neither the new window's Frame nor its exchange.
TEST_F(ExchangeControl, AReplyQueuedForAWindowThatWentReachesNoOther) {
  Form().TeButton5Click();
  Port().Inject(Bytes(kParamReply));  // read; its delivery waits in the queue
  Restart();
  Form().TeButton5Click();
  ASSERT_TRUE(InFlight());
  Advance(10);
  EXPECT_EQ(ExchangeState.RxCount, 0);
  EXPECT_TRUE(InFlight()) << "the new exchange still waits for its own reply";
  EXPECT_EQ(GetReceptionStats().delivered, 0u);
  Port().Inject(Bytes(kParamReply));
  Advance(5);
  EXPECT_FALSE(InFlight());
  EXPECT_EQ(Log().last(), QString::fromUtf8("   : ОК."));
  EXPECT_EQ(GetReceptionStats().delivered, 1u);
}

TEST_F(ExchangeControl, LateAndStrayBytesNeverReachFrame) {
  Form().CustomItem5Click();
  Advance(5);  // probe to 1
  Frames();
  Advance(150);  // its timeout: completion, the port stays open
  ASSERT_FALSE(InFlight());
  ASSERT_TRUE(Port().Connected());
  std::vector<uint8_t> frameBefore(ExchangeState.Frame, ExchangeState.Frame + 8);
  Port().Inject(ProbeReply(1, 3));  // late reply of address 1, between probes
  EXPECT_EQ(std::vector<uint8_t>(ExchangeState.Frame, ExchangeState.Frame + 8), frameBefore);
  EXPECT_EQ(GetReceptionStats().dropped, 1u);
  Advance(5);  // probe to 2 goes out
  auto w = Frames();
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].bytes[0], 2);
  Advance(155);
  EXPECT_EQ(ExchangeState.Mode, ModeSearch) << "the late hit was not taken for address 2";
}

// In idle mode too, a command waits for the exchange in flight: the
// earlier reply is never taken for the command's.
TEST_F(ExchangeControl, CommandInIdleWaitsForTheExchangeInFlight) {
  Form().TeButton5Click();
  Frames();
  Advance(10);
  Form().TeButton1Click();  // address change while the read is out
  EXPECT_TRUE(Frames().empty());
  EXPECT_EQ(ExchangeState.Deferred, 1);
  Port().Inject(Bytes(kParamReply));
  Advance(5);
  EXPECT_EQ(Log().last(), QString::fromUtf8("   : ОК.")) << "the read completes on its own";
  Advance(19);
  EXPECT_TRUE(Frames().empty());
  Advance(1);
  auto w = Frames();
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].bytes, Bytes("F7 06 00 01 00 F7 8D 1A"));
  EXPECT_EQ(ExchangeState.PendingOp, OpSetAddress);
  Advance(10);  // the request's 8 characters have left the line at 9600
  Port().Inject(w[0].bytes);
  Advance(5);
  EXPECT_EQ(Log().last(), QString::fromUtf8("   : ОК."));
  Advance(1000);
  EXPECT_TRUE(Frames().empty()) << "idle: nothing follows";
}

// Starting polling or a search while an exchange is in flight: the first
// request waits for that exchange's completion.
TEST_F(ExchangeControl, ModeStartedDuringAnExchangeWaitsForIt) {
  for (bool search : {false, true}) {
    SCOPED_TRACE(search ? "search" : "polling");
    Restart();
    Form().TeButton3Click();  // alarm reset out, idle
    Frames();
    if (search) {
      Form().CustomItem5Click();
    } else {
      Form().TeCheckBox1->setChecked(true);
      Form().TeButton5Click();
    }
    Advance(100);
    EXPECT_TRUE(Frames().empty()) << "nothing while the reset awaits its echo";
    Port().Inject(Bytes("F7 06 00 0C 00 AA"));  // a short, wrong echo
    Advance(400);
    auto w = Frames();
    ASSERT_FALSE(w.empty());
    EXPECT_EQ(w[0].bytes[1], 0x03);
    EXPECT_EQ(w[0].bytes[0], search ? 1 : 247);
  }
}
