// Independent Modbus masters against the simulator: libmodbus (our small
// peer program and mbpoll, both built on it) and pymodbus. What they read
// and write must agree with the module's register map.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>

#include "support/sim_process.h"

namespace {
// Two-loop module, latching on, ШС1 normal, ШС2 alarm 125 m, 0.598 / 0.161
// ohm/m, logic 1: registers 0..11 in decimal.
const std::vector<std::string> Example = {"--loop2", "alarm:125", "--logic", "1"};
const char* const ExampleRegisters = "3 247 4 516 0 125 0 34582 6463 12253 9278 256";

std::string Dirname(const std::string& path) { return path.substr(0, path.find_last_of('/')); }

std::string LibmodbusPeer() {
  const std::string sim = SimProcess::ExecutablePath();
  if (sim.empty()) return {};
  const std::string peer = Dirname(sim) + "/torv_modbus_peer";
  return access(peer.c_str(), X_OK) == 0 ? peer : std::string();
}

std::string PymodbusScript() { return std::string(QT_TESTCASE_SOURCEDIR) + "/peers/pymodbus_master.py"; }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string l;
  while (std::getline(in, l)) lines.push_back(l);
  return lines;
}

class SimPeers : public ::testing::Test {
 protected:
  void SetUp() override {
    if (SimProcess::ExecutablePath().empty()) GTEST_SKIP() << "no simulator in this build";
    if (!SimProcess::PtyAvailable()) GTEST_SKIP() << "no pseudo-terminal on this machine";
    ASSERT_TRUE(sim_.Start(Example)) << sim_.Error();
  }
  SimProcess sim_;
};

TEST_F(SimPeers, LibmodbusReadsWritesAndGetsExceptions) {
  const std::string peer = LibmodbusPeer();
  if (peer.empty()) GTEST_SKIP() << "libmodbus peer not built (libmodbus-dev missing)";
  const SimRunResult r = RunWithDeadline(
      {peer, sim_.PortPath(), "9600", "247",
       "read", "0", "12",                 // the parameter read
       "write", "11", "0x0300",           // output logic
       "read", "11", "1",
       "writef", "7", "0.3125",           // function 16, most significant byte first
       "read", "7", "2",                  // comes back least significant byte first
       "read", "40", "1",                 // outside the map
       "write", "2", "9",                 // baud code out of range
       "write", "1", "12",                // new address, after the echo
       "read", "0", "1",
       "slave", "12", "read", "0", "1"},
      SimMs(15000));
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::vector<std::string> lines = Lines(r.output);
  const std::vector<std::string> expected = {
      std::string("ok ") + ExampleRegisters,
      "ok",
      "ok 768",  // 0x0300, latching (low byte) still 0
      "ok",
      "ok 0 41022",  // 00 00 | A0 3E
      "error 112345680 Illegal data address",
      "error 112345681 Illegal data value",
      "ok",
      "error 110 Connection timed out",  // 247 no longer answers
      "ok",
      "ok 3",
  };
  EXPECT_EQ(lines, expected) << r.output;
}

TEST_F(SimPeers, MbpollReadsTheParameterRegisters) {
  if (access("/usr/bin/mbpoll", X_OK) != 0) GTEST_SKIP() << "mbpoll not installed";
  const SimRunResult r = RunWithDeadline(
      {"/usr/bin/mbpoll", "-m", "rtu", "-a", "247", "-b", "9600", "-P", "none", "-t", "4", "-r", "1", "-c", "12",
       "-1", sim_.PortPath()},
      SimMs(15000));
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // "[n]: \tvalue" with n from 1; negative views in parentheses follow.
  std::string values;
  for (const std::string& l : Lines(r.output)) {
    if (l.empty() || l[0] != '[') continue;
    std::istringstream in(l.substr(l.find(':') + 1));
    std::string v;
    in >> v;
    values += (values.empty() ? "" : " ") + v;
  }
  EXPECT_EQ(values, ExampleRegisters) << r.output;
}

TEST_F(SimPeers, PymodbusReadsWritesAndGetsExceptions) {
  if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3";
  const SimRunResult r =
      RunWithDeadline({"/usr/bin/python3", PymodbusScript(), sim_.PortPath(), "9600", "247"}, SimMs(20000));
  if (r.exitCode == 3) GTEST_SKIP() << "pymodbus not installed";
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::vector<std::string> expected = {
      std::string("ok ") + ExampleRegisters, "ok", "ok 512", "ok", "ok 0 41022", "exception 2",
  };
  EXPECT_EQ(Lines(r.output), expected) << r.output;
  // What pymodbus put on the wire, as the simulator logged it.
  std::vector<SimLogEntry> log;
  ASSERT_TRUE(sim_.WaitForLog(6, &log));
  EXPECT_EQ(HexText(log[0].rx), "F7 03 00 00 00 0C 51 59");
  EXPECT_EQ(HexText(log[3].rx), HexText(WithCrc(HexBytes("F7 10 00 09 00 02 04 3E A0 00 00"))));
}
}  // namespace
