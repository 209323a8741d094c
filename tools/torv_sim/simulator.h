// The simulator's one loop: reads requests from the pty, answers them with
// paced bytes, takes control commands between bytes.
//
// Pacing: the pty delivers bytes instantly, so the module's rate exists only
// here. Byte i of a reply is written when it would have been fully on the
// wire: start + (i + 1) character times (10 bits each), start being the
// request's arrival plus the turnaround. Every deadline is absolute
// (clock_nanosleep TIMER_ABSTIME), so wake-up latencies do not add up; a
// byte that leaves clearly late moves the rest of the reply with it, as a
// UART would, so no reply is ever faster than the wire.
//
// Echo (set echo on): a two-wire adapter hears what the master sends. Each
// byte from the master is taken as going onto the wire when it arrives (or
// after the byte before it, when they come in one burst) and goes back to
// the master once it has been on the wire for one character time at the
// master's rate. The module hears a request when its last byte has been on
// the wire, so its reply follows the echo, as on a half-duplex line.
#pragma once
#include <poll.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "control_channel.h"
#include "control_commands.h"
#include "pty_line.h"
#include "request_framer.h"
#include "request_log.h"

#include <csignal>

// Set by the SIGINT/SIGTERM/SIGHUP handler; those signals are blocked except
// while the loop waits in ppoll.
extern volatile std::sig_atomic_t g_stopRequested;

struct SimInput {
  bool watch = true;      // read commands from standard input
  bool quitAtEnd = true;  // its end ends the simulator
};

class Simulator {
 public:
  // `die` is called for the "die" command after its answer has been written.
  Simulator(SimState* state, PtyLine line, RequestLog* log, int controlSocket, SimInput input, void (*die)());
  // Returns when told to quit, on SIGINT/SIGTERM/SIGHUP (blocked by the caller) or
  // at the end of standard input when `input.quitAtEnd`.
  void Run();

 private:
  struct Outgoing {
    LogRecord rec;
    std::vector<uint8_t> bytes;
    int rate = 9600;
    int64_t startNs = 0;  // the first start bit
    size_t splitAt = 0;
    int64_t gapNs = 0;
    size_t sent = 0;
    int64_t firstNs = -1, lastNs = -1;
    RequestOutcome outcome;  // address or baud change to apply afterwards
    bool stream = false;
    int64_t streamEndNs = 0;
    int64_t DeadlineOf(size_t i) const;
    bool Done() const;
  };
  struct Client {
    int fd;
    LineBuffer lines;
  };
  // One echoed byte and when it has been on the wire.
  struct EchoByte {
    uint8_t byte;
    int64_t dueNs;
    int64_t charNs;  // one character at the master's rate
  };
  // The bytes of one read from the master, logged once all have gone back.
  struct EchoChunk {
    LogRecord rec;
    size_t left = 0;
    int64_t firstNs = -1, lastNs = -1;
  };

  int64_t SilenceNs() const;
  bool StreamActive() const;
  void ReadLine();
  // rxNs: the requests' time in the log; heardNs: when the module heard
  // them (rxNs when not given).
  void Process(const std::vector<FramerPiece>& pieces, int64_t rxNs, int rate, int64_t heardNs = -1);
  void Enqueue(Outgoing o, int64_t earliestNs);
  int64_t QueueEcho(const uint8_t* bytes, size_t count, int64_t arrivedNs, int rate);
  int64_t PaceOnWire(size_t count, int64_t arrivedNs, int rate);
  int64_t NextDueNs() const;
  void SendDueByte();
  void SendReplyByte();
  void SendEchoByte();
  void Finish();
  void ReadStdin();
  void AcceptClient();
  void ReadClient(size_t index);
  void Execute(const std::string& line, int replyFd);
  std::string UnlockLine();

  SimState* st_;
  PtyLine line_;
  RequestLog* log_;
  int listenFd_;
  void (*die_)();
  bool stdinOpen_;
  bool quitAtEndOfInput_;
  bool quit_ = false;
  LineBuffer stdinLines_;
  std::vector<Client> clients_;
  RequestFramer framer_;
  int64_t lastRxNs_ = 0;
  int lastRxRate_ = 0;
  std::deque<Outgoing> tx_;
  std::deque<EchoByte> echo_;
  std::deque<EchoChunk> echoChunks_;
  int64_t echoWireEndNs_ = 0;  // the master's last byte (and its echo, when echoed) has been on the wire
};
