// The system serial port over pseudo-terminals: the test holds the master
// side and plays the line (it paces its own writes, as a wire would); the
// port under test opens the slave side by its path. Waiting is done with
// deadlines; the test keeps a slave descriptor open as long as it holds the
// master, so that the master does not see a hang-up of its own.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "os/com_port.h"
#include "os/serial_line.h"
#include "support/test_pty.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

double MsSince(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

double ProcessCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// Threads of this process (entries of /proc/self/task).
int ThreadCount() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
  }
  return n;
}

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// One pseudo-terminal: the line's far end.
struct Pty : TestPty {
  void Send(const Bytes& b) const { ASSERT_EQ(write(master, b.data(), b.size()), static_cast<ssize_t>(b.size())); }
  // What the port wrote, until `count` bytes or the deadline.
  Bytes Receive(size_t count, int deadlineMs = 2000) const {
    Bytes out;
    const auto end = Clock::now() + std::chrono::milliseconds(deadlineMs);
    while (out.size() < count && Clock::now() < end) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      uint8_t buf[512];
      const ssize_t r = read(master, buf, sizeof buf);
      if (r > 0) out.insert(out.end(), buf, buf + r);
    }
    return out;
  }
};

// A port with a received-data handler that reads as the tool's reception
// does, and records every read with the moment it returned.
class SerialPortTest : public ::testing::Test {
 protected:
  struct ReadRecord {
    int result;
    Bytes bytes;
    Clock::time_point returned;
  };

  void SetUp() override {
    if (!pty_.Make()) GTEST_SKIP() << "no pseudo-terminal available";
    port_ = CreateSystemComPort();
    port_->SetPort(pty_.path);
    port_->SetBaudRate(9600);
    port_->SetOnRxChar([this](int count) { OnRx(count); });
    port_->SetOnLineLost([this] {
      std::lock_guard<std::mutex> l(m_);
      ++lineLost_;
      cv_.notify_all();
    });
  }
  void TearDown() override {
    if (port_) port_->Close();
  }

  void OnRx(int count) {
    int want;
    int again;
    {
      std::lock_guard<std::mutex> l(m_);
      ++events_;
      if (events_ == 1) firstEventCount_ = count;
      lastEventCount_ = count;
      want = readSize_;
      again = extraReads_;
      held_ = true;
      cv_.notify_all();
    }
    {
      std::unique_lock<std::mutex> l(m_);
      cv_.wait(l, [&] { return !hold_; });
      held_ = false;
      inRead_ = true;
      cv_.notify_all();
    }
    for (int k = 0; k <= again; ++k) {
      if (want == 0) break;
      uint8_t buf[512];
      const int r = port_->Read(buf, want);
      std::lock_guard<std::mutex> l(m_);
      reads_.push_back({r, Bytes(buf, buf + std::max(r, 0)), Clock::now()});
      cv_.notify_all();
    }
    std::lock_guard<std::mutex> l(m_);
    inRead_ = false;
  }

  // Bytes queued in the terminal's input, not yet read by the port.
  int WaitingOnLine() {
    int waiting = -1;
    return ::ioctl(pty_.slave, FIONREAD, &waiting) == 0 ? waiting : -1;
  }
  // Until the terminal's input holds `pred`'s count; nothing signals that,
  // so it is looked at every millisecond up to the deadline.
  template <class Pred>
  bool WaitForLine(Pred pred, int ms = 2000) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (!pred(WaitingOnLine())) {
      if (Clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  template <class Pred>
  bool WaitFor(Pred pred, int ms = 2000) {
    std::unique_lock<std::mutex> l(m_);
    return cv_.wait_for(l, std::chrono::milliseconds(ms), pred);
  }
  bool WaitReads(size_t n, int ms = 2000) {
    return WaitFor([&] { return reads_.size() >= n; }, ms);
  }
  std::vector<ReadRecord> Reads() {
    std::lock_guard<std::mutex> l(m_);
    return reads_;
  }

  static Bytes Sequence(size_t n, uint8_t first = 1) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(first + i);
    return b;
  }

  Pty pty_;
  std::unique_ptr<TComPort> port_;
  std::mutex m_;
  std::condition_variable cv_;
  int readSize_ = 29;  // bytes each handler read asks for
  int extraReads_ = 0;  // further reads after the first, in one event
  int events_ = 0;
  int firstEventCount_ = 0;
  int lastEventCount_ = 0;
  bool hold_ = false;  // the handler waits for the test before reading
  bool held_ = false;
  int lineLost_ = 0;
  bool inRead_ = false;
  std::vector<ReadRecord> reads_;
};

// ---- reading: the 150 ms inter-byte time-out ----

struct ReadCase {
  const char* name;
  std::vector<std::pair<int, int>> chunks;  // (pause before, bytes)
  int ask;
  int extraReads;
  std::vector<int> expectedReads;  // results, in order
  double minLagMs, maxLagMs;       // last read's return after the last byte
};

// `n` bytes one at a time, 1 ms apart, the first after `pauseMs`.
std::vector<std::pair<int, int>> Paced(int n, int pauseMs = 0) {
  std::vector<std::pair<int, int>> chunks{{pauseMs, 1}};
  for (int i = 1; i < n; ++i) chunks.push_back({1, 1});
  return chunks;
}
std::vector<std::pair<int, int>> Then(std::vector<std::pair<int, int>> a, const std::vector<std::pair<int, int>>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class SerialPortRead : public SerialPortTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(SerialPortRead, ReturnsOnCountOrInterByteSilence) {
  const ReadCase& c = GetParam();
  readSize_ = c.ask;
  extraReads_ = c.extraReads;
  port_->Open();
  Clock::time_point lastSent;
  uint8_t next = 1;
  for (const auto& chunk : c.chunks) {
    if (chunk.first) Pause(chunk.first);
    pty_.Send(Sequence(static_cast<size_t>(chunk.second), next));
    next = static_cast<uint8_t>(next + chunk.second);
    lastSent = Clock::now();
  }
  ASSERT_TRUE(WaitReads(c.expectedReads.size(), 3000));
  Pause(200);  // nothing further may come
  const auto reads = Reads();
  ASSERT_EQ(reads.size(), c.expectedReads.size());
  Bytes all;
  for (size_t i = 0; i < reads.size(); ++i) {
    EXPECT_EQ(reads[i].result, c.expectedReads[i]) << "read " << i;
    all.insert(all.end(), reads[i].bytes.begin(), reads[i].bytes.end());
  }
  EXPECT_EQ(all, Sequence(all.size(), 1)) << "bytes in order, none lost or doubled";
  const double lag = std::chrono::duration<double, std::milli>(reads.back().returned - lastSent).count();
  std::printf("[measure] %s: last read returned %.1f ms after the last byte\n", c.name, lag);
  EXPECT_GE(lag, c.minLagMs);
  EXPECT_LE(lag, c.maxLagMs);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SerialPortRead,
    ::testing::Values(
        // A whole reply arriving at once: one read, no waiting for silence
        // (the bound stays below the 140 ms that a wait for silence takes at
        // least, so a loaded machine's scheduling delay cannot fail it).
        ReadCase{"whole29", {{0, 29}}, 29, 0, {29}, 0, 130},
        // Short reply (an exception reply to a read): 150 ms after its last byte.
        ReadCase{"short5of29", {{0, 5}}, 29, 0, {5}, 140, 260},
        // Bytes 100 ms apart stay in one read: the limit is between bytes,
        // there is no total time-out (the read lasts some 550 ms).
        ReadCase{"paced", {{0, 1}, {100, 1}, {100, 1}, {100, 1}, {100, 1}}, 29, 0, {5}, 140, 260},
        // A gap longer than 150 ms ends the read; the rest raises a new event.
        ReadCase{"gap", {{0, 3}, {400, 2}}, 29, 0, {3, 2}, 140, 260},
        // After an event's bytes are read, a further read with nothing
        // coming ends 150 ms later with nothing.
        ReadCase{"nothingFurther", {{0, 4}}, 4, 1, {4, 0}, 140, 260},
        // Byte by byte at about the line's pace (9600: 1.04 ms a byte), as
        // a module's reply comes over a pseudo-terminal: the read pauses for
        // several at a time, and still returns with its last byte, not at
        // the silence after it.
        ReadCase{"atLinePace", Paced(29), 29, 0, {29}, 0, 130},
        // Shorter than asked, the end falling in such a pause: the silence
        // counts from the bytes' moments at the line's pace, the pause's
        // end at the latest. The test's writer keeps that pace only
        // roughly (a loaded machine's sleeps run long), and bytes that came
        // slower than the line inside a pause may count as come up to the
        // pause's 10 ms sooner: hence 10 ms below the 140 of the rows above.
        ReadCase{"atPaceShorterThanAsked", Paced(12), 29, 0, {12}, 130, 280},
        // An exception reply at the line's pace, read for a longer reply:
        // 150 ms after its last byte, as when it comes at once.
        ReadCase{"exceptionAtPace", Paced(5), 29, 0, {5}, 130, 260},
        // A gap in a paced reply still ends the read, and the rest is a
        // read of its own.
        ReadCase{"atPaceThenGap", Then(Paced(8), Paced(8, 400)), 29, 0, {8, 8}, 130, 280}),
    [](const ::testing::TestParamInfo<ReadCase>& i) { return std::string(i.param.name); });

// ---- the received-data event ----

TEST_F(SerialPortTest, EventCountAndRepeatUntilTaken) {
  readSize_ = 2;  // takes 2 of 10 per event: the event repeats while bytes wait
  port_->Open();
  pty_.Send(Sequence(10));
  ASSERT_TRUE(WaitReads(5));
  Pause(100);
  const auto reads = Reads();
  ASSERT_EQ(reads.size(), 5u);
  for (const auto& r : reads) EXPECT_EQ(r.result, 2);
  std::lock_guard<std::mutex> l(m_);
  EXPECT_EQ(events_, 5);
  EXPECT_EQ(firstEventCount_, 10) << "the event passes how many bytes wait";
  EXPECT_EQ(lastEventCount_, 2);
}

TEST_F(SerialPortTest, UntakenInputIsDiscardedWithoutSpinning) {
  readSize_ = 0;  // the handler reads nothing
  port_->Open();
  pty_.Send(Sequence(10));
  ASSERT_TRUE(WaitFor([&] { return events_ >= 1; }));
  const double cpu0 = ProcessCpuMs();
  Pause(300);
  const double cpu = ProcessCpuMs() - cpu0;
  std::printf("[measure] untaken input: %.2f ms CPU in 300 ms\n", cpu);
  EXPECT_LT(cpu, 50.0);
  {
    std::lock_guard<std::mutex> l(m_);
    EXPECT_EQ(events_, 1) << "one event, then the bytes were discarded";
    readSize_ = 29;
  }
  // The next bytes are new ones; the discarded ten do not come back.
  pty_.Send({0xAA, 0xBB});
  ASSERT_TRUE(WaitReads(1));
  EXPECT_EQ(Reads()[0].bytes, (Bytes{0xAA, 0xBB}));
}

TEST_F(SerialPortTest, IdleCostsNothing) {
  port_->Open();
  Pause(20);
  const double cpu0 = ProcessCpuMs();
  Pause(300);
  const double cpu = ProcessCpuMs() - cpu0;
  std::printf("[measure] open and idle: %.2f ms CPU in 300 ms\n", cpu);
  EXPECT_LT(cpu, 20.0);
}

TEST_F(SerialPortTest, ClearInputDiscardsWaitingBytes) {
  hold_ = true;  // the handler waits before it reads
  port_->Open();
  pty_.Send({1, 2, 3});
  ASSERT_TRUE(WaitFor([&] { return held_; }));
  pty_.Send({4, 5, 6, 7});
  ASSERT_TRUE(WaitForLine([](int n) { return n >= 7; }));
  port_->ClearInput();
  {
    std::lock_guard<std::mutex> l(m_);
    hold_ = false;
    cv_.notify_all();
  }
  ASSERT_TRUE(WaitReads(1));
  EXPECT_EQ(Reads()[0].result, 0) << "all seven bytes were discarded";
  // The handler read nothing, so the port discards what waits once it has
  // returned: the next byte comes after that.
  Pause(50);
  pty_.Send({9});
  ASSERT_TRUE(WaitReads(2));
  EXPECT_EQ(Reads()[1].bytes, Bytes{9});
}

// ---- close and cancel under a running read ----

TEST_F(SerialPortTest, CloseUnderBlockedReadReturnsPromptly) {
  port_->Open();
  pty_.Send(Sequence(5));  // 5 of 29: the read waits for silence
  ASSERT_TRUE(WaitFor([&] { return inRead_; }));
  Pause(20);
  const auto t = Clock::now();
  port_->Close();
  const double ms = MsSince(t);
  std::printf("[measure] Close under a running read: %.2f ms\n", ms);
  EXPECT_LT(ms, 50.0);
  EXPECT_FALSE(port_->Connected());
  // Close waited for the handler: it and its read are over.
  std::lock_guard<std::mutex> l(m_);
  EXPECT_FALSE(inRead_);
  ASSERT_EQ(reads_.size(), 1u);
  EXPECT_EQ(reads_[0].result, 5) << "the read returns what it had";
}

TEST_F(SerialPortTest, CancelReadReturnsPromptlyAndLaterReadsWork) {
  port_->Open();
  port_->CancelRead();  // no read running: returns at once, changes nothing
  pty_.Send(Sequence(5));
  ASSERT_TRUE(WaitFor([&] { return inRead_; }));
  Pause(20);
  const auto t = Clock::now();
  port_->CancelRead();
  const double ms = MsSince(t);
  std::printf("[measure] CancelRead under a running read: %.2f ms\n", ms);
  EXPECT_LT(ms, 50.0);
  // The read has returned; the handler stores its result just after.
  ASSERT_TRUE(WaitReads(1, 20));
  EXPECT_EQ(Reads()[0].result, 5);
  EXPECT_TRUE(port_->Connected());
  // A later read works as usual, the inter-byte wait included.
  pty_.Send(Sequence(29, 100));
  ASSERT_TRUE(WaitReads(2));
  EXPECT_EQ(Reads()[1].bytes, Sequence(29, 100));
}

TEST_F(SerialPortTest, CancelReadBeforeTheHandlerReadsLeavesBytesForTheNextEvent) {
  hold_ = true;  // the handler has begun but not yet called Read
  port_->Open();
  pty_.Send({1, 2, 3});
  ASSERT_TRUE(WaitFor([&] { return held_; }));
  std::atomic<bool> cancelled{false};
  std::thread window([&] {
    port_->CancelRead();
    cancelled = true;
  });
  Pause(30);
  EXPECT_FALSE(cancelled) << "CancelRead waits for the running handler";
  {
    std::lock_guard<std::mutex> l(m_);
    hold_ = false;
    cv_.notify_all();
  }
  window.join();
  const auto reads = Reads();
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].result, 0) << "the handler's read returned at once with nothing";
  // The three bytes were neither taken nor discarded: a new event has them.
  ASSERT_TRUE(WaitReads(2));
  EXPECT_EQ(Reads()[1].bytes, (Bytes{1, 2, 3}));
  const double returned = std::chrono::duration<double, std::milli>(Reads()[1].returned - reads[0].returned).count();
  EXPECT_GT(returned, 140.0) << "the new event's read waits for silence as usual";
}

TEST_F(SerialPortTest, CloseAndReopenRepeatedly) {
  readSize_ = 3;
  for (int i = 0; i < 20; ++i) {
    port_->Open();
    port_->Open();  // nothing when open
    ASSERT_TRUE(port_->Connected());
    pty_.Send({static_cast<uint8_t>(i), 0x55, 0xAA});
    ASSERT_TRUE(WaitReads(static_cast<size_t>(i + 1)));
    port_->Close();
    port_->Close();  // nothing when closed
    ASSERT_FALSE(port_->Connected());
  }
  const auto reads = Reads();
  for (int i = 0; i < 20; ++i) EXPECT_EQ(reads[i].bytes, (Bytes{static_cast<uint8_t>(i), 0x55, 0xAA}));
  // One monitoring thread serves every open: none is left behind or added.
  const int threads = ThreadCount();
  for (int i = 0; i < 20; ++i) {
    port_->Open();
    port_->Close();
  }
  EXPECT_EQ(ThreadCount(), threads);
}

// ---- settings ----

TEST_F(SerialPortTest, LineSettings) {
  port_->Open();
  termios t{};
  ASSERT_EQ(tcgetattr(pty_.master, &t), 0);
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_FALSE(t.c_cflag & PARENB);
  EXPECT_FALSE(t.c_cflag & CSTOPB);
  EXPECT_FALSE(t.c_cflag & CRTSCTS);
  EXPECT_TRUE(t.c_cflag & CLOCAL);
  EXPECT_TRUE(t.c_cflag & CREAD);
  EXPECT_FALSE(t.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP));
  EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG));
  EXPECT_FALSE(t.c_oflag & OPOST);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
  int exclusive = 0;
  ASSERT_EQ(ioctl(pty_.slave, TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 1) << "opened exclusively";
}

// The port is opened for every exchange; the settings stay with the
// device, so they are written only when they differ (a USB adapter's driver
// may program the chip on every write). The pseudo-terminal's master in
// packet mode, with EXTPROC on the line, is told of every write of the
// settings (TIOCPKT_IOCTL).
TEST_F(SerialPortTest, AnOpenWritesTheSettingsOnlyWhenTheyDiffer) {
  int on = 1;
  ASSERT_EQ(ioctl(pty_.master, TIOCPKT, &on), 0);
  termios t{};
  ASSERT_EQ(tcgetattr(pty_.slave, &t), 0);
  t.c_lflag |= EXTPROC;
  ASSERT_EQ(tcsetattr(pty_.slave, TCSANOW, &t), 0);
  // The master's status since the last look: the bits of the status bytes
  // read (data bytes come after a 0 byte and are not status).
  auto status = [&] {
    int bits = 0;
    for (;;) {
      pollfd p{pty_.master, POLLIN, 0};
      if (poll(&p, 1, 0) <= 0) return bits;
      uint8_t buf[64];
      const ssize_t r = read(pty_.master, buf, sizeof buf);
      if (r <= 0) return bits;
      if (buf[0] != 0) bits |= buf[0];
    }
  };
  (void)status();
  port_->Open();
  EXPECT_TRUE(status() & TIOCPKT_IOCTL) << "a fresh line is set up";
  port_->Close();
  (void)status();
  port_->Open();
  EXPECT_FALSE(status() & TIOCPKT_IOCTL) << "set up already: nothing written";
  ASSERT_EQ(tcgetattr(pty_.master, &t), 0);
  EXPECT_FALSE(t.c_lflag & ICANON);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
  port_->Close();
  (void)status();
  port_->SetBaudRate(19200);
  port_->Open();
  EXPECT_TRUE(status() & TIOCPKT_IOCTL) << "another rate is written";
  ASSERT_EQ(tcgetattr(pty_.master, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B19200));
  // Settings changed behind the port's back between opens are set right.
  port_->Close();
  ASSERT_EQ(tcgetattr(pty_.slave, &t), 0);
  t.c_lflag |= ICANON;
  ASSERT_EQ(tcsetattr(pty_.slave, TCSANOW, &t), 0);
  (void)status();
  port_->Open();
  EXPECT_TRUE(status() & TIOCPKT_IOCTL);
  ASSERT_EQ(tcgetattr(pty_.master, &t), 0);
  EXPECT_FALSE(t.c_lflag & ICANON);
}

TEST_F(SerialPortTest, RateAppliesToOpenPortAtOnce) {
  port_->Open();
  port_->SetBaudRate(19200);
  termios t{};
  ASSERT_EQ(tcgetattr(pty_.master, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B19200));
  EXPECT_EQ(cfgetispeed(&t), static_cast<speed_t>(B19200));
  port_->SetBaudRate(14400);  // no B-constant for it
  EXPECT_EQ(serial_line::LineRate(pty_.master), 14400);
  EXPECT_EQ(port_->BaudRate(), 14400);
  EXPECT_TRUE(port_->Connected());
  // Set while closed: applies at the next open.
  port_->Close();
  port_->SetBaudRate(57600);
  EXPECT_EQ(serial_line::LineRate(pty_.master), 14400);
  port_->Open();
  EXPECT_EQ(serial_line::LineRate(pty_.master), 57600);
}

TEST_F(SerialPortTest, WriteIsByteExact) {
  port_->Open();
  Bytes all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);  // 0x0A, 0x0D, 0x11, 0x13 and 0xFF too
  EXPECT_EQ(port_->Write(all.data(), 256), 256);
  EXPECT_EQ(pty_.Receive(256), all);
  const Bytes request{0xF7, 0x03, 0x00, 0x00, 0x00, 0x0C, 0x51, 0x59};
  EXPECT_EQ(port_->Write(request.data(), 8), 8);
  EXPECT_EQ(pty_.Receive(8), request);
  EXPECT_TRUE(pty_.Receive(1, 50).empty()) << "nothing more";
  port_->Close();
  EXPECT_THROW(port_->Write(request.data(), 8), EComPort);
}

TEST_F(SerialPortTest, NewNameReopensOpenPort) {
  Pty other;
  ASSERT_TRUE(other.Make());
  port_->Open();
  port_->SetPort(pty_.path);  // same name: nothing happens
  EXPECT_TRUE(port_->Connected());
  port_->SetPort(other.path);
  EXPECT_TRUE(port_->Connected());
  EXPECT_EQ(port_->Port(), other.path);
  const Bytes b{1, 2, 3};
  port_->Write(b.data(), 3);
  EXPECT_EQ(other.Receive(3), b);
  EXPECT_TRUE(pty_.Receive(1, 50).empty());
  // A name that cannot be opened: the reopen raises, the port is closed,
  // and the new name stays.
  EXPECT_THROW(port_->SetPort("/dev/torv-no-such-port"), EComPort);
  EXPECT_FALSE(port_->Connected());
  EXPECT_EQ(port_->Port(), "/dev/torv-no-such-port");
  // A new name while closed opens nothing.
  port_->SetPort(pty_.path);
  EXPECT_FALSE(port_->Connected());
}

// ---- open failures ----

TEST(SerialPortOpen, FailureRaisesClearErrorAndLeavesPortClosed) {
  char temp[] = "/tmp/torv-not-a-tty-XXXXXX";
  const int fd = mkstemp(temp);
  ASSERT_GE(fd, 0);
  close(fd);
  struct Case {
    std::string name;
    std::string mustMention;
  } cases[] = {
      {"/dev/torv-no-such-port", "No such file or directory"},
      {"torv-no-such-port", "/dev/torv-no-such-port"},
      {temp, "not a serial device"},
      {"../etc/passwd", "invalid port name"},
      {"", "no port name"},
  };
  for (const Case& c : cases) {
    auto port = CreateSystemComPort();
    port->SetPort(c.name);
    try {
      port->Open();
      ADD_FAILURE() << c.name << ": opened";
    } catch (const EComPort& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find(c.mustMention), std::string::npos) << what;
      if (!c.name.empty() && c.name[0] == '/') EXPECT_NE(what.find(c.name), std::string::npos) << what;
    }
    EXPECT_FALSE(port->Connected()) << c.name;
    port->Close();  // nothing to close
    uint8_t b = 0;
    EXPECT_THROW(port->Write(&b, 1), EComPort);
  }
  unlink(temp);
}

// ---- the device going away ----

TEST_F(SerialPortTest, LineLostOnceWithoutSpinning) {
  port_->Open();
  pty_.Send({1, 2, 3});
  ASSERT_TRUE(WaitReads(1));
  pty_.CloseMaster();
  ASSERT_TRUE(WaitFor([&] { return lineLost_ >= 1; }));
  const double cpu0 = ProcessCpuMs();
  Pause(300);
  const double cpu = ProcessCpuMs() - cpu0;
  std::printf("[measure] after line lost: %.2f ms CPU in 300 ms\n", cpu);
  EXPECT_LT(cpu, 30.0);
  {
    std::lock_guard<std::mutex> l(m_);
    EXPECT_EQ(lineLost_, 1);
  }
  EXPECT_TRUE(port_->Connected()) << "open until closed";
  uint8_t b = 0;
  EXPECT_THROW(port_->Write(&b, 1), EComPort);
  const auto t = Clock::now();
  port_->Close();
  EXPECT_LT(MsSince(t), 50.0);
  EXPECT_FALSE(port_->Connected());
}

TEST_F(SerialPortTest, LineLostUnderRunningRead) {
  port_->Open();
  pty_.Send(Sequence(5));
  ASSERT_TRUE(WaitFor([&] { return inRead_; }));
  // Hang up only once the read has taken the bytes: a hang-up discards
  // input still queued in the terminal (a slow run could lose them there).
  ASSERT_TRUE(WaitForLine([](int n) { return n == 0; }));
  pty_.CloseMaster();
  ASSERT_TRUE(WaitFor([&] { return lineLost_ >= 1; }, 1000));
  const auto reads = Reads();
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].result, 5) << "what had come is handed back";
  Pause(100);
  std::lock_guard<std::mutex> l(m_);
  EXPECT_EQ(lineLost_, 1);
}

}  // namespace
