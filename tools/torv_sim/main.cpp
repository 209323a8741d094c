// torv_sim: a virtual alarm-loop interface module on a pseudo-terminal.
// Options and commands: tools/README.md, or torv_sim --help.
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "control_channel.h"
#include "control_commands.h"
#include "options.h"
#include "os/printable_text.h"
#include "os/virtual_ports.h"
#include "pty_line.h"
#include "request_log.h"
#include "simulator.h"

namespace {
std::string g_registeredName;  // for "die", which ends without unwinding
std::string g_registeredPath;

void OnSignal(int) { g_stopRequested = 1; }

// "die": the port vanishes as an unplugged adapter's would, at once. The
// registration goes with it; nothing else is tidied.
void DieNow() {
  if (!g_registeredName.empty()) UnregisterVirtualPort(g_registeredName, g_registeredPath);
  _exit(70);
}

// Pacing needs wake-ups on time even when compilers fill every CPU. The loop
// sleeps between bytes, so a real-time priority costs the others little.
// Refused (an ordinary user without a real-time allowance): stay as we are.
void TryRealtime() {
  prctl(PR_SET_TIMERSLACK, 1UL);
  sched_param p{};
  p.sched_priority = 10;
  sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &p);
}

void WriteOut(const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    const ssize_t n = write(STDOUT_FILENO, s.data() + done, s.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}
}  // namespace

static std::string ProgramName(const char* argv0) {
  const std::string path = argv0 ? argv0 : "torv_sim";
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

int main(int argc, char** argv) {
  SimOptions options;
  std::string error;
  if (!ParseOptions(argc, argv, &options, &error)) {
    std::fprintf(stderr, "torv_sim: %s\n", error.c_str());
    return 2;
  }
  const std::string program = ProgramName(argv[0]);
  if (options.help) {
    WriteOut(UsageText(program));
    return 0;
  }
  if (options.version) {
    WriteOut(program + " " TORV_VERSION "\n");
    return 0;
  }
  SimState state;
  for (const std::string& command : options.commands) {
    const CommandResult r = RunCommand(command, &state);
    if (r.reply.rfind("ok", 0) != 0) {
      std::fprintf(stderr, "torv_sim: %s: %s\n", command.c_str(), r.reply.c_str());
      return 2;
    }
  }

  if (options.realtime) TryRealtime();
  signal(SIGPIPE, SIG_IGN);
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  sigset_t block;
  sigemptyset(&block);
  sigaddset(&block, SIGINT);
  sigaddset(&block, SIGTERM);
  sigaddset(&block, SIGHUP);
  sigprocmask(SIG_BLOCK, &block, nullptr);  // taken only while the loop waits

  RequestLog log;
  if (!options.logPath.empty() && !log.Open(options.logPath, &error)) {
    std::fprintf(stderr, "torv_sim: %s\n", error.c_str());
    return 1;
  }
  int control = -1;
  if (!options.controlPath.empty()) {
    control = ListenControlSocket(options.controlPath, &error);
    if (control < 0) {
      std::fprintf(stderr, "torv_sim: %s\n", error.c_str());
      return 1;
    }
  }
  PtyLine line;
  if (!OpenPtyLine(&line, state.model.Rate(), &error)) {
    std::fprintf(stderr, "torv_sim: cannot open a pseudo-terminal: %s\n", error.c_str());
    if (!options.controlPath.empty()) unlink(options.controlPath.c_str());
    return 1;
  }
  // Registered before the port line goes out: once a reader has the line,
  // the port is in the list too. A warning follows the line, so that a
  // reader of both streams still finds the port first.
  // A name that a live registration holds (another simulator's) is not
  // taken over: that one's port would vanish from the list, and its end
  // would then remove ours.
  std::string warning;
  if (options.registerPort) {
    bool inUse = false;
    if (RegisterVirtualPort(options.name, line.path, &error, IfRegistered::RefuseLive, &inUse)) {
      g_registeredName = options.name;
      g_registeredPath = line.path;
    } else if (inUse) {
      std::fprintf(stderr, "torv_sim: %s (--name NAME, or --no-register)\n", error.c_str());
      ClosePtyLine(&line);
      if (!options.controlPath.empty()) unlink(options.controlPath.c_str());
      return 1;
    } else {
      warning = "torv_sim: warning: port " + line.path + " not registered as \"" + PrintableText(options.name) +
                "\": " + error;
    }
  }
  WriteOut(line.path + "\n");
  if (!warning.empty()) std::fprintf(stderr, "%s\n", warning.c_str());

  // Standard input is a controller when it is a pipe, a socket, a terminal
  // or a file; /dev/null (a background job of a script) is none, and its
  // end means nothing.
  struct stat in {};
  const bool inputIsNull = fstat(STDIN_FILENO, &in) != 0 || (S_ISCHR(in.st_mode) && !isatty(STDIN_FILENO));
  SimInput input;
  input.watch = !inputIsNull;
  input.quitAtEnd = !inputIsNull && !options.keepRunning && control < 0;

  Simulator sim(&state, line, &log, control, input, DieNow);
  sim.Run();

  if (!g_registeredName.empty()) UnregisterVirtualPort(g_registeredName, g_registeredPath);
  if (control >= 0) {
    close(control);
    unlink(options.controlPath.c_str());
  }
  ClosePtyLine(&line);
  return 0;
}
