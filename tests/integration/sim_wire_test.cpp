// The simulator on the wire: exact replies, writes and their timing, how
// requests are cut from the byte stream, and the pacing of replies.
#include <gtest/gtest.h>

#include <cstdio>

#include "engine/device/registers.h"
#include "support/sim_process.h"

namespace {
// Two-loop module, latching on, ШС1 normal, ШС2 alarm at 125 m, 0.598 and
// 0.161 ohm/m, ШС1 output closed in alarm.
const std::vector<std::string> TwoLoopExample = {"--loop2", "alarm:125", "--logic", "1"};
const char* const TwoLoopReply =
    "F7 03 18 00 03 00 F7 00 04 02 04 00 00 00 7D 00 00 87 16 19 3F 2F DD 24 3E 01 00 C9 44";
const char* const ReadParams = "F7 03 00 00 00 0C 51 59";
const char* const Probe247 = "F7 03 00 00 00 01 90 9C";

class SimWire : public ::testing::Test {
 protected:
  // Starts the simulator with `args` and opens the master's end at `rate`.
  void Start(const std::vector<std::string>& args, int rate = 9600) {
    ASSERT_TRUE(sim_.Start(args)) << sim_.Error();
    ASSERT_TRUE(line_.Open(sim_.PortPath(), rate)) << sim_.PortPath();
  }
  void SetUp() override {
    if (SimProcess::ExecutablePath().empty()) GTEST_SKIP() << "no simulator in this build";
    if (!SimProcess::PtyAvailable()) GTEST_SKIP() << "no pseudo-terminal on this machine";
  }
  SimExchange Ask(const std::string& hex) { return SimTransact(sim_, line_, HexBytes(hex)); }
  SimExchange AskWithCrc(const std::string& hex) { return SimTransact(sim_, line_, WithCrc(HexBytes(hex))); }

  SimProcess sim_;
  SimLine line_;
};

TEST_F(SimWire, ParameterReplyIsByteExactForBothModels) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* request;
    const char* reply;
  };
  const Case cases[] = {
      {"two-loop", TwoLoopExample, "F7 03 00 00 00 0C", TwoLoopReply},
      {"one-loop, address 5, latching off, ШС1 alarm 12 m, logic 2",
       {"--model", "1", "--addr", "5", "--loop1", "alarm:12", "--latch", "off", "--logic", "2"},
       "05 03 00 00 00 0C",
       "05 03 18 00 04 00 05 00 04 00 02 00 0C 00 00 00 00 87 16 19 3F 00 00 00 00 02 01 37 1B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimProcess sim;
    SimLine line;
    ASSERT_TRUE(sim.Start(c.args)) << sim.Error();
    ASSERT_TRUE(line.Open(sim.PortPath(), 9600));
    const std::vector<uint8_t> request = WithCrc(HexBytes(c.request));
    const SimExchange x = SimTransact(sim, line, request);
    ASSERT_TRUE(x.logged);
    EXPECT_EQ(HexText(x.reply), HexText(HexBytes(c.reply)));
    EXPECT_EQ(x.entry.result, "reply");
    EXPECT_EQ(x.entry.baud, 9600);
    EXPECT_EQ(HexText(x.entry.rx), HexText(request));
    EXPECT_EQ(HexText(x.entry.tx), HexText(x.reply));
  }
}

// Requests as the tool and other masters send them, and the module's answer:
// a normal reply, an exception (5 bytes), or silence.
TEST_F(SimWire, RequestTableRepliesExceptionsAndSilence) {
  Start(TwoLoopExample);
  struct Case {
    const char* name;
    std::string request;  // with its CRC
    const char* reply;    // without its CRC; "" = no answer
    const char* result;   // the log's verdict
  };
  const Case cases[] = {
      {"search probe", Probe247, "F7 03 02 00 03", "reply"},
      {"one register in the middle", HexText(WithCrc(HexBytes("F7 03 00 05 00 01"))), "F7 03 02 00 7D",
       "reply"},
      {"resistance write ШС1 0.598", "F7 10 00 07 00 02 04 3F 19 16 87 3C 13", "F7 10 00 07 00 02",
       "reply"},
      {"output logic 0x0100", "F7 06 00 0B 01 00 ED 0E", "F7 06 00 0B 01 00", "reply"},
      {"read register 40", HexText(WithCrc(HexBytes("F7 03 00 28 00 01"))), "F7 83 02", "exception"},
      {"read past register 11", HexText(WithCrc(HexBytes("F7 03 00 0B 00 02"))), "F7 83 02", "exception"},
      {"read register 12 (write-only)", HexText(WithCrc(HexBytes("F7 03 00 0C 00 01"))), "F7 83 02",
       "exception"},
      {"read 0 registers", HexText(WithCrc(HexBytes("F7 03 00 00 00 00"))), "F7 83 03", "exception"},
      {"read 126 registers", HexText(WithCrc(HexBytes("F7 03 00 00 00 7E"))), "F7 83 03", "exception"},
      {"function 04", HexText(WithCrc(HexBytes("F7 04 00 00 00 01"))), "F7 84 01", "exception"},
      {"address 0", HexText(WithCrc(HexBytes("F7 06 00 01 00 00"))), "F7 86 03", "exception"},
      {"address 248", HexText(WithCrc(HexBytes("F7 06 00 01 00 F8"))), "F7 86 03", "exception"},
      {"baud code 0", HexText(WithCrc(HexBytes("F7 06 00 02 00 00"))), "F7 86 03", "exception"},
      {"baud code 9", HexText(WithCrc(HexBytes("F7 06 00 02 00 09"))), "F7 86 03", "exception"},
      {"wrong reset code", HexText(WithCrc(HexBytes("F7 06 00 0C 12 34"))), "F7 86 03", "exception"},
      {"write device type", HexText(WithCrc(HexBytes("F7 06 00 00 00 04"))), "F7 86 02", "exception"},
      {"write half a resistance with 06", HexText(WithCrc(HexBytes("F7 06 00 07 3F 19"))), "F7 86 02",
       "exception"},
      {"write register 13", HexText(WithCrc(HexBytes("F7 06 00 0D 00 01"))), "F7 86 02", "exception"},
      {"function 16 at register 8", HexText(WithCrc(HexBytes("F7 10 00 08 00 02 04 3F 19 16 87"))), "F7 90 02",
       "exception"},
      {"function 16 of one register", HexText(WithCrc(HexBytes("F7 10 00 07 00 01 02 3F 19"))), "F7 90 02",
       "exception"},
      {"function 16 byte count wrong", HexText(WithCrc(HexBytes("F7 10 00 07 00 02 02 3F 19"))), "F7 90 03",
       "exception"},
      {"another slave", HexText(WithCrc(HexBytes("05 03 00 00 00 01"))), "", "other-address"},
      {"bad CRC", "F7 03 00 00 00 0C 51 58", "", "garbage"},
      {"broadcast read", HexText(WithCrc(HexBytes("00 03 00 00 00 01"))), "", "broadcast"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SimExchange x = Ask(c.request);
    ASSERT_TRUE(x.logged);
    EXPECT_EQ(x.entry.result, c.result);
    const std::vector<uint8_t> expected = *c.reply ? WithCrc(HexBytes(c.reply)) : std::vector<uint8_t>();
    EXPECT_EQ(HexText(x.reply), HexText(expected));
  }
  // Two of them as the wire has them, CRC included.
  EXPECT_EQ(HexText(AskWithCrc("F7 03 00 28 00 01").reply), "F7 83 02 20 C3");
  EXPECT_EQ(HexText(Ask("F7 10 00 07 00 02 04 3F 19 16 87 3C 13").reply), "F7 10 00 07 00 02 E4 9F");
  // Nothing unexpected is left on the line.
  EXPECT_TRUE(line_.Read(1, SimMs(30)).empty());
}

TEST_F(SimWire, WritesChangeWhatIsReadBack) {
  Start({});
  // Resistance of ШС2 0.3125, written most significant byte first, comes
  // back least significant byte first: 00 00 A0 3E.
  ASSERT_TRUE(AskWithCrc("F7 10 00 09 00 02 04 3E A0 00 00").logged);
  // Output logic 0x0300: the low byte (latching) is not written.
  ASSERT_TRUE(Ask("F7 06 00 0B 03 00 EC 6E").logged);
  ASSERT_TRUE(sim_.Send("set latch off"));
  const SimExchange x = Ask(ReadParams);
  ASSERT_EQ(x.reply.size(), 29u);
  EXPECT_EQ(HexText({x.reply.begin() + 21, x.reply.begin() + 25}), "00 00 A0 3E");
  EXPECT_EQ(x.reply[25], 0x03);  // logic bits
  EXPECT_EQ(x.reply[26], 0x01);  // latching off, as set
  ASSERT_TRUE(Ask("F7 06 00 0B 00 00 EC 9E").logged);
  EXPECT_EQ(Ask(ReadParams).reply[26], 0x01) << "writing register 11 must not change latching";
}

TEST_F(SimWire, AddressChangeTakesEffectAfterTheEcho) {
  Start({});
  // A probe for the new address in the same burst as the change comes while
  // the echo has not left yet: the module still has its old address.
  const std::vector<uint8_t> change = HexBytes("F7 06 00 01 00 05 0C 9F");
  std::vector<uint8_t> burst = change;
  const std::vector<uint8_t> probe5 = WithCrc(HexBytes("05 03 00 00 00 01"));
  burst.insert(burst.end(), probe5.begin(), probe5.end());
  ASSERT_GE(line_.Write(burst), 0);
  std::vector<SimLogEntry> log;
  ASSERT_TRUE(sim_.WaitForLog(2, &log));
  EXPECT_EQ(log[0].result, "other-address");  // logged at once, before the echo is done
  EXPECT_EQ(log[1].result, "reply");
  EXPECT_EQ(HexText(log[1].tx), HexText(change)) << "the echo comes from the old address";
  EXPECT_EQ(HexText(line_.Read(8, SimMs(1000))), HexText(change));

  EXPECT_EQ(Ask(Probe247).entry.result, "other-address");
  const SimExchange x = SimTransact(sim_, line_, WithCrc(HexBytes("05 03 00 01 00 01")));
  EXPECT_EQ(HexText(x.reply), HexText(WithCrc(HexBytes("05 03 02 00 05"))));
  std::string state;
  ASSERT_TRUE(sim_.Send("get", &state));
  EXPECT_NE(state.find(" addr=5 "), std::string::npos) << state;
}

TEST_F(SimWire, BaudChangeEchoesAtTheOldRateThenListensAtTheNew) {
  Start({});
  const SimExchange echo = Ask("F7 06 00 02 00 06 BC 9E");  // code 6 = 19200
  ASSERT_TRUE(echo.logged);
  EXPECT_EQ(HexText(echo.reply), "F7 06 00 02 00 06 BC 9E");
  // 7 character times at 9600 between its first and last byte (7.3 ms), not
  // at 19200 (3.6 ms). Only the lower bound tells the two apart; a loaded
  // machine makes any pacing later, never sooner.
  const double echoUs = static_cast<double>(echo.entry.txLastUs - echo.entry.txFirstUs);
  EXPECT_GE(echoUs, 0.98 * 7 * 10e6 / 9600);

  const SimExchange old = Ask(Probe247);
  EXPECT_EQ(old.entry.result, "wrong-rate");
  EXPECT_EQ(old.entry.baud, 9600);
  EXPECT_TRUE(old.reply.empty());

  ASSERT_TRUE(line_.SetRate(19200));
  const SimExchange now = Ask(ReadParams);
  EXPECT_EQ(now.entry.result, "reply");
  EXPECT_EQ(now.entry.baud, 19200);
  ASSERT_EQ(now.reply.size(), 29u);
  EXPECT_EQ(now.reply[8], 6);  // register 2 reads the new code
  // Paced at 19200 (14.6 ms) at least; the rate it uses is the logged one.
  const double replyUs = static_cast<double>(now.entry.txLastUs - now.entry.txFirstUs);
  EXPECT_GE(replyUs, 0.98 * 28 * 10e6 / 19200);

  // 14400 has no classic rate constant; the module still hears it.
  ASSERT_TRUE(sim_.Send("set baud 5"));
  ASSERT_TRUE(line_.SetRate(14400));
  EXPECT_EQ(Ask(Probe247).entry.result, "reply");
}

TEST_F(SimWire, AlarmResetClearsALatchedAlarmOnly) {
  Start({"--loop2", "alarm:125"});
  const std::string readStatus = HexText(WithCrc(HexBytes("F7 03 00 03 00 03")));
  ASSERT_TRUE(sim_.Send("clear 2"));  // the cause ends; latching holds the alarm
  EXPECT_EQ(HexText(Ask(readStatus).reply), HexText(WithCrc(HexBytes("F7 03 06 02 04 00 00 00 7D"))));

  const std::vector<uint8_t> reset =
      WithCrc({0xF7, 0x06, 0x00, 0x0C, AlarmResetCode >> 8, AlarmResetCode & 0xFF});
  const SimExchange echo = SimTransact(sim_, line_, reset);
  EXPECT_EQ(HexText(echo.reply), HexText(reset));
  EXPECT_EQ(HexText(Ask(readStatus).reply), HexText(WithCrc(HexBytes("F7 03 06 04 04 00 00 00 00"))));

  // Without latching the alarm follows its cause; a reset does not hide it.
  ASSERT_TRUE(sim_.Send("set latch off"));
  ASSERT_TRUE(sim_.Send("set alarm 1 30"));
  SimTransact(sim_, line_, reset);
  EXPECT_EQ(HexText(Ask(readStatus).reply), HexText(WithCrc(HexBytes("F7 03 06 04 02 00 1E 00 00"))));
  ASSERT_TRUE(sim_.Send("clear 1"));
  EXPECT_EQ(HexText(Ask(readStatus).reply), HexText(WithCrc(HexBytes("F7 03 06 04 04 00 00 00 00"))));
}

TEST_F(SimWire, BroadcastWritesActWithoutAnswer) {
  Start({});
  const SimExchange x = AskWithCrc("00 06 00 01 00 0C");
  EXPECT_EQ(x.entry.result, "broadcast");
  EXPECT_TRUE(x.reply.empty());
  EXPECT_TRUE(line_.Read(1, SimMs(30)).empty());
  EXPECT_EQ(AskWithCrc("0C 03 00 00 00 01").entry.result, "reply");
}

// Bursts that hold more or less than one request, and noise around them.
TEST_F(SimWire, FramingResynchronisesOnBurstsAndGarbage) {
  Start({});
  const std::vector<uint8_t> probe = HexBytes(Probe247);
  const std::vector<uint8_t> probeReply = WithCrc(HexBytes("F7 03 02 00 03"));
  auto cat = [](std::vector<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> burst;
    std::vector<std::string> results;  // log entries, in order
    std::vector<uint8_t> replies;      // all that comes back
  };
  const Case cases[] = {
      {"two requests in one burst", cat({probe, probe}), {"reply", "reply"}, cat({probeReply, probeReply})},
      {"noise before a request", cat({HexBytes("00 FF 10"), probe}), {"garbage", "reply"}, probeReply},
      {"bad-CRC request then a good one", cat({HexBytes("F7 03 00 00 00 0C 51 58"), probe}), {"garbage", "reply"},
       probeReply},
      {"half a request, then silence", HexBytes("F7 03 00 00"), {"garbage"}, {}},
      {"unknown function, CRC correct", WithCrc(HexBytes("F7 2B 0E 01 00")), {"exception"},
       WithCrc(HexBytes("F7 AB 01"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = sim_.Log().size();
    ASSERT_GE(line_.Write(c.burst), 0);
    std::vector<SimLogEntry> log;
    ASSERT_TRUE(sim_.WaitForLog(before + c.results.size(), &log));
    for (size_t i = 0; i < c.results.size(); ++i) EXPECT_EQ(log[before + i].result, c.results[i]) << i;
    size_t expectedBytes = 0;
    for (size_t i = before; i < log.size(); ++i) expectedBytes += log[i].txLen;
    EXPECT_EQ(HexText(line_.Read(expectedBytes, SimMs(1000))), HexText(c.replies));
  }
  // A request that arrives in two pieces is still one request.
  const size_t before = sim_.Log().size();
  ASSERT_GE(line_.Write({probe.begin(), probe.begin() + 3}), 0);
  ASSERT_GE(line_.Write({probe.begin() + 3, probe.end()}), 0);
  std::vector<SimLogEntry> log;
  ASSERT_TRUE(sim_.WaitForLog(before + 1, &log));
  EXPECT_EQ(log[before].result, "reply");
  EXPECT_EQ(HexText(line_.Read(7, SimMs(1000))), HexText(probeReply));
}

// 10 bits per character: a 29-byte reply spans 28 character times from its
// first to its last byte, 29.17 ms at 9600 and 233.3 ms at 1200.
TEST_F(SimWire, PacingMatchesTheWireTimeAt9600And1200) {
  for (int rate : {9600, 1200}) {
    SCOPED_TRACE(rate);
    SimProcess sim;
    SimLine line;
    ASSERT_TRUE(sim.Start({"--baud", std::to_string(rate), "--turnaround", "2"})) << sim.Error();
    ASSERT_TRUE(line.Open(sim.PortPath(), rate));
    // Read while the simulator sends, to see the bytes arrive.
    ASSERT_GE(line.Write(HexBytes(ReadParams)), 0);
    SimExchange x;
    x.reply = line.Read(29, SimMs(3000), &x.replyUs);
    ASSERT_EQ(x.reply.size(), 29u);
    std::vector<SimLogEntry> log;
    ASSERT_TRUE(sim.WaitForLog(1, &log));
    x.entry = log[0];
    const double charUs = 10e6 / rate;
    const double wire = 28 * charUs;
    const double sent = static_cast<double>(x.entry.txLastUs - x.entry.txFirstUs);
    const double received = static_cast<double>(x.replyUs.back() - x.replyUs.front());
    const double turnaround = static_cast<double>(x.entry.txFirstUs - x.entry.rxUs);
    std::printf("[ pacing ] %d baud: 28 chars sent in %.0f us, received in %.0f us, theory %.0f us "
                "(%+.2f %% / %+.2f %%); first byte %.0f us after the request (2 ms + 1 char = %.0f us)\n",
                rate, sent, received, wire, 100 * (sent - wire) / wire, 100 * (received - wire) / wire,
                turnaround, 2000 + charUs);
    RecordProperty("pacing_" + std::to_string(rate) + "_sent_us", static_cast<int>(sent));
    // Never faster than the wire, and the first byte no sooner than the
    // turnaround plus its own time. How much later is the printed figure's
    // business: a loaded machine wakes the simulator late by any amount
    // (24 ms seen on two busy cores, +82 % at 9600), so no upper bound holds.
    EXPECT_GE(sent, 0.98 * wire);
    EXPECT_GE(received, 0.95 * wire) << "as the master sees it, with its own scheduling";
    EXPECT_GE(turnaround, 2000 + charUs - 200);
  }
}
}  // namespace
