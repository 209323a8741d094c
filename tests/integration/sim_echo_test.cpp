// The simulator as a two-wire adapter that echoes (--echo, set echo on):
// the master's bytes come back paced as on the wire, the module's reply
// follows them, and with no module behind nothing else comes.
//
// Timing is checked from below only: a loaded machine delays a byte by any
// amount, never makes it sooner. Lower bounds are what tells a paced echo
// from one written back at once.
#include <gtest/gtest.h>

#include <cstdio>

#include "support/sim_process.h"

namespace {
const char* const ReadParams = "F7 03 00 00 00 0C 51 59";

double CharUs(int rate) { return 10e6 / rate; }

class SimEcho : public ::testing::Test {
 protected:
  void SetUp() override {
    if (SimProcess::ExecutablePath().empty()) GTEST_SKIP() << "no simulator in this build";
    if (!SimProcess::PtyAvailable()) GTEST_SKIP() << "no pseudo-terminal on this machine";
  }
  void Start(const std::vector<std::string>& args, int rate = 9600) {
    ASSERT_TRUE(sim_.Start(args)) << sim_.Error();
    ASSERT_TRUE(line_.Open(sim_.PortPath(), rate)) << sim_.PortPath();
  }
  // Writes `request` and reads `count` bytes back; `beforeUs` is stamped
  // before the write, so that nothing the simulator did can precede it.
  struct Back {
    int64_t beforeUs = -1;
    std::vector<uint8_t> bytes;
    std::vector<int64_t> us;
  };
  Back Exchange(const std::vector<uint8_t>& request, size_t count, SimMs deadline = SimMs(3000)) {
    Back b;
    b.beforeUs = SimNowUs();
    if (line_.Write(request) < 0) return b;
    b.bytes = line_.Read(count, deadline, &b.us);
    return b;
  }
  // Waits until the log holds `count` entries and returns those of `ev`.
  std::vector<SimLogEntry> Entries(size_t count, const std::string& ev) {
    std::vector<SimLogEntry> log;
    EXPECT_TRUE(sim_.WaitForLog(count, &log)) << "log entries: " << log.size() << " of " << count;
    return SimEntries(log, ev);
  }

  SimProcess sim_;
  SimLine line_;
};

// A parameter read through the adapter, with the module behind it and
// without, at the slowest and fastest rates the tool uses most.
TEST_F(SimEcho, EchoIsPacedAsTheWireAndTheReplyFollowsIt) {
  for (int rate : {9600, 57600}) {
    for (bool module : {true, false}) {
      SCOPED_TRACE(std::to_string(rate) + (module ? " with a module" : " with no module"));
      SimProcess sim;
      SimLine line;
      std::vector<std::string> args = {"--echo", "--baud", std::to_string(rate), "--turnaround", "2"};
      if (!module) args.push_back("--no-module");
      ASSERT_TRUE(sim.Start(args)) << sim.Error();
      ASSERT_TRUE(line.Open(sim.PortPath(), rate));
      const std::vector<uint8_t> request = HexBytes(ReadParams);
      const int64_t before = SimNowUs();
      ASSERT_GE(line.Write(request), 0);
      std::vector<int64_t> us;
      const std::vector<uint8_t> back = line.Read(module ? 37 : 8, SimMs(3000), &us);
      ASSERT_EQ(back.size(), module ? 37u : 8u) << HexText(back);
      EXPECT_EQ(HexText({back.begin(), back.begin() + 8}), HexText(request)) << "the echo comes first";

      std::vector<SimLogEntry> log;
      ASSERT_TRUE(sim.WaitForLog(2, &log));
      const std::vector<SimLogEntry> echoes = SimEntries(log, "echo");
      const std::vector<SimLogEntry> requests = SimEntries(log, "request");
      ASSERT_EQ(echoes.size(), 1u);
      ASSERT_EQ(requests.size(), 1u);
      const SimLogEntry& echo = echoes[0];
      EXPECT_EQ(echo.result, "echo");
      EXPECT_EQ(echo.baud, rate);
      EXPECT_EQ(HexText(echo.rx), HexText(request));
      EXPECT_EQ(HexText(echo.tx), HexText(request));
      EXPECT_EQ(echo.dropped, 0u);

      // Byte i comes back once it has been on the wire: (i + 1) characters
      // after the request arrived.
      const double c = CharUs(rate);
      const double first = static_cast<double>(echo.txFirstUs - echo.rxUs);
      const double last = static_cast<double>(echo.txLastUs - echo.rxUs);
      const double atMaster = static_cast<double>(us[7] - before);
      std::printf("[ echo ] %d baud: first byte %.0f us, last %.0f us after arrival (wire %.0f / %.0f us); "
                  "the master had it all %.0f us after its write\n",
                  rate, first, last, c, 8 * c, atMaster);
      EXPECT_GE(first, 0.98 * c);
      EXPECT_GE(last, 0.98 * 8 * c);
      EXPECT_GE(atMaster, 0.98 * 8 * c);
      for (size_t i = 1; i < 8; ++i) EXPECT_GE(us[i], us[i - 1]);

      const SimLogEntry& req = requests[0];
      if (module) {
        EXPECT_EQ(req.result, "reply");
        ASSERT_EQ(req.tx.size(), 29u);
        EXPECT_EQ(HexText({back.begin() + 8, back.end()}), HexText(req.tx));
        EXPECT_TRUE(CrcOk({back.begin() + 8, back.end()}));
        // The module heard the request at the end of its echo and answers
        // the turnaround after it, never over it.
        EXPECT_GE(req.txFirstUs - echo.txLastUs, 2000) << "reply " << req.txFirstUs << ", echo " << echo.txLastUs;
        EXPECT_GE(us[8], us[7]);
      } else {
        EXPECT_EQ(req.result, "no-module");
        EXPECT_TRUE(req.tx.empty());
        // What a module would have sent by now (turnaround + 29 characters
        // and more) does not come.
        EXPECT_TRUE(line.Read(1, SimMs(100)).empty());
      }
    }
  }
}

// Each burst goes back as it comes: the first half of a request is echoed
// before the second half has been written, and the second half's echo
// starts from its own arrival.
TEST_F(SimEcho, EachBurstIsEchoedAsItArrives) {
  Start({"--echo", "--no-module"});
  const std::vector<uint8_t> request = HexBytes(ReadParams);
  const Back a = Exchange({request.begin(), request.begin() + 4}, 4);
  ASSERT_EQ(HexText(a.bytes), "F7 03 00 00");
  const Back b = Exchange({request.begin() + 4, request.end()}, 4);
  ASSERT_EQ(HexText(b.bytes), "00 0C 51 59");
  const std::vector<SimLogEntry> echoes = Entries(3, "echo");
  ASSERT_EQ(echoes.size(), 2u);
  EXPECT_EQ(HexText(echoes[0].tx), "F7 03 00 00");
  EXPECT_EQ(HexText(echoes[1].tx), "00 0C 51 59");
  EXPECT_GT(echoes[1].rxUs, echoes[0].txLastUs) << "the second half was written after the first came back";
  EXPECT_GE(static_cast<double>(echoes[1].txFirstUs - echoes[1].rxUs), 0.98 * CharUs(9600));
  EXPECT_GE(static_cast<double>(echoes[1].txLastUs - echoes[1].rxUs), 0.98 * 4 * CharUs(9600));
}

// Writes come back twice (the echo, then the module's confirmation, byte for
// byte the same) and still take effect; what the module does not hear (the
// wrong rate) is echoed all the same, at the master's rate.
TEST_F(SimEcho, WritesComeBackTwiceAndEverythingIsEchoed) {
  Start({"--echo"});
  const std::vector<uint8_t> toAddress5 = HexBytes("F7 06 00 01 00 05 0C 9F");
  const Back w = Exchange(toAddress5, 16);
  ASSERT_EQ(w.bytes.size(), 16u);
  EXPECT_EQ(HexText({w.bytes.begin(), w.bytes.begin() + 8}), HexText(toAddress5));
  EXPECT_EQ(HexText({w.bytes.begin() + 8, w.bytes.end()}), HexText(toAddress5));
  std::string state;
  ASSERT_TRUE(sim_.Send("get", &state));
  EXPECT_NE(state.find(" addr=5 "), std::string::npos) << state;
  EXPECT_NE(state.find(" echo=on module=on "), std::string::npos) << state;

  const std::vector<uint8_t> resistance = HexBytes("05 10 00 07 00 02 04 3F 19 16 87");
  const std::vector<uint8_t> write16 = WithCrc(resistance);
  const Back r = Exchange(write16, 13 + 8);
  ASSERT_EQ(r.bytes.size(), 21u);
  EXPECT_EQ(HexText({r.bytes.begin(), r.bytes.begin() + 13}), HexText(write16));
  EXPECT_EQ(HexText({r.bytes.begin() + 13, r.bytes.end()}), HexText(WithCrc(HexBytes("05 10 00 07 00 02"))));

  // At 19200 the module (9600) hears noise; the adapter echoes it at 19200.
  ASSERT_TRUE(line_.SetRate(19200));
  const std::vector<uint8_t> probe = WithCrc(HexBytes("05 03 00 00 00 01"));
  const Back n = Exchange(probe, 8);
  EXPECT_EQ(HexText(n.bytes), HexText(probe));
  std::vector<SimLogEntry> log;
  ASSERT_TRUE(sim_.WaitForLog(6, &log));
  const std::vector<SimLogEntry> requests = SimEntries(log, "request");
  const std::vector<SimLogEntry> echoes = SimEntries(log, "echo");
  ASSERT_EQ(requests.size(), 3u);
  ASSERT_EQ(echoes.size(), 3u);
  EXPECT_EQ(requests[2].result, "wrong-rate");
  EXPECT_EQ(echoes[2].baud, 19200);
  EXPECT_GE(static_cast<double>(echoes[2].txLastUs - echoes[2].rxUs), 0.98 * 8 * CharUs(19200));
  EXPECT_TRUE(line_.Read(1, SimMs(50)).empty());
}

// The control commands switch the adapter's echo and the module at once.
TEST_F(SimEcho, CommandsSwitchTheEchoAndTheModule) {
  Start({});
  const std::vector<uint8_t> request = HexBytes(ReadParams);
  struct Step {
    const char* command;  // sent before the request; nullptr for none
    size_t back;          // bytes that come back
    bool echoed;          // the first 8 are the request's echo
  } steps[] = {
      {nullptr, 29, false},
      {"set echo on", 37, true},
      {"set module off", 8, true},
      {"set echo off", 0, false},
      {"set module on", 29, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.command ? s.command : "at start");
    if (s.command) ASSERT_TRUE(sim_.Send(s.command));
    // Nothing at all comes back from a silent line: 100 ms is past a reply.
    const Back b = s.back == 0 ? Exchange(request, 1, SimMs(100)) : Exchange(request, s.back);
    if (s.back == 0) {
      EXPECT_TRUE(b.bytes.empty()) << HexText(b.bytes);
      continue;
    }
    ASSERT_EQ(b.bytes.size(), s.back) << HexText(b.bytes);
    EXPECT_EQ(HexText({b.bytes.begin(), b.bytes.begin() + 8}) == HexText(request), s.echoed);
    EXPECT_TRUE(line_.Read(1, SimMs(50)).empty()) << "nothing more";
  }
  std::string answer;
  EXPECT_FALSE(sim_.Send("set echo maybe", &answer));
  EXPECT_EQ(answer, "error echo is on or off");
}
}  // namespace
