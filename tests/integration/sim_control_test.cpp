// Starting, controlling and ending the simulator: options, the command
// answers, the control socket, the port registration and the ways it ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poll.h>

#include "os/virtual_ports.h"
#include "support/sim_process.h"

namespace {
// Reads one register, starting at 0, from address F7 (247); 90 9C is the CRC. The tests that use
// it leave the address unset, so it relies on 247 being the default.
const char* const Probe247 = "F7 03 00 00 00 01 90 9C";

// Gates the tests that start a simulator with a port. The help test checks the path alone, since
// printing help needs no pty.
bool SimUsable() { return !SimProcess::ExecutablePath().empty() && SimProcess::PtyAvailable(); }

// One line over a unix socket, with a deadline.
class ControlClient {
 public:
  ~ControlClient() {
    if (fd_ >= 0) close(fd_);
  }
  // Call once per object: fd_ is overwritten, and the destructor closes just the last descriptor.
  bool Connect(const std::string& path) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // snprintf cuts a path that does not fit sun_path and still terminates it, so keep socket
    // paths short; a cut one would name a different socket.
    snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    return fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  // Returns the answer without its newline. Failures come back as texts that start with neither
  // "ok" nor "error ", so a prefix check on the answer fails and shows the cause. Bytes after the
  // first newline are dropped, so ask one command at a time.
  std::string Ask(const std::string& command) {
    const std::string line = command + "\n";
    // MSG_NOSIGNAL turns a write to a closed peer into an error; without it SIGPIPE would end the
    // whole test program. A partial send counts as failed too.
    if (send(fd_, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) return "send failed";
    std::string got;
    while (got.find('\n') == std::string::npos) {
      pollfd p{fd_, POLLIN, 0};
      // The 3000 ms apply to each wait, so an answer arriving in pieces may take longer in total.
      if (poll(&p, 1, 3000) <= 0) return "no answer";
      char buf[256];
      const ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return "closed";
      got.append(buf, static_cast<size_t>(n));
    }
    return got.substr(0, got.find('\n'));
  }

 private:
  int fd_ = -1;
};

TEST(SimControl, CommandsAnswerOkOrError) {
  if (!SimUsable()) GTEST_SKIP() << "no simulator or pty";
  SimProcess sim;
  ASSERT_TRUE(sim.Start({})) << sim.Error();
  struct Case {
    const char* command;
    bool ok;
  };
  // The cases run in order against one simulator and their effects add up. The rejected ones come
  // last so that the "get" below also shows they changed nothing: addr stays 12 after 0 and 248
  // are refused.
  const Case cases[] = {
      {"set alarm 1 125", true},      {"set state 2 short", true},   {"set state 2 7", true},
      {"set res 1 0.598", true},      {"set model 1", true},         {"set addr 12", true},
      {"set baud 6", true},           {"set baud 19200", true},      {"set latch off", true},
      {"set logic 3", true},          {"set turnaround 0.5", true},  {"fault next no-reply", true},
      {"fault next late 2", true},    {"fault random 0.1 seed 42", true},
      {"fault random 0.2 seed 7 kinds bad-crc,split", true},         {"fault clear", true},
      {"get", true},                  {"help", true},
      {"set addr 0", false},          {"set addr 248", false},       {"set baud 9", false},
      {"set baud 9601", false},       {"set state 3 normal", false}, {"set state 1 weird", false},
      {"set res 1 abc", false},       {"set model 3", false},        {"fault next nonsense", false},
      {"fault random 1.5", false},    {"fault random 0.1 kinds none", false},
      {"garbage -1", false},          {"frobnicate", false},         {"set", false},
  };
  for (const Case& c : cases) {
    std::string answer;
    EXPECT_EQ(sim.Send(c.command, &answer), c.ok) << c.command << " -> " << answer;
    // rfind with position 0 can match at the start alone, which makes it a prefix test.
    EXPECT_TRUE(answer.rfind(c.ok ? "ok" : "error ", 0) == 0) << c.command << " -> " << answer;
  }
  std::string state;
  ASSERT_TRUE(sim.Send("get", &state));
  // The values are the last accepted ones, in the form "get" reports: model 1 shows as type=4,
  // latch off as latch=1, and "set baud 19200" as both baud=6 and rate=19200.
  for (const char* part : {"type=4", "addr=12", "baud=6", "rate=19200", "loop1=alarm", "dist1=125", "loop2=7",
                           "latch=1", "logic=3", "turnaround=0.5"})
    EXPECT_NE(state.find(part), std::string::npos) << part << " in " << state;
  // "now": the log's clock at the answer, between the times around the ask.
  const int64_t before = SimNowUs();
  std::string now;
  ASSERT_TRUE(sim.Send("now", &now));
  const int64_t after = SimNowUs();
  ASSERT_EQ(now.rfind("ok now=", 0), 0u) << now;
  // "ok now=" is 7 characters long, so the number starts at index 7. The comparison needs SimNowUs
  // and the simulator to read the same clock.
  const int64_t at = std::stoll(now.substr(7));
  EXPECT_GE(at, before);
  EXPECT_LE(at, after);
  EXPECT_TRUE(sim.Stop());
}

TEST(SimControl, OptionsSetTheModuleAndBadOnesStopTheStart) {
  if (!SimUsable()) GTEST_SKIP() << "no simulator or pty";
  {
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--model", "1", "--addr", "12", "--baud", "6", "--loop1", "alarm:40", "--loop2", "break",
                           "--res1", "0.25", "--latch", "off", "--logic", "2", "--turnaround", "5"}))
        << sim.Error();
    std::string state;
    ASSERT_TRUE(sim.Send("get", &state));
    for (const char* part : {"type=4", "addr=12", "baud=6", "loop1=alarm", "dist1=40", "loop2=break", "res1=0.25",
                             "latch=1", "logic=2", "turnaround=5"})
      EXPECT_NE(state.find(part), std::string::npos) << part << " in " << state;
  }
  // The first entry spells out its type so that the list's element type can be deduced; the others
  // can then be bare braces.
  for (std::vector<std::string> bad : {std::vector<std::string>{"--addr", "300"}, {"--baud", "7000"},
                                       {"--loop1", "alarm:x"}, {"--fault", "sometimes"}, {"--bogus"}, {"--addr"}}) {
    // The bad option goes last on purpose: in the "--addr" case nothing follows that could be
    // taken as its value.
    SimRunResult r = RunWithDeadline([&] {
      std::vector<std::string> argv{SimProcess::ExecutablePath(), "--no-register"};
      argv.insert(argv.end(), bad.begin(), bad.end());
      return argv;
    }(), SimMs(5000));
    ASSERT_TRUE(r.started);
    // 2 stands for rejected options; the socket test below expects 1 when the options are good but
    // the start fails.
    EXPECT_EQ(r.exitCode, 2) << bad[0] << ": " << r.output;
    EXPECT_EQ(r.output.find("/dev/"), std::string::npos) << "no port is opened: " << r.output;
  }
}

TEST(SimControl, HelpListsEveryOptionAndCommand) {
  if (SimProcess::ExecutablePath().empty()) GTEST_SKIP() << "no simulator in this build";
  const SimRunResult r = RunWithDeadline({SimProcess::ExecutablePath(), "--help"}, SimMs(5000));
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // Words are matched anywhere in the text, including placeholders such as the L in "clear L", so
  // renaming one in the help breaks this list. New options and commands must be added by hand.
  for (const char* word :
       {"--name", "--no-register", "--model", "--type", "--addr", "--baud", "--loop1", "--loop2", "--res1", "--res2",
        "--latch", "--logic", "--turnaround", "--gap", "--late", "--exception-code", "--bad-type", "--fault",
        "--fault-random", "--seed", "--fault-kinds", "--log", "--control", "--no-realtime", "--keep-running", "--help", "set model", "set alarm",
        "clear L", "fault next", "fault random", "fault clear", "garbage MS", "get", "quit", "die", "no-reply",
        "bad-crc", "truncated", "extra", "split", "late", "wrong-addr", "wrong-count", "unknown-type", "exception",
        "garbage"})
    EXPECT_NE(r.output.find(word), std::string::npos) << word;
}

TEST(SimControl, SocketTakesCommandsLikeStdin) {
  if (!SimUsable()) GTEST_SKIP() << "no simulator or pty";
  // mkdtemp writes the final name into this array, so it cannot be a pointer to a literal. A fresh
  // directory keeps runs from sharing a socket path.
  char dir[] = "/tmp/torvsim-ctl-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/control.sock";
  {
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--control", path})) << sim.Error();
    ControlClient client;
    ASSERT_TRUE(client.Connect(path));
    EXPECT_EQ(client.Ask("set addr 12"), "ok addr 12");
    // The refused 999 must leave address 12 in force, as the exchange below shows by addressing
    // 0C.
    EXPECT_EQ(client.Ask("set addr 999").rfind("error ", 0), 0u);
    SimLine line;
    ASSERT_TRUE(line.Open(sim.PortPath(), 9600));
    const SimExchange x = SimTransact(sim, line, WithCrc(HexBytes("0C 03 00 00 00 01")));
    // Address 0C, function 03, 2 data bytes, value 0003: the same type=3 that "get" reports
    // further down.
    EXPECT_EQ(HexText(x.reply), HexText(WithCrc(HexBytes("0C 03 02 00 03"))));
    // A second simulator may not take over a socket in use.
    SimRunResult other = RunWithDeadline({SimProcess::ExecutablePath(), "--no-register", "--control", path},
                                         SimMs(5000));
    EXPECT_EQ(other.exitCode, 1) << other.output;
    EXPECT_NE(other.output.find("in use"), std::string::npos) << other.output;
    // With a socket, the end of standard input does not end the simulator.
    sim.CloseInput();
    // Also shows that the refused second simulator left this socket and its connection working.
    EXPECT_EQ(client.Ask("get").rfind("ok type=3", 0), 0u);
    // The answer has to be sent before the simulator exits, otherwise Ask would return "closed".
    EXPECT_EQ(client.Ask("quit"), "ok quit");
    int status = 0;
    ASSERT_TRUE(sim.WaitExit(SimMs(3000), &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_NE(access(path.c_str(), F_OK), 0) << "the socket is removed at the end";
  // rmdir removes an empty directory only, so the socket file has to be gone first.
  rmdir(dir);
}

TEST(SimControl, PortIsRegisteredWhileRunningAndRemovedAtEveryEnd) {
  if (!SimUsable()) GTEST_SKIP() << "no simulator or pty";
  enum class End { Quit, Sigterm, Sigint, Sighup, EndOfInput };
  // Each way of ending gets its own simulator, and the trace prints its number, from 0 for Quit to
  // 4 for EndOfInput.
  for (End end : {End::Quit, End::Sigterm, End::Sigint, End::Sighup, End::EndOfInput}) {
    SCOPED_TRACE(static_cast<int>(end));
    SimProcess sim;
    ASSERT_TRUE(sim.Start({})) << sim.Error();
    std::string device, error;
    ASSERT_TRUE(FindVirtualPort(sim.PortName(), &device, &error)) << sim.Stderr();
    EXPECT_EQ(device, sim.PortPath());
    EXPECT_EQ(sim.Stderr(), "") << "no warning when the registration works";
    int status = 0;
    switch (end) {
      case End::Quit: ASSERT_TRUE(sim.Stop()); break;
      case End::Sigterm: kill(sim.Pid(), SIGTERM); break;
      case End::Sigint: kill(sim.Pid(), SIGINT); break;
      case End::Sighup: kill(sim.Pid(), SIGHUP); break;
      case End::EndOfInput: sim.CloseInput(); break;
    }
    // Runs after Stop as well, so the exit status must still be available once the process has
    // ended.
    ASSERT_TRUE(sim.WaitExit(SimMs(3000), &status));
    // An unhandled signal would end the process without WIFEXITED, so this requires the simulator
    // to turn all three signals into a normal exit with 0.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_FALSE(FindVirtualPort(sim.PortName(), &device, &error));
  }
}

TEST(SimControl, FailedRegistrationIsOnlyAWarning) {
  if (!SimUsable()) GTEST_SKIP() << "no simulator or pty";
  SimProcess sim;
  // The slash and spaces make the name unfit for registration. Start must still succeed, and the
  // port is then opened by its path, which does not depend on the name.
  ASSERT_TRUE(sim.Start({"--name", "not a valid/name"})) << sim.Error();
  SimLine line;
  ASSERT_TRUE(line.Open(sim.PortPath(), 9600));
  EXPECT_EQ(SimTransact(sim, line, HexBytes(Probe247)).entry.result, "reply");
  // Written after the port line, before the first request is taken.
  EXPECT_NE(sim.Stderr().find("warning"), std::string::npos) << sim.Stderr();
}

// A script's background job has /dev/null as its input: that is no
// controller, and its end must not end the simulator. --keep-running does
// the same for a real input.
TEST(SimControl, NullInputOrKeepRunningOutliveTheEndOfInput) {
  if (!SimUsable()) GTEST_SKIP() << "no simulator or pty";
  for (bool nullInput : {true, false}) {
    SCOPED_TRACE(nullInput ? "/dev/null" : "--keep-running");
    SimProcess sim;
    // Has to come before Start, because a process gets its standard input when it is launched.
    if (nullInput) sim.UseNullInput();
    ASSERT_TRUE(sim.Start(nullInput ? std::vector<std::string>{} : std::vector<std::string>{"--keep-running"}))
        << sim.Error();
    if (!nullInput) {
      // Must precede CloseInput, which takes the command channel away. The changed address also
      // proves that the input was really being read before it ended.
      ASSERT_TRUE(sim.Send("set addr 9"));
      sim.CloseInput();
    }
    SimLine line;
    ASSERT_TRUE(line.Open(sim.PortPath(), 9600));
    // With null input no command could be sent, so the module is still at 247; in the other case
    // it answers at 9.
    const std::string probe = nullInput ? Probe247 : HexText(WithCrc(HexBytes("09 03 00 00 00 01")));
    EXPECT_EQ(SimTransact(sim, line, HexBytes(probe)).entry.result, "reply") << sim.Stderr();
    EXPECT_TRUE(sim.Running());
    // No command can reach the simulator by now, so Stop has to work without one.
    EXPECT_TRUE(sim.Stop()) << "SIGTERM ends it cleanly";
  }
}

TEST(SimControl, KillLeavesNoRegistrationBehind) {
  if (!SimUsable()) GTEST_SKIP() << "no simulator or pty";
  std::string name;
  {
    SimProcess sim;
    ASSERT_TRUE(sim.Start({})) << sim.Error();
    // Copied out because the lookup happens after sim is destroyed.
    name = sim.PortName();
    sim.Kill();
    // Checked without waiting, so Kill may return only when the process is gone.
    EXPECT_FALSE(sim.Running());
  }
  std::string device, error;
  // Looked up after the scope closes, so the entry must have disappeared by the time the
  // SimProcess object is destroyed, although the simulator did not end by itself.
  EXPECT_FALSE(FindVirtualPort(name, &device, &error));
}
}  // namespace
