// Ends from outside on Linux: the orderly signals reach the event loop
// through a self-pipe; crashes and exits that skip main clear the ports'
// exclusive modes themselves.
//
// What runs in a handler is async-signal-safe: an atomic exchange (lock
// free), write(2) to the pipe, sigaction, sigprocmask, raise, and the
// serial layer's ClearExclusiveModes (loads from a lock-free table and
// ioctl(2), a plain system call).
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "os/end_requests.h"
#include "os/serial_line.h"

namespace {

constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL};

std::atomic<int> requested{0};  // the first end signal, 0 before one came
static_assert(std::atomic<int>::is_always_lock_free, "read and written by signal handlers");
int pipeFds[2] = {-1, -1};
std::function<void()> onEnd;

// The crash handler's own stack: a stack overflow leaves none to run on.
alignas(16) char crashStack[64 * 1024];

void DefaultAndRaise(int sig) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(sig);
}

void OnEndSignal(int sig) {
  const int saved = errno;
  if (requested.exchange(sig) != 0) {
    // Asked again: the orderly end has not finished; end now.
    serial_line::ClearExclusiveModes();
    DefaultAndRaise(sig);
  }
  const char byte = 1;
  // A full pipe has a request waiting already.
  while (::write(pipeFds[1], &byte, 1) < 0 && errno == EINTR) {
  }
  errno = saved;
}

// SA_RESETHAND has made the action the default again: the signal raised
// here ends the process as the crash would have.
void OnCrash(int sig) {
  serial_line::ClearExclusiveModes();
  ::raise(sig);
}

void OnExit() { serial_line::ClearExclusiveModes(); }

void Install(int sig, void (*handler)(int), int flags) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  // The orderly signals wait for each other's handler.
  for (int s : kEndSignals) sigaddset(&sa.sa_mask, s);
  sa.sa_flags = flags;
  ::sigaction(sig, &sa, nullptr);
}

}  // namespace

void WatchEndRequests(std::function<void()> end) {
  onEnd = std::move(end);
  if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
    pipeFds[0] = pipeFds[1] = -1;
  } else {
    auto* notifier = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
      char buf[16];
      while (::read(pipeFds[0], buf, sizeof buf) > 0) {
      }
      if (requested.load() != 0 && onEnd) {
        const std::function<void()> end = std::move(onEnd);
        onEnd = nullptr;
        end();
      }
    });
    // Without the pipe the signals keep their default action: the program
    // ends at once, and the exit handler below still clears the ports. A
    // signal the program was started with ignored stays ignored: nohup's
    // SIGHUP, SIGINT for a job a shell put in the background.
    for (int sig : kEndSignals) {
      struct sigaction old {};
      if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
      Install(sig, OnEndSignal, SA_RESTART);
    }
  }
  // A write to a connection that has gone (the display's, when its server
  // ends) fails with EPIPE instead of ending the program on the spot; the
  // display library then ends it through exit(), which the handler below
  // sees. The port itself is a terminal, which never raises SIGPIPE.
  ::signal(SIGPIPE, SIG_IGN);
  stack_t ss{};
  ss.ss_sp = crashStack;
  ss.ss_size = sizeof crashStack;
  const bool ownStack = ::sigaltstack(&ss, nullptr) == 0;
  for (int sig : kCrashSignals) Install(sig, OnCrash, SA_RESETHAND | SA_NODEFER | (ownStack ? SA_ONSTACK : 0));
  std::atexit(OnExit);
}

int EndRequestSignal() { return requested.load(); }

void EndBySignal(int signal) {
  if (signal != 0) DefaultAndRaise(signal);
}
