// Faults on the line: every fault the simulator can put on the wire, against
// the real window over a pseudo-terminal, must end in the verdict it implies,
// leave no flag behind, and not disturb the exchanges that follow.
//
// Why each verdict (parameter read, 29 bytes expected, 350 ms timeout):
//   no-reply      nothing within 350 ms                        TIME OUT
//   bad-crc       29 bytes, CRC high byte inverted             CRC ERROR
//   truncated     14 bytes; the read ends 150 ms after them    CRC ERROR
//   extra         29 + 3: the read takes 29, the 3 are dropped OK
//   split         14 bytes, 200 ms gap: the read ends 150 ms after the first
//                 part, the completion follows 5 ms later      CRC ERROR
//                 (the second part comes after it and is dropped)
//   late          the reply 500 ms late                        TIME OUT
//   wrong-addr    the address is not checked                   OK
//   wrong-count   byte count 26, CRC correct                   НЕВЕРНАЯ ДЛИНА ОТВЕТА.
//   unknown-type  device type 5, CRC correct                   НЕВЕРНЫЙ ID УСТРОЙСТВА.
//   exception     F7 83 04 CRC (5 bytes)                       ОШИБКА.
//   garbage       29 random bytes, never a valid CRC           CRC ERROR
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QStringList>
#include <chrono>
#include <memory>
#include <thread>

#include "engine/link/reception.h"
#include "engine/link/exchange_state.h"
#include "widgets/memo.h"
#include "widgets/radio_button.h"
#include "widgets/string_grid.h"
#include "support/live_window.h"
#include "ui/form.h"

namespace {

const QString Ok = QString::fromUtf8("   : ОК.");
const QString Timeout = QString::fromUtf8("   : TIME OUT.");
const QString CrcError = QString::fromUtf8("   : CRC ERROR.");
const QString Error = QString::fromUtf8("   : ОШИБКА.");
const QString BadLength = QString::fromUtf8("   : НЕВЕРНАЯ ДЛИНА ОТВЕТА.");
const QString BadId = QString::fromUtf8("   : НЕВЕРНЫЙ ID УСТРОЙСТВА.");

struct FaultCase {
  const char* kind;
  QString verdict;
  int rxBytes;  // bytes in the reply dump, 0 for none
};

// The parameter read against every fault kind.
const FaultCase Cases[] = {
    {"none", Ok, 29},          {"no-reply", Timeout, 0},   {"bad-crc", CrcError, 29},
    {"truncated", CrcError, 14}, {"extra", Ok, 29},          {"split", CrcError, 14},
    {"late", Timeout, 0},      {"wrong-addr", Ok, 29},     {"wrong-count", BadLength, 29},
    {"unknown-type", BadId, 29}, {"exception", Error, 5},    {"garbage", CrcError, 29},
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.kind; }

// Bytes shown by the "RX : " dump lines of the log (17 a line).
int DumpedBytes(const QStringList& log) {
  int n = 0;
  bool inRx = false;
  for (const QString& l : log) {
    if (l.startsWith(QStringLiteral("RX : "))) {
      inRx = true;
      n += l.mid(5).split(' ', Qt::SkipEmptyParts).size();
    } else if (inRx && l.startsWith(QStringLiteral("     "))) {
      n += l.mid(5).split(' ', Qt::SkipEmptyParts).size();
    } else {
      inRx = false;
    }
  }
  return n;
}

std::string Text(const QStringList& log) { return log.join('\n').toStdString(); }

}  // namespace

class LineFaults : public LiveWindow, public ::testing::WithParamInterface<FaultCase> {
 protected:
  LineFaults() { simArgs_ = {"--loop2", "alarm:125", "--logic", "1"}; }

  void ExpectCleared() {
    EXPECT_FALSE(Form().Timer_Rx.Enabled());
    EXPECT_FALSE(Form().ComPort1->Connected());
    EXPECT_EQ(ExchangeState.Busy, 0);
    EXPECT_EQ(ExchangeState.PendingOp, OpNone);
    EXPECT_EQ(ExchangeState.RxCount, 0);
    EXPECT_EQ(ExchangeState.Deferred, 0);
  }

  // One single read; returns the log once the exchange has completed.
  QStringList ReadOnce() {
    const size_t before = Sim().Log().size();
    Form().TeButton5Click();
    EXPECT_TRUE(Form().Timer_Rx.Enabled()) << Text(Log());
    EXPECT_TRUE(WaitIdle(2000)) << Text(Log());
    // The simulator logs a request once its (possibly late) reply has left:
    // after that nothing more of this exchange can come down the line.
    EXPECT_TRUE(Sim().WaitForLog(before + 1, nullptr, SimMs(3000)));
    return Log();
  }
};

TEST_P(LineFaults, ParameterReadEndsInItsVerdict) {
  const FaultCase& c = GetParam();
  if (std::string(c.kind) != "none") ASSERT_TRUE(Sim().Send(std::string("fault next ") + c.kind));

  const QStringList log = ReadOnce();
  ASSERT_GE(log.size(), 3) << Text(log);
  EXPECT_EQ(log.last(), c.verdict) << Text(log);
  EXPECT_EQ(log.count(c.verdict), 1) << Text(log);
  EXPECT_EQ(DumpedBytes(log), c.rxBytes) << Text(log);
  if (c.verdict != Ok) EXPECT_FALSE(log.contains(Ok)) << Text(log);
  if (c.rxBytes == 0) EXPECT_EQ(log[log.size() - 2], QStringLiteral("RX :")) << Text(log);
  ExpectCleared();
  const std::vector<SimLogEntry> sim = Sim().Log();
  ASSERT_EQ(sim.size(), 1u);
  EXPECT_EQ(sim[0].fault, c.kind);

  // Whatever this fault left on the line is gone: the next read is clean
  // and decodes the module's present state.
  ASSERT_TRUE(Sim().Send("set alarm 2 77"));
  const QStringList next = ReadOnce();
  EXPECT_EQ(next.last(), Ok) << Text(next);
  EXPECT_EQ(DumpedBytes(next), 29) << Text(next);
  EXPECT_EQ(Form().StatusGrid->Cell(1, 3), QString::fromUtf8("    ТРЕВОГА :  L = 0077м"));
  ExpectCleared();
}

INSTANTIATE_TEST_SUITE_P(EveryKind, LineFaults, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<FaultCase>& i) {
                           std::string n = i.param.kind;
                           for (char& ch : n)
                             if (ch == '-') ch = '_';
                           return n;
                         });

// Polling runs through a queue of every fault kind: one verdict per poll,
// in order, and polling never stops.
class PollingFaults : public LiveWindow {
 protected:
  PollingFaults() { simArgs_ = {"--loop2", "alarm:125", "--logic", "1"}; }
};

TEST_F(PollingFaults, EveryPollEndsInItsVerdictAndPollingGoesOn) {
  std::vector<const FaultCase*> plan;
  for (const FaultCase& c : Cases)
    if (std::string(c.kind) != "none") plan.push_back(&c);
  for (const FaultCase* c : plan) ASSERT_TRUE(Sim().Send(std::string("fault next ") + c->kind));

  // The verdict of each exchange is the last line its log had before the
  // next send cleared it.
  QStringList verdicts;
  QStringList shown;
  QObject::connect(Form().TeMemo1, &TMemo::LinesChanged, Form().TeMemo1, [&] {
    const QStringList now = Form().TeMemo1->Lines();
    if (now.isEmpty() && !shown.isEmpty()) verdicts << shown.last();
    shown = now;
  });

  Form().TeCheckBox1->setChecked(true);
  Form().TeButton5Click();
  ASSERT_EQ(ExchangeState.Mode, ModeCyclic);
  const size_t polls = plan.size() + 2;
  ASSERT_TRUE(WaitUntil([&] { return static_cast<size_t>(verdicts.size()) >= polls; }, 20000))
      << verdicts.join('|').toStdString();
  Form().TeButton5Click();  // stop
  ASSERT_TRUE(WaitIdle(2000));

  for (size_t i = 0; i < plan.size(); ++i)
    EXPECT_EQ(verdicts[static_cast<int>(i)], plan[i]->verdict) << "poll " << i << " fault " << plan[i]->kind;
  EXPECT_EQ(verdicts[static_cast<int>(plan.size())], Ok);
  EXPECT_EQ(verdicts[static_cast<int>(plan.size()) + 1], Ok);

  // The simulator saw one request per poll, each with its planned fault.
  std::vector<SimLogEntry> sim;
  ASSERT_TRUE(Sim().WaitForLog(polls, &sim, SimMs(3000)));
  for (size_t i = 0; i < plan.size(); ++i) EXPECT_EQ(sim[i].fault, plan[i]->kind) << i;
  // The radio buttons show the module's logic (1) again after the faults.
  EXPECT_TRUE(Form().B0_Button->Checked());
  EXPECT_TRUE(Form().C1_Button->Checked());
}

// Stray bytes on the line between polls (the port is closed then) and a
// late reply that lands in the pause change nothing: each poll is judged by
// its own reply.
TEST_F(PollingFaults, StrayBytesAndLateRepliesBetweenPollsChangeNothing) {
  ASSERT_TRUE(Sim().Send("set late 420"));  // after the 350 ms timeout, inside the 500 ms pause
  QStringList verdicts;
  QStringList shown;
  bool judged = false;
  int polls = 0;
  QObject::connect(Form().TeMemo1, &TMemo::LinesChanged, Form().TeMemo1, [&] {
    const QStringList now = Form().TeMemo1->Lines();
    if (now.isEmpty()) {
      if (!shown.isEmpty()) verdicts << shown.last();
      judged = false;
    } else if (!judged && now.last().startsWith(QStringLiteral("   : "))) {
      // A poll has just completed (its port is closed): fill the pause
      // with 80 ms of random bytes, or make the next poll's reply late, so
      // that it arrives in the pause after that poll.
      judged = true;
      ++polls;
      if (polls % 3 == 1) Sim().Send("garbage 80");
      if (polls % 3 == 2) Sim().Send("fault next late");
    }
    shown = now;
  });
  Form().TeCheckBox1->setChecked(true);
  Form().TeButton5Click();
  ASSERT_TRUE(WaitUntil([&] { return verdicts.size() >= 12; }, 25000)) << verdicts.join('|').toStdString();
  Form().TeButton5Click();
  ASSERT_TRUE(WaitIdle(2000));

  std::vector<SimLogEntry> requests;
  for (const SimLogEntry& e : Sim().Log())
    if (e.ev == "request") requests.push_back(e);
  ASSERT_GE(requests.size(), 12u);
  int late = 0;
  for (int i = 0; i < 12; ++i) {
    const SimLogEntry& e = requests[static_cast<size_t>(i)];
    EXPECT_EQ(e.result, "reply") << "poll " << i;
    if (e.fault == "late") ++late;
    EXPECT_EQ(verdicts[i], e.fault == "late" ? Timeout : Ok) << "poll " << i << " fault " << e.fault;
  }
  EXPECT_GE(late, 3);
}

namespace {
// The system's port, with the window's thread losing the CPU for a moment
// inside ClearInput, before the flush takes effect, as a loaded machine
// may do to it at any point. The monitoring thread, started by Open, meets
// whatever waited in the input buffer during that moment.
class PreemptedFlushPort : public TComPort {
 public:
  explicit PreemptedFlushPort(std::unique_ptr<TComPort> inner) : inner_(std::move(inner)) {
    inner_->SetOnRxChar([this](int n) {
      if (onRxChar_) onRxChar_(n);
    });
    inner_->SetOnLineLost([this] {
      if (onLineLost_) onLineLost_();
    });
  }
  void SetPort(const std::string& name) override { inner_->SetPort(name); }
  std::string Port() const override { return inner_->Port(); }
  void SetBaudRate(int baud) override { inner_->SetBaudRate(baud); }
  int BaudRate() const override { return inner_->BaudRate(); }
  void Open() override { inner_->Open(); }
  void Close() override { inner_->Close(); }
  bool Connected() const override { return inner_->Connected(); }
  int Write(const uint8_t* data, int count) override { return inner_->Write(data, count); }
  int Read(uint8_t* buffer, int count) override { return inner_->Read(buffer, count); }
  void ClearInput() override {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    inner_->ClearInput();
  }
  void CancelRead() override { inner_->CancelRead(); }

 private:
  std::unique_ptr<TComPort> inner_;
};
}  // namespace

// What waits on the line when the port is opened (a late reply that came
// while it was closed, stray bytes) belongs to no exchange: even when the
// window's thread is held up before its flush, the new request is judged
// by its own reply (the open itself discards the input, and the monitoring
// thread finds nothing of the earlier exchange).
TEST_F(PollingFaults, BytesWaitingAtOpenAreNotTakenForTheReply) {
  ASSERT_TRUE(ReopenWindow([] { return std::make_unique<PreemptedFlushPort>(CreateSystemComPort()); }));

  for (int round = 0; round < 4; ++round) {
    // A late reply (distance 125) lands while the port is closed ...
    ASSERT_TRUE(Sim().Send("set alarm 2 125"));
    ASSERT_TRUE(Sim().Send("fault next late"));
    const size_t before = Sim().Log().size();
    Form().TeButton5Click();
    ASSERT_TRUE(WaitIdle(2000));
    ASSERT_EQ(Log().last(), Timeout) << Text(Log());
    ASSERT_TRUE(Sim().WaitForLog(before + 1, nullptr, SimMs(3000)));
    // ... or stray bytes do.
    if (round % 2 == 1) {
      ASSERT_TRUE(Sim().Send("garbage 20"));
      ASSERT_TRUE(Sim().WaitForLog(before + 2, nullptr, SimMs(3000)));
    }
    // The module's state has changed meanwhile: the next read must show it.
    ASSERT_TRUE(Sim().Send("set alarm 2 77"));
    Form().TeButton5Click();
    ASSERT_TRUE(WaitIdle(2000));
    EXPECT_EQ(Log().last(), Ok) << "round " << round << "\n" << Text(Log());
    EXPECT_EQ(Form().StatusGrid->Cell(1, 3), QString::fromUtf8("    ТРЕВОГА :  L = 0077м")) << "round " << round;
  }
}

// Two timings at the edges of the design: a gap inside a reply shorter than
// the 150 ms read interval does not cut it; a reply that begins before the
// 350 ms timeout and goes on after it is cut by it (TIME OUT), its bytes
// complete nothing a second time, and the next read is judged by its own
// reply.
TEST_F(LineFaults, ShortGapJoinsAndAReplyAcrossTheTimeoutIsDropped) {
  ASSERT_TRUE(Sim().Send("set gap 100"));
  ASSERT_TRUE(Sim().Send("fault next split"));
  QStringList log = ReadOnce();
  EXPECT_EQ(log.last(), Ok) << Text(log);
  EXPECT_EQ(DumpedBytes(log), 29) << Text(log);

  // A 320 ms turnaround, half the reply (15 ms at 9600), the 100 ms gap and
  // the rest: the reply runs from about 325 ms to 450 ms, across the 350 ms
  // timeout with a wide margin on either side, so that a window thread held
  // up for a while on a loaded machine still sees the timeout first.
  ASSERT_TRUE(Sim().Send("set turnaround 320"));
  ASSERT_TRUE(Sim().Send("fault next split"));
  log = ReadOnce();
  EXPECT_EQ(log.last(), Timeout) << Text(log);
  EXPECT_EQ(DumpedBytes(log), 0) << Text(log);
  // Nothing completes a second time.
  const double t = NowMs();
  WaitUntil([&] { return NowMs() - t > 200; }, 300);
  EXPECT_EQ(Log(), log);
  EXPECT_FALSE(Form().Timer_Rx.Enabled());
  ExpectCleared();

  ASSERT_TRUE(Sim().Send("set turnaround 2"));
  ASSERT_TRUE(Sim().Send("set alarm 2 77"));
  log = ReadOnce();
  EXPECT_EQ(log.last(), Ok) << Text(log);
  EXPECT_EQ(Form().StatusGrid->Cell(1, 3), QString::fromUtf8("    ТРЕВОГА :  L = 0077м"));
}
