// The program itself ended from outside during a search, as users end it:
// a signal from the terminal or the system, the window killed or the
// display gone, a crash. A search holds the port open (and exclusive) from
// probe to probe; whatever the end, the port must open afterwards. A
// terminal's exclusive mode outlives its holder wherever the other side
// stays open (the simulator's pty does), so a mode left behind would refuse
// every later open by an ordinary user, the tool's own next start included.
//
// The real program (`torv --port <the simulator's port>`) on a private X
// server (Xvfb -displayfd), the search started with xdotool as a user
// would (Connection, then Right to Search, Return on Start). Only SIGKILL
// is beyond the program's reach.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "os/com_port.h"
#include "support/child_process.h"
#include "support/sim_process.h"


namespace {
using Clock = ChildClock;

enum class End { Signal, WindowKill, DisplayGone };
struct Ending {
  const char* name;
  End how;
  int signal;        // the signal sent (End::Signal)
  int endsBy;        // the signal the program then ends by, 0 for an exit
  int exitStatus;    // when it exits
};

std::ostream& operator<<(std::ostream& os, const Ending& e) { return os << e.name; }

const Ending kEndings[] = {
    {"SIGTERM", End::Signal, SIGTERM, SIGTERM, 0},
    {"SIGINT", End::Signal, SIGINT, SIGINT, 0},
    {"SIGHUP", End::Signal, SIGHUP, SIGHUP, 0},
    {"SIGQUIT", End::Signal, SIGQUIT, SIGQUIT, 0},
    {"WindowKilled", End::WindowKill, 0, 0, 1},
    {"DisplayGone", End::DisplayGone, 0, 0, 1},
    {"SIGSEGV", End::Signal, SIGSEGV, SIGSEGV, 0},
    {"SIGABRT", End::Signal, SIGABRT, SIGABRT, 0},
    {"SIGBUS", End::Signal, SIGBUS, SIGBUS, 0},
};

// What opening the port as the next program does: the system's serial port
// opened and closed. Empty when it opened.
std::string OpenAsNextProgram(const std::string& path) {
  auto port = CreateSystemComPort();
  port->SetPort(path);
  try {
    port->Open();
  } catch (const EComPort& e) {
    return e.what();
  }
  port->Close();
  return {};
}

// The program on a private display with the simulator, and a search
// started in it as a user starts one.
class ToolOnDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the program under X11 is run in the plain build (a sanitizer's own signal handlers "
                    "and the X11 libraries' threads are not what users run)";
#endif
    if (SimProcess::ExecutablePath().empty()) GTEST_SKIP() << "no simulator in this build";
    if (!SimProcess::PtyAvailable()) GTEST_SKIP() << "no pseudo-terminal on this machine";
    if (access(PrivateDisplay::XvfbPath().c_str(), X_OK) != 0 && !OnPath("Xvfb")) GTEST_SKIP() << "no Xvfb";
    if (!OnPath("xdotool")) GTEST_SKIP() << "no xdotool";
  }

  // The program's output and the server's log live in the simulator's
  // private folder, which goes with the simulator.
  void TearDown() override {
    tool_.Kill();
    display_.Stop();
    if (!sim_.Dir().empty())
      for (const char* f : {"/torv.txt", "/xvfb.log"}) unlink((sim_.Dir() + f).c_str());
  }

  // xdotool on the private display; false when it failed or timed out,
  // *out its output.
  bool XDoTool(const std::vector<std::string>& args, std::string* out = nullptr, int ms = 20000) {
    std::vector<std::string> argv = {"env", "DISPLAY=" + display_.display, "xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    const SimRunResult r = RunWithDeadline(argv, SimMs(ms));
    if (out) *out = r.output;
    return r.exitCode == 0;
  }

  std::string ToolOutput() const {
    std::ifstream f(sim_.Dir() + "/torv.txt");
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }

  size_t Probes() const { return SimEntries(sim_.Log(), "request").size(); }

  // Starts the simulator, the display and the program, and a search in it;
  // *window gets the program's window. Fails the test when any does not.
  void StartSearch(std::string* window);

  SimProcess sim_;
  PrivateDisplay display_;
  Child tool_;
};

void ToolOnDisplay::StartSearch(std::string* window) {
  ASSERT_TRUE(sim_.Start()) << sim_.Error();
  std::string error;
  ASSERT_TRUE(display_.Start(sim_.Dir(), &error)) << error;
  ASSERT_TRUE(tool_.Start({TORV_APP_PATH, "--port", sim_.PortName()},
                          {"DISPLAY=" + display_.display, "QT_QPA_PLATFORM=xcb"}, sim_.Dir() + "/torv.txt"));
  std::string found;
  ASSERT_TRUE(XDoTool({"search", "--sync", "--onlyvisible", "--pid", std::to_string(tool_.pid), "--name",
                       "MODBUS-RTU"},
                      &found))
      << "no window; the program said: " << ToolOutput();
  *window = found.substr(0, found.find('\n'));
  // A click opens Connection (the first menu, at the window's top left);
  // Right goes on to Search with its first item, Start, chosen; Return
  // starts it. The program takes the events in this order, and the keys go
  // to the open menu.
  ASSERT_TRUE(XDoTool({"mousemove", "--window", *window, "12", "10", "click", "1"}));
  ASSERT_TRUE(XDoTool({"key", "Right", "Return"}));
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (Probes() < 2 && LeftMs(deadline) > 0) sim_.WaitForLog(Probes() + 1, nullptr, SimMs(LeftMs(deadline)));
  ASSERT_GE(Probes(), 2u) << "the search did not start; the program said: " << ToolOutput();
  // The port is held through the search: the next program is refused now.
  EXPECT_NE(OpenAsNextProgram(sim_.PortPath()), "") << "the port should be held during the search";
}

class AbnormalEnd : public ToolOnDisplay, public ::testing::WithParamInterface<Ending> {};

TEST_P(AbnormalEnd, DuringASearchLeavesThePortFree) {
  const Ending& e = GetParam();
  std::string window;
  ASSERT_NO_FATAL_FAILURE(StartSearch(&window));
  switch (e.how) {
    case End::Signal:
      ASSERT_EQ(kill(tool_.pid, e.signal), 0);
      break;
    case End::WindowKill:
      ASSERT_TRUE(XDoTool({"windowkill", window}));
      break;
    case End::DisplayGone:
      display_.Stop();
      break;
  }
  ASSERT_TRUE(tool_.Wait(20000)) << "the program did not end; it said: " << ToolOutput();
  if (e.endsBy != 0) {
    EXPECT_TRUE(WIFSIGNALED(tool_.status) && WTERMSIG(tool_.status) == e.endsBy)
        << "status " << tool_.status << "; it said: " << ToolOutput();
  } else {
    EXPECT_TRUE(WIFEXITED(tool_.status) && WEXITSTATUS(tool_.status) == e.exitStatus)
        << "status " << tool_.status << "; it said: " << ToolOutput();
  }
  EXPECT_EQ(OpenAsNextProgram(sim_.PortPath()), "") << "the port must open after the program has ended";
}

// SIGKILL is beyond the program: the kernel keeps a pseudo-terminal's
// exclusive mode for as long as its other side is open, and every open is
// refused as busy. What frees it is that other side: the simulator's
// `unlock` (or its restart; a bridge's restart). A real serial port drops
// the mode with its last close.
TEST_F(ToolOnDisplay, AfterSigkillThePtysOtherSideFreesThePort) {
  std::string window;
  ASSERT_NO_FATAL_FAILURE(StartSearch(&window));
  ASSERT_EQ(kill(tool_.pid, SIGKILL), 0);
  ASSERT_TRUE(tool_.Wait(20000));
  EXPECT_TRUE(WIFSIGNALED(tool_.status) && WTERMSIG(tool_.status) == SIGKILL);
  EXPECT_NE(OpenAsNextProgram(sim_.PortPath()), "") << "left in exclusive mode";
  std::string answer;
  ASSERT_TRUE(sim_.Send("unlock", &answer)) << answer;
  EXPECT_EQ(answer, "ok unlock (it was in exclusive mode)");
  EXPECT_EQ(OpenAsNextProgram(sim_.PortPath()), "");
  ASSERT_TRUE(sim_.Send("unlock", &answer)) << answer;
  EXPECT_EQ(answer, "ok unlock (it was not in exclusive mode)");
}

INSTANTIATE_TEST_SUITE_P(Ends, AbnormalEnd, ::testing::ValuesIn(kEndings),
                         [](const ::testing::TestParamInfo<Ending>& info) { return std::string(info.param.name); });
}  // namespace
