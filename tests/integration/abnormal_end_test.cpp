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
#include "support/sim_process.h"

extern char** environ;

namespace {
using Clock = std::chrono::steady_clock;

int LeftMs(Clock::time_point deadline) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return ms <= 0 ? 0 : static_cast<int>(ms);
}

bool OnPath(const char* program) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  return false;
}

// A child started with fork and exec; its end is waited for with a pidfd.
struct Child {
  pid_t pid = -1;
  int status = 0;
  bool reaped = false;

  // `extraEnv` entries ("NAME=value") replace those of the same name.
  bool Start(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
             const std::string& outputPath, int passFd = -1) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string entry(*e);
      bool replaced = entry.rfind("WAYLAND_DISPLAY=", 0) == 0;
      for (const std::string& x : extraEnv)
        replaced |= entry.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0;
      if (!replaced) env.push_back(entry);
    }
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<std::string> a = args;
    std::vector<char*> argv, envp;
    for (std::string& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (std::string& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    const int out = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) return false;
    pid = fork();
    if (pid == 0) {
      // Only async-signal-safe calls until exec. No core files from the
      // crash cases.
      const rlimit noCore{0, 0};
      setrlimit(RLIMIT_CORE, &noCore);
      const int null = open("/dev/null", O_RDONLY);
      dup2(null, 0);
      dup2(out, 1);
      dup2(out, 2);
      if (passFd >= 0) dup2(passFd, 3);
      // Signals as a shell's foreground job has them (a background job's
      // SIGINT and SIGQUIT start ignored).
      for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) signal(sig, SIG_DFL);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    close(out);
    return pid > 0;
  }

  bool Wait(int ms) {
    if (pid <= 0 || reaped) return true;
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    for (;;) {
      const pid_t r = waitpid(pid, &status, WNOHANG);
      if (r == pid) {
        reaped = true;
        break;
      }
      const int left = LeftMs(deadline);
      if (left == 0 || pidfd < 0) break;
      pollfd p{pidfd, POLLIN, 0};
      poll(&p, 1, left);
    }
    if (pidfd >= 0) close(pidfd);
    return reaped;
  }

  void Kill() {
    if (pid > 0 && !reaped) {
      kill(pid, SIGKILL);
      Wait(5000);
    }
  }
  ~Child() { Kill(); }
};

// A private X server: Xvfb takes a free display itself and says which.
struct PrivateDisplay {
  Child server;
  std::string display;  // ":N"

  bool Start(const std::string& dir, std::string* error) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    // The write end is handed over as descriptor 3 (dup2 clears its
    // close-on-exec there).
    const bool started = server.Start({XvfbPath(), "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten",
                                       "tcp", "-noreset"},
                                      {}, dir + "/xvfb.log", fds[1]);
    close(fds[1]);
    if (!started) {
      close(fds[0]);
      *error = "Xvfb did not start";
      return false;
    }
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    std::string got;
    while (got.find('\n') == std::string::npos) {
      pollfd p{fds[0], POLLIN, 0};
      if (poll(&p, 1, LeftMs(deadline)) <= 0) break;
      char buf[32];
      const ssize_t n = read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    if (got.find('\n') == std::string::npos) {
      *error = "Xvfb named no display";
      return false;
    }
    display = ":" + got.substr(0, got.find('\n'));
    return true;
  }
  static std::string XvfbPath() {
    for (const char* p : {"/usr/bin/Xvfb", "/usr/local/bin/Xvfb"})
      if (access(p, X_OK) == 0) return p;
    return "Xvfb";
  }
  void Stop() {
    if (server.pid > 0 && !server.reaped) {
      kill(server.pid, SIGTERM);
      if (!server.Wait(10000)) server.Kill();
    }
  }
  ~PrivateDisplay() { Stop(); }
};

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
