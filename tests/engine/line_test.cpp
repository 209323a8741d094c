// The engine on a line as a service engineer meets it, over the fake port and
// the virtual clock: late replies landing in the next exchange, stray bytes,
// replies cut by pauses, an adapter that echoes what the PC sends, a port
// that cannot be opened, a change of the module's rate that is not
// confirmed.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/control/engine_parts.h"
#include "engine/control/modes.h"
#include "engine/control/user_commands.h"
#include "engine/device/parameters.h"
#include "engine/link/exchange_state.h"
#include "engine/link/pc_port.h"
#include "engine/link/reply_stream.h"
#include "support/fake_clock.h"
#include "support/fake_com_port.h"
#include "support/frame_bytes.h"
#include "support/engine_fixture.h"
#include "support/recording_front_end.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Parameter replies of the two-loop module, its ШС2 in alarm at `metres`.
Bytes ParameterReply(uint8_t metres) {
  return WithCrc(HexBytes("F7 03 18 00 03 00 F7 00 04 02 04 00 00 00") + Bytes{metres} +
                 HexBytes("00 00 87 16 19 3F 2F DD 24 3E 01 00"));
}
const Bytes kRead = HexBytes("F7 03 00 00 00 0C 51 59");
const Bytes kReset = WithCrc(HexBytes("F7 06 00 0C 00 AA"));
const Bytes kLogic = HexBytes("F7 06 00 0B 01 00 ED 0E");  // ШС1 closed, ШС2 open
const Bytes kReadException = WithCrc(HexBytes("F7 83 04"));
const Bytes kGarbage = HexBytes("11 22 33 44 55 66 77 88 99");
const std::string kOk = "log+    : ОК.";
const std::string kTimeout = "log+    : TIME OUT.";
const std::string kEcho = "log+    : АДАПТЕР ВОЗВРАЩАЕТ ПЕРЕДАННОЕ; ЭХО ОТБРАСЫВАЕТСЯ.";
std::string Stale(int n) { return "log+    : ОТБРОШЕНЫ ЛИШНИЕ БАЙТЫ: " + std::to_string(n) + "."; }

Bytes Tail(const Bytes& b, size_t n) { return Bytes(b.end() - static_cast<long>(n), b.end()); }

void Never() { FAIL() << "an idle command is never parked"; }

class EngineOnALine : public EngineFixture<FakeComPort> {
 protected:
  std::string LastLine() const { return front_.log.isEmpty() ? "" : "log+ " + front_.log.last().toStdString(); }
  bool Shows(const std::string& line) const {
    const auto s = Shown();
    return std::find(s.begin(), s.end(), line) != s.end();
  }
  bool InFlight() const { return parts_->Timer_Rx.Enabled(); }
  void Settle() { AdvanceClock(400); }
};

// ---------------------------------------------------------------------------
// A late reply of each kind landing before, across and after the next
// request's reply. The late one's request got no reply within its time-out
// (TIME OUT); its reply then comes inside the next exchange: whole before
// that exchange's own reply, only its tail (the rest went before the next
// request was written, and the port's input was flushed), or after the
// reply. Bytes before the reply are discarded and counted; bytes after it
// change nothing. A late reply that is, whole and with a good CRC, a reply
// the next request could have (a read's reply inside a read, a read's
// exception inside a read) cannot be told from that request's own: it is
// taken, as the rows "read_before_read" and "exception_before_read" show.

enum class Late { Read, Write, Exception };
enum class Landing { Before, Across, After };
enum class Next { Reset, Read };

struct LateCase {
  Late late;
  Next next;
  Landing landing;
  int rate;
  std::string verdict;
  int stale;
  int metres;  // the alarm distance shown after a read (-1: no read)
};

std::string Name(const LateCase& c) {
  const char* late[] = {"read", "write", "exception"};
  const char* landing[] = {"before", "across", "after"};
  return std::string(late[static_cast<int>(c.late)]) + "_" + landing[static_cast<int>(c.landing)] + "_" +
         (c.next == Next::Reset ? "reset" : "read") + "_" + std::to_string(c.rate);
}
void PrintTo(const LateCase& c, std::ostream* os) { *os << Name(c); }

class LateReplies : public EngineOnALine, public ::testing::WithParamInterface<LateCase> {};

TEST_P(LateReplies, CountForTheirOwnRequestOnly) {
  const LateCase& c = GetParam();
  SetPcBaud(c.rate == 9600 ? 3 : 7);
  // The module answers the request the wire time of both frames and a 2 ms
  // turnaround after it was written.
  const int replyAfterMs = c.rate == 9600 ? 12 : 3;

  // The request whose reply will be late: no reply within its time-out.
  Bytes lateReply;
  switch (c.late) {
    case Late::Read:
      ParameterCommand(false, Never);
      lateReply = ParameterReply(125);
      break;
    case Late::Write:
      OutputLogicCommand(0, true, false, Never);
      lateReply = kLogic;
      break;
    case Late::Exception:
      ParameterCommand(false, Never);
      lateReply = kReadException;
      break;
  }
  ASSERT_EQ(Sent().size(), 1u);
  AdvanceClock(350);
  ASSERT_EQ(LastLine(), kTimeout);
  ASSERT_FALSE(InFlight());

  // The next request.
  Bytes reply;
  if (c.next == Next::Reset) {
    AlarmResetCommand(Never);
    reply = kReset;
  } else {
    ParameterCommand(false, Never);
    reply = ParameterReply(77);
  }
  ASSERT_EQ(Sent().size(), 1u);
  const size_t tail = c.late == Late::Read ? 10 : c.late == Late::Write ? 3 : 2;
  switch (c.landing) {
    case Landing::Before:
      AdvanceClock(1);
      port_->Arrive(lateReply);
      AdvanceClock(replyAfterMs);
      port_->Inject(reply);
      break;
    case Landing::Across:
      AdvanceClock(1);
      port_->Arrive(Tail(lateReply, tail));
      AdvanceClock(replyAfterMs);
      port_->Inject(reply);
      break;
    case Landing::After:
      AdvanceClock(replyAfterMs);
      port_->Inject(reply);
      AdvanceClock(2);
      port_->Inject(lateReply);
      break;
  }
  Settle();
  EXPECT_FALSE(InFlight());
  EXPECT_EQ(LastLine(), c.verdict);
  EXPECT_EQ(Shows(Stale(c.stale)), c.stale > 0);
  ASSERT_FALSE(front_.judged.empty());
  EXPECT_EQ(front_.judged.back().judgement.StaleCount, c.stale);
  if (c.metres >= 0) {
    ASSERT_FALSE(front_.decoded.empty());
    EXPECT_EQ(front_.decoded.back().Loop[1].AlarmDistance, c.metres);
  }
  EXPECT_EQ(ExchangeState.Busy, 0);
  EXPECT_EQ(ExchangeState.PendingOp, OpNone);
}

std::vector<LateCase> LateTable() {
  std::vector<LateCase> t;
  for (int rate : {9600, 57600}) {
    const std::vector<LateCase> rows = {
        {Late::Read, Next::Reset, Landing::Before, rate, kOk, 29, -1},
        {Late::Read, Next::Reset, Landing::Across, rate, kOk, 10, -1},
        {Late::Read, Next::Reset, Landing::After, rate, kOk, 0, -1},
        {Late::Write, Next::Reset, Landing::Before, rate, kOk, 8, -1},
        {Late::Write, Next::Reset, Landing::Across, rate, kOk, 3, -1},
        {Late::Write, Next::Reset, Landing::After, rate, kOk, 0, -1},
        {Late::Exception, Next::Reset, Landing::Before, rate, kOk, 5, -1},
        {Late::Exception, Next::Reset, Landing::Across, rate, kOk, 2, -1},
        {Late::Exception, Next::Reset, Landing::After, rate, kOk, 0, -1},
        // Taken: it is a reply this read can have.
        {Late::Read, Next::Read, Landing::Before, rate, kOk, 0, 125},
        {Late::Read, Next::Read, Landing::Across, rate, kOk, 10, 77},
        {Late::Read, Next::Read, Landing::After, rate, kOk, 0, 77},
        {Late::Write, Next::Read, Landing::Before, rate, kOk, 8, 77},
        {Late::Write, Next::Read, Landing::Across, rate, kOk, 3, 77},
        {Late::Write, Next::Read, Landing::After, rate, kOk, 0, 77},
        // Taken: the read's exception.
        {Late::Exception, Next::Read, Landing::Before, rate, "log+    : ОШИБКА.", 0, -1},
        {Late::Exception, Next::Read, Landing::Across, rate, kOk, 2, 77},
        {Late::Exception, Next::Read, Landing::After, rate, kOk, 0, 77},
    };
    t.insert(t.end(), rows.begin(), rows.end());
  }
  return t;
}

INSTANTIATE_TEST_SUITE_P(Table, LateReplies, ::testing::ValuesIn(LateTable()),
                         [](const ::testing::TestParamInfo<LateCase>& i) { return Name(i.param); });

// Stray bytes before a good reply, without a pause and after one: the reply
// is found behind them, and the exchange completes 5 ms after it (not at the
// time-out).
TEST_F(EngineOnALine, GarbageBeforeAGoodReply) {
  for (bool pause : {false, true}) {
    SCOPED_TRACE(pause ? "a pause between" : "no pause");
    ParameterCommand(false, Never);
    Sent();
    AdvanceClock(5);
    if (pause) {
      port_->Inject(kGarbage);
      AdvanceClock(160);
    } else {
      port_->Arrive(kGarbage);
      AdvanceClock(20);
    }
    EXPECT_TRUE(InFlight());
    EXPECT_EQ(parts_->Timer_Rx.Interval(), 350u) << "stray bytes end nothing";
    port_->Inject(ParameterReply(77));
    AdvanceClock(4);
    EXPECT_TRUE(InFlight());
    AdvanceClock(1);
    EXPECT_FALSE(InFlight());
    EXPECT_EQ(LastLine(), kOk);
    EXPECT_TRUE(Shows(Stale(9)));
    EXPECT_EQ(front_.decoded.back().Loop[1].AlarmDistance, 77);
  }
}

// A pause shorter than the read interval (150 ms) inside a reply does not
// cut it; a pause of the read interval does: the first part is a damaged
// reply (the exchange completes 5 ms after it) and the rest comes too late.
TEST_F(EngineOnALine, AReplySplitByAPause) {
  const Bytes reply = ParameterReply(77);
  const Bytes head(reply.begin(), reply.begin() + 14), rest(reply.begin() + 14, reply.end());
  ParameterCommand(false, Never);
  Sent();
  AdvanceClock(10);
  port_->Arrive(head);
  AdvanceClock(100);
  port_->Inject(rest);
  AdvanceClock(5);
  EXPECT_FALSE(InFlight());
  EXPECT_EQ(LastLine(), kOk);
  EXPECT_FALSE(Shows(Stale(14)));

  ParameterCommand(false, Never);
  Sent();
  AdvanceClock(10);
  port_->Inject(head);  // then silence: the read ends
  AdvanceClock(5);
  EXPECT_FALSE(InFlight());
  EXPECT_EQ(Shown(), (std::vector<std::string>{"log+ TX : F7 03 00 00 00 0C 51 59 ",
                                                "log+ RX : F7 03 18 00 03 00 F7 00 04 02 04 00 00 00 ",
                                                "log+    : CRC ERROR."}));
  AdvanceClock(200);
  port_->Inject(rest);
  AdvanceClock(400);
  EXPECT_EQ(LastLine(), "log+    : CRC ERROR.") << "nothing completes a second time";
}

// ---------------------------------------------------------------------------
// Through an adapter that echoes: the test plays it, each request's copy
// 1 ms after the write, the module's reply after it.

class EchoingAdapter : public EngineOnALine {
 protected:
  // Plays the adapter and, when `module`, the module's reply `reply`.
  void Answer(const Bytes& request, const Bytes& reply, bool module) {
    AdvanceClock(1);
    if (!module) {
      port_->Inject(request);
    } else {
      port_->Arrive(request);
      AdvanceClock(11);
      port_->Inject(reply);
    }
    Settle();
  }
};

// Read, writes, the address and the rate followed: the same verdicts as on a
// line that does not echo; the log says once for the port chosen that the
// echo is set aside.
TEST_F(EchoingAdapter, EveryCommandGetsTheVerdictOfItsOwnReply) {
  ParameterCommand(false, Never);
  Answer(kRead, ParameterReply(77), true);
  EXPECT_EQ(LastLine(), kOk);
  EXPECT_TRUE(Shows(kEcho)) << "said at the first echo";
  EXPECT_EQ(front_.judged.back().judgement.EchoCount, 8);
  EXPECT_EQ(front_.decoded.back().Loop[1].AlarmDistance, 77);

  AlarmResetCommand(Never);
  Answer(kReset, kReset, true);
  EXPECT_EQ(LastLine(), kOk);
  EXPECT_FALSE(Shows(kEcho)) << "said once";
  EXPECT_EQ(front_.judged.back().judgement.Echo, TEchoProof::Known);

  OutputLogicCommand(0, true, false, Never);
  Answer(kLogic, kLogic, true);
  EXPECT_EQ(LastLine(), kOk);

  ResistanceCommand(0, 0.598, Never);
  const Bytes write16 = Sent().back();
  Answer(write16, WithCrc(HexBytes("F7 10 00 07 00 02")), true);
  EXPECT_EQ(LastLine(), kOk);

  ModuleAddressCommand(247, 10, Never);
  const Bytes toTen = Sent().back();
  Answer(toTen, toTen, true);
  EXPECT_EQ(LastLine(), kOk);
  EXPECT_EQ(ExchangeState.DevAddr, 10) << "the tool follows the module";

  front_.followAnswer = true;
  ModuleBaudCommand(5, Never);
  const Bytes to19200 = Sent().back();
  Answer(to19200, to19200, true);
  EXPECT_EQ(LastLine(), kOk);
  EXPECT_EQ(ExchangeState.BaudIndex, 5);
  EXPECT_EQ(port_->BaudRate(), 19200);
  EXPECT_TRUE(front_.Calls("baud-kept").empty());
}

// With no module behind the adapter every command ends as no reply (never
// "ОК."), and the tool follows nowhere.
TEST_F(EchoingAdapter, WithoutAModuleEveryCommandEndsAsNoReply) {
  ParameterCommand(false, Never);
  Answer(kRead, {}, false);
  EXPECT_EQ(Shown(), (std::vector<std::string>{"log+ TX : F7 03 00 00 00 0C 51 59 ", "log+ RX :", kEcho, kTimeout}));

  const std::vector<std::function<void()>> commands = {
      [] { AlarmResetCommand(Never); },
      [] { OutputLogicCommand(0, true, false, Never); },
      [] { ResistanceCommand(1, 0.3, Never); },
      [] { ModuleAddressCommand(247, 10, Never); },
      [] { ModuleBaudCommand(5, Never); },
  };
  for (const auto& command : commands) {
    command();
    const Bytes request = Sent().back();
    Answer(request, {}, false);
    EXPECT_EQ(LastLine(), kTimeout) << HexText(request);
  }
  EXPECT_EQ(ExchangeState.DevAddr, 247);
  EXPECT_EQ(ExchangeState.BaudIndex, 3);
  EXPECT_EQ(port_->BaudRate(), 9600);
}

// A search through the adapter: with no module nothing is found, with one
// it is found at its address and nowhere else.
TEST_F(EchoingAdapter, SearchFindsTheModuleOrNothing) {
  for (int module : {0, 243}) {
    SCOPED_TRACE(module);
    front_.calls.clear();
    SearchCommand();
    ExchangeState.DevAddr = 239;  // as an address entered meanwhile: the next probe goes to 240
    for (int probes = 0; probes < 20 && ExchangeState.Mode == ModeSearch; ++probes) {
      AdvanceClock(5);
      const auto sent = Sent();
      ASSERT_EQ(sent.size(), 1u);
      const Bytes& probe = sent[0];
      AdvanceClock(1);
      if (probe[0] == module) {
        port_->Arrive(probe);
        AdvanceClock(5);
        port_->Inject(WithCrc({probe[0], 0x03, 0x02, 0x00, 0x03}));
      } else {
        port_->Inject(probe);
      }
      AdvanceClock(155);
    }
    EXPECT_EQ(ExchangeState.Mode, ModeIdle);
    if (module == 0) {
      EXPECT_EQ(front_.Calls("search-ended"), std::vector<std::string>{"search-ended not-found 247 0"});
    } else {
      EXPECT_EQ(front_.Calls("search-ended"), std::vector<std::string>{"search-ended found 243 3"});
    }
  }
}

// Until the echo is known, a write answered by one copy only is judged by
// when that copy began: at 9600 one that comes 1 ms after the write cannot
// be the module's (the request alone is 8.3 ms on the wire). Above 19200
// the timing is not trusted, and the copy is taken; the next read teaches
// the echo from its content.
TEST_F(EchoingAdapter, TheFirstWriteOnAPortIsJudgedByWhenItsCopyCame) {
  AlarmResetCommand(Never);
  Answer(kReset, {}, false);
  EXPECT_EQ(Shown(), (std::vector<std::string>{"log+ TX : F7 06 00 0C 00 AA " + HexText(Tail(kReset, 2)) + " ",
                                                "log+ RX :", kEcho, kTimeout}));
  EXPECT_EQ(front_.judged.back().judgement.Echo, TEchoProof::Timing);

  SetPcPort("COM2");  // another port: nothing of the first line holds
  SetPcBaud(7);
  AlarmResetCommand(Never);
  Answer(kReset, {}, false);
  EXPECT_EQ(LastLine(), kOk) << "57600: the copy is taken";
  ParameterCommand(false, Never);
  Answer(kRead, {}, false);
  EXPECT_EQ(Shown(), (std::vector<std::string>{"log+ TX : F7 03 00 00 00 0C 51 59 ", "log+ RX :", kEcho, kTimeout}));
  AlarmResetCommand(Never);
  Answer(kReset, {}, false);
  EXPECT_EQ(LastLine(), kTimeout) << "known now";
}

// Choosing another port forgets the echo: said again on the next port, and
// a single copy there is the module's reply again.
TEST_F(EchoingAdapter, AnotherPortForgetsTheEcho) {
  ParameterCommand(false, Never);
  Answer(kRead, ParameterReply(77), true);
  EXPECT_TRUE(Shows(kEcho));
  SetPcPort("COM1");  // the same port: nothing forgotten
  AlarmResetCommand(Never);
  Answer(kReset, {}, false);
  EXPECT_EQ(LastLine(), kTimeout);

  SetPcPort("COM2");
  AlarmResetCommand(Never);
  AdvanceClock(12);
  port_->Inject(kReset);  // a line that does not echo: the module's confirmation
  Settle();
  EXPECT_EQ(LastLine(), kOk);
  ParameterCommand(false, Never);
  Answer(kRead, ParameterReply(77), true);
  EXPECT_TRUE(Shows(kEcho)) << "said again for this port";
}

// A line whose replies come sooner than a wire allows (a program behind a
// pseudo-terminal) has no timing to judge an echo by: once a read has
// shown that, a write's single copy is its reply however soon it comes.
TEST_F(EngineOnALine, ALineWithoutAWireIsNotTimed) {
  ParameterCommand(false, Never);
  AdvanceClock(2);
  port_->Inject(ParameterReply(77));
  Settle();
  ASSERT_EQ(LastLine(), kOk);
  AlarmResetCommand(Never);
  AdvanceClock(1);
  port_->Inject(kReset);
  Settle();
  EXPECT_EQ(LastLine(), kOk);
  EXPECT_FALSE(Shows(kEcho));
}

// ---------------------------------------------------------------------------
// A port that cannot be opened.

// A single read or a command leaves the tool idle and ready: nothing
// pending, not busy, no timer; the output logic is not refused.
TEST_F(EngineOnALine, AFailedOpenLeavesTheToolIdle) {
  port_->failOpen = true;
  ParameterCommand(false, Never);
  EXPECT_EQ(Shown(), (std::vector<std::string>{"log+ TX : F7 03 00 00 00 0C 51 59 ", "log+ RX :",
                                                "log+    : ОШИБКА ОТКРЫТИЯ ПОРТА COM1",
                                                "log+    : НЕТ ТАКОГО УСТРОЙСТВА (ОТКЛЮЧЕНО?)."}));
  EXPECT_EQ(ExchangeState.Busy, 0);
  EXPECT_EQ(ExchangeState.PendingOp, OpNone);
  EXPECT_FALSE(InFlight());
  EXPECT_EQ(NextTimerInMs(), -1);
  port_->failOpen = false;
  OutputLogicCommand(0, true, false, Never);
  EXPECT_EQ(Sent(), std::vector<Bytes>{kLogic});
}

// Polling: each failed poll says why, the next follows at the usual
// interval, and polling ends only when the user stops it.
TEST_F(EngineOnALine, PollingOutlivesAPortThatFailsForAWhile) {
  port_->failOpen = true;
  ParameterCommand(true, Never);
  EXPECT_EQ(front_.Calls("polling"), std::vector<std::string>{"polling on"});
  for (int poll = 0; poll < 3; ++poll) {
    AdvanceClock(poll == 0 ? 20 : 500);
    EXPECT_EQ(LastLine(), "log+    : НЕТ ТАКОГО УСТРОЙСТВА (ОТКЛЮЧЕНО?).") << poll;
    EXPECT_EQ(NextTimerInMs(), 500) << poll;
  }
  port_->failOpen = false;
  AdvanceClock(500);
  EXPECT_EQ(Sent(), std::vector<Bytes>{kRead});
  AdvanceClock(30);
  port_->Inject(ParameterReply(77));
  AdvanceClock(5);
  EXPECT_EQ(LastLine(), kOk);
  ParameterCommand(true, Never);  // stop
  AdvanceClock(2000);
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(front_.Calls("polling"), (std::vector<std::string>{"polling on", "polling off"}));
}

// A search cannot go on without its port: it ends at once.
TEST_F(EngineOnALine, ASearchOnAPortThatFailsEnds) {
  port_->failOpen = true;
  SearchCommand();
  AdvanceClock(5);
  EXPECT_EQ(ExchangeState.Mode, ModeIdle);
  EXPECT_EQ(front_.Calls("search-ended"), std::vector<std::string>{"search-ended port-failed 1 0"});
  AdvanceClock(1000);
  EXPECT_EQ(NextTimerInMs(), -1);
}

// ---------------------------------------------------------------------------
// A change of the module's rate that the module does not confirm: the front
// end hears that the module keeps its rate (the window puts its rate box
// back); a confirmed change says nothing of the kind.
TEST_F(EngineOnALine, AnUnconfirmedRateChangeKeepsTheModulesRate) {
  const Bytes to19200 = HexBytes("F7 06 00 02 00 06 BC 9E");
  struct Case {
    const char* name;
    std::function<void()> answer;
    bool kept;
  } cases[] = {
      {"no reply", [] {}, true},
      {"exception", [&] { port_->Inject(WithCrc(HexBytes("F7 86 03"))); }, true},
      {"a damaged reply", [&] { port_->Inject(HexBytes("F7 06 00 02 00 06 BC 9F")); }, true},
      {"another rate's echo", [&] { port_->Inject(WithCrc(HexBytes("F7 06 00 02 00 00"))); }, true},
      {"confirmed", [&] { port_->Inject(to19200); }, false},
  };
  front_.followAnswer = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExchangeState.BaudIndex = 3;
    front_.calls.clear();
    ModuleBaudCommand(5, Never);
    ASSERT_EQ(Sent(), std::vector<Bytes>{to19200});
    AdvanceClock(12);
    c.answer();
    Settle();
    EXPECT_EQ(front_.Calls("baud-kept"), c.kept ? std::vector<std::string>{"baud-kept 3"} : std::vector<std::string>{});
  }
  // Not sent: the port failed, or a search runs.
  ExchangeState.BaudIndex = 3;
  front_.calls.clear();
  port_->failOpen = true;
  ModuleBaudCommand(5, Never);
  port_->failOpen = false;
  SearchCommand();
  ModuleBaudCommand(6, Never);
  EXPECT_EQ(front_.Calls("baud-kept"), (std::vector<std::string>{"baud-kept 3", "baud-kept 3"}));
}

}  // namespace
