/*
 * Runs the simulator as a child process and reaches it in three ways: commands and answers over
 * its standard input and output, its request log as a file, and the serial line through its
 * pseudo-terminal. Start comes first, because it makes the folder, the log path and the
 * descriptors that the other SimProcess calls use. SimTransact joins the parts: it writes through
 * a SimLine, then learns from the log how many reply bytes to read. The waits share one pattern, a
 * fixed end time on the steady clock from which each poll gets what is left.
 */
#include "sim_process.h"

// The kernel's termios2 (rates by number, 14400 included); this file must
// not see the C library's <termios.h>.
#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "engine/link/frame_codec.h"
#include "os/virtual_ports.h"

extern char** environ;

namespace {
using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as waiting for ever. With less than a
// millisecond left it already gives 0.
int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(left);
}

bool HasArg(const std::vector<std::string>& args, const char* name) {
  for (const std::string& a : args)
    if (a == name) return true;
  return false;
}

// A name in last place has no value after it and gives an empty string, just as an absent one
// does.
std::string ArgAfter(const std::vector<std::string>& args, const char* name) {
  for (size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == name) return args[i + 1];
  return {};
}

void RemoveTree(const std::string& dir) {
  // With an empty folder name the paths below would be /sim.log and the like in the root folder.
  if (dir.empty()) return;
  // Only files of our own making live there, no subfolders.
  for (const char* f : {"/sim.log", "/stderr.txt", "/control.sock"}) unlink((dir + f).c_str());
  rmdir(dir.c_str());
}

// Waits for a child's exit without sleeping a fixed time: a pidfd becomes
// readable when the process ends.
bool WaitPid(pid_t pid, Clock::time_point deadline, int* status) {
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  for (;;) {
    const pid_t r = waitpid(pid, status, WNOHANG);
    // ECHILD means there is no such child left to wait for, so it counts as ended, with *status
    // not filled in. This check comes before the deadline's, so a zero deadline still looks once.
    if (r == pid || (r < 0 && errno == ECHILD)) {
      if (pidfd >= 0) close(pidfd);
      return true;
    }
    const int left = RemainingMs(deadline);
    if (left == 0) break;
    if (pidfd >= 0) {
      pollfd p{pidfd, POLLIN, 0};
      poll(&p, 1, left);
    } else {
      // No pidfd on this kernel: re-check in short steps until the deadline.
      const timespec step{0, 2000000};
      nanosleep(&step, nullptr);
    }
  }
  if (pidfd >= 0) close(pidfd);
  return false;
}

std::atomic<int> g_counter{0};

bool SetRaw(int fd, int rate) {
  termios2 t{};
  if (ioctl(fd, TCGETS2, &t) != 0) return false;
  // No translation or flow control on input: 0x0D stays 0x0D, and 0x11 and 0x13 arrive as data.
  t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  t.c_oflag &= ~OPOST;
  t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS | CBAUD | (CBAUD << IBSHIFT));
  // BOTHER in both the output and the input rate field makes the kernel take the plain numbers in
  // c_ospeed and c_ispeed.
  t.c_cflag |= CS8 | CREAD | CLOCAL | BOTHER | (BOTHER << IBSHIFT);
  t.c_ispeed = t.c_ospeed = static_cast<speed_t>(rate);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return ioctl(fd, TCSETS2, &t) == 0;
}
}  // namespace

// For example, 12 s and 345678901 ns give 12345678; the nanoseconds are cut, not rounded.
int64_t SimNowUs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

std::string SimProcess::ExecutablePath() {
#ifdef TORV_SIM_PATH
  return TORV_SIM_PATH;
#else
  return {};
#endif
}

bool SimProcess::PtyAvailable() {
  const int fd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  close(fd);
  return true;
}

SimProcess::SimProcess() = default;

SimProcess::~SimProcess() {
  // Stop also returns false when the simulator ended with an error status; Kill then does nothing,
  // as the child is already reaped.
  if (pid_ > 0 && !reaped_ && !Stop(SimMs(2000))) Kill();
  if (in_ >= 0) close(in_);
  if (out_ >= 0) close(out_);
  RemoveTree(dir_);
}

bool SimProcess::Start(const std::vector<std::string>& userArgs, SimMs deadlineMs) {
  const auto deadline = Clock::now() + deadlineMs;
  const std::string exe = ExecutablePath();
  if (exe.empty()) {
    error_ = "this build has no simulator";
    return false;
  }
  char tmpl[] = "/tmp/torvsim-test-XXXXXX";
  if (!mkdtemp(tmpl)) {
    error_ = std::string("mkdtemp: ") + std::strerror(errno);
    return false;
  }
  dir_ = tmpl;
  stderrPath_ = dir_ + "/stderr.txt";
  std::vector<std::string> args = userArgs;
  // A log path chosen by the test is used as it is; otherwise the log goes into the private
  // folder.
  logPath_ = ArgAfter(args, "--log");
  if (logPath_.empty()) {
    logPath_ = dir_ + "/sim.log";
    args.insert(args.end(), {"--log", logPath_});
  }
  if (!HasArg(args, "--no-register")) {
    name_ = ArgAfter(args, "--name");
    if (name_.empty()) {
      // The process id keeps apart test programs that run at the same time, the counter the
      // simulators of one program: process 4242 gets torvsim-test-4242-0, then
      // torvsim-test-4242-1.
      name_ = "torvsim-test-" + std::to_string(getpid()) + "-" + std::to_string(g_counter++);
      args.insert(args.end(), {"--name", name_});
    }
  }

  // Standard input is a socket, so that writing to a simulator that has
  // gone fails with EPIPE instead of raising SIGPIPE in the test.
  int inPipe[2], outPipe[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, inPipe) != 0) {
    error_ = "socketpair failed";
    return false;
  }
  if (pipe2(outPipe, O_CLOEXEC) != 0) {
    close(inPipe[0]);
    close(inPipe[1]);
    error_ = "pipe failed";
    return false;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (nullInput_)
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  else
    posix_spawn_file_actions_adddup2(&fa, inPipe[0], 0);
  // The copies made by dup2 do not carry close-on-exec, so they live on in the simulator while the
  // originals close there.
  posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, stderrPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The pointers lead into exe and args, so neither may change before the spawn.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(exe.c_str()));
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int rc = posix_spawn(&pid_, exe.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(inPipe[0]);
  // If this process kept the write end, ReadLine would see no end of file when the simulator
  // exits, only its deadline.
  close(outPipe[1]);
  in_ = inPipe[1];
  if (nullInput_) CloseInput();
  out_ = outPipe[0];
  // posix_spawn returns the error number instead of setting errno. After a failure the pid has no
  // defined value, so it is put back to -1, which the other methods take as no child.
  if (rc != 0) {
    pid_ = -1;
    error_ = std::string("cannot start ") + exe + ": " + std::strerror(rc);
    return false;
  }
  std::string line;
  if (!ReadLine(&line, deadline)) {
    error_ = "no port line from the simulator; stderr: " + Stderr();
    return false;
  }
  if (line.rfind("/dev/", 0) != 0) {
    error_ = "unexpected first line '" + line + "'; stderr: " + Stderr();
    return false;
  }
  port_ = line;
  return true;
}

// One read may bring half a line or several. What follows the first newline stays in outBuf_ for
// the next call: "ok\n/dev" returns "ok" and keeps "/dev". A line already buffered is returned
// even when the deadline has passed.
bool SimProcess::ReadLine(std::string* line, Clock::time_point deadline) {
  for (;;) {
    const size_t nl = outBuf_.find('\n');
    if (nl != std::string::npos) {
      *line = outBuf_.substr(0, nl);
      outBuf_.erase(0, nl + 1);
      return true;
    }
    if (out_ < 0) return false;
    pollfd p{out_, POLLIN, 0};
    const int left = RemainingMs(deadline);
    if (poll(&p, 1, left) <= 0) return false;
    char buf[1024];
    const ssize_t n = read(out_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // the simulator has gone
    outBuf_.append(buf, static_cast<size_t>(n));
  }
}

std::string SimProcess::Stderr() const {
  std::ifstream f(stderrPath_);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

bool SimProcess::Send(const std::string& command, std::string* answer, SimMs deadlineMs) {
  const auto deadline = Clock::now() + deadlineMs;
  std::string dummy;
  // ReadLine needs somewhere to put the line even when the caller does not want it.
  std::string& a = answer ? *answer : dummy;
  if (in_ < 0) {
    a = "input closed";
    return false;
  }
  const std::string line = command + "\n";
  // MSG_NOSIGNAL is what holds back SIGPIPE, and send works only on a socket, not on a pipe.
  if (send(in_, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
    a = "cannot write to the simulator";
    return false;
  }
  if (!ReadLine(&a, deadline)) {
    a = "no answer to '" + command + "'";
    return false;
  }
  return a.rfind("ok", 0) == 0;
}

std::vector<SimLogEntry> SimProcess::Log() const { return ReadSimLog(logPath_); }

bool SimProcess::WaitForLog(size_t count, std::vector<SimLogEntry>* out, SimMs deadlineMs) {
  const auto deadline = Clock::now() + deadlineMs;
  const int ifd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  // Set before the first reading of the log, so that a write falling between that reading and the
  // poll still wakes the poll.
  if (ifd >= 0) inotify_add_watch(ifd, logPath_.c_str(), IN_MODIFY);
  bool ok = false;
  for (;;) {
    std::vector<SimLogEntry> entries = Log();
    // The count is the log's total from its beginning, not the number of entries added during the
    // wait.
    if (entries.size() >= count) {
      if (out) *out = std::move(entries);
      ok = true;
      break;
    }
    const int left = RemainingMs(deadline);
    if (left == 0) {
      if (out) *out = std::move(entries);
      break;
    }
    // Woken by the next write to the log; the cap covers a log that did not
    // exist yet when the watch was set.
    pollfd p{ifd, POLLIN, 0};
    // Without inotify, poll is given no descriptors and serves as a sleep of at most 20 ms.
    poll(&p, ifd >= 0 ? 1 : 0, std::min(left, 20));
    char buf[4096];
    // Empties the event queue, since an event left in it would make the next poll return at once.
    while (ifd >= 0 && read(ifd, buf, sizeof buf) > 0) {
    }
  }
  if (ifd >= 0) close(ifd);
  return ok;
}

void SimProcess::CloseInput() {
  if (in_ >= 0) close(in_);
  in_ = -1;
}

bool SimProcess::WaitExit(SimMs deadlineMs, int* status) {
  // With no child there is nothing to wait for, and *status is left as it was.
  if (pid_ <= 0) return true;
  if (!reaped_) {
    if (!WaitPid(pid_, Clock::now() + deadlineMs, &status_)) return false;
    // A child can be reaped only once, so its status is kept for later calls.
    reaped_ = true;
  }
  if (status) *status = status_;
  return true;
}

bool SimProcess::Running() {
  if (pid_ <= 0 || reaped_) return false;
  // A zero deadline makes a single check without waiting; a child found ended is reaped by it.
  return !WaitExit(SimMs(0));
}

bool SimProcess::Stop(SimMs deadlineMs) {
  if (pid_ <= 0) return false;
  if (!reaped_) {
    // The answer to quit is not looked at, since the exit status decides. Send and WaitExit each
    // get the whole deadline, so 3000 ms can become about 6000 ms before the kill.
    if (in_ >= 0)
      Send("quit", nullptr, deadlineMs);
    else
      kill(pid_, SIGTERM);
    CloseInput();
    if (!WaitExit(deadlineMs)) {
      Kill();
      return false;
    }
  }
  return WIFEXITED(status_) && WEXITSTATUS(status_) == 0;
}

void SimProcess::Kill() {
  // Once reaped, the pid may belong to another process, so no signal may go to it.
  if (pid_ <= 0 || reaped_) return;
  kill(pid_, SIGKILL);
  WaitExit(SimMs(5000));
  if (!name_.empty()) UnregisterVirtualPort(name_, port_);  // a killed simulator cannot
}

SimLine::~SimLine() { Close(); }

bool SimLine::Open(const std::string& path, int rate) {
  Close();
  // Non-blocking because Drain reads until nothing is waiting; O_NOCTTY keeps the line from
  // becoming this process's controlling terminal.
  fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) return false;
  if (!SetRate(rate)) {
    Close();
    return false;
  }
  // Bytes left from earlier traffic would otherwise be taken for the start of the first reply.
  Drain();
  return true;
}

bool SimLine::SetRate(int rate) { return fd_ >= 0 && SetRaw(fd_, rate); }

void SimLine::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

int64_t SimLine::Write(const std::vector<uint8_t>& bytes) {
  if (fd_ < 0) return -1;
  const ssize_t n = write(fd_, bytes.data(), bytes.size());
  if (n != static_cast<ssize_t>(bytes.size())) return -1;
  return SimNowUs();
}

std::vector<uint8_t> SimLine::Read(size_t count, SimMs deadlineMs, std::vector<int64_t>* times) {
  const auto deadline = Clock::now() + deadlineMs;
  std::vector<uint8_t> got;
  while (got.size() < count && fd_ >= 0) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, RemainingMs(deadline)) <= 0) break;
    if (!(p.revents & POLLIN)) break;  // hang-up: the simulator has gone
    uint8_t buf[512];
    // Asks for no more than is still missing, so bytes beyond count stay in the line for the next
    // Read.
    const size_t want = std::min(sizeof buf, count - got.size());
    const ssize_t n = read(fd_, buf, want);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    const int64_t t = SimNowUs();
    got.insert(got.end(), buf, buf + n);
    // Bytes that came in one read share its time, so times grows by exactly as many entries as got
    // does.
    if (times) times->insert(times->end(), static_cast<size_t>(n), t);
  }
  return got;
}

std::vector<uint8_t> SimLine::Drain() {
  std::vector<uint8_t> got;
  uint8_t buf[512];
  for (;;) {
    const ssize_t n = fd_ >= 0 ? read(fd_, buf, sizeof buf) : -1;
    if (n <= 0) break;
    got.insert(got.end(), buf, buf + n);
  }
  return got;
}

SimExchange SimTransact(SimProcess& sim, SimLine& line, const std::vector<uint8_t>& request, SimMs deadline) {
  SimExchange x;
  // Taken before the write, so the new entry's index is known: with 4 entries logged, the wait is
  // for 5 and the entry is log[4].
  const size_t before = sim.Log().size();
  x.writtenUs = line.Write(request);
  if (x.writtenUs < 0) return x;
  std::vector<SimLogEntry> log;
  if (!sim.WaitForLog(before + 1, &log, deadline)) return x;
  x.logged = true;
  // The entry tells how many bytes to read: a txLen of 8 with 3 dropped makes Read wait for 5.
  x.entry = log[before];
  // The bytes have left the simulator; the pty may still be passing the
  // last of them on.
  x.reply = line.Read(x.entry.txLen - x.entry.dropped, SimMs(1000), &x.replyUs);
  return x;
}

SimRunResult RunWithDeadline(const std::vector<std::string>& args, SimMs deadlineMs) {
  SimRunResult r;
  const auto deadline = Clock::now() + deadlineMs;
  int outPipe[2];
  // Nothing has been started at this point, so started stays false.
  if (args.empty() || pipe2(outPipe, O_CLOEXEC) != 0) return r;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&fa, outPipe[1], 2);
  // posix_spawnp takes non-const strings, so the arguments are copied; the copy must outlive the
  // call.
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // While this end stayed open here, the loop below could not reach the end of the output.
  close(outPipe[1]);
  if (rc != 0) {
    close(outPipe[0]);
    return r;
  }
  r.started = true;
  for (;;) {
    pollfd p{outPipe[0], POLLIN, 0};
    const int left = RemainingMs(deadline);
    // The deadline is for the whole run, not for each piece of output, so a program that keeps
    // writing is stopped as well.
    if (left == 0 || poll(&p, 1, left) <= 0) {
      r.timedOut = true;
      kill(pid, SIGKILL);
      break;
    }
    char buf[1024];
    const ssize_t n = read(outPipe[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    r.output.append(buf, static_cast<size_t>(n));
  }
  close(outPipe[0]);
  int status = 0;
  // The end of the output is not yet the exit. The program gets 5 seconds more, then SIGKILL, and
  // is waited for again so that it does not stay behind as a zombie.
  if (!WaitPid(pid, Clock::now() + SimMs(5000), &status)) {
    kill(pid, SIGKILL);
    WaitPid(pid, Clock::now() + SimMs(5000), &status);
  }
  if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
  return r;
}
