// Faults on demand: each kind does to the reply what it says, scripted
// faults wait for a reply they fit, random faults repeat with their seed,
// the garbage stream and the abrupt end.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>

#include <algorithm>
#include <functional>

#include "os/virtual_ports.h"
#include "support/sim_process.h"

namespace {
// This asks address 247 for 12 registers from register 0 and is the request whose reply most
// faults are judged by. The last two bytes are its CRC.
const char* const ReadParams = "F7 03 00 00 00 0C 51 59";
// Same address and first register but a count of one, so a good reply is 7 bytes and still carries
// register 0, which the unknown-type fault needs.
const char* const Probe247 = "F7 03 00 00 00 01 90 9C";

// Each test gets its own simulator and a healthy reply recorded before any fault is scripted. That
// reply is the yardstick for the damaged ones.
class SimFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip or a failed ASSERT in SetUp keeps the test body from running, so the bodies can rely
    // on a started simulator, an open line and a filled normal_.
    if (SimProcess::ExecutablePath().empty()) GTEST_SKIP() << "no simulator in this build";
    if (!SimProcess::PtyAvailable()) GTEST_SKIP() << "no pseudo-terminal on this machine";
    ASSERT_TRUE(sim_.Start({})) << sim_.Error();
    ASSERT_TRUE(line_.Open(sim_.PortPath(), 9600));
    // This exchange also takes the first place in the simulator's log, so tests that index the log
    // count their own entries from 1.
    normal_ = Ask(ReadParams).reply;
    // Address, function and byte count, then 12 registers of 2 bytes, then the CRC: 3 + 24 + 2 =
    // 29. The offsets used in the checks depend on this layout.
    ASSERT_EQ(normal_.size(), 29u);
  }
  SimExchange Ask(const std::string& hex) { return SimTransact(sim_, line_, HexBytes(hex), SimMs(5000)); }
  // n must not exceed normal_.size(), as the range is not checked.
  std::vector<uint8_t> Prefix(size_t n) const { return {normal_.begin(), normal_.begin() + n}; }

  SimProcess sim_;
  SimLine line_;
  std::vector<uint8_t> normal_;
};

TEST_F(SimFaults, EachKindChangesTheReplyAsNamed) {
  struct Case {
    const char* kind;
    // An ASSERT inside a check leaves only that lambda. It protects the indexing after it, while
    // the loop goes on to the other kinds.
    std::function<void(const SimExchange&)> check;
  };
  const Case cases[] = {
      {"no-reply", [&](const SimExchange& x) { EXPECT_TRUE(x.reply.empty()); }},
      {"bad-crc",
       [&](const SimExchange& x) {
         ASSERT_EQ(x.reply.size(), 29u);
         EXPECT_FALSE(CrcOk(x.reply));
         // Bytes 0 to 26 are everything before the CRC, so the damage must be in the last two
         // bytes alone.
         EXPECT_EQ(HexText({x.reply.begin(), x.reply.begin() + 27}), HexText(Prefix(27)));
       }},
      {"truncated", [&](const SimExchange& x) { EXPECT_EQ(HexText(x.reply), HexText(Prefix(14))); }},
      {"extra",
       [&](const SimExchange& x) {
         // Three bytes follow a complete, unchanged frame.
         ASSERT_EQ(x.reply.size(), 32u);
         EXPECT_EQ(HexText({x.reply.begin(), x.reply.begin() + 29}), HexText(normal_));
       }},
      {"wrong-addr",
       [&](const SimExchange& x) {
         ASSERT_EQ(x.reply.size(), 29u);
         EXPECT_NE(x.reply[0], 0xF7);
         // The CRC is made to fit the wrong address, so a master can tell this reply only by its
         // first byte.
         EXPECT_TRUE(CrcOk(x.reply));
         EXPECT_EQ(HexText({x.reply.begin() + 1, x.reply.end() - 2}),
                   HexText({normal_.begin() + 1, normal_.end() - 2}));
       }},
      {"wrong-count",
       [&](const SimExchange& x) {
         ASSERT_EQ(x.reply.size(), 29u);
         // The true count is 24. The frame keeps its 29 bytes and a matching CRC, so only the
         // count disagrees with the length.
         EXPECT_EQ(x.reply[2], 26);
         EXPECT_TRUE(CrcOk(x.reply));
       }},
      {"unknown-type",
       [&](const SimExchange& x) {
         ASSERT_EQ(x.reply.size(), 29u);
         // Bytes 3 and 4 are register 0, high byte first, so the device type reads as 5.
         EXPECT_EQ(x.reply[3], 0x00);
         EXPECT_EQ(x.reply[4], 0x05);
         EXPECT_TRUE(CrcOk(x.reply));
       }},
      {"exception", [&](const SimExchange& x) { EXPECT_EQ(HexText(x.reply), HexText(WithCrc(HexBytes("F7 83 04")))); }},
      {"garbage",
       [&](const SimExchange& x) {
         ASSERT_EQ(x.reply.size(), 29u);
         EXPECT_NE(HexText(x.reply), HexText(normal_));
         EXPECT_FALSE(CrcOk(x.reply));
       }},
      {"split",
       [&](const SimExchange& x) {
         ASSERT_EQ(HexText(x.reply), HexText(normal_));
         // The second half follows the first after the 200 ms gap: longer than
         // a 150 ms read interval. The upper bound only tells one gap from
         // more: a loaded machine wakes the simulator late (seen: 25 ms).
         EXPECT_GE(x.entry.txLastUs - x.entry.txFirstUs, 200000 + 27 * 1041 - 500);
         // 29 bytes have 28 intervals. The gap takes one and 27 remain at about 1041 us, 228107 us
         // in all. A second gap would give at least 400000 us, above the limit of 378107.
         EXPECT_LT(x.entry.txLastUs - x.entry.txFirstUs, 200000 + 27 * 1041 + 150000);
       }},
      {"late",
       [&](const SimExchange& x) {
         ASSERT_EQ(HexText(x.reply), HexText(normal_));
         EXPECT_GE(x.entry.txFirstUs - x.entry.rxUs, 502000);
         EXPECT_LT(x.entry.txFirstUs - x.entry.rxUs, 502000 + 150000);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // The fault must be scripted before the request goes out, since it applies to a reply still to
    // come.
    ASSERT_TRUE(sim_.Send(std::string("fault next ") + c.kind));
    const SimExchange x = Ask(ReadParams);
    ASSERT_TRUE(x.logged);
    EXPECT_EQ(x.entry.fault, c.kind);
    EXPECT_EQ(HexText(x.entry.tx), HexText(x.reply)) << "the log tells what went out";
    c.check(x);
    // One request only: the next reply is normal again.
    const SimExchange after = Ask(ReadParams);
    EXPECT_EQ(after.entry.fault, "none");
    EXPECT_EQ(HexText(after.reply), HexText(normal_));
  }
}

TEST_F(SimFaults, SplitReplyShowsItsGapAtTheMaster) {
  ASSERT_TRUE(sim_.Send("set gap 250"));
  ASSERT_TRUE(sim_.Send("fault next split"));
  // Written and read directly instead of through Ask, to collect the arrival time of each byte in
  // times.
  ASSERT_GE(line_.Write(HexBytes(ReadParams)), 0);
  std::vector<int64_t> times;
  const std::vector<uint8_t> got = line_.Read(29, SimMs(3000), &times);
  ASSERT_EQ(HexText(got), HexText(normal_));
  int64_t widest = 0;
  size_t at = 0;
  // at becomes the index of the first byte after the widest pause.
  for (size_t i = 1; i < times.size(); ++i)
    if (times[i] - times[i - 1] > widest) widest = times[i] - times[i - 1], at = i;
  // Half of 29 rounds down to 14: bytes 0 to 13 come before the gap and byte 14 opens the second
  // part.
  EXPECT_EQ(at, 14u);
  // If the master wakes late for the first part, the gap looks shorter to it, hence the 5 ms
  // allowance.
  EXPECT_GE(widest, 250000 - 5000) << "as the master sees it, with its own wake-up delays";
}

TEST_F(SimFaults, ScriptedFaultsCountAndWaitForAFittingReply) {
  // The two commands queue up: two bad CRCs are used first, then the unknown type.
  ASSERT_TRUE(sim_.Send("fault next bad-crc 2"));
  ASSERT_TRUE(sim_.Send("fault next unknown-type"));
  EXPECT_EQ(Ask(Probe247).entry.fault, "bad-crc");
  EXPECT_EQ(Ask(Probe247).entry.fault, "bad-crc");
  // A write's echo has no device type: the fault waits for the next read
  // from register 0.
  const SimExchange echo = Ask("F7 06 00 0B 01 00 ED 0E");
  EXPECT_EQ(echo.entry.fault, "none");
  EXPECT_EQ(HexText(echo.reply), "F7 06 00 0B 01 00 ED 0E");
  const SimExchange probe = Ask(Probe247);
  EXPECT_EQ(probe.entry.fault, "unknown-type");
  EXPECT_EQ(HexText(probe.reply), HexText(WithCrc(HexBytes("F7 03 02 00 05"))));
  EXPECT_EQ(Ask(Probe247).entry.fault, "none");

  // Clearing must drop all three pending faults, so the very next reply is already normal.
  ASSERT_TRUE(sim_.Send("fault next no-reply 3"));
  ASSERT_TRUE(sim_.Send("fault clear"));
  EXPECT_EQ(Ask(Probe247).entry.fault, "none");
}

TEST_F(SimFaults, NoReplyStillCarriesOutTheWrite) {
  ASSERT_TRUE(sim_.Send("fault next no-reply"));
  const SimExchange x = Ask("F7 06 00 01 00 05 0C 9F");  // address 5
  EXPECT_TRUE(x.reply.empty());
  EXPECT_TRUE(line_.Read(1, SimMs(30)).empty());
  // Only a module that took address 5 answers this. Had the write been dropped along with its
  // echo, the log would say other-address.
  EXPECT_EQ(SimTransact(sim_, line_, WithCrc(HexBytes("05 03 00 00 00 01"))).entry.result, "reply");
}

// The same seed gives the same faults on the same requests.
TEST(SimFaultsRandom, SeedReproducesTheFaults) {
  if (SimProcess::ExecutablePath().empty() || !SimProcess::PtyAvailable()) GTEST_SKIP() << "no simulator or pty";
  // Each run starts a fresh simulator, so the random sequence begins anew from the seed. EXPECT is
  // used because ASSERT cannot return from a lambda that yields a value.
  auto run = [](const std::string& seed) {
    SimProcess sim;
    SimLine line;
    std::vector<std::string> faults;
    EXPECT_TRUE(sim.Start({"--fault-random", "0.5", "--seed", seed, "--fault-kinds",
                           "no-reply,bad-crc,wrong-addr,truncated,garbage"}))
        << sim.Error();
    EXPECT_TRUE(line.Open(sim.PortPath(), 9600));
    for (int i = 0; i < 24; ++i) faults.push_back(SimTransact(sim, line, HexBytes(Probe247)).entry.fault);
    return faults;
  };
  const std::vector<std::string> a = run("42");
  const std::vector<std::string> b = run("42");
  EXPECT_EQ(a, b);
  const auto faulted = std::count_if(a.begin(), a.end(), [](const std::string& f) { return f != "none"; });
  // At a probability of 0.5, about 12 of 24 replies are faulted. 4 to 20 are accepted, which rules
  // out a setting that is ignored or always on.
  EXPECT_GT(faulted, 3);
  EXPECT_LT(faulted, 21);
  EXPECT_NE(a, run("43"));
}

TEST_F(SimFaults, GarbageStreamRunsAtTheModuleRateAndDrownsRequests) {
  ASSERT_TRUE(sim_.Send("garbage 300"));
  const int64_t t0 = SimNowUs();
  // A request during the stream is not heard.
  ASSERT_GE(line_.Write(HexBytes(Probe247)), 0);
  std::vector<int64_t> times;
  // The byte limit is out of reach, so the 600 ms decide, long enough for the whole 300 ms stream.
  const std::vector<uint8_t> got = line_.Read(100000, SimMs(600), &times);
  std::vector<SimLogEntry> log;
  // Entry 0 is SetUp's read, 1 the unheard request and 2 the stream, logged after the request that
  // fell into it.
  ASSERT_TRUE(sim_.WaitForLog(3, &log));
  EXPECT_EQ(log[1].result, "busy");
  const SimLogEntry& stream = log[2];
  EXPECT_EQ(stream.ev, "stream");
  EXPECT_EQ(stream.result, "stream");
  // 300 ms at 960 characters a second: never more than the wire carries;
  // fewer when a loaded machine wakes the simulator late (244 seen on two
  // busy cores), yet more than half the rate (144) would give.
  EXPECT_LE(stream.txLen, 289u);
  EXPECT_GE(stream.txLen, 200u);
  // Equal counts also show that the unheard request brought no reply bytes.
  EXPECT_EQ(got.size(), stream.txLen);
  const double spanUs = static_cast<double>(stream.txLastUs - stream.txFirstUs);
  EXPECT_GE(spanUs, 285000);
  EXPECT_LT(spanUs, 450000);
  EXPECT_GE(times.front() - t0, 0);
  printf("[ stream ] %zu bytes in %lld us\n", got.size(),
         static_cast<long long>(stream.txLastUs - stream.txFirstUs));

  // A long stream stops on demand.
  ASSERT_TRUE(sim_.Send("garbage 60000"));
  // Ten bytes received prove that the stream is running before it is told to stop.
  ASSERT_TRUE(line_.Read(10, SimMs(1000)).size() == 10);
  ASSERT_TRUE(sim_.Send("garbage stop"));
  // The stream would last 60 s, so an entry within 1 s can only come from the stop.
  ASSERT_TRUE(sim_.WaitForLog(4, &log, SimMs(1000)));
  EXPECT_EQ(log[3].ev, "stream");
  // Drains garbage still on the line, so it cannot mix with the next reply.
  line_.Read(100000, SimMs(20));
  EXPECT_EQ(Ask(Probe247).entry.result, "reply");
}

TEST_F(SimFaults, DieEndsAtOnceAndThePortGoesAway) {
  std::string answer;
  ASSERT_TRUE(sim_.Send("die", &answer)) << answer;
  int status = 0;
  ASSERT_TRUE(sim_.WaitExit(SimMs(3000), &status));
  // The exit code has meaning only after a normal exit, so a death by signal must fail here first.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 70);
  pollfd p{line_.Fd(), POLLIN, 0};
  // poll reports POLLHUP without being asked for it, so requesting POLLIN is enough.
  ASSERT_EQ(poll(&p, 1, 1000), 1);
  EXPECT_TRUE(p.revents & POLLHUP) << "the master has gone";
  std::string device, error;
  EXPECT_FALSE(FindVirtualPort(sim_.PortName(), &device, &error)) << device;
  // The driver notices, and neither hangs nor takes the test down with it.
  EXPECT_FALSE(sim_.Send("get", &answer, SimMs(1000)));
}
}  // namespace
