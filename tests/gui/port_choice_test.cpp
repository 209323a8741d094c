// --port at the window's start: a listed name, a device path held to the
// rules of a registered one, and what is refused.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <cstdio>
#include <string>

#include "support/window_fixture.h"
#include "ui/form.h"
#include "ui/ui_procs.h"
#include "widgets/status_bar.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

#include "os/virtual_ports.h"
#include "support/saved_env.h"
#include "support/test_pty.h"
#endif

namespace {

class PortChoice : public WindowFixture {
 protected:
  void SetUp() override {
    preferredPort_ = "COM1";
    WindowFixture::SetUp();
    ports_->values = {{"dev0", "COM3"}, {"dev1", "COM1"}};
    Restart();
  }
  // What the choice says, and the window's port after it.
  std::string Choose(const std::string& name) {
    std::FILE* err = std::tmpfile();
    ChoosePortAtStart(&Form(), name, err);
    std::rewind(err);
    std::string said;
    char buf[512];
    while (std::fgets(buf, sizeof buf, err)) said += buf;
    std::fclose(err);
    return said;
  }
  QStringList Checked() {
    QStringList out;
    for (QAction* a : Form().PORT1->actions())
      if (a->isChecked()) out << a->text();
    return out;
  }
  std::string PortName() { return Port().Port(); }
  QString Panel0() { return Form().StatusBar1->PanelText(0); }
};

TEST_F(PortChoice, AListedNameChoosesItsItem) {
  EXPECT_EQ(Choose("COM3"), "");
  EXPECT_EQ(PortName(), "COM3");
  EXPECT_EQ(Panel0(), "COM3");
  EXPECT_EQ(Checked(), QStringList{"COM3"});
}

#ifdef _WIN32
// COMn and \\.\COMn name a device: the item that opens it, or the device
// itself until the list is built again.
TEST_F(PortChoice, ComNamesAreDevicePaths) {
  EXPECT_EQ(Choose("\\\\.\\com3"), "");
  EXPECT_EQ(PortName(), "COM3");
  EXPECT_EQ(Checked(), QStringList{"COM3"});
  EXPECT_EQ(Choose("COM10"), "torv: COM10 is not in the port list; it is used until Connection > Port is opened\n");
  EXPECT_EQ(PortName(), "COM10");
  EXPECT_EQ(Checked(), QStringList{});
  Form().TeMenuBar1MouseDown(Qt::LeftButton);
  EXPECT_EQ(PortName(), "COM1");
  EXPECT_EQ(Choose("torvsim"), "torv: port 'torvsim' is not in the port list; choose one in Connection > Port\n");
  EXPECT_EQ(PortName(), "COM1");
}
#else
TEST_F(PortChoice, AnUnlistedNameIsSaidAndTheWindowKeepsItsChoice) {
  EXPECT_EQ(Choose("COM9"), "torv: port 'COM9' is not in the port list; choose one in Connection > Port\n");
  EXPECT_EQ(PortName(), "COM1");
  EXPECT_EQ(Checked(), QStringList{"COM1"});
}

TEST_F(PortChoice, ADevicePathIsChosenUntilTheListIsBuiltAgain) {
  TestPty pty;
  ASSERT_TRUE(pty.Make());
  EXPECT_EQ(Choose(pty.path), "torv: " + pty.path + " is not in the port list; it is used until Connection > Port is opened\n");
  EXPECT_EQ(PortName(), pty.path);
  EXPECT_EQ(Panel0(), QString::fromStdString(pty.path));
  EXPECT_EQ(Checked(), QStringList{});
  // The list's own rule at the next press on the menu bar: the current port
  // if listed, else the preferred one.
  Form().TeMenuBar1MouseDown(Qt::LeftButton);
  EXPECT_EQ(PortName(), "COM1");
  EXPECT_EQ(Checked(), QStringList{"COM1"});
}

TEST_F(PortChoice, APathTheRulesRefuseLeavesTheWindowsChoice) {
  char plain[] = "/tmp/torv-choice-XXXXXX";
  const int fd = mkstemp(plain);
  ASSERT_GE(fd, 0);
  close(fd);
  const struct {
    std::string path;
    const char* why;
  } cases[] = {
      {"/dev/null", "not a serial line"},
      {"/dev/tty", "not a serial line"},
      {plain, "neither a device under /dev nor a link to one"},
      {"/dev/torv-no-such-port", "No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string said = Choose(c.path);
    EXPECT_EQ(said.rfind("torv: " + c.path + " cannot be used as a port: ", 0), 0u) << said;
    EXPECT_NE(said.find(c.why), std::string::npos) << said;
    EXPECT_EQ(PortName(), "COM1");
    EXPECT_EQ(Checked(), QStringList{"COM1"});
  }
  unlink(plain);
}

// The path of a port the list holds chooses that port's item.
TEST_F(PortChoice, ThePathOfAListedPortChoosesItsItem) {
  SavedEnv env({"XDG_RUNTIME_DIR"});
  char dir[] = "/tmp/torv-choice-run-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  setenv("XDG_RUNTIME_DIR", dir, 1);
  TestPty pty;
  ASSERT_TRUE(pty.Make());
  std::string error;
  ASSERT_TRUE(RegisterVirtualPort("choicesim", pty.path, &error)) << error;
  ports_->values.push_back({"choicesim", "choicesim"});
  Restart();
  EXPECT_EQ(Choose(pty.path), "");
  EXPECT_EQ(PortName(), "choicesim");
  EXPECT_EQ(Checked(), QStringList{"choicesim"});
  UnregisterVirtualPort("choicesim");
  rmdir((std::string(dir) + "/torv-ports").c_str());
  rmdir(dir);
}
#endif

}  // namespace
