#include "simulator.h"

#include "os/serial_line.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "mono_clock.h"

volatile std::sig_atomic_t g_stopRequested = 0;

namespace {
constexpr int64_t Ms = 1000000;
// Closer than this to a byte's deadline the loop sleeps to it instead of
// polling: poll's timeout is coarser than clock_nanosleep's.
constexpr int64_t SleepWindowNs = 1 * Ms;
constexpr size_t MaxClients = 8;

int64_t MsToNs(double ms) { return static_cast<int64_t>(ms * 1e6); }

void WriteLine(int fd, const std::string& text, bool socket) {
  const std::string line = text + "\n";
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = socket ? send(fd, line.data() + done, line.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT)
                             : write(fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}
}  // namespace

int64_t Simulator::Outgoing::DeadlineOf(size_t i) const {
  const int64_t gap = splitAt && i >= splitAt ? gapNs : 0;
  return startNs + CharTimesNs(static_cast<int64_t>(i) + 1, rate) + gap;
}

bool Simulator::Outgoing::Done() const {
  return stream ? DeadlineOf(sent) > streamEndNs : sent >= bytes.size();
}

Simulator::Simulator(SimState* state, PtyLine line, RequestLog* log, int controlSocket, SimInput input,
                     void (*die)())
    : st_(state),
      line_(line),
      log_(log),
      listenFd_(controlSocket),
      die_(die),
      stdinOpen_(input.watch),
      quitAtEndOfInput_(input.quitAtEnd) {}

// 3.5 characters at the module's rate; above 19200 baud the usual fixed
// 1.75 ms, since shorter gaps cannot be told from scheduling noise.
int64_t Simulator::SilenceNs() const {
  return std::max<int64_t>(CharTimesNs(35, st_->model.Rate()) / 10, 1750000);
}

bool Simulator::StreamActive() const {
  for (const Outgoing& o : tx_)
    if (o.stream) return true;
  return false;
}

void Simulator::Run() {
  sigset_t waitMask;
  sigemptyset(&waitMask);  // SIGINT/SIGTERM are delivered only inside ppoll
  while (!quit_) {
    std::vector<pollfd> fds;
    fds.push_back({line_.master, POLLIN, 0});
    fds.push_back({stdinOpen_ ? STDIN_FILENO : -1, POLLIN, 0});
    fds.push_back({listenFd_, POLLIN, 0});
    for (const Client& c : clients_) fds.push_back({c.fd, POLLIN, 0});

    const int64_t now = MonoNowNs();
    int64_t wake = INT64_MAX;
    const int64_t due = NextDueNs();
    if (due != INT64_MAX) wake = due - SleepWindowNs;
    if (!framer_.Empty()) wake = std::min(wake, lastRxNs_ + SilenceNs());
    timespec timeout{};
    timespec* tp = nullptr;
    if (wake != INT64_MAX) {
      const int64_t d = std::max<int64_t>(0, wake - now);
      timeout.tv_sec = static_cast<time_t>(d / 1000000000);
      timeout.tv_nsec = static_cast<long>(d % 1000000000);
      tp = &timeout;
    }
    const int n = ppoll(fds.data(), fds.size(), tp, &waitMask);
    if (g_stopRequested) break;
    if (n > 0) {
      if (fds[0].revents & POLLIN) ReadLine();
      if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) ReadStdin();
      if (fds[2].revents & POLLIN) AcceptClient();
      for (size_t i = fds.size(); i-- > 3;)
        if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) ReadClient(i - 3);
    }
    if (!framer_.Empty() && MonoNowNs() >= lastRxNs_ + SilenceNs())
      Process(framer_.Take(true), lastRxNs_, lastRxRate_);
    SendDueByte();
  }
}

void Simulator::ReadLine() {
  uint8_t buf[4096];
  const ssize_t n = read(line_.master, buf, sizeof buf);
  if (n <= 0) return;
  const int64_t now = MonoNowNs();
  // The rate the tool has set on its side, as the request arrives: a request
  // sent at another rate than the module's is noise to the module.
  const int rate = serial_line::LineRate(line_.master);
  const std::vector<uint8_t> bytes(buf, buf + n);
  // The module hears what the master sends once it has been on the wire, at
  // the master's rate (a pty delivers it at once); the adapter, when it
  // echoes, sends it back as it goes.
  const int64_t heard = st_->echo ? QueueEcho(buf, static_cast<size_t>(n), now, rate)
                                  : PaceOnWire(static_cast<size_t>(n), now, rate);
  if (StreamActive() || rate != st_->model.Rate()) {
    std::vector<FramerPiece> pieces;
    if (!framer_.Empty()) pieces.push_back({false, framer_.Drain()});
    Process(pieces, lastRxNs_, lastRxRate_);
    LogRecord r;
    r.rxUs = now / 1000;
    r.baud = rate;
    r.rx = bytes;
    r.result = StreamActive() ? "busy" : "wrong-rate";
    log_->Write(r);
    return;
  }
  framer_.Add(buf, static_cast<size_t>(n));
  lastRxNs_ = heard;
  lastRxRate_ = rate;
  // The log keeps a request's arrival on the pty, or with an echo the
  // instant the module heard it; the reply follows the turnaround after
  // the module heard it.
  Process(framer_.Take(false), st_->echo ? heard : now, rate, heard);
}

// Returns when the last of these bytes has been on the wire.
int64_t Simulator::PaceOnWire(size_t count, int64_t arrivedNs, int rate) {
  if (rate <= 0) rate = st_->model.Rate();
  echoWireEndNs_ = std::max(arrivedNs, echoWireEndNs_) + CharTimesNs(static_cast<int64_t>(count), rate);
  return echoWireEndNs_;
}

// Returns when the last of these bytes has been on the wire.
int64_t Simulator::QueueEcho(const uint8_t* bytes, size_t count, int64_t arrivedNs, int rate) {
  if (rate <= 0) rate = st_->model.Rate();
  const int64_t charNs = CharTimesNs(1, rate);
  int64_t t = std::max(arrivedNs, echoWireEndNs_);
  for (size_t i = 0; i < count; ++i) {
    t += charNs;
    echo_.push_back({bytes[i], t, charNs});
  }
  echoWireEndNs_ = t;
  EchoChunk c;
  c.rec.ev = "echo";
  c.rec.rxUs = arrivedNs / 1000;
  c.rec.baud = rate;
  c.rec.rx.assign(bytes, bytes + count);
  c.rec.result = "echo";
  c.left = count;
  echoChunks_.push_back(std::move(c));
  return t;
}

void Simulator::Process(const std::vector<FramerPiece>& pieces, int64_t rxNs, int rate, int64_t heardNs) {
  if (heardNs < 0) heardNs = rxNs;
  for (const FramerPiece& piece : pieces) {
    LogRecord r;
    r.rxUs = rxNs / 1000;
    r.baud = rate;
    r.rx = piece.bytes;
    if (!piece.frame) {
      r.result = "garbage";
      log_->Write(r);
      continue;
    }
    if (!st_->module) {
      r.result = "no-module";
      log_->Write(r);
      continue;
    }
    const RequestOutcome out = st_->model.Handle(piece.bytes.data(), piece.bytes.size());
    switch (out.kind) {
      case RequestOutcome::Kind::OtherAddress: r.result = "other-address"; break;
      case RequestOutcome::Kind::Broadcast: r.result = "broadcast"; break;
      case RequestOutcome::Kind::Reply: r.result = "reply"; break;
      case RequestOutcome::Kind::Exception: r.result = "exception"; break;
    }
    const FaultKind fault = st_->faults.Choose(out);
    const WireReply wire = st_->faults.Apply(fault, out, st_->faultSettings);
    r.fault = FaultName(fault);
    if (wire.bytes.empty()) {
      st_->model.ApplyDeferred(out);
      log_->Write(r);
      continue;
    }
    Outgoing o;
    o.rec = r;
    o.bytes = wire.bytes;
    o.rate = st_->model.Rate();
    o.splitAt = wire.splitAt;
    o.gapNs = MsToNs(wire.gapMs);
    o.outcome = out;
    Enqueue(std::move(o), heardNs + MsToNs(st_->turnaroundMs + wire.extraDelayMs));
  }
}

// Starts no earlier than `earliestNs`, than now (a start in the past would
// let the first bytes out in a burst), or than the end of what is queued.
void Simulator::Enqueue(Outgoing o, int64_t earliestNs) {
  // Half duplex: nothing answers while the master's bytes are on the wire.
  int64_t start = std::max({earliestNs, MonoNowNs(), echoWireEndNs_});
  if (!tx_.empty()) {
    const Outgoing& last = tx_.back();
    const int64_t end = last.stream ? last.streamEndNs : last.DeadlineOf(last.bytes.size() - 1);
    start = std::max(start, end);
  }
  o.startNs = start;
  if (o.stream) o.streamEndNs += start;
  tx_.push_back(std::move(o));
}

int64_t Simulator::NextDueNs() const {
  int64_t due = echo_.empty() ? INT64_MAX : echo_.front().dueNs;
  if (!tx_.empty()) due = std::min(due, tx_.front().DeadlineOf(tx_.front().sent));
  return due;
}

// The echo and the replies share the line to the master: whichever byte is
// due first goes first.
void Simulator::SendDueByte() {
  if (!tx_.empty() && tx_.front().Done()) {
    Finish();
    return;
  }
  if (!echo_.empty() && (tx_.empty() || echo_.front().dueNs <= tx_.front().DeadlineOf(tx_.front().sent)))
    SendEchoByte();
  else
    SendReplyByte();
}

void Simulator::SendEchoByte() {
  const EchoByte e = echo_.front();
  if (e.dueNs - MonoNowNs() > SleepWindowNs) return;
  SleepUntilNs(e.dueNs);
  const int64_t writing = MonoNowNs();
  ssize_t n;
  do n = write(line_.master, &e.byte, 1);
  while (n < 0 && errno == EINTR);
  const int64_t left = MonoNowNs();
  echo_.pop_front();
  // As for replies: a byte that went back clearly late moves the rest, and
  // the replies waiting behind them, so nothing is faster than the wire.
  const int64_t late = left - e.dueNs;
  if (late > e.charNs / 2) {
    for (EchoByte& b : echo_) b.dueNs += late;
    echoWireEndNs_ += late;
    for (Outgoing& o : tx_)
      if (o.sent == 0) o.startNs += late;
  }
  EchoChunk& c = echoChunks_.front();
  if (n != 1) ++c.rec.dropped;
  if (c.firstNs < 0) c.firstNs = left;
  c.lastNs = writing;
  c.rec.tx.push_back(e.byte);
  if (--c.left > 0) return;
  c.rec.txLen = c.rec.tx.size();
  c.rec.txFirstUs = c.firstNs / 1000;
  c.rec.txLastUs = c.lastNs / 1000;
  log_->Write(c.rec);
  echoChunks_.pop_front();
}

void Simulator::SendReplyByte() {
  if (tx_.empty()) return;
  Outgoing& o = tx_.front();
  const int64_t deadline = o.DeadlineOf(o.sent);
  if (deadline - MonoNowNs() > SleepWindowNs) return;
  SleepUntilNs(deadline);
  const uint8_t b = o.stream ? st_->faults.RandomByte() : o.bytes[o.sent];
  // The last byte is stamped before its write: the tool cannot have it any
  // earlier, whereas a stamp after the write comes late by however long
  // this process was held up in between (milliseconds on a loaded machine).
  const int64_t writing = MonoNowNs();
  ssize_t n;
  do n = write(line_.master, &b, 1);
  while (n < 0 && errno == EINTR);
  const int64_t left = MonoNowNs();
  // A UART sends a character only after the previous one: when a byte left
  // late (the first one always a little, or any by more than half a
  // character), the rest of the schedule moves with it, so the reply is
  // never faster than the wire. Smaller delays are not carried over, so
  // wake-up latencies do not add up.
  const int64_t late = left - deadline;
  if (late > 0 && (o.sent == 0 || late > CharTimesNs(1, o.rate) / 2)) o.startNs += late;
  if (n != 1) ++o.rec.dropped;  // the tool is not reading: an overrun on its side
  if (o.firstNs < 0) o.firstNs = left;
  o.lastNs = writing;
  ++o.sent;
  if (o.Done()) Finish();
}

void Simulator::Finish() {
  Outgoing& o = tx_.front();
  o.rec.tx = o.stream ? std::vector<uint8_t>() : o.bytes;
  o.rec.txLen = o.sent;
  o.rec.txFirstUs = o.firstNs < 0 ? -1 : o.firstNs / 1000;
  o.rec.txLastUs = o.lastNs < 0 ? -1 : o.lastNs / 1000;
  log_->Write(o.rec);
  if (!o.stream) st_->model.ApplyDeferred(o.outcome);
  tx_.pop_front();
}

void Simulator::ReadStdin() {
  char buf[1024];
  const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (n <= 0) {
    stdinOpen_ = false;
    if (quitAtEndOfInput_) quit_ = true;  // the controlling program has gone
    return;
  }
  stdinLines_.Add(buf, static_cast<size_t>(n));
  std::string line;
  while (!quit_ && stdinLines_.Next(&line)) Execute(line, -1);
}

void Simulator::AcceptClient() {
  const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return;
  if (clients_.size() >= MaxClients) {
    WriteLine(fd, "error too many control connections", true);
    close(fd);
    return;
  }
  clients_.push_back({fd, {}});
}

void Simulator::ReadClient(size_t i) {
  char buf[1024];
  const ssize_t n = recv(clients_[i].fd, buf, sizeof buf, 0);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (n <= 0) {
    close(clients_[i].fd);
    clients_.erase(clients_.begin() + static_cast<long>(i));
    return;
  }
  clients_[i].lines.Add(buf, static_cast<size_t>(n));
  std::string line;
  while (!quit_ && clients_[i].lines.Next(&line)) Execute(line, clients_[i].fd);
}

// A terminal's exclusive mode stays with the pseudo-terminal, not with the
// program that set it: a master killed with SIGKILL leaves it on, and every
// later open by an ordinary user fails with EBUSY for as long as this end
// lives. The simulator's own slave descriptor, open from the start, can
// still leave it.
std::string Simulator::UnlockLine() {
  int was = 0;
  const bool known = ioctl(line_.slave, TIOCGEXCL, &was) == 0;
  if (ioctl(line_.slave, TIOCNXCL) != 0) return std::string(" failed: ") + std::strerror(errno);
  return !known ? "" : was ? " (it was in exclusive mode)" : " (it was not in exclusive mode)";
}

void Simulator::Execute(const std::string& line, int replyFd) {
  if (line.find_first_not_of(" \t") == std::string::npos) return;
  CommandResult r = RunCommand(line, st_);
  if (r.action == CommandResult::Action::Unlock) r.reply += UnlockLine();
  WriteLine(replyFd < 0 ? STDOUT_FILENO : replyFd, r.reply, replyFd >= 0);
  switch (r.action) {
    case CommandResult::Action::None:
    case CommandResult::Action::Unlock: break;
    case CommandResult::Action::Quit: quit_ = true; break;
    case CommandResult::Action::Die: die_(); break;
    case CommandResult::Action::Stream: {
      Outgoing o;
      o.stream = true;
      o.rate = st_->model.Rate();
      o.streamEndNs = MsToNs(r.streamMs);  // made absolute by Enqueue
      o.rec.ev = "stream";
      o.rec.rxUs = MonoNowNs() / 1000;
      o.rec.baud = o.rate;
      o.rec.result = "stream";
      Enqueue(std::move(o), MonoNowNs());
      break;
    }
    case CommandResult::Action::StopStream: {
      const int64_t now = MonoNowNs();
      for (Outgoing& o : tx_)
        if (o.stream) o.streamEndNs = std::min(o.streamEndNs, std::max(now, o.startNs));
      break;
    }
  }
}
