// A port whose open blocks (a Bluetooth port trying to reach its remote
// device): the engine's call returns while the open goes on off the
// window's thread; meanwhile the exchange counts as in flight (commands
// are parked behind it); an open that ends within 2 s sends its request,
// one that does not is given up with its own reason line. The virtual
// clock runs the engine's timers; the open itself runs on a real thread,
// so its end is waited for with a deadline.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/control/engine_parts.h"
#include "engine/control/modes.h"
#include "engine/control/user_commands.h"
#include "engine/link/exchange_state.h"
#include "support/fake_clock.h"
#include "support/frame_bytes.h"
#include "support/engine_fixture.h"
#include "support/recording_front_end.h"
#include "support/slow_open_port.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

const Bytes kRead = HexBytes("F7 03 00 00 00 0C 51 59");
const Bytes kReply =
    HexBytes("F7 03 18 00 03 00 F7 00 04 02 04 00 00 00 7D 00 00 87 16 19 3F 2F DD 24 3E 01 00 C9 44");
const std::string kOk = "log+    : ОК.";
const std::string kPortError = "log+    : ОШИБКА ОТКРЫТИЯ ПОРТА COM1";
const std::string kNotWithin2s = "log+    : ПОРТ НЕ ОТКРЫЛСЯ ЗА 2 С.";

void Never() { FAIL() << "an idle command is never parked"; }

class SlowOpen : public EngineFixture<SlowOpenPort> {
 protected:
  void TearDown() override {
    port_->Release();  // an opener still waiting ends
    EngineFixture::TearDown();
  }
  // Runs the work posted to the window's thread until `done`, for at most
  // `ms` of real time: the open's end is posted from its own thread.
  bool RunPostedUntil(const std::function<bool()>& done, int ms = 3000) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
      if (Clock::now() > deadline) return false;
      RunPostedWork();
      std::this_thread::yield();
    }
    return true;
  }
  // A command as the window issues it: its handler runs again when parked.
  void Reset() { AlarmResetCommand([this] { Reset(); }); }
};

// The open does not end: the call returns at once; the request is logged
// and counts as in flight; a command waits behind it; after 2 s the open
// is given up with its reason, the tool is idle, the parked command goes
// out; what the abandoned open opens later is closed.
TEST_F(SlowOpen, AnOpenThatTakesLongerThanTwoSecondsIsGivenUp) {
  const auto called = Clock::now();
  ParameterCommand(false, Never);
  EXPECT_LT(Clock::now() - called, std::chrono::milliseconds(1000)) << "the call returned while the open goes on";
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(Shown(), (std::vector<std::string>{"log+ TX : F7 03 00 00 00 0C 51 59 ", "log+ RX :"}));
  EXPECT_EQ(front_.colour, TLogColour::Busy);
  EXPECT_TRUE(parts_->Timer_Rx.Enabled()) << "in flight for the command gate";
  Reset();
  EXPECT_EQ(ExchangeState.Deferred, 1) << "parked behind the open";
  AdvanceClock(1999);
  EXPECT_EQ(Shown().size(), 2u);
  AdvanceClock(1);
  EXPECT_EQ(Shown(), (std::vector<std::string>{"log+ TX : F7 03 00 00 00 0C 51 59 ", "log+ RX :", kPortError,
                                                kNotWithin2s}));
  EXPECT_EQ(front_.colour, TLogColour::Done);
  EXPECT_EQ(ExchangeState.Busy, 0);
  EXPECT_EQ(ExchangeState.PendingOp, OpNone);
  EXPECT_FALSE(port_->Connected());

  // The open ends now, too late: what it opened is closed, nothing sent.
  port_->Release();
  ASSERT_TRUE(port_->WaitReturned(1, 3000));
  ASSERT_TRUE(RunPostedUntil([&] { return port_->DevicesAlive() == 0; }));
  EXPECT_TRUE(Sent().empty());
  EXPECT_FALSE(port_->Connected());
  // The parked reset, 20 ms after the end: its own open ends at once now.
  AdvanceClock(20);
  EXPECT_EQ(Sent(), std::vector<Bytes>{WithCrc(HexBytes("F7 06 00 0C 00 AA"))});
}

// The open ends within its bound: the request goes out then, and the
// exchange runs as usual.
TEST_F(SlowOpen, AnOpenThatEndsInTimeSendsTheRequest) {
  ParameterCommand(false, Never);
  AdvanceClock(700);
  EXPECT_TRUE(Sent().empty());
  port_->Release();
  ASSERT_TRUE(RunPostedUntil([&] { return !port_->WrittenFrames().empty(); }));
  EXPECT_EQ(Sent(), std::vector<Bytes>{kRead});
  EXPECT_EQ(parts_->Timer_Rx.Interval(), 350u) << "the reply's time-out from the write";
  AdvanceClock(30);
  port_->Inject(kReply);
  AdvanceClock(5);
  EXPECT_EQ(Shown().back(), kOk);
  EXPECT_FALSE(port_->Connected());
  EXPECT_EQ(port_->DevicesAlive(), 0);
}

// The open fails after a while: the reason of its failure, and idle.
TEST_F(SlowOpen, AnOpenThatFailsLateSaysWhy) {
  ParameterCommand(false, Never);
  AdvanceClock(300);
  port_->Release(true);
  ASSERT_TRUE(RunPostedUntil([&] { return front_.colour == TLogColour::Done; }));
  EXPECT_EQ(Shown(), (std::vector<std::string>{"log+ TX : F7 03 00 00 00 0C 51 59 ", "log+ RX :", kPortError,
                                                "log+    : НЕТ ТАКОГО УСТРОЙСТВА (ОТКЛЮЧЕНО?)."}));
  EXPECT_FALSE(parts_->Timer_Rx.Enabled());
  EXPECT_EQ(ExchangeState.Busy, 0);
  EXPECT_EQ(NextTimerInMs(), -1);
}

// Polling through a port that will not open: each poll given up after 2 s,
// the next 500 ms later, until the user stops polling.
TEST_F(SlowOpen, PollingGoesOnPastOpensThatDoNotEnd) {
  ParameterCommand(true, Never);
  AdvanceClock(20);
  for (int poll = 0; poll < 2; ++poll) {
    AdvanceClock(2000);
    EXPECT_EQ(Shown().back(), kNotWithin2s) << poll;
    EXPECT_EQ(NextTimerInMs(), 500) << poll;
    AdvanceClock(500);
    EXPECT_TRUE(parts_->Timer_Rx.Enabled()) << "the next poll's open is under way";
  }
  ParameterCommand(true, Never);  // stop
  AdvanceClock(2000);
  EXPECT_EQ(ExchangeState.Mode, ModeIdle);
  EXPECT_EQ(NextTimerInMs(), -1);
}

}  // namespace
