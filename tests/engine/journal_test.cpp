// The bus journal as the engine keeps it: a record per exchange with the
// right fields for every verdict, the numbering and the monotonic stamps
// whatever the wall clock does, the counters, the memory's bounds, and a
// file that fails without stopping the work. The engine alone over the
// fake port and the virtual clock; the wall clock is the test's.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/control/engine_parts.h"
#include "engine/control/modes.h"
#include "engine/control/user_commands.h"
#include "engine/device/registers.h"
#include "engine/link/exchange_journal.h"
#include "engine/link/exchange_state.h"
#include "engine/link/journal.h"
#include "engine/link/journal_text.h"
#include "engine/link/traffic_log.h"
#include "support/engine_fixture.h"
#include "support/fake_clock.h"
#include "support/fake_com_port.h"
#include "support/fake_journal_file.h"
#include "support/frame_bytes.h"
#include "support/recording_front_end.h"
#include "texts.h"

namespace {

const char* kTwoLoopReply =
    "F7 03 18 00 03 00 F7 00 04 02 04 00 00 00 7D 00 00 87 16 19 3F 2F DD 24 3E 01 00 C9 44";
const char* kRead = "F7 03 00 00 00 0C 51 59";
// 2026-01-01T00:00:00.123Z; the tests' zone is three hours east of UTC.
constexpr int64_t kWallMs = 1767225600123;

std::string U8(const char* s) { return s; }
std::string Line(const char* verdictLine) { return std::string(verdictLine).substr(5); }

class EngineJournal : public EngineFixture<FakeComPort> {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    J().SetFile(&file_);
  }
  TJournalClocks JournalClocks() override {
    TJournalClocks clocks;
    clocks.Wall = [this] { return TWallTime{wallMs_ + static_cast<int64_t>(FakeNowMs()), 180}; };
    return clocks;
  }

  TJournal& J() { return parts_->Journal; }
  size_t Count() { return J().Store().Count(); }
  TJournalRecord Last() { return J().Store().At(Count() - 1); }
  // Until the exchange in flight has completed (at most `limitMs`).
  void Complete(int limitMs = 400) {
    for (int t = 0; t < limitMs && parts_->Timer_Rx.Enabled(); ++t) AdvanceClock(1);
  }
  void Read() { ParameterCommand(false, [] {}); }
  // A read answered `afterMs` later with `reply`, completed.
  void ReadAnswered(const std::vector<uint8_t>& reply, int afterMs = 30) {
    Read();
    AdvanceClock(afterMs);
    port_->Inject(reply);
    Complete();
  }
  std::vector<uint8_t> LastSent() {
    const auto w = port_->TakeWritten();
    return w.empty() ? std::vector<uint8_t>{} : w.back().bytes;
  }

  int64_t wallMs_ = kWallMs;
  FakeJournalFile file_;
};

// One exchange of every kind, one after the other: each record holds what
// went out, what came back (stale bytes marked), the verdict, the log's
// verdict lines and the time it took; the counters add up; every record is
// a line of the file, in order.
TEST_F(EngineJournal, EveryVerdictKindIsRecordedWithItsFields) {
  struct Case {
    const char* name;
    std::function<void()> run;
    TJournalVerdict verdict;
    std::string request;  // hex; empty: the parameter read
    std::string received;
    std::string note;
    uint32_t durationUs;
  };
  std::vector<uint8_t> good = HexBytes(kTwoLoopReply);
  std::vector<uint8_t> badCrc = good;
  badCrc.back() ^= 0xFF;
  std::vector<uint8_t> noModel(good.begin(), good.end() - 2);
  noModel[4] = 0x05;
  noModel = WithCrc(noModel);
  std::vector<uint8_t> wrongCount(good.begin(), good.end() - 2);
  wrongCount[2] = 0x1A;
  wrongCount = WithCrc(wrongCount);
  const std::vector<uint8_t> exception = WithCrc(HexBytes("F7 83 02"));

  // Two verdicts do not come up through the engine as it judges replies
  // now: a write's echo must repeat what was written (so no echo names an
  // address or rate that was not asked for: "rejected"), and a reply must
  // carry the request's function or its exception code ("unknown").
  const std::vector<Case> cases = {
      {"a good reply", [&] { ReadAnswered(good); }, TJournalVerdict::Ok, "", kTwoLoopReply, Line(txt::VerdictOk),
       35000},
      {"no reply", [&] { Read(); Complete(); }, TJournalVerdict::Timeout, "", "", Line(txt::VerdictTimeout), 350000},
      {"a bad CRC", [&] { ReadAnswered(badCrc, 12); }, TJournalVerdict::Crc, "", HexText(badCrc),
       Line(txt::VerdictCrcError), 17000},
      {"a wrong byte count", [&] { ReadAnswered(wrongCount); }, TJournalVerdict::Length, "", HexText(wrongCount),
       Line(txt::VerdictBadLength), 35000},
      {"no known model", [&] { ReadAnswered(noModel); }, TJournalVerdict::DeviceId, "", HexText(noModel),
       Line(txt::VerdictBadDeviceId), 35000},
      {"an exception", [&] { ReadAnswered(exception); }, TJournalVerdict::Exception, "", HexText(exception),
       Line(txt::VerdictError), 35000},
      {"an address change answered for another address",
       [&] {
         ModuleAddressCommand(247, 10, [] {});
         const std::vector<uint8_t> request = LastSent();
         std::vector<uint8_t> other(request.begin(), request.end() - 2);
         other[5] = 0;
         AdvanceClock(20);
         port_->Inject(WithCrc(other));
         Complete();
       },
       TJournalVerdict::Timeout, "F7 06 00 01 00 0A 4C 9B", "[stale F7 06 00 01 00 00 CC 9C]",
       QString::fromUtf8(txt::LogStaleBytes).arg(8).mid(5).toStdString() + "; " + Line(txt::VerdictTimeout), 350000},
      {"stray bytes, then the reply",
       [&] {
         Read();
         AdvanceClock(10);
         port_->Inject(HexBytes("11 22 33 44 55"));
         AdvanceClock(2);
         port_->Inject(good);
         Complete();
       },
       TJournalVerdict::Ok, "", std::string("[stale 11 22 33 44 55] ") + kTwoLoopReply,
       QString::fromUtf8(txt::LogStaleBytes).arg(5).mid(5).toStdString() + "; " + Line(txt::VerdictOk), 17000},
      {"an echoing adapter",
       [&] {
         Read();
         AdvanceClock(2);
         port_->Inject(HexBytes(kRead));
         AdvanceClock(30);
         port_->Inject(good);
         Complete();
       },
       TJournalVerdict::Ok, "", std::string("[echo ") + kRead + "] " + kTwoLoopReply,
       Line(txt::LogEchoDiscarded) + "; " + Line(txt::VerdictOk), 37000},
      {"a port that does not open",
       [&] {
         port_->failOpen = true;
         Read();
         port_->failOpen = false;
       },
       TJournalVerdict::OpenFailed, "", "",
       Line(txt::VerdictPortErrorPrefix) + "COM1; " + Line(txt::WhyNoDevice), 0},
      {"a silent search probe",
       [&] {
         SearchCommand();
         AdvanceClock(5);
         Complete();
         SearchCommand();
       },
       TJournalVerdict::Timeout, "01 03 00 00 00 01 84 0A", "", "", 150000},
  };

  uint64_t seq = 0;
  int64_t lastMono = -1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    port_->TakeWritten();
    AdvanceClock(100);
    c.run();
    ASSERT_EQ(Count(), static_cast<size_t>(++seq));
    const TJournalRecord r = Last();
    EXPECT_EQ(r.Seq, seq);
    EXPECT_EQ(r.Verdict, c.verdict);
    EXPECT_EQ(HexText(r.Request), c.request.empty() ? std::string(kRead) : c.request);
    EXPECT_EQ(JournalReceivedText(r).toStdString(), c.received);
    EXPECT_EQ(r.Note.toStdString(), c.note);
    EXPECT_EQ(r.DurationUs, c.durationUs);
    EXPECT_EQ(r.Port, "COM1");
    EXPECT_EQ(r.Baud, 9600u);
    EXPECT_GT(r.MonoUs, lastMono);
    lastMono = r.MonoUs;
    // The wall clock read at the exchange's start, as the monotonic one.
    EXPECT_EQ(r.Wall.EpochMs, kWallMs + r.MonoUs / 1000);
    EXPECT_EQ(r.Wall.UtcOffsetMin, 180);
    EXPECT_FALSE(J().InExchange());
  }

  const TJournalCounters& n = J().SinceStart();
  EXPECT_EQ(n.Requests, cases.size() - 1) << "a port that does not open sends nothing";
  const std::pair<TJournalVerdict, uint64_t> byVerdict[] = {
      {TJournalVerdict::Ok, 3},        {TJournalVerdict::Timeout, 3},   {TJournalVerdict::Crc, 1},
      {TJournalVerdict::Length, 1},    {TJournalVerdict::DeviceId, 1},  {TJournalVerdict::Exception, 1},
      {TJournalVerdict::Rejected, 0},  {TJournalVerdict::Unknown, 0},   {TJournalVerdict::OpenFailed, 1},
  };
  for (const auto& [verdict, count] : byVerdict) EXPECT_EQ(n.Of(verdict), count) << JournalVerdictName(verdict);
  EXPECT_EQ(n.SkippedExchanges, 3u) << "the stale bytes of two exchanges and the echo of one";
  EXPECT_EQ(n.SkippedBytes, 21u);

  ASSERT_EQ(file_.lines.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(file_.lines[i], JournalCsvLine(J().Store().At(i)));
  EXPECT_EQ(file_.lines[0], U8("1,2026-01-01T03:00:00.223+03:00,100.000,COM1,9600,F7 03 00 00 00 0C 51 59,") +
                                kTwoLoopReply + U8(",ok,35.000,ОК.\n"));
}

// A wall clock set back (by an hour, and by more than the journal keeps in
// its 32-bit offsets) moves neither the numbering nor the monotonic stamps;
// the times are the wall clock's as it was read.
TEST_F(EngineJournal, SequenceAndMonotonicStampsKeepTheirOrderWhenTheWallClockStepsBack) {
  const std::vector<uint8_t> good = HexBytes(kTwoLoopReply);
  const int64_t steps[] = {0, -3600 * 1000, -40LL * 24 * 3600 * 1000, +5000};
  std::vector<int64_t> walls;
  for (int64_t step : steps) {
    wallMs_ += step;
    AdvanceClock(500);
    walls.push_back(wallMs_ + static_cast<int64_t>(FakeNowMs()));
    ReadAnswered(good);
  }
  ASSERT_EQ(Count(), 4u);
  for (size_t i = 0; i < Count(); ++i) {
    const TJournalRecord r = J().Store().At(i);
    EXPECT_EQ(r.Seq, i + 1);
    EXPECT_EQ(r.Wall.EpochMs, walls[i]) << "record " << i + 1;
    if (i > 0) EXPECT_GT(r.MonoUs, J().Store().At(i - 1).MonoUs);
  }
  EXPECT_LT(J().Store().At(1).Wall.EpochMs, J().Store().At(0).Wall.EpochMs);
  EXPECT_EQ(JournalTimeText(J().Store().At(2).Wall).left(10).toStdString(), "2025-11-22");
  // The file says the same, line by line.
  ASSERT_EQ(file_.lines.size(), 4u);
  EXPECT_EQ(file_.lines[1].substr(0, 31), "2,2026-01-01T02:00:01.158+03:00");
}

// A file that stops taking lines: the exchange's log says so under its
// verdict, stderr has the reason once, polling goes on, the records stay in
// memory; when the file takes lines again, stderr hears of it.
TEST_F(EngineJournal, AFileThatFailsIsReportedAndPollingGoesOn) {
  const std::vector<uint8_t> good = HexBytes(kTwoLoopReply);
  ParameterCommand(true, [] {});
  auto poll = [&] {
    for (int t = 0; t < 600 && port_->WrittenFrames().empty(); ++t) AdvanceClock(1);
    EXPECT_EQ(port_->TakeWritten().size(), 1u) << "a poll went out";
    AdvanceClock(30);
    port_->Inject(good);
    Complete();
  };
  poll();
  EXPECT_EQ(LogLines().last().toStdString(), U8(txt::VerdictOk));

  file_.fail = true;
  testing::internal::CaptureStderr();
  poll();
  poll();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(LogLines().last().toStdString(), U8(txt::JournalNoSpace));
  EXPECT_EQ(LogLines()[LogLines().size() - 2].toStdString(), U8(txt::VerdictOk));
  EXPECT_NE(err.find("No space left on device"), std::string::npos) << err;
  EXPECT_EQ(err.find("No space left on device"), err.rfind("No space left on device")) << "told once: " << err;

  file_.fail = false;
  file_.syncFails = true;  // written, but the disk did not take it
  testing::internal::CaptureStderr();
  poll();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the same reason is not told again";
  EXPECT_EQ(LogLines().last().toStdString(), U8(txt::JournalNoSpace));
  testing::internal::CaptureStderr();
  poll();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("written again"), std::string::npos);
  EXPECT_EQ(LogLines().last().toStdString(), U8(txt::VerdictOk));

  EXPECT_EQ(Count(), 5u);
  EXPECT_EQ(file_.lines.size(), 3u) << "the first poll's, and the last two";
  EXPECT_EQ(ExchangeState.Mode, ModeCyclic);
  ParameterCommand(false, [] {});
}

// The counters since the port was chosen start again with another port
// (chosen, or met in an exchange); those since the start go on.
TEST_F(EngineJournal, CountersSinceThePortWasChosenStartAgainWithAnotherPort) {
  const std::vector<uint8_t> good = HexBytes(kTwoLoopReply);
  ReadAnswered(good);
  Read();
  Complete();
  EXPECT_EQ(J().CountedPort(), "COM1");
  EXPECT_EQ(J().SincePort().Requests, 2u);
  JournalPortChosen("COM1");
  EXPECT_EQ(J().SincePort().Requests, 2u) << "the same port again";
  JournalPortChosen("COM7");
  EXPECT_EQ(J().SincePort().Requests, 0u);
  port_->SetPort("COM7");
  ReadAnswered(good);
  EXPECT_EQ(J().SincePort().Requests, 1u);
  EXPECT_EQ(J().SincePort().Of(TJournalVerdict::Ok), 1u);
  port_->SetPort("COM9");
  Read();
  Complete();
  EXPECT_EQ(J().CountedPort(), "COM9");
  EXPECT_EQ(J().SincePort().Of(TJournalVerdict::Timeout), 1u);
  EXPECT_EQ(J().SincePort().Requests, 1u);
  EXPECT_EQ(J().SinceStart().Requests, 4u);
  EXPECT_EQ(J().SinceStart().Of(TJournalVerdict::Timeout), 2u);
  // A clear lets the records go and keeps the counting and the numbering.
  J().Clear();
  EXPECT_EQ(Count(), 0u);
  EXPECT_EQ(J().SinceStart().Requests, 4u);
  ReadAnswered(good);
  EXPECT_EQ(Last().Seq, 5u);
}

// ---- the memory ----

TJournalRecord Record(std::mt19937& rng, uint64_t seq) {
  TJournalRecord r;
  r.Seq = seq;
  r.MonoUs = static_cast<int64_t>(seq) * 500123;
  r.Wall = {kWallMs + static_cast<int64_t>(rng() % 100000) - 50000, static_cast<int32_t>(rng() % 3) * 60 - 60};
  r.DurationUs = rng() % 400000;
  r.Port = rng() % 4 ? "ttyUSB0" : "torvsim";
  r.Baud = rng() % 2 ? 9600 : 57600;
  r.Request = HexBytes(kRead);
  r.Verdict = static_cast<TJournalVerdict>(rng() % JournalVerdictCount);
  // Mostly the same reply as the poll before; now and then another one,
  // with stale bytes before it, or nothing.
  const unsigned kind = rng() % 10;
  if (kind < 6) {
    r.Received = HexBytes(kTwoLoopReply);
    r.Note = QString::fromUtf8("ОК.");
  } else if (kind < 8) {
    const size_t n = 1 + rng() % 300;
    for (size_t i = 0; i < n; ++i) r.Received.push_back(static_cast<uint8_t>(rng()));
    const int stale = static_cast<int>(rng() % n);
    if (stale > 0) r.Parts.push_back({TStreamPartKind::Stale, 0, stale});
    r.Parts.push_back({TStreamPartKind::Reply, stale, static_cast<int>(n) - stale});
    r.Note = QString::fromUtf8("ОБНАРУЖЕН, \"ПРИБОР\" %1").arg(rng() % 50);
  }
  return r;
}

void ExpectSame(const TJournalRecord& a, const TJournalRecord& b) {
  EXPECT_EQ(a.Seq, b.Seq);
  EXPECT_EQ(a.MonoUs, b.MonoUs);
  EXPECT_EQ(a.Wall.EpochMs, b.Wall.EpochMs);
  EXPECT_EQ(a.Wall.UtcOffsetMin, b.Wall.UtcOffsetMin);
  EXPECT_EQ(a.DurationUs, b.DurationUs);
  EXPECT_EQ(a.Port, b.Port);
  EXPECT_EQ(a.Baud, b.Baud);
  EXPECT_EQ(a.Request, b.Request);
  EXPECT_EQ(a.Received, b.Received);
  EXPECT_EQ(JournalReceivedText(a), JournalReceivedText(b));
  EXPECT_EQ(a.Verdict, b.Verdict);
  EXPECT_EQ(a.Note, b.Note);
}

// What goes in comes out, for the last exchanges held; older ones drop and
// are counted; a clear keeps the numbering.
TEST(JournalStore, KeepsTheLastExchangesAsTheyWere) {
  std::mt19937 rng(27);
  TJournalStore store(500, 64u << 20);
  std::vector<TJournalRecord> all;
  for (uint64_t seq = 1; seq <= 3000; ++seq) {
    all.push_back(Record(rng, seq));
    store.Append(all.back());
  }
  ASSERT_EQ(store.Count(), 500u);
  EXPECT_EQ(store.FirstSeq(), 2501u);
  EXPECT_EQ(store.Dropped(), 2500u);
  for (size_t i = 0; i < store.Count(); ++i) {
    SCOPED_TRACE(i);
    ExpectSame(store.At(i), all[2500 + i]);
    EXPECT_EQ(store.VerdictAt(i), all[2500 + i].Verdict);
  }
  store.Clear();
  EXPECT_EQ(store.Count(), 0u);
  EXPECT_EQ(store.NextSeq(), 3001u);
  TJournalRecord next = all.back();
  next.Seq = 3001;
  store.Append(next);
  ExpectSame(store.At(0), next);
}

// Replies of 4 KiB (a flood of garbage) are held to the byte limit: the
// oldest go first, and those held are whole.
TEST(JournalStore, HoldsTheBytesToItsLimit) {
  TJournalStore store(100000, 1u << 20);
  TJournalRecord r;
  r.Port = "ttyUSB0";
  r.Request = HexBytes(kRead);
  for (uint64_t seq = 1; seq <= 1000; ++seq) {
    r.Seq = seq;
    r.Received.assign(4096, static_cast<uint8_t>(seq));
    store.Append(r);
    ASSERT_LE(store.BytesHeld(), (1u << 20) + 2 * TBlobArena::ChunkBytes + 4096);
  }
  EXPECT_LT(store.Count(), 300u);
  EXPECT_EQ(store.FirstSeq() + store.Count(), 1001u);
  for (size_t i = 0; i < store.Count(); ++i)
    ASSERT_EQ(store.At(i).Received, std::vector<uint8_t>(4096, static_cast<uint8_t>(store.FirstSeq() + i)));
}

// A night of polling (100,000 exchanges, the module's reply changing now
// and then, a time-out now and then) takes 32 bytes an exchange and little
// more.
TEST(JournalStore, ANightOfPollingFitsInItsBudget) {
  TJournalStore store(JournalMaxRecords, JournalMaxBytes);
  TJournalRecord r;
  r.Port = "ttyUSB0";
  r.Baud = 9600;
  r.Request = HexBytes(kRead);
  std::vector<uint8_t> reply = HexBytes(kTwoLoopReply);
  for (uint64_t seq = 1; seq <= 120000; ++seq) {
    r.Seq = seq;
    r.MonoUs = static_cast<int64_t>(seq) * 540000;
    r.Wall = {kWallMs + r.MonoUs / 1000, 180};
    r.DurationUs = 38000;
    if (seq % 1000 == 0) {
      reply[14] = static_cast<uint8_t>(seq / 1000);  // another alarm distance
      reply = WithCrc(std::vector<uint8_t>(reply.begin(), reply.end() - 2));
    }
    const bool timeout = seq % 3600 == 0;
    r.Received = timeout ? std::vector<uint8_t>{} : reply;
    r.Verdict = timeout ? TJournalVerdict::Timeout : TJournalVerdict::Ok;
    r.Note = QString::fromUtf8(timeout ? "TIME OUT." : "ОК.");
    store.Append(r);
  }
  EXPECT_EQ(store.Count(), JournalMaxRecords);
  EXPECT_LT(store.BytesHeld(), 3500000u) << store.BytesHeld();
  EXPECT_EQ(store.At(store.Count() - 1).Received, reply);
}

// ---- the texts ----

TEST(JournalText, TimesAreLocalIso8601WithMillisecondsAndTheOffset) {
  const struct {
    int64_t ms;
    int32_t offset;
    const char* text;
  } rows[] = {
      {kWallMs, 180, "2026-01-01T03:00:00.123+03:00"},
      {0, 0, "1970-01-01T00:00:00.000+00:00"},
      {-1, 0, "1969-12-31T23:59:59.999+00:00"},
      {1709211907008, -330, "2024-02-29T07:35:07.008-05:30"},
      {951782400000, 60, "2000-02-29T01:00:00.000+01:00"},
  };
  for (const auto& row : rows) EXPECT_EQ(JournalTimeText({row.ms, row.offset}).toStdString(), row.text);
  EXPECT_EQ(JournalMsText(38210).toStdString(), "38.210");
  EXPECT_EQ(JournalMsText(5).toStdString(), "0.005");
}

// Fields with a comma, a double quote or a line break are quoted, their
// quotes doubled; the rest stand as they are.
TEST(JournalText, CsvFieldsAreQuotedWhereTheyMustBe) {
  TJournalRecord r;
  r.Seq = 7;
  r.Wall = {0, 0};
  r.MonoUs = 1500;
  r.Port = "odd,port";
  r.Baud = 57600;
  r.Request = HexBytes("01 03");
  r.Received = HexBytes("F7 03 00 00 00 0C 51 59 01 83 02");
  r.Parts = {{TStreamPartKind::Echo, 0, 8}, {TStreamPartKind::Reply, 8, 3}};
  r.Verdict = TJournalVerdict::Exception;
  r.DurationUs = 12;
  r.Note = QString::fromUtf8("ОШИБКА \"1\"\nи всё");
  EXPECT_EQ(JournalCsvLine(r), U8("7,1970-01-01T00:00:00.000+00:00,1.500,\"odd,port\",57600,01 03,"
                                  "[echo F7 03 00 00 00 0C 51 59] 01 83 02,exception,0.012,"
                                  "\"ОШИБКА \"\"1\"\"\nи всё\"\n"));
  EXPECT_EQ(JournalCsvHeader(), "seq,time,mono_ms,port,baud,request,reply,verdict,duration_ms,note\n");
}

}  // namespace
