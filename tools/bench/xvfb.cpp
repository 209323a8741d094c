/*
 * Starts a server as a child process and learns its display number through a pipe, whose read end
 * blocks Start until a full line or end of file arrives.
 */
#include "xvfb.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

extern char** environ;

bool Xvfb::Start() {
  int fds[2];
  if (pipe(fds) != 0) return false;
  const std::string fd = std::to_string(fds[1]);
  const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "1280x1024x24", nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  const int rc = posix_spawnp(&pid, "Xvfb", &fa, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&fa);
  // While this process held its own write end, read would not see end of file if the server exited
  // without writing.
  close(fds[1]);
  if (rc != 0) {
    pid = -1;
    close(fds[0]);
    return false;
  }
  std::string text;
  char buf[64];
  ssize_t r;
  // Xvfb writes the number once it accepts clients.
  while (text.find('\n') == std::string::npos && (r = read(fds[0], buf, sizeof buf)) > 0)
    text.append(buf, static_cast<size_t>(r));
  close(fds[0]);
  if (text.empty()) {
    Stop();
    return false;
  }
  display = std::atoi(text.c_str());
  return true;
}

void Xvfb::Stop() {
  if (pid > 0) {
    kill(pid, SIGTERM);
    // Reaps the child so that no zombie stays; resetting pid makes a second Stop harmless.
    waitpid(pid, nullptr, 0);
  }
  pid = -1;
}
