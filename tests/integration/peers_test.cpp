// The tool against independent Modbus slaves: pymodbus (Debian's
// python3-pymodbus) and a small libmodbus program. Each peer opens one end
// of a pair of pseudo-terminals that this test links; the real window opens
// the other end by its path. The peer holds the module's 12 registers (the
// two-loop example), so a register past them (the alarm reset, 12) is an
// illegal address for it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <QApplication>
#include <QTest>
#include <thread>

#include "engine/link/reception.h"
#include "engine/link/exchange_state.h"
#include "os/com_port.h"
#include "widgets/memo.h"
#include "widgets/message_box.h"
#include "os/port_registry.h"
#include "widgets/radio_button.h"
#include "widgets/spin_edit.h"
#include "widgets/string_grid.h"
#include "support/live_window.h"
#include "ui/form.h"

namespace {

const QString Ok = QString::fromUtf8("   : ОК.");
// Registers 0..11 of the two-loop example: type 3, address 247, baud code 4,
// ШС2 alarm / ШС1 normal, 0, 125 m, 0, 0.598 and 0.161 ohm/m least
// significant byte first, logic 1 / latching on.
const char* const Registers[] = {"3",     "247",  "4",     "516",  "0",    "125",
                                 "0",     "34582", "6463", "12253", "9278", "256"};
const char* const ExampleReply =
    "F7 03 18 00 03 00 F7 00 04 02 04 00 00 00 7D 00 00 87 16 19 3F 2F DD 24 3E 01 00 C9 44";

std::string Text(const QStringList& log) { return log.join('\n').toStdString(); }

// The reply bytes of the log's "RX : " dump, as "F7 03 ..." text.
std::string ReplyDump(const QStringList& log) {
  QStringList bytes;
  bool inRx = false;
  for (const QString& l : log) {
    if (l.startsWith(QStringLiteral("RX : "))) inRx = true;
    else if (!(inRx && l.startsWith(QStringLiteral("     ")))) inRx = false;
    if (inRx) bytes << l.mid(5).split(' ', Qt::SkipEmptyParts);
  }
  return bytes.join(' ').toStdString();
}

// Two pseudo-terminals linked back to back: what is written on one's slave
// side comes out of the other's. Both slave sides stay open here, so neither
// hangs up when the tool or the peer closes its end.
class PtyLink {
 public:
  bool Open() {
    for (int i = 0; i < 2; ++i) {
      char name[64];
      if (openpty(&master_[i], &slave_[i], name, nullptr, nullptr) != 0) return false;
      path_[i] = name;
      termios t;
      tcgetattr(slave_[i], &t);
      cfmakeraw(&t);
      tcsetattr(slave_[i], TCSANOW, &t);
      fcntl(master_[i], F_SETFL, O_NONBLOCK);
    }
    if (pipe(stop_) != 0) return false;
    relay_ = std::thread([this] { Relay(); });
    return true;
  }
  ~PtyLink() {
    if (relay_.joinable()) {
      const char x = 0;
      (void)!write(stop_[1], &x, 1);
      relay_.join();
    }
    for (int fd : {master_[0], master_[1], slave_[0], slave_[1], stop_[0], stop_[1]})
      if (fd >= 0) close(fd);
  }
  const std::string& ToolEnd() const { return path_[0]; }
  const std::string& PeerEnd() const { return path_[1]; }

 private:
  void Relay() {
    for (;;) {
      pollfd p[3] = {{master_[0], POLLIN, 0}, {master_[1], POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (poll(p, 3, -1) < 0) continue;
      if (p[2].revents) return;
      for (int i = 0; i < 2; ++i) {
        if (!(p[i].revents & POLLIN)) continue;
        char buf[512];
        const ssize_t n = read(master_[i], buf, sizeof buf);
        for (ssize_t done = 0; n > 0 && done < n;) {
          const ssize_t w = write(master_[1 - i], buf + done, static_cast<size_t>(n - done));
          if (w > 0) done += w;
          else poll(nullptr, 0, 1);
        }
      }
    }
  }
  int master_[2] = {-1, -1};
  int slave_[2] = {-1, -1};
  int stop_[2] = {-1, -1};
  std::string path_[2];
  std::thread relay_;
};

// A peer program with its standard output on a pipe; killed at the end.
class PeerProcess {
 public:
  ~PeerProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }
  bool Start(const std::vector<std::string>& argv) {
    int p[2];
    if (pipe(p) != 0) return false;
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      dup2(p[1], STDOUT_FILENO);
      dup2(p[1], STDERR_FILENO);
      close(p[0]);
      close(p[1]);
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    close(p[1]);
    out_ = p[0];
    return true;
  }
  // Waits for a line equal to `want`; everything read goes to Output().
  bool WaitLine(const std::string& want, int ms) {
    const double end = NowMs() + ms;
    for (;;) {
      size_t nl;
      while ((nl = buf_.find('\n')) != std::string::npos) {
        const std::string line = buf_.substr(0, nl);
        output_ += line + "\n";
        buf_.erase(0, nl + 1);
        if (line == want) return true;
      }
      const int left = static_cast<int>(end - NowMs());
      if (left <= 0) return false;
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, left) <= 0) continue;
      char chunk[256];
      const ssize_t n = read(out_, chunk, sizeof chunk);
      if (n <= 0) return false;  // ended
      buf_.append(chunk, static_cast<size_t>(n));
    }
  }
  const std::string& Output() const { return output_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buf_, output_;
};

struct Peer {
  const char* name;
  std::vector<std::string> (*command)(const std::string& port);
};

bool Executable(const std::string& path) { return !path.empty() && access(path.c_str(), X_OK) == 0; }

std::vector<std::string> Pymodbus(const std::string& port) {
#ifdef TORV_PYMODBUS_SLAVE
  if (!Executable("/usr/bin/python3")) return {};
  // Only Debian's own interpreter sees python3-pymodbus.
  if (system("/usr/bin/python3 -c 'import pymodbus.server' >/dev/null 2>&1") != 0) return {};
  std::vector<std::string> c = {"/usr/bin/python3", TORV_PYMODBUS_SLAVE, port, "9600", "247"};
  c.insert(c.end(), std::begin(Registers), std::end(Registers));
  return c;
#else
  (void)port;
  return {};
#endif
}

std::vector<std::string> Libmodbus(const std::string& port) {
#ifdef TORV_MODBUS_SLAVE
  if (!Executable(TORV_MODBUS_SLAVE)) return {};
  std::vector<std::string> c = {TORV_MODBUS_SLAVE, port, "9600", "247"};
  c.insert(c.end(), std::begin(Registers), std::end(Registers));
  return c;
#else
  (void)port;
  return {};
#endif
}

const Peer Peers[] = {{"pymodbus", Pymodbus}, {"libmodbus", Libmodbus}};
void PrintTo(const Peer& p, std::ostream* os) { *os << p.name; }

}  // namespace

class ModbusPeers : public ::testing::TestWithParam<Peer> {
 protected:
  void SetUp() override {
    if (!SimProcess::PtyAvailable()) GTEST_SKIP() << "no pseudo-terminals here";
    ASSERT_TRUE(link_.Open());
    const std::vector<std::string> cmd = GetParam().command(link_.PeerEnd());
    if (cmd.empty()) GTEST_SKIP() << GetParam().name << " is not installed";
    ASSERT_TRUE(peer_.Start(cmd));
    ASSERT_TRUE(peer_.WaitLine("ready", 10000)) << peer_.Output();

    form_ = CreateSystemWindow();
    form_->ComPort1->SetPort(link_.ToolEnd());
  }
  void TearDown() override {
    if (form_) DestroyMainWindow();
    form_ = nullptr;
    SetMessageBoxResponder(nullptr);
  }

  TForm1& Form() { return *form_; }
  QStringList Log() const { return form_->TeMemo1->Lines(); }
  // Runs one command and returns the log once its exchange has completed.
  QStringList Exchange(void (TForm1::*command)()) {
    (Form().*command)();
    EXPECT_TRUE(Form().Timer_Rx.Enabled()) << Text(Log());
    EXPECT_TRUE(LiveWindow_WaitIdle(2000)) << Text(Log());
    return Log();
  }
  bool LiveWindow_WaitIdle(int ms) {
    return QTest::qWaitFor([this] { return !form_->Timer_Rx.Enabled(); }, ms);
  }

  PtyLink link_;
  PeerProcess peer_;
  TForm1* form_ = nullptr;
};

TEST_P(ModbusPeers, ReadDecodesWritesEchoIllegalAddressIsAnError) {
  // The peer may still be settling on its port: the first read is a probe.
  QStringList log;
  for (int i = 0; i < 5; ++i) {
    log = Exchange(&TForm1::TeButton5Click);
    if (log.last() == Ok) break;
  }
  ASSERT_EQ(log.last(), Ok) << Text(log) << "\n" << peer_.Output();
  EXPECT_EQ(ReplyDump(log), ExampleReply) << Text(log);
  const TStringGrid& g = *Form().StatusGrid;
  EXPECT_EQ(g.Cell(1, 0), QString::fromUtf8("    ТОРВ-2И(EX)"));
  EXPECT_EQ(g.Cell(1, 1), QString::fromUtf8("    С ФИКСАЦИЕЙ ТРЕВОГИ"));
  EXPECT_EQ(g.Cell(1, 2), QString::fromUtf8("    НОРМА"));
  EXPECT_EQ(g.Cell(1, 3), QString::fromUtf8("    ТРЕВОГА :  L = 0125м"));
  EXPECT_EQ(g.Cell(1, 4), QString::fromUtf8("    0.598"));
  EXPECT_EQ(g.Cell(1, 5), QString::fromUtf8("    0.161"));
  EXPECT_TRUE(Form().B0_Button->Checked());
  EXPECT_TRUE(Form().C1_Button->Checked());

  // Output logic of ШС2 to "closed" (function 06 to register 11): echoed.
  Form().C0_Button->SetChecked(true);  // runs its click handler
  ASSERT_TRUE(Form().Timer_Rx.Enabled()) << Text(Log());
  ASSERT_TRUE(LiveWindow_WaitIdle(2000));
  log = Log();
  EXPECT_TRUE(log.first().startsWith(QStringLiteral("TX : F7 06 00 0B 03 00"))) << Text(log);
  EXPECT_EQ(log.last(), Ok) << Text(log);

  // Resistance per metre of ШС1 (function 16 to registers 7..8, most
  // significant byte first): echoed.
  Form().A0_Button->SetChecked(true);
  Form().TeSpinEdit3->SetValue(0.25);
  log = Exchange(&TForm1::TeButton2Click);
  EXPECT_TRUE(log.first().startsWith(QStringLiteral("TX : F7 10 00 07 00 02 04 3E 80 00 00"))) << Text(log);
  EXPECT_EQ(log.last(), Ok) << Text(log);

  // A plain register store gives the registers back as written (the module
  // itself answers least significant byte first): bytes 17..20 are 3E 80 00
  // 00, which read least significant byte first are a denormal near 0.
  log = Exchange(&TForm1::TeButton5Click);
  EXPECT_EQ(log.last(), Ok) << Text(log);
  EXPECT_EQ(ReplyDump(log).substr(17 * 3, 11), "3E 80 00 00") << Text(log);
  EXPECT_EQ(g.Cell(1, 4), QString::fromUtf8("    0.000"));
  EXPECT_EQ(g.Cell(1, 5), QString::fromUtf8("    0.161"));
  EXPECT_TRUE(Form().B0_Button->Checked());
  EXPECT_TRUE(Form().C0_Button->Checked());

  // The alarm reset writes register 12, which this peer does not have:
  // exception 02, "ОШИБКА.", and the next read is unaffected.
  log = Exchange(&TForm1::TeButton3Click);
  EXPECT_EQ(ReplyDump(log).substr(0, 8), "F7 86 02") << Text(log);
  EXPECT_EQ(log.last(), QString::fromUtf8("   : ОШИБКА.")) << Text(log);
  EXPECT_FALSE(log.contains(Ok)) << Text(log);

  log = Exchange(&TForm1::TeButton5Click);
  EXPECT_EQ(log.last(), Ok) << Text(log);
  EXPECT_EQ(ExchangeState.Busy, 0);
  EXPECT_EQ(ExchangeState.PendingOp, OpNone);
  EXPECT_FALSE(Form().ComPort1->Connected());
}

INSTANTIATE_TEST_SUITE_P(Independent, ModbusPeers, ::testing::ValuesIn(Peers),
                         [](const ::testing::TestParamInfo<Peer>& i) { return std::string(i.param.name); });
