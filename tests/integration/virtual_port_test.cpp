// Virtual port registrations on the real file system, and the system port
// list and serial port using them over a pseudo-terminal. Each test gets its
// own XDG_RUNTIME_DIR, so nothing touches the user's real registrations.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "os/com_port.h"
#include "os/port_registry.h"
#include "os/virtual_ports.h"
#include "support/saved_env.h"
#include "support/sim_process.h"

namespace {

class VirtualPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/torv-vp-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    runtime_ = tmpl;
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    unsetenv("XDG_CACHE_HOME");
    home_ = runtime_ + "/home";
    ASSERT_EQ(mkdir(home_.c_str(), 0700), 0);
    setenv("HOME", home_.c_str(), 1);
    dir_ = runtime_ + "/torv-ports";
  }
  void TearDown() override {
    const std::string cmd = "chmod -R u+rwx '" + runtime_ + "' 2>/dev/null; rm -rf '" + runtime_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  bool MakePty(int* master, int* slave, std::string* path) {
    char name[128];
    if (openpty(master, slave, name, nullptr, nullptr) != 0) return false;
    *path = name;
    return true;
  }
  static void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

  SavedEnv env_{"XDG_RUNTIME_DIR", "HOME", "XDG_CACHE_HOME"};
  std::string runtime_, home_, dir_;
};

TEST_F(VirtualPortTest, FolderIsCreatedPrivate) {
  std::string error;
  EXPECT_EQ(VirtualPortDir(&error), dir_) << error;
  struct stat st;
  ASSERT_EQ(lstat(dir_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, geteuid());
}

// Without a usable XDG_RUNTIME_DIR the folder is in the user's own cache
// folder, never under a guessable name in /tmp.
TEST_F(VirtualPortTest, WithoutRuntimeDirUsesThePrivateCacheFolder) {
  unsetenv("XDG_RUNTIME_DIR");
  std::string error;
  const std::string expected = home_ + "/.cache/torv-ports";
  EXPECT_EQ(VirtualPortDir(&error), expected) << error;
  for (const std::string& d : {home_ + "/.cache", expected}) {
    struct stat st;
    ASSERT_EQ(lstat(d.c_str(), &st), 0) << d;
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u) << d;
    EXPECT_EQ(st.st_uid, geteuid());
  }
  // XDG_CACHE_HOME names the cache folder.
  const std::string cache = runtime_ + "/cache";
  setenv("XDG_CACHE_HOME", cache.c_str(), 1);
  EXPECT_EQ(VirtualPortDir(&error), cache + "/torv-ports") << error;
  unsetenv("XDG_CACHE_HOME");
  // A runtime folder that others may write to is not used either; the
  // listing says so.
  ASSERT_EQ(chmod(runtime_.c_str(), 0777), 0);
  setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
  EXPECT_EQ(VirtualPortDir(&error), expected) << error;
  EXPECT_NE(ScanVirtualPorts().folderNote.find("XDG_RUNTIME_DIR"), std::string::npos);
  ASSERT_EQ(chmod(runtime_.c_str(), 0700), 0);
}

TEST_F(VirtualPortTest, UnsafeFolderIsRefused) {
  int m, s;
  std::string pts;
  if (!MakePty(&m, &s, &pts)) GTEST_SKIP() << "no pseudo-terminal available";
  // A symbolic link in its place (to a folder someone else prepared).
  const std::string elsewhere = runtime_ + "/elsewhere";
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
  ASSERT_EQ(symlink(elsewhere.c_str(), dir_.c_str()), 0);
  std::string error;
  EXPECT_EQ(VirtualPortDir(&error), "");
  EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
  EXPECT_FALSE(RegisterVirtualPort("sim0", pts, &error));
  EXPECT_EQ(access((elsewhere + "/sim0").c_str(), F_OK), -1) << "nothing written through the link";
  WriteFile(elsewhere + "/planted", pts + "\n");
  EXPECT_TRUE(ListVirtualPorts().empty());
  ASSERT_EQ(unlink(dir_.c_str()), 0);

  // A folder others may write to.
  ASSERT_EQ(mkdir(dir_.c_str(), 0700), 0);
  ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
  WriteFile(dir_ + "/planted", pts + "\n");
  error.clear();
  EXPECT_EQ(VirtualPortDir(&error), "");
  EXPECT_NE(error.find("refused"), std::string::npos) << error;
  EXPECT_FALSE(RegisterVirtualPort("sim0", pts, &error));
  EXPECT_TRUE(ListVirtualPorts().empty());
  std::string device;
  EXPECT_FALSE(FindVirtualPort("planted", &device, &error));

  // A runtime folder that is not ours: the private cache folder is used.
  if (geteuid() == 0) {
    ASSERT_EQ(chmod(dir_.c_str(), 0700), 0);
    ASSERT_EQ(chown(runtime_.c_str(), 65534, 65534), 0);
    EXPECT_EQ(VirtualPortDir(), home_ + "/.cache/torv-ports");
    ASSERT_EQ(chown(runtime_.c_str(), 0, 0), 0);
  }
  close(m);
  close(s);
}

TEST_F(VirtualPortTest, RegistrationsAreCheckedAndListedInNameOrder) {
  int m1, s1, m2, s2;
  std::string pts1, pts2;
  if (!MakePty(&m1, &s1, &pts1) || !MakePty(&m2, &s2, &pts2)) GTEST_SKIP() << "no pseudo-terminal available";
  std::string error;
  ASSERT_TRUE(RegisterVirtualPort("zeta", pts1, &error)) << error;
  // This user's own link to a pty (as socat's pty,link= makes) is accepted.
  const std::string link = runtime_ + "/ttyA";
  ASSERT_EQ(symlink(pts2.c_str(), link.c_str()), 0);
  ASSERT_TRUE(RegisterVirtualPort("alpha", link, &error)) << error;
  ASSERT_TRUE(RegisterVirtualPort("mid.1", pts1, &error)) << error;

  struct Bad {
    std::string name, device, why;
  } bad[] = {
      {"", pts1, "empty name"},
      {".hidden", pts1, "hidden name"},
      {"a/b", pts1, "name with a slash"},
      {std::string(65, 'x'), pts1, "name too long"},
      {"ok", "dev/pts/0", "relative path"},
      {"ok", "/etc/hostname", "not a device"},
      {"ok", "/dev/torv-no-such-device", "missing device"},
  };
  for (const Bad& b : bad) EXPECT_FALSE(RegisterVirtualPort(b.name, b.device, &error)) << b.why;

  // Files that are not proper registrations are skipped.
  WriteFile(dir_ + "/badpath", "/etc/hostname\n");
  ASSERT_EQ(symlink((dir_ + "/zeta").c_str(), (dir_ + "/linked").c_str()), 0);
  WriteFile(dir_ + "/.temp", pts1 + "\n");

  const auto list = ListVirtualPorts();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].name, "alpha");
  EXPECT_EQ(list[0].device, pts2);
  EXPECT_EQ(list[1].name, "mid.1");
  EXPECT_EQ(list[2].name, "zeta");
  EXPECT_EQ(list[2].device, pts1);

  std::string device;
  EXPECT_TRUE(FindVirtualPort("alpha", &device, &error));
  EXPECT_EQ(device, pts2);
  EXPECT_FALSE(FindVirtualPort("nothing", &device, &error));
  EXPECT_TRUE(FindVirtualPort("badpath", &device, &error));
  EXPECT_EQ(device, "");

  // A registration may be replaced and removed.
  ASSERT_TRUE(RegisterVirtualPort("zeta", pts2, &error));
  EXPECT_TRUE(FindVirtualPort("zeta", &device, &error));
  EXPECT_EQ(device, pts2);
  UnregisterVirtualPort("zeta");
  EXPECT_FALSE(FindVirtualPort("zeta", &device, &error));
  close(m1);
  close(s1);
  close(m2);
  close(s2);
}

TEST_F(VirtualPortTest, PortListShowsVirtualPortsAndPortOpensThemByName) {
  int m, s;
  std::string pts;
  if (!MakePty(&m, &s, &pts)) GTEST_SKIP() << "no pseudo-terminal available";
  std::string error;
  ASSERT_TRUE(RegisterVirtualPort("sim1", pts, &error)) << error;

  auto registry = CreateSystemPortRegistry();
  if (!registry->OpenKey()) GTEST_SKIP() << "no /sys/class/tty here";
  const auto names = registry->GetValueNames();
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.back(), pts.substr(5)) << "virtual ports come last";
  EXPECT_EQ(registry->ReadString(names.back()), "sim1");
  for (size_t i = 0; i + 1 < names.size(); ++i) EXPECT_EQ(names[i].rfind("tty", 0), 0u) << names[i];
  EXPECT_THROW(registry->ReadString("no-such-value"), std::runtime_error);

  auto port = CreateSystemComPort();
  port->SetPort("sim1");
  port->Open();
  const uint8_t b[3] = {7, 8, 9};
  port->Write(b, 3);
  pollfd p{m, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 1000), 1);
  uint8_t got[8];
  ASSERT_EQ(read(m, got, sizeof got), 3);
  EXPECT_EQ(got[2], 9);
  port->Close();

  // The pty goes away: the registration is stale, left out and not opened.
  close(m);
  close(s);
  registry = CreateSystemPortRegistry();
  ASSERT_TRUE(registry->OpenKey());
  for (const auto& n : registry->GetValueNames()) EXPECT_NE(registry->ReadString(n), "sim1");
  try {
    port->Open();
    ADD_FAILURE() << "a stale registration opened";
  } catch (const EComPort& e) {
    EXPECT_NE(std::string(e.what()).find("sim1"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(port->Connected());
}

TEST_F(VirtualPortTest, RegistrationIsNotTakenForALaterPtyOfTheSameNumber) {
  int m, s;
  std::string pts;
  if (!MakePty(&m, &s, &pts)) GTEST_SKIP() << "no pseudo-terminal available";
  std::string error;
  ASSERT_TRUE(RegisterVirtualPort("sim2", pts, &error)) << error;
  ASSERT_EQ(ListVirtualPorts().size(), 1u);
  close(m);
  close(s);
  // The next pty usually gets the freed number at once.
  int m2, s2;
  std::string pts2;
  ASSERT_TRUE(MakePty(&m2, &s2, &pts2));
  std::printf("[info] registered %s, new pty %s\n", pts.c_str(), pts2.c_str());
  EXPECT_TRUE(ListVirtualPorts().empty());
  std::string device;
  EXPECT_TRUE(FindVirtualPort("sim2", &device, &error));
  EXPECT_EQ(device, "");
  auto port = CreateSystemComPort();
  port->SetPort("sim2");
  EXPECT_THROW(port->Open(), EComPort);
  EXPECT_FALSE(port->Connected());
  // Registered again, it is the new pty's.
  ASSERT_TRUE(RegisterVirtualPort("sim2", pts2, &error)) << error;
  EXPECT_TRUE(FindVirtualPort("sim2", &device, &error));
  EXPECT_EQ(device, pts2);
  close(m2);
  close(s2);
}

// A name looked up before is checked again at every look-up (each open of
// the port): whatever changed since is seen at once.
TEST_F(VirtualPortTest, AnEarlierLookUpNeverHidesAChange) {
  int m1, s1, m2, s2;
  std::string pts1, pts2, error, device;
  if (!MakePty(&m1, &s1, &pts1) || !MakePty(&m2, &s2, &pts2)) GTEST_SKIP() << "no pseudo-terminal available";
  auto lookUp = [&] {
    device = "?";
    return FindVirtualPort("sim3", &device, &error);
  };
  ASSERT_TRUE(RegisterVirtualPort("sim3", pts1, &error)) << error;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(lookUp());
    EXPECT_EQ(device, pts1);
  }
  // Registered anew for another pty.
  ASSERT_TRUE(RegisterVirtualPort("sim3", pts2, &error)) << error;
  ASSERT_TRUE(lookUp());
  EXPECT_EQ(device, pts2);
  // The file rewritten in place by hand, to the first pty again.
  WriteFile(dir_ + "/sim3", pts1 + "\n");
  ASSERT_TRUE(lookUp());
  EXPECT_EQ(device, pts1);
  // The folder opened to others: refused.
  ASSERT_EQ(chmod(dir_.c_str(), 0770), 0);
  EXPECT_FALSE(lookUp());
  ASSERT_EQ(chmod(dir_.c_str(), 0700), 0);
  ASSERT_TRUE(RegisterVirtualPort("sim3", pts2, &error)) << error;
  ASSERT_TRUE(lookUp());
  EXPECT_EQ(device, pts2);
  // Its pty closed and its number given to a new one.
  close(m2);
  close(s2);
  int m3, s3;
  std::string pts3;
  ASSERT_TRUE(MakePty(&m3, &s3, &pts3));
  ASSERT_TRUE(lookUp());
  EXPECT_EQ(device, "") << "stale: " << pts2 << ", new pty " << pts3;
  // Removed.
  UnregisterVirtualPort("sim3");
  EXPECT_FALSE(lookUp());
  close(m1);
  close(s1);
  close(m3);
  close(s3);
}

// A name that a live registration holds is not taken by a second program
// that asks not to replace it (the simulator): the first would vanish from
// the list, and its end would then remove the second's. Each end removes
// only its own registration; one whose pty has gone is replaced.
TEST_F(VirtualPortTest, ALiveNameIsRefusedAndEachEndRemovesOnlyItsOwn) {
  int m1, s1, m2, s2;
  std::string a, b, error, device;
  if (!MakePty(&m1, &s1, &a) || !MakePty(&m2, &s2, &b)) GTEST_SKIP() << "no pseudo-terminal available";
  bool inUse = true;
  ASSERT_TRUE(RegisterVirtualPort("sim5", a, &error, IfRegistered::RefuseLive, &inUse)) << error;
  EXPECT_FALSE(inUse);
  EXPECT_FALSE(RegisterVirtualPort("sim5", b, &error, IfRegistered::RefuseLive, &inUse));
  EXPECT_TRUE(inUse);
  EXPECT_NE(error.find("the port name 'sim5' is in use: registered for " + a), std::string::npos) << error;
  ASSERT_TRUE(FindVirtualPort("sim5", &device, &error));
  EXPECT_EQ(device, a);
  // The same device again is no clash.
  EXPECT_TRUE(RegisterVirtualPort("sim5", a, &error, IfRegistered::RefuseLive, &inUse)) << error;
  EXPECT_FALSE(inUse);
  // An end that names another device leaves the registration alone.
  UnregisterVirtualPort("sim5", b);
  ASSERT_TRUE(FindVirtualPort("sim5", &device, &error));
  EXPECT_EQ(device, a);
  UnregisterVirtualPort("sim5", a);
  EXPECT_FALSE(FindVirtualPort("sim5", &device, &error));

  // Its program gone without removing it, with its pty: replaced.
  ASSERT_TRUE(RegisterVirtualPort("sim6", a, &error, IfRegistered::RefuseLive)) << error;
  close(m1);
  close(s1);
  EXPECT_TRUE(RegisterVirtualPort("sim6", b, &error, IfRegistered::RefuseLive, &inUse)) << error;
  EXPECT_FALSE(inUse);
  ASSERT_TRUE(FindVirtualPort("sim6", &device, &error));
  EXPECT_EQ(device, b);
  // Nothing is left behind in the folder but the registration.
  std::vector<std::string> files;
  if (DIR* d = opendir(dir_.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") files.push_back(e->d_name);
    closedir(d);
  }
  EXPECT_EQ(files, std::vector<std::string>{"sim6"});
  close(m2);
  close(s2);
}

// The simulator asks not to replace: a second one under a name in use ends
// with status 1 and says why; the first keeps its port, and its end
// removes it.
TEST_F(VirtualPortTest, ASecondSimulatorDoesNotTakeTheName) {
  if (SimProcess::ExecutablePath().empty()) GTEST_SKIP() << "no simulator in this build";
  if (!SimProcess::PtyAvailable()) GTEST_SKIP() << "no pseudo-terminal on this machine";
  SimProcess first, second;
  ASSERT_TRUE(first.Start({"--name", "shared"})) << first.Error();
  EXPECT_FALSE(second.Start({"--name", "shared"}));
  EXPECT_NE(second.Error().find("the port name 'shared' is in use: registered for " + first.PortPath()),
            std::string::npos)
      << second.Error();
  int status = 0;
  ASSERT_TRUE(second.WaitExit(SimMs(3000), &status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  std::string device, error;
  ASSERT_TRUE(FindVirtualPort("shared", &device, &error)) << error;
  EXPECT_EQ(device, first.PortPath());
  EXPECT_TRUE(first.Stop());
  EXPECT_FALSE(FindVirtualPort("shared", &device, &error));
}

// The port keeps the device it found between its opens, and still follows
// every change at the next open, as a fresh look-up would: a registration
// made anew, one rewritten in place, a folder opened to others, a pty
// closed and its number reused, a registration removed.
TEST_F(VirtualPortTest, PortOpensFollowEveryChangeOfTheRegistration) {
  int m1, s1, m2, s2;
  std::string pts1, pts2, error;
  if (!MakePty(&m1, &s1, &pts1) || !MakePty(&m2, &s2, &pts2)) GTEST_SKIP() << "no pseudo-terminal available";
  auto port = CreateSystemComPort();
  port->SetPort("sim4");
  // Which pty an open of "sim4" reaches: -1 when the open fails.
  auto reached = [&](int tag) {
    try {
      port->Open();
    } catch (const EComPort&) {
      return -1;
    }
    const uint8_t b = static_cast<uint8_t>(tag);
    port->Write(&b, 1);
    port->Close();
    for (int i = 0; i < 2; ++i) {
      const int master = i == 0 ? m1 : m2;
      if (master < 0) continue;
      pollfd p{master, POLLIN, 0};
      uint8_t got = 0;
      if (poll(&p, 1, 0) == 1 && read(master, &got, 1) == 1 && got == b) return i + 1;
    }
    return 0;
  };
  ASSERT_TRUE(RegisterVirtualPort("sim4", pts1, &error)) << error;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(reached(10 + i), 1);
  ASSERT_TRUE(RegisterVirtualPort("sim4", pts2, &error)) << error;
  EXPECT_EQ(reached(20), 2) << "registered anew for another pty";
  EXPECT_EQ(reached(21), 2);
  WriteFile(dir_ + "/sim4", pts1 + "\n");
  EXPECT_EQ(reached(30), 1) << "rewritten in place";
  ASSERT_EQ(chmod(dir_.c_str(), 0770), 0);
  EXPECT_EQ(reached(40), -1) << "the folder opened to others";
  ASSERT_EQ(chmod(dir_.c_str(), 0700), 0);
  EXPECT_EQ(reached(41), 1);
  ASSERT_TRUE(RegisterVirtualPort("sim4", pts2, &error)) << error;
  EXPECT_EQ(reached(50), 2);
  // Its pty closed and the number given to a new one: stale.
  close(m2);
  close(s2);
  m2 = -1;
  int m3, s3;
  std::string pts3;
  ASSERT_TRUE(MakePty(&m3, &s3, &pts3));
  EXPECT_EQ(reached(60), -1) << "stale: " << pts2 << ", new pty " << pts3;
  ASSERT_TRUE(RegisterVirtualPort("sim4", pts1, &error)) << error;
  EXPECT_EQ(reached(70), 1);
  UnregisterVirtualPort("sim4");
  EXPECT_EQ(reached(80), -1) << "removed";
  close(m1);
  close(s1);
  close(m3);
  close(s3);
}

TEST(PortRegistrySystem, PreferredNameIsFirstOnBoardPort) {
  auto registry = CreateSystemPortRegistry();
  if (!registry->OpenKey()) GTEST_SKIP() << "no /sys/class/tty here";
  std::string firstOnBoard;
  for (const auto& n : registry->GetValueNames())
    if (n.rfind("ttyS", 0) == 0) {
      firstOnBoard = registry->ReadString(n);
      break;
    }
  EXPECT_EQ(PreferredPortName(), firstOnBoard.empty() ? "ttyS0" : firstOnBoard);
}

}  // namespace
