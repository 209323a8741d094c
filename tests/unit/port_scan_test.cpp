// The machine's port list over a made-up /sys/class/tty and /dev.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "os/port_scan.h"

namespace {

class PortScan : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/torv-scan-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    sys_ = root_ + "/class-tty";
    dev_ = root_ + "/dev";
    mkdir(sys_.c_str(), 0755);
    mkdir(dev_.c_str(), 0755);
  }
  void TearDown() override { ASSERT_EQ(std::system(("rm -rf '" + root_ + "'").c_str()), 0); }

  // A tty class entry; `type` < 0: no type attribute; `device`: a device link.
  void Tty(const std::string& name, int type, bool device = true, bool node = true) {
    const std::string e = sys_ + "/" + name;
    mkdir(e.c_str(), 0755);
    if (type >= 0) std::ofstream(e + "/type") << type << "\n";
    if (device) mkdir((e + "/device").c_str(), 0755);
    if (node) std::ofstream(dev_ + "/" + name);
  }
  std::vector<std::string> Scan() {
    std::vector<PortEntry> out;
    EXPECT_TRUE(ScanMachinePorts(sys_, dev_, &out));
    std::vector<std::string> names;
    for (const auto& e : out) {
      EXPECT_EQ(e.device, e.port) << "a machine port is named after its device";
      names.push_back(e.port);
    }
    return names;
  }

  std::string root_, sys_, dev_;
};

TEST_F(PortScan, RealUartsInNumericOrderThenUsbThenAcmThenBluetooth) {
  Tty("ttyS10", 4);
  Tty("ttyS2", 0);   // phantom: no UART behind it
  Tty("ttyS1", 4);
  Tty("ttyS0", 0);   // phantom
  Tty("ttyS3", -1);  // no type attribute, but a device: counts
  Tty("ttyS4", -1, false);  // neither: does not
  Tty("ttyACM0", -1);
  Tty("ttyUSB10", -1);
  Tty("ttyUSB2", -1);
  Tty("ttyUSB1", -1, true, false);  // no node in /dev (gone)
  Tty("tty0", -1);
  Tty("tty12", -1);
  Tty("console", -1);
  Tty("ptmx", -1);
  Tty("ttySx", 4);  // not a numbered port
  Tty("rfcomm1", -1);
  Tty("rfcomm0", -1, false);  // bound, no device behind it yet: its open connects
  Tty("rfcomm2", -1, true, false);  // released: no node
  EXPECT_EQ(Scan(), (std::vector<std::string>{"ttyS1", "ttyS3", "ttyS10", "ttyUSB2", "ttyUSB10", "ttyACM0", "rfcomm0",
                                              "rfcomm1"}));
}

TEST_F(PortScan, NoPortsIsAnEmptyListAndMissingClassIsUnreadable) {
  Tty("tty1", -1);
  EXPECT_TRUE(Scan().empty());
  std::vector<PortEntry> out;
  EXPECT_FALSE(ScanMachinePorts(root_ + "/no-such", dev_, &out));
}

}  // namespace
