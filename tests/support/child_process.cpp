/*
 * Starts programs as child processes, waits for them with a deadline, and builds a private X
 * server on top of that. Start prepares everything the child needs before fork, and Wait collects
 * the end of the process into status and reaped, which Kill and Stop look at before they signal a
 * pid. PrivateDisplay starts its server through Child and blocks until a display number comes back
 * over a pipe.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <grp.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

extern char** environ;

int LeftMs(ChildClock::time_point deadline) {
  // The cast cuts off fractions, so with 0.6 ms left this is 0 and the deadline already counts as
  // passed.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - ChildClock::now()).count();
  return ms <= 0 ? 0 : static_cast<int>(ms);
}

bool OnPath(const char* program) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  std::string dir;
  // Empty entries of PATH are skipped, and an unset PATH yields no folder at all, hence false.
  while (std::getline(dirs, dir, ':'))
    if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  return false;
}

bool Child::Start(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
                  const std::string& outputPath, int passFd) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    // An inherited WAYLAND_DISPLAY is dropped even if extraEnv has none; one given in extraEnv
    // still reaches the child, as those entries are appended unfiltered.
    bool replaced = entry.rfind("WAYLAND_DISPLAY=", 0) == 0;
    // The comparison includes the '=', so "HOME=/x" replaces "HOME=/root" but leaves "HOMEDIR=/y"
    // alone. Each entry must therefore contain a '='.
    for (const std::string& x : extraEnv)
      replaced |= entry.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0;
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  // execve wants pointers to writable strings, so argv and envp point into these copies; neither a
  // nor env may change once the pointers are taken.
  std::vector<std::string> a = args;
  std::vector<char*> argv, envp;
  for (std::string& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (std::string& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  const int out = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) return false;
  const bool drop = runAsUid != static_cast<uid_t>(-1) && geteuid() == 0;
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
    // Groups and gid go first, because after setuid the process no longer has the right to change
    // them.
    if (drop && (setgroups(0, nullptr) != 0 || setgid(runAsGid) != 0 || setuid(runAsUid) != 0)) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    // Reached only when execve fails. Start has returned true by then, so the failure shows only
    // as exit code 127 in status.
    _exit(127);
  }
  close(out);
  return pid > 0;
}

bool Child::Wait(int ms) {
  if (pid <= 0 || reaped) return true;
  const auto deadline = ChildClock::now() + std::chrono::milliseconds(ms);
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  for (;;) {
    // Asked before the time is checked, so Wait(0) still reaps a child that has already ended.
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      reaped = true;
      break;
    }
    const int left = LeftMs(deadline);
    if (left == 0 || pidfd < 0) break;
    // The pidfd becomes readable when the child ends, so poll sleeps until then or until the
    // deadline, and the next round reaps.
    pollfd p{pidfd, POLLIN, 0};
    poll(&p, 1, left);
  }
  if (pidfd >= 0) close(pidfd);
  return reaped;
}

void Child::Kill() {
  if (pid > 0 && !reaped) {
    kill(pid, SIGKILL);
    Wait(5000);
  }
}

bool PrivateDisplay::Start(const std::string& dir, std::string* error) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  // The write end is handed over as descriptor 3 (dup2 clears its
  // close-on-exec there).
  const bool started = server.Start({XvfbPath(), "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten",
                                     "tcp", "-noreset"},
                                    {}, dir + "/xvfb.log", fds[1]);
  // While this process held a write end too, read below could not report end of file if the server
  // died early, and the wait would last the full 20 seconds.
  close(fds[1]);
  if (!started) {
    close(fds[0]);
    *error = "Xvfb did not start";
    return false;
  }
  const auto deadline = ChildClock::now() + std::chrono::seconds(20);
  std::string got;
  // The number may arrive in pieces; only the newline says that it is whole. "12\n" becomes ":12".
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

std::string PrivateDisplay::XvfbPath() {
  for (const char* p : {"/usr/bin/Xvfb", "/usr/local/bin/Xvfb"})
    if (access(p, X_OK) == 0) return p;
  return "Xvfb";
}

void PrivateDisplay::Stop() {
  if (server.pid > 0 && !server.reaped) {
    kill(server.pid, SIGTERM);
    if (!server.Wait(10000)) server.Kill();
  }
}
