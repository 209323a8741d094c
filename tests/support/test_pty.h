// A bare pseudo-terminal pair for tests that play the far end of a line:
// the test holds the master and one slave descriptor of its own, so the
// line never hangs up while the port under test opens and closes the slave.
#pragma once
#include <pty.h>
#include <unistd.h>

#include <string>

struct TestPty {
  int master = -1;
  int slave = -1;
  std::string path;  // the slave's device, e.g. /dev/pts/7

  TestPty() = default;
  TestPty(const TestPty&) = delete;
  TestPty& operator=(const TestPty&) = delete;
  ~TestPty() { Close(); }

  bool Make() {
    char name[128];
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return false;
    path = name;
    return true;
  }
  void CloseMaster() {
    if (master >= 0) close(master);
    master = -1;
  }
  void Close() {
    CloseMaster();
    if (slave >= 0) close(slave);
    slave = -1;
  }
};
