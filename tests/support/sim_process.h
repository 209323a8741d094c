// Driving the module simulator (torv_sim) from integration tests.
//
// SimProcess starts the simulator, reads its port line, sends control
// commands and reads its request log. SimLine is a bare master end on the
// simulator's pseudo-terminal for tests that check the wire byte by byte.
// Every wait has a deadline; nothing sleeps a fixed time. Times are
// CLOCK_MONOTONIC microseconds, the clock of the simulator's log.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "support/frame_bytes.h"

using SimMs = std::chrono::milliseconds;

// One line of the request log (format in tools/README.md).
struct SimLogEntry {
  std::string ev;      // "request" or "stream"
  int64_t rxUs = -1;
  int baud = 0;
  std::vector<uint8_t> rx;
  std::string result;  // reply, exception, broadcast, other-address, garbage, wrong-rate, busy, stream
  std::string fault;   // none, no-reply, bad-crc, ...
  std::vector<uint8_t> tx;
  size_t txLen = 0;
  int64_t txFirstUs = -1;
  int64_t txLastUs = -1;
  size_t dropped = 0;
};
bool ParseSimLogLine(const std::string& line, SimLogEntry* entry);
// The complete lines of the log file at `path` (a line still being written
// is left out).
std::vector<SimLogEntry> ReadSimLog(const std::string& path);
// The entries of one kind ("request", "echo", "stream"), in log order.
std::vector<SimLogEntry> SimEntries(const std::vector<SimLogEntry>& log, const std::string& ev);

class SimProcess {
 public:
  SimProcess();
  ~SimProcess();  // stops the simulator (Stop, then Kill) and removes its files
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  // The simulator's executable (TORV_SIM_PATH); empty when the build has none.
  static std::string ExecutablePath();
  // Whether this machine can give out a pseudo-terminal at all.
  static bool PtyAvailable();

  // Starts torv_sim with `args`. A request log in a private folder and a
  // unique port name are added unless `args` has --log / --name or
  // --no-register. Returns once the port line has been read; false (with
  // Error()) when the simulator fails to start or says nothing in time.
  bool Start(const std::vector<std::string>& args = {}, SimMs deadline = SimMs(5000));
  // Before Start: give the simulator /dev/null as standard input (as a
  // script's background job has); Send then fails and Stop uses SIGTERM.
  void UseNullInput() { nullInput_ = true; }

  const std::string& PortPath() const { return port_; }
  const std::string& PortName() const { return name_; }  // empty when not registered
  const std::string& LogPath() const { return logPath_; }
  const std::string& Dir() const { return dir_; }  // private folder, removed at the end
  const std::string& Error() const { return error_; }
  std::string Stderr() const;

  // Sends one command line and waits for its answer line; true when the
  // answer starts with "ok". *answer gets the answer (or what went wrong).
  bool Send(const std::string& command, std::string* answer = nullptr, SimMs deadline = SimMs(3000));

  // The complete log lines written so far.
  std::vector<SimLogEntry> Log() const;
  // Waits until the log holds at least `count` entries; false on deadline.
  bool WaitForLog(size_t count, std::vector<SimLogEntry>* entries = nullptr, SimMs deadline = SimMs(3000));

  // "quit" (SIGTERM without an input) and wait for the exit; on deadline
  // Kill. True when it exited by itself with status 0.
  bool Stop(SimMs deadline = SimMs(3000));
  // SIGKILL at once, reap, and remove the port registration it leaves.
  void Kill();
  // Closes the simulator's standard input (without --control it ends).
  void CloseInput();
  // Waits for the exit; *status gets the waitpid status. False on deadline.
  bool WaitExit(SimMs deadline, int* status = nullptr);
  bool Running();
  pid_t Pid() const { return pid_; }

 private:
  bool ReadLine(std::string* line, std::chrono::steady_clock::time_point deadline);

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  bool reaped_ = false;
  bool nullInput_ = false;
  int status_ = 0;
  std::string outBuf_;
  std::string dir_, logPath_, stderrPath_, name_, port_, error_;
};

// The master's end of the simulator's line: raw 8N1 at a settable rate.
class SimLine {
 public:
  SimLine() = default;
  ~SimLine();
  SimLine(const SimLine&) = delete;
  SimLine& operator=(const SimLine&) = delete;

  bool Open(const std::string& path, int rate);
  bool SetRate(int rate);
  void Close();
  int Fd() const { return fd_; }

  // Writes all bytes in one call (one burst on a pty); returns the time
  // after the write, or -1 on failure.
  int64_t Write(const std::vector<uint8_t>& bytes);
  // Reads until `count` bytes have come or the deadline; each byte's arrival
  // time goes to *timesUs when given. Returns what came.
  std::vector<uint8_t> Read(size_t count, SimMs deadline, std::vector<int64_t>* timesUs = nullptr);
  // What is waiting now, without waiting.
  std::vector<uint8_t> Drain();

 private:
  int fd_ = -1;
};

// One request and what came of it: writes `request`, waits until the
// simulator has logged one more entry (written after the reply's last byte
// has left) and reads the bytes it sent. `logged` false on deadline.
struct SimExchange {
  bool logged = false;
  int64_t writtenUs = -1;
  SimLogEntry entry;
  std::vector<uint8_t> reply;
  std::vector<int64_t> replyUs;  // arrival time of each reply byte
};
SimExchange SimTransact(SimProcess& sim, SimLine& line, const std::vector<uint8_t>& request,
                        SimMs deadline = SimMs(3000));

// Result of a helper program run with a deadline (a peer master).
struct SimRunResult {
  bool started = false;
  bool timedOut = false;
  int exitCode = -1;   // -1 when killed by a signal
  std::string output;  // standard output and error, interleaved
};
SimRunResult RunWithDeadline(const std::vector<std::string>& argv, SimMs deadline);

int64_t SimNowUs();
