// The port's lock and the reasons of failed opens, over the real serial
// layer, as the tool's users run it: unprivileged (scripts/test.sh drops
// root). The exclusive mode of a terminal belongs to the terminal, not to
// the descriptor: left on after a close, it locked every unprivileged user
// (the tool itself included) out of a pseudo-terminal whose other side
// stayed open. The few checks that need a privileged second opener are
// named AsRoot, skip when not root, and are run as root by scripts/test.sh.
#include <fcntl.h>
#include <pty.h>
#include <pwd.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include <QCheckBox>

#include "engine/link/exchange_state.h"
#include "os/com_port.h"
#include "widgets/spin_edit.h"
#include "support/e2e_helpers.h"
#include "support/test_pty.h"
#include "ui/form.h"

namespace {

const QString kOk = QString::fromUtf8("   : ОК.");
const QString kReadLine = QStringLiteral("TX : F7 03 00 00 00 0C 51 59 ");

std::string Text(const QStringList& log) { return log.join('\n').toStdString(); }

bool IsRoot() { return geteuid() == 0; }

// A bare pseudo-terminal; the test keeps a slave descriptor of its own
// (opened before any lock) to look at the terminal's mode, and the master,
// so that the line never hangs up.
struct Pty : TestPty {
  bool Exclusive() const {
    int on = -1;
    return ioctl(slave, TIOCGEXCL, &on) == 0 && on == 1;
  }
};

// Another program opening `path`: python3 tries open(2) for reading and
// writing, or pyserial's exclusive open (which takes flock). The output is
// "ok" or what refused it.
std::string OtherProgramOpens(const std::string& path, bool pyserialExclusive = false) {
  const std::string plain =
      "import os,errno,sys\n"
      "try:\n"
      "  os.close(os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)); print('ok')\n"
      "except OSError as e:\n"
      "  print(errno.errorcode.get(e.errno, e.errno))\n";
  const std::string exclusive =
      "import sys, serial\n"
      "try:\n"
      "  serial.Serial(sys.argv[1], exclusive=True).close(); print('ok')\n"
      "except Exception as e:\n"
      "  print('refused', e)\n";
  // Debian's python3, which has pyserial (python3-serial); another python3
  // first on PATH may not.
  const char* python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  const SimRunResult r = RunWithDeadline({python, "-c", pyserialExclusive ? exclusive : plain, path}, SimMs(20000));
  if (!r.started) return "python3 did not start";
  std::string out = r.output;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// What a second instance of the tool sees: its own system port, opened.
PortFailure SecondInstanceOpens(const std::string& path, std::string* what = nullptr) {
  auto port = CreateSystemComPort();
  port->SetPort(path);
  try {
    port->Open();
  } catch (const EComPort& e) {
    if (what) *what = e.what();
    return e.Why().kind;
  }
  port->Close();
  return PortFailure::Other;  // opened
}
constexpr PortFailure kOpened = PortFailure::Other;

// Standard error of this process while `f` runs.
std::string StderrOf(const std::function<void()>& f) {
  std::fflush(stderr);
  char name[] = "/tmp/torv-stderr-XXXXXX";
  const int file = mkstemp(name);
  if (file < 0) return {};
  const int saved = dup(2);
  dup2(file, 2);
  f();
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  close(file);
  std::ifstream in(name);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  unlink(name);
  return text;
}

std::string Me() {
  const passwd* pw = getpwuid(geteuid());
  return pw ? pw->pw_name : std::to_string(geteuid());
}

std::string GroupOf(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return {};
  const group* g = getgrgid(st.st_gid);
  return g ? g->gr_name : std::to_string(st.st_gid);
}

// ---- the serial layer ----

TEST(PortLock, HeldOnlyWhileOpenOnEveryWayOfClosing) {
  Pty pty;
  if (!pty.Make()) GTEST_SKIP() << "no pseudo-terminal available";
  struct Way {
    const char* name;
    std::function<void(std::unique_ptr<TComPort>&)> close;
  } ways[] = {
      {"Close", [](std::unique_ptr<TComPort>& p) { p->Close(); }},
      {"destructor", [](std::unique_ptr<TComPort>& p) { p.reset(); }},
      {"reopen under another name", [](std::unique_ptr<TComPort>& p) { p->SetPort("/dev/torv-no-such-port"); }},
  };
  for (const Way& w : ways) {
    SCOPED_TRACE(w.name);
    auto port = CreateSystemComPort();
    port->SetPort(pty.path);
    for (int round = 0; round < 3; ++round) {
      port->SetPort(pty.path);
      port->Open();
      ASSERT_TRUE(port->Connected());
      EXPECT_TRUE(pty.Exclusive());
      // A second instance of the tool is refused, as unprivileged openers are.
      std::string what;
      EXPECT_EQ(SecondInstanceOpens(pty.path, &what), PortFailure::Busy) << what;
      if (!IsRoot()) EXPECT_EQ(OtherProgramOpens(pty.path), "EBUSY");
      if (round < 2) {
        port->Close();
        EXPECT_FALSE(pty.Exclusive()) << "exclusive mode outlived the close";
      }
    }
    try {
      w.close(port);
    } catch (const EComPort&) {  // the reopen under a name that does not exist
    }
    EXPECT_FALSE(pty.Exclusive()) << "exclusive mode outlived the close";
    EXPECT_EQ(OtherProgramOpens(pty.path), "ok");
    EXPECT_EQ(SecondInstanceOpens(pty.path), kOpened);
  }
}

// The tool keeps its hands off a port another program holds, whichever of
// the two usual ways it holds it.
TEST(PortLock, APortAnotherProgramHoldsIsRefusedAsBusy) {
  Pty pty;
  if (!pty.Make()) GTEST_SKIP() << "no pseudo-terminal available";
  std::string what;
  {
    // An advisory lock, as pyserial's exclusive open or picocom take.
    const int other = open(pty.path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(SecondInstanceOpens(pty.path, &what), PortFailure::Busy) << what;
    EXPECT_NE(what.find(pty.path), std::string::npos) << what;
    EXPECT_FALSE(pty.Exclusive()) << "the refused open left the mode set";
    close(other);
  }
  {
    // Exclusive mode, set by another program; it stays as that program set it.
    ASSERT_EQ(ioctl(pty.slave, TIOCEXCL), 0);
    EXPECT_EQ(SecondInstanceOpens(pty.path, &what), PortFailure::Busy) << what;
    EXPECT_TRUE(pty.Exclusive()) << "the other program's mode was cleared";
    ASSERT_EQ(ioctl(pty.slave, TIOCNXCL), 0);
  }
  EXPECT_EQ(SecondInstanceOpens(pty.path), kOpened);
}

// pyserial's exclusive open and the tool keep each other out.
TEST(PortLock, CooperatesWithPyserialExclusiveOpen) {
  Pty pty;
  if (!pty.Make()) GTEST_SKIP() << "no pseudo-terminal available";
  if (OtherProgramOpens(pty.path, true) != "ok") GTEST_SKIP() << "no pyserial here";
  auto port = CreateSystemComPort();
  port->SetPort(pty.path);
  port->Open();
  EXPECT_EQ(OtherProgramOpens(pty.path, true).rfind("refused", 0), 0u);
  port->Close();
  EXPECT_EQ(OtherProgramOpens(pty.path, true), "ok");
}

// Root passes a terminal's exclusive mode; the advisory lock and the check
// of the mode still keep a privileged second instance out.
TEST(PortLock, AsRootAPrivilegedSecondOpenerIsRefused) {
  if (!IsRoot()) GTEST_SKIP() << "needs root (a privileged second opener); scripts/test.sh runs it as root";
  Pty pty;
  if (!pty.Make()) GTEST_SKIP() << "no pseudo-terminal available";
  auto port = CreateSystemComPort();
  port->SetPort(pty.path);
  port->Open();
  EXPECT_EQ(OtherProgramOpens(pty.path), "ok") << "root passes exclusive mode (the system's rule)";
  std::string what;
  EXPECT_EQ(SecondInstanceOpens(pty.path, &what), PortFailure::Busy) << what;
  const std::string pyserial = OtherProgramOpens(pty.path, true);
  if (pyserial.find("No module named") == std::string::npos) EXPECT_EQ(pyserial.rfind("refused", 0), 0u) << pyserial;
  EXPECT_TRUE(pty.Exclusive()) << "the refused instance cleared the holder's mode";
  port->Close();
  EXPECT_EQ(SecondInstanceOpens(pty.path), kOpened);
}

// ---- the window against the simulator ----

class PortLockWindow : public E2eWindow {};

// Single reads and polls one after the other each open the port anew; while
// the tool holds it (a bus search keeps it open), a second instance and
// other programs are refused, and after it has closed they get in.
TEST_F(PortLockWindow, ExchangesInARowAndOthersOnlyWhenTheToolHasClosed) {
  const std::string path = Sim().PortPath();
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(ReadOnce().lastLine, kOk) << "read " << i + 1 << ": " << Text(Log());
    EXPECT_FALSE(Form().ComPort1->Connected());
  }
  Form().TeCheckBox1->setChecked(true);
  Form().TeButton5Click();
  ASSERT_TRUE(PumpCompletions(completions_.size() + 3, 5000)) << Text(Log());
  Form().TeButton5Click();  // stop
  ASSERT_TRUE(PumpQuiet());
  for (const E2eCompletion& c : completions_) EXPECT_EQ(c.lastLine, kOk) << Text(c.log);
  EXPECT_EQ(SecondInstanceOpens(path), kOpened);

  Form().CustomItem5Click();  // search: the port stays open from probe to probe
  const size_t before = Requests().size();
  ASSERT_TRUE(Pump([&] { return Requests().size() >= before + 2; }, 5000))
      << Requests().size() << " " << completions_.size() << Text(Log());
  ASSERT_TRUE(Form().ComPort1->Connected());
  std::string what;
  EXPECT_EQ(SecondInstanceOpens(path, &what), PortFailure::Busy) << what;
  if (!IsRoot()) EXPECT_EQ(OtherProgramOpens(path), "EBUSY");
  Form().CustomItem5Click();  // stop; the probe in flight ends and closes
  ASSERT_TRUE(PumpQuiet());
  ASSERT_FALSE(Form().ComPort1->Connected());
  EXPECT_EQ(OtherProgramOpens(path), "ok");
  EXPECT_EQ(SecondInstanceOpens(path), kOpened);
  Form().TeSpinEdit1->SetValue(247);
  EXPECT_EQ(ReadOnce().lastLine, kOk) << Text(Log());
}

// Each kind of failed open: the port error line, the line that says why
// beneath it, and the full system reason on standard error.
TEST_F(PortLockWindow, EachFailedOpenSaysWhy) {
  Pty locked, held, zero;
  ASSERT_TRUE(locked.Make() && held.Make() && zero.Make());
  char temp[] = "/tmp/torv-not-a-port-XXXXXX";
  const int tf = mkstemp(temp);
  ASSERT_GE(tf, 0);
  close(tf);
  auto holder = CreateSystemComPort();
  holder->SetPort(held.path);
  holder->Open();
  ASSERT_EQ(fchmod(zero.slave, 0), 0);  // its owner takes every right away

  struct Case {
    const char* name;
    std::string path;
    QString why;
    const char* system;  // in the text on standard error
  } cases[] = {
      {"held by another instance", held.path, U("   : ПОРТ ЗАНЯТ ДРУГОЙ ПРОГРАММОЙ."), "holds"},
      {"no such device", "/dev/torv-pulled", U("   : НЕТ ТАКОГО УСТРОЙСТВА (ОТКЛЮЧЕНО?)."), "No such file"},
      {"not a serial device", temp, U("   : ЭТО НЕ ПОСЛЕДОВАТЕЛЬНЫЙ ПОРТ."), "not a serial device"},
      {"no permission", zero.path,
       U("   : НЕТ ДОСТУПА К ПОРТУ: ПРАВА 0000, %1:%2.")
           .arg(QString::fromStdString(Me()), QString::fromStdString(GroupOf(zero.path))),
       "Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (IsRoot() && std::string(c.name) == "no permission") {
      std::printf("skipped \"%s\": root opens a device of mode 0000 all the same\n", c.name);
      continue;
    }
    Form().ComPort1->SetPort(c.path);
    const std::string err = StderrOf([&] { Form().TeButton5Click(); });
    EXPECT_EQ(Log(), QStringList({kReadLine, "RX :",
                                  U("   : ОШИБКА ОТКРЫТИЯ ПОРТА ") + QString::fromStdString(c.path), c.why}));
    EXPECT_NE(err.find(c.path), std::string::npos) << err;
    EXPECT_NE(err.find(c.system), std::string::npos) << err;
    EXPECT_FALSE(Form().ComPort1->Connected());
    EXPECT_FALSE(Form().Timer_Rx.Enabled());
    ExchangeState.Busy = 0;  // no completion clears it after a failed open
  }
  EXPECT_TRUE(held.Exclusive()) << "the refused opens cleared the holder's mode";
  holder->Close();
  // The port is free again: the same name reads.
  Form().ComPort1->SetPort(Sim().PortPath());
  EXPECT_EQ(ReadOnce().lastLine, kOk) << Text(Log());
  unlink(temp);
}

// A real serial device of a group this user is not in (root:dialout 0660,
// as Debian makes them): the reason names the group and the command.
TEST(PortReasons, ADeviceOfAGroupNamesTheGroupAndTheCommandThatAddsTheUser) {
  if (IsRoot()) GTEST_SKIP() << "root may open every device";
  std::string found;
  if (DIR* d = opendir("/dev")) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name.rfind("ttyS", 0) != 0 && name.rfind("ttyUSB", 0) != 0 && name.rfind("ttyACM", 0) != 0) continue;
      const std::string path = "/dev/" + name;
      struct stat st;
      if (stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode) || st.st_gid == 0 || st.st_uid == geteuid()) continue;
      if ((st.st_mode & 060) != 060 || access(path.c_str(), R_OK | W_OK) == 0) continue;
      found = path;
      break;
    }
    closedir(d);
  }
  if (found.empty()) GTEST_SKIP() << "no serial device here that a group gives access to";
  auto port = CreateSystemComPort();
  port->SetPort(found);
  try {
    port->Open();
    FAIL() << found << " opened";
  } catch (const EComPort& e) {
    const PortFailureInfo& why = e.Why();
    EXPECT_EQ(why.kind, PortFailure::NoPermission);
    EXPECT_TRUE(why.groupGrants);
    EXPECT_EQ(why.group, GroupOf(found));
    EXPECT_EQ(why.user, Me());
  }
}

}  // namespace
