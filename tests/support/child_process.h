// Programs the integration tests start as a user would: a child started
// with fork and exec and waited for with deadlines, and a private X server
// (Xvfb -displayfd) for the window. Linux only.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

using ChildClock = std::chrono::steady_clock;

// Milliseconds left until `deadline`, 0 when it has passed.
int LeftMs(ChildClock::time_point deadline);
// Whether `program` is an executable in one of PATH's folders.
bool OnPath(const char* program);

struct Child {
  pid_t pid = -1;
  int status = 0;
  bool reaped = false;
  // Before Start: the user the child runs as (setgid, setuid before exec;
  // only when the test runs as root). -1: the test's own.
  uid_t runAsUid = static_cast<uid_t>(-1);
  gid_t runAsGid = static_cast<gid_t>(-1);

  // `extraEnv` entries ("NAME=value") replace those of the same name. The
  // child's output and error go to `outputPath`; `passFd` becomes its
  // descriptor 3 (-1: none). Signals as a shell's foreground job has them,
  // no core files.
  bool Start(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
             const std::string& outputPath, int passFd = -1);
  // Waits until the child has ended or `ms` have passed; true when it has
  // ended (status holds the waitpid status).
  bool Wait(int ms);
  // SIGKILL, then reaped.
  void Kill();
  ~Child() { Kill(); }
};

// A private X server: Xvfb takes a free display itself and says which.
struct PrivateDisplay {
  Child server;
  std::string display;  // ":N"

  // Its log goes into `dir`.
  bool Start(const std::string& dir, std::string* error);
  static std::string XvfbPath();
  void Stop();
  ~PrivateDisplay() { Stop(); }
};
