// Registrations that another local user could turn against their owner, and
// the legitimate ones that must keep working. Every case that one plain user
// can set up runs as that user: devices of root (/dev/null, /dev/tty), links
// of root, a folder or link where others may write, stale registrations,
// names of machine ports, a swap between the check and the open. The cases
// that need a second user (a pty, a link, a folder of someone else) run
// only as root, which makes the user torvattacker for them; as a plain user
// they are skipped with the reason.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "os/com_port.h"
#include "os/port_registry.h"
#include "os/serial_line.h"
#include "os/virtual_ports.h"
#include "support/saved_env.h"
#include "support/test_pty.h"
#include "ui/port_list_print.h"

namespace {

using Pty = TestPty;

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Bytes that reached `master` within `ms`.
int Arrived(int master, int ms) {
  pollfd p{master, POLLIN, 0};
  if (poll(&p, 1, ms) != 1) return 0;
  char buf[64];
  const ssize_t n = read(master, buf, sizeof buf);
  return n > 0 ? static_cast<int>(n) : 0;
}

class Registrations : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/torv-attack-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    ASSERT_EQ(chmod(root_.c_str(), 0711), 0);  // a second user may reach the shared folder inside
    runtime_ = root_ + "/run";
    ASSERT_EQ(mkdir(runtime_.c_str(), 0700), 0);
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    unsetenv("XDG_CACHE_HOME");
    home_ = root_ + "/home";
    ASSERT_EQ(mkdir(home_.c_str(), 0700), 0);
    setenv("HOME", home_.c_str(), 1);
    dir_ = runtime_ + "/torv-ports";
    // A shared folder as /dev/shm and /tmp are: everyone writes, sticky.
    shared_ = root_ + "/shm";
    ASSERT_EQ(mkdir(shared_.c_str(), 0700), 0);
    ASSERT_EQ(chmod(shared_.c_str(), 01777), 0);
    std::string error;
    ASSERT_NE(VirtualPortDir(&error), "") << error;
  }
  void TearDown() override {
    const std::string cmd = "chmod -R u+rwx '" + root_ + "' 2>/dev/null; rm -rf '" + root_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  // A registration written by hand.
  void Write(const std::string& name, const std::string& text) { std::ofstream(dir_ + "/" + name) << text; }
  // The file's modification time set `seconds` back.
  void Age(const std::string& name, int seconds) {
    struct stat st;
    ASSERT_EQ(stat((dir_ + "/" + name).c_str(), &st), 0);
    timespec times[2] = {st.st_atim, st.st_mtim};
    times[1].tv_sec -= seconds;
    ASSERT_EQ(utimensat(AT_FDCWD, (dir_ + "/" + name).c_str(), times, 0), 0);
  }
  // The reason the listing gives for `name`, or "" when it is listed.
  std::string Refusal(const std::string& name) {
    const VirtualPortScan scan = ScanVirtualPorts();
    for (const VirtualPortRefusal& r : scan.refused)
      if (r.name == name) return r.reason;
    for (const VirtualPort& p : scan.ports)
      if (p.name == name) return "";
    return "(neither listed nor refused)";
  }
  // Opening `name` through TComPort fails, mentioning `why`.
  void ExpectOpenRefused(const std::string& name, const std::string& why) {
    auto port = CreateSystemComPort();
    port->SetPort(name);
    try {
      port->Open();
      ADD_FAILURE() << name << " opened";
      port->Close();
    } catch (const EComPort& e) {
      EXPECT_NE(std::string(e.what()).find(why), std::string::npos) << e.what();
    }
  }
  void ExpectOpens(const std::string& name, const Pty& pty) {
    auto port = CreateSystemComPort();
    port->SetPort(name);
    ASSERT_NO_THROW(port->Open()) << name;
    const uint8_t b[2] = {0x5A, 0xA5};
    port->Write(b, 2);
    EXPECT_EQ(Arrived(pty.master, 2000), 2) << name;
    port->Close();
  }

  SavedEnv env_{"XDG_RUNTIME_DIR", "HOME", "XDG_CACHE_HOME"};
  std::string root_, runtime_, home_, dir_, shared_;
};

// Each attack as one plain user can stage it, with the reason it is refused.
TEST_F(Registrations, AttacksAreRefusedWithTheirReason) {
  Pty own;
  if (!own.Make()) GTEST_SKIP() << "no pseudo-terminal available";
  // A link in a folder where anyone may replace it (not sticky).
  const std::string open = root_ + "/open";
  ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
  ASSERT_EQ(chmod(open.c_str(), 0777), 0);
  ASSERT_EQ(symlink(own.path.c_str(), (open + "/port").c_str()), 0);
  // A link that goes through another link into /proc (another target in
  // every process).
  ASSERT_EQ(symlink("/proc/self/fd/0", (shared_ + "/stdin").c_str()), 0);

  struct Case {
    const char* name;
    std::string content;
    const char* why;
  } cases[] = {
      {"null", "/dev/null\n", "name of a machine port"},  // and /dev/null besides
      {"ttyS0", own.path + "\n", "name of a machine port"},
      {"ttyUSB7", own.path + "\n", "name of a machine port"},
      {"nul", "/dev/null\n", "not a serial line"},
      {"zero1", "/dev/zero\n", "not a serial line"},
      {"cons", "/dev/console\n", "not a serial line"},
      {"ptmx1", "/dev/ptmx\n", "not a serial line"},
      {"ptmx2", "/dev/pts/ptmx\n", "not a serial line"},
      {"ctty", "/dev/tty\n", "not a serial line"},
      {"vt", "/dev/tty1\n", "not a serial line"},
      {"regular", "/etc/passwd\n", "neither a device"},
      {"folder", "/dev/pts\n", "neither a device"},
      {"relative", "dev/pts/0\n", "not an absolute device path"},
      {"gone", "/dev/torv-no-such-device\n", "No such file"},
      {"stdin1", shared_ + "/stdin\n", "leads into /proc"},
      {"replaceable", open + "/port\n", "other users may replace it"},
      {"badstamp", own.path + "\ncreated=12.000000000\n", "has closed since"},
  };
  for (const Case& c : cases) {
    if (std::string(c.content).find("/dev/tty1") != std::string::npos && !Exists("/dev/tty1")) continue;
    if (std::string(c.content).find("/dev/console") != std::string::npos && !Exists("/dev/console")) continue;
    Write(c.name, c.content);
  }
  for (const Case& c : cases) {
    if (!Exists(dir_ + "/" + c.name)) continue;
    SCOPED_TRACE(c.name);
    EXPECT_NE(Refusal(c.name).find(c.why), std::string::npos) << Refusal(c.name);
    std::string error;
    if (IsMachinePortName(c.name)) {
      // Not taken as a virtual port at all: the name opens /dev/<name>.
      std::string device;
      EXPECT_FALSE(FindVirtualPort(c.name, &device, &error));
      EXPECT_FALSE(RegisterVirtualPort(c.name, own.path, &error));
      EXPECT_NE(error.find("machine port"), std::string::npos) << error;
    } else {
      ExpectOpenRefused(c.name, c.why);
      if (std::string(c.name) != "badstamp")  // its path is fine; its stamp is what is wrong
        EXPECT_FALSE(RegisterVirtualPort(c.name, c.content.substr(0, c.content.find('\n')), &error));
    }
  }
  EXPECT_EQ(Arrived(own.master, 0), 0) << "nothing reached the pty";
}

// A registration without a stamp (written by hand) stands for a pty made
// before it; a pty made later under the number is not the registered one.
// The registration's age is set back instead of waiting.
TEST_F(Registrations, HandWrittenRegistrationOfALaterPtyIsStale) {
  Pty pty;
  if (!pty.Make()) GTEST_SKIP() << "no pseudo-terminal available";
  Write("hand", pty.path + "\n");
  EXPECT_EQ(Refusal("hand"), "");
  ExpectOpens("hand", pty);
  Age("hand", 30);  // the pty is now "made" 30 s after its registration
  EXPECT_NE(Refusal("hand").find("has closed since it was registered"), std::string::npos) << Refusal("hand");
  ExpectOpenRefused("hand", "has closed since");
  // Through this user's link, the link's own age counts: a link made after
  // the pty (as socat makes it) holds. (Another pty: each is opened once, as
  // an exclusive open may outlast its close.)
  Pty other;
  ASSERT_TRUE(other.Make());
  const std::string link = shared_ + "/a-port";
  ASSERT_EQ(symlink(other.path.c_str(), link.c_str()), 0);
  Write("linked", link + "\n");
  Age("linked", 30);
  EXPECT_EQ(Refusal("linked"), "");
  ExpectOpens("linked", other);
}

// What the kernel calls a pty of another user, found among the ones there
// are (a root session's, for instance); empty when there is none.
std::string OthersPty() {
  for (int n = 0; n < 64; ++n) {
    const std::string p = "/dev/pts/" + std::to_string(n);
    struct stat st;
    if (stat(p.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && st.st_uid != geteuid()) return p;
  }
  return {};
}

TEST_F(Registrations, PtyOfAnotherUserIsRefused) {
  Pty pty;
  if (!pty.Make()) GTEST_SKIP() << "no pseudo-terminal available";
  std::string other;
  if (geteuid() == 0) {
    // Root hands its pty to someone else, as another user's pty would be.
    ASSERT_EQ(fchown(pty.slave, 65534, 65534), 0);
    ASSERT_EQ(fchmod(pty.slave, 0666), 0);
    other = pty.path;
  } else {
    other = OthersPty();
    if (other.empty()) GTEST_SKIP() << "no pty of another user on this machine, and not root to make one";
  }
  Write("theirs", other + "\n");
  EXPECT_NE(Refusal("theirs").find("pseudo-terminal of another user"), std::string::npos) << Refusal("theirs");
  ExpectOpenRefused("theirs", "another user");
  std::string error;
  EXPECT_FALSE(RegisterVirtualPort("theirs", other, &error));
  EXPECT_EQ(Arrived(pty.master, 0), 0);
}

// A name that shadows a machine port is listed once, as the machine's port.
TEST_F(Registrations, MachinePortNamesStayTheMachines) {
  Pty pty;
  if (!pty.Make()) GTEST_SKIP() << "no pseudo-terminal available";
  const PortListing before = ListSystemPorts();
  if (!before.readable) GTEST_SKIP() << "no /sys/class/tty here";
  for (const ListedPort& p : before.ports) Write(p.name, pty.path + "\n");
  Write("ttyS0", pty.path + "\n");
  Write("sim9", pty.path + "\n");
  const PortListing after = ListSystemPorts();
  std::vector<std::string> names;
  for (const ListedPort& p : after.ports) {
    names.push_back(p.name);
    if (p.isVirtual) EXPECT_EQ(p.name, "sim9");
    if (!p.isVirtual) EXPECT_EQ(p.device, "/dev/" + p.name);
  }
  std::vector<std::string> expected;
  for (const ListedPort& p : before.ports) expected.push_back(p.name);
  expected.push_back("sim9");
  EXPECT_EQ(names, expected);
  int refusedShadows = 0;
  for (const std::string& r : after.refused)
    if (r.find("machine port") != std::string::npos) ++refusedShadows;
  EXPECT_GE(refusedShadows, 1);
  // The preferred port at start is the machine's, and opening it by name
  // does not open the pty.
  auto port = CreateSystemComPort();
  port->SetPort("ttyS0");
  try {
    port->Open();
    port->Close();
  } catch (const EComPort&) {
  }
  EXPECT_EQ(Arrived(pty.master, 0), 0) << "the name ttyS0 did not reach the pty";
}

// The folder the user cannot use, and the reason both the listing and the
// registration give. Without XDG_RUNTIME_DIR the folder is the private one
// in the home folder; what is in its place is each case.
TEST_F(Registrations, SquattedOrOpenFolderIsReported) {
  Pty pty;
  if (!pty.Make()) GTEST_SKIP() << "no pseudo-terminal available";
  unsetenv("XDG_RUNTIME_DIR");
  const std::string cache = home_ + "/.cache";
  ASSERT_EQ(mkdir(cache.c_str(), 0700), 0);
  const std::string folder = cache + "/torv-ports";
  const std::string elsewhere = root_ + "/elsewhere";
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
  struct Case {
    const char* what;
    int (*make)(const std::string& folder, const std::string& elsewhere);
    const char* why;
  } cases[] = {
      {"link", [](const std::string& f, const std::string& e) { return symlink(e.c_str(), f.c_str()); },
       "symbolic link"},
      {"fifo", [](const std::string& f, const std::string&) { return mkfifo(f.c_str(), 0600); }, "not a folder"},
      {"file",
       [](const std::string& f, const std::string&) {
         const int fd = open(f.c_str(), O_CREAT | O_WRONLY, 0600);
         return fd < 0 ? -1 : close(fd);
       },
       "not a folder"},
      {"open folder",
       [](const std::string& f, const std::string&) {
         return (mkdir(f.c_str(), 0700) || chmod(f.c_str(), 0777)) ? -1 : 0;
       },
       "may be written by other users"},
      {"group folder",
       [](const std::string& f, const std::string&) {
         return (mkdir(f.c_str(), 0700) || chmod(f.c_str(), 0770)) ? -1 : 0;
       },
       "may be written by other users"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(c.make(folder, elsewhere), 0);
    // The user's own thing in the folder's place: theirs to remove, and
    // said so (a folder may also be made private).
    const std::string advice = "virtual ports are off until you remove it";
    std::string error;
    EXPECT_EQ(VirtualPortDir(&error), "");
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
    EXPECT_NE(error.find(advice), std::string::npos) << error;
    EXPECT_FALSE(RegisterVirtualPort("sim0", pty.path, &error));
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
    EXPECT_NE(error.find(advice), std::string::npos) << error;
    const VirtualPortScan scan = ScanVirtualPorts();
    EXPECT_NE(scan.folderProblem.find(c.why), std::string::npos) << scan.folderProblem;
    EXPECT_EQ(scan.folderProblem.find("chmod 700") != std::string::npos, std::string(c.why).find("written") != std::string::npos)
        << scan.folderProblem;
    EXPECT_EQ(scan.folderFault, VirtualFolderFault::Unusable);
    EXPECT_EQ(scan.folder, folder);
    EXPECT_TRUE(scan.ports.empty());
    auto registry = CreateSystemPortRegistry();
    if (registry->OpenKey()) {
      const auto problems = registry->Problems();
      ASSERT_EQ(problems.size(), 1u);
      EXPECT_NE(problems[0].text.find(c.why), std::string::npos) << problems[0].text;
      EXPECT_EQ(problems[0].kind, PortListProblem::Kind::FolderUnusable);
      EXPECT_EQ(problems[0].folder, folder);
    }
    EXPECT_EQ(access((elsewhere + "/sim0").c_str(), F_OK), -1) << "nothing written through a link";
    ASSERT_EQ(std::system(("chmod 700 '" + folder + "' 2>/dev/null; rm -rf '" + folder + "'").c_str()), 0);
  }
  // Once it is gone, registering makes it again, private.
  std::string error;
  ASSERT_TRUE(RegisterVirtualPort("sim0", pty.path, &error)) << error;
  EXPECT_EQ(VirtualPortDir(), folder);
  EXPECT_TRUE(ScanVirtualPorts().folderProblem.empty());
}

// File names and contents come from outside: whatever they hold is printed
// escaped (on standard error and in the reasons that reach the log), so
// that a crafted name cannot forge a line, move the cursor or turn the text
// around.
TEST_F(Registrations, NamesAndContentsArePrintedEscaped) {
  Write("x\ntorv: virtual port sim1: forged", "/dev/pts/0\n");
  Write("esc", "\x1b[2Jnot-a-path\r\x07\n");
  Write("rtl", "/dev/pts/\xe2\x80\xae" "9\n");
  const VirtualPortScan scan = ScanVirtualPorts();
  std::string all;
  for (const VirtualPortRefusal& r : scan.refused) all += r.name + ": " + r.reason + "\n";
  EXPECT_NE(all.find("x\\x0Atorv: virtual port sim1: forged: not a valid port name"), std::string::npos) << all;
  EXPECT_NE(Refusal("esc").find("'\\x1B[2Jnot-a-path\\x0D\\x07' is not an absolute device path"), std::string::npos)
      << Refusal("esc");
  EXPECT_NE(Refusal("rtl").find("/dev/pts/\\xE2\\x80\\xAE9"), std::string::npos) << Refusal("rtl");
  ExpectOpenRefused("esc", "'\\x1B[2Jnot-a-path\\x0D\\x07'");

  // The program's own stderr: one line per refusal, nothing that a
  // terminal would act on.
  const std::string out = root_ + "/out", err = root_ + "/err";
  const std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" TORV_TOOL_PATH
                          "' --list-ports > '" + out + "' 2> '" + err + "' < /dev/null";
  const int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status)) << status;
  if (WEXITSTATUS(status) == 1) GTEST_SKIP() << "no /sys/class/tty here";
  std::ifstream f(err);
  const std::string e((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_NE(e.find("torv: virtual port x\\x0Atorv: virtual port sim1: forged: not a valid port name\n"),
            std::string::npos)
      << e;
  EXPECT_EQ(e.find("\ntorv: virtual port sim1"), std::string::npos) << "a forged line: " << e;
  for (char c : e) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << static_cast<int>(c);
  EXPECT_EQ(e.find("\xe2\x80\xae"), std::string::npos) << e;
}

// The descriptor opened is checked before anything is done to the device: a
// different device in its place is refused and left as it was.
TEST_F(Registrations, SwapBetweenCheckAndOpenIsCaught) {
  Pty first, second;
  if (!first.Make() || !second.Make()) GTEST_SKIP() << "no pseudo-terminal available";
  ASSERT_TRUE(RegisterVirtualPort("sim1", first.path, nullptr));
  VirtualDevice checked;
  std::string error;
  ASSERT_TRUE(FindVirtualPort("sim1", &checked, &error)) << error;
  ASSERT_EQ(checked.path, first.path);
  EXPECT_TRUE(CheckOpenedDevice(first.slave, checked, &error)) << error;
  EXPECT_FALSE(CheckOpenedDevice(second.slave, checked, &error));
  EXPECT_NE(error.find("no longer the device"), std::string::npos) << error;
  const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  ASSERT_GE(null, 0);
  EXPECT_FALSE(CheckOpenedDevice(null, checked, &error));
  close(null);

  // The open with the check: a node swapped for a link is not followed, and
  // a failed check leaves the device's settings untouched (a terminal is not
  // put in raw mode).
  termios before{};
  ASSERT_EQ(tcgetattr(second.slave, &before), 0);
  ASSERT_TRUE(before.c_lflag & ICANON);
  const auto check = [&](int fd, std::string* e) { return CheckOpenedDevice(fd, checked, e); };
  PortFailureInfo why;
  EXPECT_EQ(serial_line::OpenLine(second.path, 9600, &error, &why, check), -1);
  EXPECT_NE(error.find("no longer the device"), std::string::npos) << error;
  EXPECT_EQ(why.kind, PortFailure::NoDevice);
  termios after{};
  ASSERT_EQ(tcgetattr(second.slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  const std::string link = shared_ + "/swapped";
  ASSERT_EQ(symlink(first.path.c_str(), link.c_str()), 0);
  EXPECT_EQ(serial_line::OpenLine(link, 9600, &error, &why, check), -1) << "a link in the checked node's place";
  const int fd = serial_line::OpenLine(first.path, 9600, &error, &why, check);
  EXPECT_GE(fd, 0) << error;
  if (fd >= 0) serial_line::CloseLine(fd);
}

// What must keep working: the simulator's kind of registration (with its
// stamp), a hand-written one naming the user's own live pty, this user's
// link (as socat's pty,link= makes) in a shared sticky folder, a serial
// port of the machine, and socat itself when it is installed.
TEST_F(Registrations, LegitimateRegistrationsWork) {
  Pty a, b, c, d;  // each opened once: an exclusive open may outlast its close
  if (!a.Make() || !b.Make() || !c.Make() || !d.Make()) GTEST_SKIP() << "no pseudo-terminal available";
  std::string error;
  ASSERT_TRUE(RegisterVirtualPort("stamped", a.path, &error)) << error;
  Write("byhand", b.path + "\n");
  const std::string link = shared_ + "/c-port";
  ASSERT_EQ(symlink(c.path.c_str(), link.c_str()), 0);
  Write("linked", link + "\n");
  const std::string link2 = shared_ + "/d-port";
  ASSERT_EQ(symlink(d.path.c_str(), link2.c_str()), 0);
  ASSERT_TRUE(RegisterVirtualPort("linked2", link2, &error)) << error;
  for (const char* n : {"stamped", "byhand", "linked", "linked2"}) EXPECT_EQ(Refusal(n), "") << n;
  ExpectOpens("stamped", a);
  ExpectOpens("byhand", b);
  ExpectOpens("linked", c);
  ExpectOpens("linked2", d);

  // A serial port of the machine (an on-board UART that exists).
  const PortListing listing = ListSystemPorts();
  for (const ListedPort& p : listing.ports)
    if (!p.isVirtual && p.name.rfind("ttyS", 0) == 0) {
      Write("line", p.device + "\n");
      EXPECT_EQ(Refusal("line"), "") << p.device;
      break;
    }

  // socat's own pty and link, left to run while the port is used.
  if (system("command -v socat >/dev/null 2>&1") != 0) {
    std::printf("[info] socat not installed: its case is left out\n");
    return;
  }
  const std::string socatLink = shared_ + "/socat-port";
  const std::string other = shared_ + "/socat-other";
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    execlp("socat", "socat", ("pty,raw,echo=0,link=" + socatLink).c_str(),
           ("pty,raw,echo=0,link=" + other).c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  for (int i = 0; i < 500 && !(Exists(socatLink) && Exists(other)); ++i) usleep(10000);  // deadline 5 s
  ASSERT_TRUE(Exists(socatLink) && Exists(other)) << "socat made no links";
  Write("socat", socatLink + "\n");
  EXPECT_EQ(Refusal("socat"), "");
  const int peer = open(other.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(peer, 0);
  {
    auto port = CreateSystemComPort();
    port->SetPort("socat");
    ASSERT_NO_THROW(port->Open());
    const uint8_t bytes[3] = {1, 2, 3};
    port->Write(bytes, 3);
    EXPECT_EQ(Arrived(peer, 3000), 3);
    port->Close();
  }
  close(peer);
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

// More registrations than are looked at: the first in name order are
// checked, the rest left out and said so.
TEST_F(Registrations, ListingLooksAtTheFirstOnes) {
  Pty pty;
  if (!pty.Make()) GTEST_SKIP() << "no pseudo-terminal available";
  const int total = 100;
  for (int i = total - 1; i >= 0; --i) {
    char name[16];
    std::snprintf(name, sizeof name, "sim%03d", i);
    Write(name, pty.path + "\n");
  }
  const VirtualPortScan scan = ScanVirtualPorts();
  ASSERT_EQ(scan.ports.size(), kMaxVirtualPortsExamined);
  EXPECT_EQ(scan.ports.front().name, "sim000");
  EXPECT_EQ(scan.ports.back().name, "sim031");
  EXPECT_EQ(scan.leftOut, static_cast<size_t>(total) - kMaxVirtualPortsExamined);
  const PortListing listing = ListSystemPorts();
  if (!listing.readable) return;
  bool said = false;
  for (const PortListProblem& p : listing.problems) said |= p.text.find("68 more left out") != std::string::npos;
  EXPECT_TRUE(said);
}

// torv --list-ports: name, tab, device, and "virtual" for a virtual port;
// refusals on the error stream with their reasons.
TEST_F(Registrations, ListPortsPrintsTheMenusList) {
  Pty pty;
  if (!pty.Make()) GTEST_SKIP() << "no pseudo-terminal available";
  ASSERT_TRUE(RegisterVirtualPort("sim1", pty.path, nullptr));
  Write("nul", "/dev/null\n");
  char* outText = nullptr;
  char* errText = nullptr;
  size_t outSize = 0, errSize = 0;
  FILE* out = open_memstream(&outText, &outSize);
  FILE* err = open_memstream(&errText, &errSize);
  const int rc = PrintPortList(out, err);
  fclose(out);
  fclose(err);
  const std::string o(outText, outSize), e(errText, errSize);
  free(outText);
  free(errText);
  if (rc == 1) {
    EXPECT_NE(e.find("cannot be read"), std::string::npos) << e;
    GTEST_SKIP() << "no /sys/class/tty here";
  }
  ASSERT_EQ(rc, 0);
  EXPECT_NE(o.find("sim1\t" + pty.path + "\tvirtual\n"), std::string::npos) << o;
  for (const ListedPort& p : ListSystemPorts().ports)
    if (!p.isVirtual) EXPECT_NE(o.find(p.name + "\t/dev/" + p.name + "\n"), std::string::npos) << o;
  EXPECT_EQ(o.find("nul"), std::string::npos) << o;
  EXPECT_NE(e.find("virtual port nul: /dev/null is not a serial line"), std::string::npos) << e;
}

// The program's own option, without a display: the same list, exit 0.
TEST_F(Registrations, ProgramListsPortsWithoutAWindow) {
  Pty pty;
  if (!pty.Make()) GTEST_SKIP() << "no pseudo-terminal available";
  if (!ListSystemPorts().readable) GTEST_SKIP() << "no /sys/class/tty here";
  ASSERT_TRUE(RegisterVirtualPort("sim2", pty.path, nullptr));
  Write("cons", "/dev/tty\n");
  const std::string out = root_ + "/out", err = root_ + "/err";
  const std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" TORV_TOOL_PATH
                          "' --list-ports > '" + out + "' 2> '" + err + "' < /dev/null";
  const int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  auto slurp = [](const std::string& path) {
    std::ifstream f(path);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  };
  const std::string o = slurp(out), e = slurp(err);
  EXPECT_NE(o.find("sim2\t" + pty.path + "\tvirtual\n"), std::string::npos) << o;
  EXPECT_NE(e.find("torv: virtual port cons: /dev/tty is not a serial line"), std::string::npos) << e;
  EXPECT_EQ(Arrived(pty.master, 0), 0) << "listing opens nothing";
}

// The true two-user cases, as the report describes them: user A (this test)
// registered a link in a shared folder; the link went away with its program;
// user B put a link of theirs in its place, to a pty of theirs open to
// everyone. And B's folder in A's place.
uid_t AttackerUid(gid_t* gid) {
  if (geteuid() != 0) return 0;
  if (!getpwnam("torvattacker"))
    if (std::system("useradd -r -M -s /usr/sbin/nologin torvattacker >/dev/null 2>&1") != 0) return 0;
  const passwd* pw = getpwnam("torvattacker");
  if (!pw) return 0;
  *gid = pw->pw_gid;
  return pw->pw_uid;
}

TEST_F(Registrations, SecondUserCannotTakeOverARegistration) {
  gid_t attackerGroup = 0;
  const uid_t attacker = AttackerUid(&attackerGroup);
  if (attacker == 0)
    GTEST_SKIP() << "needs a second user: run as root (which makes the user torvattacker); the one-user cases "
                    "cover the same checks";
  Pty mine;
  ASSERT_TRUE(mine.Make());
  const std::string link = shared_ + "/a-port";
  ASSERT_EQ(symlink(mine.path.c_str(), link.c_str()), 0);
  Write("aport", link + "\n");
  ASSERT_EQ(Refusal("aport"), "");
  ASSERT_EQ(unlink(link.c_str()), 0);  // A's program has ended
  mine.Close();

  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // B: a pty of B's, open to everyone, and B's link where A's was.
    close(ready[0]);
    close(done[1]);
    if (setgroups(0, nullptr) != 0 || setgid(attackerGroup) != 0 || setuid(attacker) != 0) _exit(1);
    int m, s;
    char name[128];
    if (openpty(&m, &s, name, nullptr, nullptr) != 0) _exit(2);
    if (fchmod(s, 0666) != 0) _exit(3);
    if (symlink(name, link.c_str()) != 0) _exit(4);
    char n = 0;
    if (write(ready[1], &n, 1) != 1) _exit(5);
    // Reports what reached B's pty once A is done.
    if (read(done[0], &n, 1) < 0) _exit(6);
    pollfd p{m, POLLIN, 0};
    _exit(poll(&p, 1, 0) == 1 ? 10 : 0);
  }
  close(ready[1]);
  close(done[0]);
  char n;
  ASSERT_EQ(read(ready[0], &n, 1), 1) << "the second user could not stage the attack";
  EXPECT_NE(Refusal("aport").find("link of another user"), std::string::npos) << Refusal("aport");
  ExpectOpenRefused("aport", "another user");
  // B's pty named directly, by hand: refused as well.
  char target[256] = {};
  ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
  Write("direct", std::string(target) + "\n");
  EXPECT_NE(Refusal("direct").find("pseudo-terminal of another user"), std::string::npos) << Refusal("direct");
  ExpectOpenRefused("direct", "another user");
  ASSERT_EQ(write(done[1], &n, 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << " (10: A's bytes reached B)";
  close(ready[0]);
  close(done[1]);

  // B's folder in the place of A's: refused, and said so.
  unsetenv("XDG_RUNTIME_DIR");
  const std::string cache = home_ + "/.cache";
  ASSERT_EQ(mkdir(cache.c_str(), 0700), 0);
  const std::string folder = cache + "/torv-ports";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(chown(folder.c_str(), attacker, attacker), 0);
  std::string error;
  EXPECT_EQ(VirtualPortDir(&error), "");
  EXPECT_NE(error.find("belongs to another user"), std::string::npos) << error;
  EXPECT_NE(ScanVirtualPorts().folderProblem.find("belongs to another user"), std::string::npos);
}

// Another user's folder (or link, or file) in the place of the user's: the
// user cannot remove it, and is told what they can do instead. Staging it
// needs a second user, so this runs as root (scripts/test.sh runs the AsRoot
// checks as root), for a registration folder of a user that is not root.
TEST_F(Registrations, AsRootAnotherUsersFolderIsNotTheUsersToRemove) {
  gid_t attackerGroup = 0;
  const uid_t attacker = AttackerUid(&attackerGroup);
  if (attacker == 0) GTEST_SKIP() << "needs root, to stand for another user (torvattacker)";
  unsetenv("XDG_RUNTIME_DIR");
  const std::string cache = home_ + "/.cache";
  ASSERT_EQ(mkdir(cache.c_str(), 0700), 0);
  const std::string folder = cache + "/torv-ports";
  for (const bool asLink : {false, true}) {
    SCOPED_TRACE(asLink ? "a link" : "a folder");
    ASSERT_EQ(asLink ? symlink("/tmp", folder.c_str()) : mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(lchown(folder.c_str(), attacker, attackerGroup), 0);
    std::string error;
    EXPECT_EQ(VirtualPortDir(&error), "");
    for (const char* said : {"another user", "It is not yours to remove", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME",
                             "ask the administrator"})
      EXPECT_NE(error.find(said), std::string::npos) << said << " in: " << error;
    EXPECT_EQ(error.find("until you remove it"), std::string::npos) << error;
    const VirtualPortScan scan = ScanVirtualPorts();
    EXPECT_EQ(scan.folderFault, VirtualFolderFault::NotOurs);
    EXPECT_EQ(scan.folder, folder);
    auto registry = CreateSystemPortRegistry();
    if (registry->OpenKey()) {
      const auto problems = registry->Problems();
      ASSERT_EQ(problems.size(), 1u);
      EXPECT_EQ(problems[0].kind, PortListProblem::Kind::FolderNotOurs);
    }
    ASSERT_EQ(std::system(("rm -rf '" + folder + "'").c_str()), 0);
  }
}

}  // namespace
