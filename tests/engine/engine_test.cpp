// The exchange engine alone, driven by a front end without a window (the
// recording front end), over the fake port and the virtual clock. This
// binary links the engine and Qt's core library only: no widget, no GUI.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/control/engine_parts.h"
#include "engine/control/modes.h"
#include "engine/control/user_commands.h"
#include "engine/device/parameters.h"
#include "engine/device/registers.h"
#include "engine/device/status_texts.h"
#include "engine/engine.h"
#include "engine/link/exchange_state.h"
#include "support/fake_clock.h"
#include "support/fake_com_port.h"
#include "support/frame_bytes.h"
#include "support/engine_fixture.h"
#include "support/recording_front_end.h"

namespace {

const char* kTwoLoopReply =
    "F7 03 18 00 03 00 F7 00 04 02 04 00 00 00 7D 00 00 87 16 19 3F 2F DD 24 3E 01 00 C9 44";
const char* kOneLoopReply =
    "05 03 18 00 04 00 05 00 04 00 02 00 0C 00 00 00 00 87 16 19 3F 00 00 00 00 02 01 37 1B";

std::string U8(const char* s) { return std::string(s); }

class EngineAlone : public EngineFixture<FakeComPort> {
 protected:
  // Advances until a frame has been written (within `limitMs`); true when
  // it is one request to `addr`.
  bool AdvanceUntilWritten(uint8_t addr, int limitMs = 50) {
    for (int t = 0; t < limitMs; ++t) {
      const auto w = Sent();
      if (!w.empty()) return w.size() == 1 && w[0][0] == addr;
      AdvanceClock(1);
    }
    return false;
  }
  // The calls from `from` on.
  std::vector<std::string> CallsSince(size_t from) const {
    return std::vector<std::string>(front_.calls.begin() + static_cast<long>(from), front_.calls.end());
  }

};

TEST_F(EngineAlone, AFrontEndWithoutAWindowReadsTheModule) {
  ParameterCommand(false, [] { FAIL() << "an idle read is never parked"; });
  EXPECT_EQ(Sent(), std::vector<std::vector<uint8_t>>{HexBytes("F7 03 00 00 00 0C 51 59")});
  EXPECT_EQ(front_.calls, (std::vector<std::string>{"colour busy", "log-clear", "log+ TX : F7 03 00 00 00 0C 51 59 ",
                                                     "log+ RX :"}));
  const size_t sent = front_.calls.size();
  AdvanceClock(30);
  port_->Inject(HexBytes(kTwoLoopReply));
  AdvanceClock(5);
  EXPECT_EQ(CallsSince(sent),
            (std::vector<std::string>{"colour done", "log-last",
                                      "log+ RX : F7 03 18 00 03 00 F7 00 04 02 04 00 00 00 7D 00 00 ",
                                      "log+      87 16 19 3F 2F DD 24 3E 01 00 C9 44 ", "decoded 3",
                                      U8("log+    : ОК.")}));
  // What the engine keeps of the log is what the front end was told.
  EXPECT_EQ(LogLines(), front_.log);
  EXPECT_EQ(front_.colour, TLogColour::Done);

  ASSERT_EQ(front_.decoded.size(), 1u);
  const TParameters& p = front_.decoded[0];
  EXPECT_EQ(p.DeviceType, DeviceTwoLoop);
  EXPECT_EQ(p.LoopCount, 2);
  EXPECT_EQ(p.Latching, LatchingOn);
  EXPECT_EQ(p.Loop[0].Status, LoopNormal);
  EXPECT_EQ(p.Loop[1].Status, LoopAlarm);
  EXPECT_EQ(p.Loop[1].AlarmDistance, 125);
  EXPECT_EQ(p.Loop[0].Resistance, 0x3F191687u);  // 0.598, sent least significant byte first
  EXPECT_EQ(p.Loop[1].Resistance, 0x3E24DD2Fu);  // 0.161
  EXPECT_TRUE(p.Loop[0].OutputClosed);
  EXPECT_FALSE(p.Loop[1].OutputClosed);
  // The rows a front end without a grid prints are the grid's.
  const TStatusTable t = StatusTable(p);
  EXPECT_EQ(t.Cell[3][0], QString::fromUtf8("  ШС2 :  СТАТУС"));
  EXPECT_EQ(t.Cell[3][1], QString::fromUtf8("    ТРЕВОГА :  L = 0125м"));
  EXPECT_EQ(t.Cell[5][1], QString::fromUtf8("    0.161"));

  EXPECT_FALSE(parts_->Timer_Rx.Enabled());
  EXPECT_FALSE(port_->Connected());
  EXPECT_EQ(ExchangeState.RxCount, 0);
  EXPECT_EQ(ExchangeState.PendingOp, OpNone);
  EXPECT_EQ(ExchangeState.Busy, 0);
  EXPECT_EQ(NextTimerInMs(), -1);
}

TEST_F(EngineAlone, TheModulesNewRateIsFollowedOnlyWhenTheFrontEndSaysSo) {
  for (bool follow : {true, false}) {
    SCOPED_TRACE(follow);
    port_->SetBaudRate(9600);
    ExchangeState.BaudIndex = 3;
    front_.followAnswer = follow;
    front_.calls.clear();
    ModuleBaudCommand(5, [] { FAIL() << "an idle command is never parked"; });
    const auto sent = Sent();
    ASSERT_EQ(sent, std::vector<std::vector<uint8_t>>{HexBytes("F7 06 00 02 00 06 BC 9E")});
    AdvanceClock(20);
    port_->Inject(sent[0]);  // the module's echo
    AdvanceClock(5);
    std::vector<std::string> expected = {"baud 247 5", "follow? 5"};
    if (follow) expected.push_back("pc-baud 5");
    expected.push_back(U8("log+    : ОК."));
    const auto tail = CallsSince(front_.calls.size() - expected.size());
    EXPECT_EQ(tail, expected);
    EXPECT_EQ(ExchangeState.BaudIndex, 5);
    EXPECT_EQ(port_->BaudRate(), follow ? 19200 : 9600);
  }
}

TEST_F(EngineAlone, ASearchEndsAtTheFirstModuleItFinds) {
  SearchCommand();
  EXPECT_EQ(front_.calls, std::vector<std::string>{"search-started"});
  EXPECT_EQ(ExchangeState.Mode, ModeSearch);
  for (uint8_t addr = 1; addr <= 3; ++addr) {
    ASSERT_TRUE(AdvanceUntilWritten(addr)) << int(addr);
    if (addr < 3) AdvanceClock(150);  // no reply: the probe's wait runs out
  }
  port_->Inject(WithCrc({3, 0x03, 0x02, 0x00, 0x04}));
  AdvanceClock(5);
  EXPECT_EQ(front_.Calls("probe"), (std::vector<std::string>{"probe 1", "probe 2", "probe 3"}));
  EXPECT_EQ(front_.Calls("search-ended"), std::vector<std::string>{"search-ended found 3 4"});
  EXPECT_EQ(ExchangeState.Mode, ModeIdle);
  EXPECT_EQ(ExchangeState.DevAddr, 3);
  EXPECT_FALSE(port_->Connected());
  AdvanceClock(1000);
  EXPECT_TRUE(Sent().empty()) << "no probe after the hit";
}

// The gate parks a command while an exchange is in flight and runs the
// handler it was given again after it: a front end's own handler, not the
// window's.
TEST_F(EngineAlone, ACommandParkedBehindAnExchangeRunsAgainAfterIt) {
  ParameterCommand(false, nullptr);
  Sent();
  int runs = 0;
  std::function<void()> reset;
  reset = [&] {
    ++runs;
    AlarmResetCommand(reset);
  };
  reset();
  EXPECT_TRUE(Sent().empty()) << "parked, not sent";
  EXPECT_EQ(ExchangeState.Deferred, 1);
  AdvanceClock(10);
  port_->Inject(HexBytes(kOneLoopReply));
  AdvanceClock(5);  // the read's completion: Timer_Wait starts
  EXPECT_EQ(runs, 1);
  AdvanceClock(20);
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(Sent(), std::vector<std::vector<uint8_t>>{WithCrc({0xF7, 0x06, 0x00, 0x0C, 0x00, 0xAA})});
  EXPECT_EQ(ExchangeState.PendingOp, OpWrite);
}

// A front end may choose the gap between polls and the addresses a search
// probes; attached anew, the engine has the window's own again.
TEST_F(EngineAlone, AFrontEndChoosesThePollGapAndTheSearchRange) {
  EXPECT_EQ(Engine().PollGapMs, 500u);
  EXPECT_EQ(Engine().SearchFirst, 1);
  EXPECT_EQ(Engine().SearchLast, 247);
  SetPollGap(100);
  ParameterCommand(true, nullptr);
  ASSERT_TRUE(AdvanceUntilWritten(247));  // the first poll, 20 ms after the start
  AdvanceClock(10);
  port_->Inject(HexBytes(kTwoLoopReply));
  AdvanceClock(5);  // the completion
  AdvanceClock(99);
  EXPECT_TRUE(Sent().empty()) << "not before the gap";
  AdvanceClock(1);
  EXPECT_EQ(Sent().size(), 1u) << "the next poll, 100 ms after the completion";
  ParameterCommand(true, nullptr);  // stop
  AdvanceClock(400);  // that poll's time-out
  Sent();

  SetSearchRange(5, 7);
  SetSearchRange(9, 8);  // refused: the range stays
  SetSearchRange(0, 7);  // refused
  EXPECT_EQ(Engine().SearchFirst, 5);
  EXPECT_EQ(Engine().SearchLast, 7);
  front_.calls.clear();
  SearchCommand();
  for (uint8_t addr = 5; addr <= 7; ++addr) {
    ASSERT_TRUE(AdvanceUntilWritten(addr)) << int(addr);
    AdvanceClock(150);  // no reply
  }
  AdvanceClock(10);
  EXPECT_EQ(front_.Calls("probe"), (std::vector<std::string>{"probe 5", "probe 6", "probe 7"}));
  EXPECT_EQ(front_.Calls("search-ended"), std::vector<std::string>{"search-ended not-found 7 0"});
  EXPECT_EQ(ExchangeState.Mode, ModeIdle);
  EXPECT_TRUE(Sent().empty()) << "no probe past the range";

  AttachEngineParts(*parts_, front_);
  EXPECT_EQ(Engine().PollGapMs, 500u);
  EXPECT_EQ(Engine().SearchFirst, 1);
  EXPECT_EQ(Engine().SearchLast, 247);
}

}  // namespace

// The record's fields come from the register map's offsets.
TEST(DecodeParameters, TheOneLoopModelAndTheRejections) {
  TParameters p{};
  const std::vector<uint8_t> one = HexBytes(kOneLoopReply);
  ASSERT_EQ(DecodeParameters(one.data(), static_cast<uint16_t>(one.size()), &p), TParameterCheck::Ok);
  EXPECT_EQ(p.DeviceType, DeviceOneLoop);
  EXPECT_EQ(p.LoopCount, 1);
  EXPECT_EQ(p.Latching, LatchingOff);
  EXPECT_EQ(p.Loop[0].Status, LoopAlarm);
  EXPECT_EQ(p.Loop[0].AlarmDistance, 12);
  EXPECT_FALSE(p.Loop[0].OutputClosed);  // logic byte 02: only ШС2's bit
  EXPECT_TRUE(p.Loop[1].OutputClosed);
  const TStatusTable t = StatusTable(p);
  EXPECT_EQ(t.Cell[3][0], QString::fromUtf8("  ШС1 :  ПОГОННОЕ R"));
  EXPECT_EQ(t.Cell[3][1], QString::fromUtf8("    0.598"));
  EXPECT_TRUE(t.Cell[4][0].isEmpty() && t.Cell[4][1].isEmpty() && t.Cell[5][0].isEmpty() && t.Cell[5][1].isEmpty());

  std::vector<uint8_t> shortReply(one.begin(), one.begin() + 28);
  EXPECT_EQ(DecodeParameters(shortReply.data(), 28, &p), TParameterCheck::BadLength);
  std::vector<uint8_t> count = one;
  count[2] = 22;
  EXPECT_EQ(DecodeParameters(count.data(), 29, &p), TParameterCheck::BadLength);
  for (uint16_t type : {0x0000, 0x0005, 0x0103}) {
    std::vector<uint8_t> other = one;
    other[ReplyHighByte(RegDeviceType)] = static_cast<uint8_t>(type >> 8);
    other[ReplyLowByte(RegDeviceType)] = static_cast<uint8_t>(type);
    EXPECT_EQ(DecodeParameters(other.data(), 29, &p), TParameterCheck::BadDeviceId) << type;
  }
}
