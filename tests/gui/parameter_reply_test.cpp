// The parameter reply into the status table and the output-logic buttons,
// dispatched as the completion of a parameter read does it (Busy set).
#include <gtest/gtest.h>

#include <QStringList>
#include <array>

#include "engine/link/exchange_state.h"
#include "widgets/radio_button.h"
#include "widgets/string_grid.h"
#include "support/reply_helpers.h"
#include "support/window_fixture.h"
#include "ui/form.h"

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }

// Three header bytes, the 24 that byte 2 (0x18) announces and two of CRC make 29. Type 3 stands in
// bytes 3 and 4, the logic in byte 25 and the mode in byte 26.
const char* kTwoLoopReply =
    "F7 03 18 00 03 00 F7 00 04 02 04 00 00 00 7D 00 00 87 16 19 3F 2F DD 24 3E 01 00 C9 44";
// Type 4, loop 1 in alarm (byte 10 is 02) at distance 0x000C, shown as 0012. The logic byte is 02:
// bit 0 clear checks B1, and the set bit 1 must check neither C button.
const char* kOneLoopReply =
    "05 03 18 00 04 00 05 00 04 00 02 00 0C 00 00 00 00 87 16 19 3F 00 00 00 00 02 01 37 1B";

// Fields of a parameter reply; the defaults give kTwoLoopReply.
struct Params {
  uint8_t addr = 0xF7;
  // Not derived from the bytes built, so a test can announce a wrong count while the reply keeps
  // its 29 bytes.
  uint8_t count = 24;
  uint16_t type = 3;
  // Loop 2 comes before loop 1 here, unlike the distances and resistances; swapping the two would
  // exchange the loops' status rows.
  uint8_t status2 = 2, status1 = 4;  // bytes 9 and 10
  uint16_t dist1 = 0, dist2 = 125;
  // A 32-bit float, low byte first, the reverse of the 16-bit fields: 87 16 19 3F is 0x3F191687,
  // shown as 0.598.
  std::array<uint8_t, 4> res1{0x87, 0x16, 0x19, 0x3F};
  std::array<uint8_t, 4> res2{0x2F, 0xDD, 0x24, 0x3E};
  // Bit 0 chooses B0 (set) or B1 (clear), bit 1 chooses C0 or C1 when there are two loops; the
  // default 1 gives B0 and C1.
  uint8_t logic = 1, mode = 0;
};

// 16-bit fields go out high byte first, so dist2 = 125 becomes 00 7D. Bytes 5 to 8 are fixed:
// changing addr alters byte 0 and the CRC, nothing else.
std::vector<uint8_t> Reply(const Params& p) {
  std::vector<uint8_t> b = {p.addr, 0x03, p.count, uint8_t(p.type >> 8), uint8_t(p.type), 0x00, 0xF7, 0x00, 0x04,
                            p.status2, p.status1, uint8_t(p.dist1 >> 8), uint8_t(p.dist1), uint8_t(p.dist2 >> 8),
                            uint8_t(p.dist2), 0x00, 0x00};
  b.insert(b.end(), p.res1.begin(), p.res1.end());
  b.insert(b.end(), p.res2.begin(), p.res2.end());
  b.push_back(p.logic);
  b.push_back(p.mode);
  // The CRC is computed last, over the edited fields, so an odd value reaches the reply's own
  // checks instead of failing as a damaged frame.
  return WithCrc(b);
}

struct Radios {
  bool b0, b1, c0, c1;
  bool operator==(const Radios& o) const { return b0 == o.b0 && b1 == o.b1 && c0 == o.c0 && c1 == o.c1; }
};
// Must stay in the same namespace as Radios: gtest finds it by argument-dependent lookup, and
// would otherwise print a failed comparison as raw bytes.
std::ostream& operator<<(std::ostream& os, const Radios& r) {
  return os << "B0=" << r.b0 << " B1=" << r.b1 << " C0=" << r.c0 << " C1=" << r.c1;
}

const QStringList kTwoLoopCaptions = {U("  ТИП"),          U("  РЕЖИМ РАБОТЫ"),      U("  ШС1 :  СТАТУС"),
                                      U("  ШС2 :  СТАТУС"), U("  ШС1 :  ПОГОННОЕ R"), U("  ШС2 :  ПОГОННОЕ R")};
// With one loop the resistance moves up to row 3 and the last two rows must be blank. A null
// QString equals an empty one, so either way of blanking a cell passes.
const QStringList kOneLoopCaptions = {U("  ТИП"), U("  РЕЖИМ РАБОТЫ"), U("  ШС1 :  СТАТУС"), U("  ШС1 :  ПОГОННОЕ R"),
                                      QString(), QString()};
}  // namespace

class ParameterReply : public WindowFixture {
 protected:
  Radios Buttons() {
    TForm1& f = Form();
    return {f.B0_Button->Checked(), f.B1_Button->Checked(), f.C0_Button->Checked(), f.C1_Button->Checked()};
  }
  // Cell takes the column first, then the row. All six rows are read, so leftovers below a
  // one-loop table are caught.
  QStringList Column(int col) {
    QStringList c;
    for (int r = 0; r < 6; ++r) c << Form().StatusGrid->Cell(col, r);
    return c;
  }
  // Puts the buttons and the table into a state the reply must overwrite.
  // Busy keeps the buttons' handlers from sending.
  void Prime(const Radios& expected) {
    // Each pair is set to the button opposite to the expected one: for B0 and C1 expected, B1 and
    // C0 are checked first. With one loop neither C is expected, so C0 is checked and the reply
    // has to clear it.
    TForm1& f = Form();
    ExchangeState.Busy = 1;
    (expected.b0 ? f.B1_Button : f.B0_Button)->SetChecked(true);
    (expected.c0 ? f.C1_Button : f.C0_Button)->SetChecked(true);
    for (int c = 0; c < 2; ++c)
      for (int r = 0; r < 6; ++r) f.StatusGrid->SetCell(c, r, "stale");
  }
  void ExpectShown(const QStringList& col0, const QStringList& col1, const Radios& radios) {
    EXPECT_EQ(Column(0), col0);
    EXPECT_EQ(Column(1), col1);
    EXPECT_EQ(Buttons(), radios);
  }
};

// The other tests edit this builder's defaults, so their cases mean something only while the
// defaults give the module's bytes exactly, CRC included.
TEST_F(ParameterReply, BuilderMatchesTheModulesReply) {
  EXPECT_EQ(Reply(Params{}), Bytes(kTwoLoopReply));
}

TEST_F(ParameterReply, AcceptedRepliesFillEveryCellAndButtonAndSendNothing) {
  // Takes a lambda that edits the default parameters in place, so a case states just what differs
  // from the two-loop reply.
  auto two = [](auto edit) {
    Params p;
    edit(p);
    return Reply(p);
  };
  const QString alarm = U("    ТРЕВОГА :  L = ");
  // Expected both for a status code outside 1, 2, 4 and 8 and for a mode byte other than 0 and 1.
  const QString unknown = U("    -??");
  struct Case {
    const char* name;
    std::vector<uint8_t> reply;
    QStringList col0, col1;
    Radios radios;
  };
  // Status codes are compared whole, not bit by bit: 3 is unknown, not short circuit (1) with
  // alarm (2). Distances are padded to four digits but not cut, so 12 gives 0012 and 10000 stays
  // whole. The last case's 00 00 A0 3E is exactly 0.3125 and must show as 0.313, a tie rounded up,
  // where rounding to even would give 0.312.
  const Case cases[] = {
      {"two-loop reply of the module", Bytes(kTwoLoopReply), kTwoLoopCaptions,
       {U("    ТОРВ-2И(EX)"), U("    С ФИКСАЦИЕЙ ТРЕВОГИ"), U("    НОРМА"), alarm + "0125" + U("м"), "    0.598",
        "    0.161"},
       {true, false, false, true}},
      {"one-loop reply of the module; bit 1 of the logic ignored", Bytes(kOneLoopReply), kOneLoopCaptions,
       {U("    ТОРВ-1И(EX)"), U("    БЕЗ ФИКСАЦИИ ТРЕВОГИ"), alarm + "0012" + U("м"), "    0.598", QString(),
        QString()},
       {false, true, false, false}},
      {"status codes 0 and 3", two([](Params& p) { p.status1 = 0, p.status2 = 3; }), kTwoLoopCaptions,
       {U("    ТОРВ-2И(EX)"), U("    С ФИКСАЦИЕЙ ТРЕВОГИ"), unknown, unknown, "    0.598", "    0.161"},
       {true, false, false, true}},
      {"status codes 16 and 255", two([](Params& p) { p.status1 = 16, p.status2 = 255; }), kTwoLoopCaptions,
       {U("    ТОРВ-2И(EX)"), U("    С ФИКСАЦИЕЙ ТРЕВОГИ"), unknown, unknown, "    0.598", "    0.161"},
       {true, false, false, true}},
      {"normal with a distance shows no distance",
       two([](Params& p) { p.status1 = 4, p.dist1 = 500, p.status2 = 4, p.dist2 = 600; }), kTwoLoopCaptions,
       {U("    ТОРВ-2И(EX)"), U("    С ФИКСАЦИЕЙ ТРЕВОГИ"), U("    НОРМА"), U("    НОРМА"), "    0.598", "    0.161"},
       {true, false, false, true}},
      {"each loop its own distance: 10000 and 0",
       two([](Params& p) { p.status1 = 2, p.dist1 = 10000, p.status2 = 2, p.dist2 = 0; }), kTwoLoopCaptions,
       {U("    ТОРВ-2И(EX)"), U("    С ФИКСАЦИЕЙ ТРЕВОГИ"), alarm + "10000" + U("м"), alarm + "0000" + U("м"),
        "    0.598", "    0.161"},
       {true, false, false, true}},
      {"short circuit and open circuit", two([](Params& p) { p.status1 = 1, p.status2 = 8; }), kTwoLoopCaptions,
       {U("    ТОРВ-2И(EX)"), U("    С ФИКСАЦИЕЙ ТРЕВОГИ"), U("    КЗ"), U("    ОБРЫВ"), "    0.598", "    0.161"},
       {true, false, false, true}},
      {"logic 0xFD acts as 1", two([](Params& p) { p.logic = 0xFD; }), kTwoLoopCaptions,
       {U("    ТОРВ-2И(EX)"), U("    С ФИКСАЦИЕЙ ТРЕВОГИ"), U("    НОРМА"), alarm + "0125" + U("м"), "    0.598",
        "    0.161"},
       {true, false, false, true}},
      {"logic 0", two([](Params& p) { p.logic = 0; }), kTwoLoopCaptions,
       {U("    ТОРВ-2И(EX)"), U("    С ФИКСАЦИЕЙ ТРЕВОГИ"), U("    НОРМА"), alarm + "0125" + U("м"), "    0.598",
        "    0.161"},
       {false, true, false, true}},
      {"logic 2", two([](Params& p) { p.logic = 2; }), kTwoLoopCaptions,
       {U("    ТОРВ-2И(EX)"), U("    С ФИКСАЦИЕЙ ТРЕВОГИ"), U("    НОРМА"), alarm + "0125" + U("м"), "    0.598",
        "    0.161"},
       {false, true, true, false}},
      {"logic 3", two([](Params& p) { p.logic = 3; }), kTwoLoopCaptions,
       {U("    ТОРВ-2И(EX)"), U("    С ФИКСАЦИЕЙ ТРЕВОГИ"), U("    НОРМА"), alarm + "0125" + U("м"), "    0.598",
        "    0.161"},
       {true, false, true, false}},
      {"one-loop with every logic bit set",
       two([](Params& p) { p.type = 4, p.logic = 0xFF, p.mode = 1, p.status1 = 8; }), kOneLoopCaptions,
       {U("    ТОРВ-1И(EX)"), U("    БЕЗ ФИКСАЦИИ ТРЕВОГИ"), U("    ОБРЫВ"), "    0.598", QString(), QString()},
       {true, false, false, false}},
      {"mode byte 2", two([](Params& p) { p.mode = 2; }), kTwoLoopCaptions,
       {U("    ТОРВ-2И(EX)"), unknown, U("    НОРМА"), alarm + "0125" + U("м"), "    0.598", "    0.161"},
       {true, false, false, true}},
      {"another slave address is shown all the same",
       two([](Params& p) { p.addr = 0x11, p.res2 = {0x00, 0x00, 0xA0, 0x3E}; }), kTwoLoopCaptions,
       {U("    ТОРВ-2И(EX)"), U("    С ФИКСАЦИЕЙ ТРЕВОГИ"), U("    НОРМА"), alarm + "0125" + U("м"), "    0.598",
        "    0.313"},
       {true, false, false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Prime(c.radios);
    // Takes away whatever was sent before, so the check after the dispatch sees the reply's own
    // effect.
    Sent();
    const QStringList log = DispatchAs(OpReadParams, 1, c.reply);
    EXPECT_EQ(log, QStringList{U("   : ОК.")});
    // An accepted reply leaves the pending operation as it was; a rejected one turns it into
    // OpFailed.
    EXPECT_EQ(ExchangeState.PendingOp, OpReadParams);
    ExpectShown(c.col0, c.col1, c.radios);
    EXPECT_TRUE(Sent().empty()) << "the buttons' handlers must not send while a reply is shown";
  }
}

TEST_F(ParameterReply, OneLoopAfterTwoLoopClearsTheSecondLoop) {
  DispatchAs(OpReadParams, 1, Bytes(kTwoLoopReply));
  // Row 3 holds the second loop's status now and the first loop's resistance after the next reply.
  // These two asserts make sure there is a second loop to clear; without them the test could pass
  // on an empty table.
  ASSERT_EQ(Form().StatusGrid->Cell(0, 3), U("  ШС2 :  СТАТУС"));
  ASSERT_EQ(Buttons(), (Radios{true, false, false, true}));

  const QStringList log = DispatchAs(OpReadParams, 1, Bytes(kOneLoopReply));
  EXPECT_EQ(log, QStringList{U("   : ОК.")});
  EXPECT_EQ(Form().StatusGrid->Cell(0, 3), U("  ШС1 :  ПОГОННОЕ R"));
  ExpectShown(kOneLoopCaptions,
              {U("    ТОРВ-1И(EX)"), U("    БЕЗ ФИКСАЦИИ ТРЕВОГИ"), U("    ТРЕВОГА :  L = 0012м"), "    0.598",
               QString(), QString()},
              {false, true, false, false});
  EXPECT_TRUE(Sent().empty());
}

TEST_F(ParameterReply, RejectedRepliesChangeNothingButTheLog) {
  auto with = [](auto edit) {
    Params p;
    edit(p);
    return Reply(p);
  };
  // The first two cases separate the length checks: a reply too short, then one of the full 29
  // bytes with a wrong count. Type 0x0103 has the low byte of a valid type 3, so it is refused
  // only if the high byte is compared too.
  const struct {
    const char* name;
    std::vector<uint8_t> reply;
    const char* line;
  } cases[] = {
      {"byte count 2 (a 7-byte answer)", WithCrc({0xF7, 0x03, 0x02, 0x00, 0x03}), "   : НЕВЕРНАЯ ДЛИНА ОТВЕТА."},
      {"byte count 25 in a full-length reply", with([](Params& p) { p.count = 25; }),
       "   : НЕВЕРНАЯ ДЛИНА ОТВЕТА."},
      {"device type 0x0103", with([](Params& p) { p.type = 0x0103; }), "   : НЕВЕРНЫЙ ID УСТРОЙСТВА."},
      {"device type 0x0000", with([](Params& p) { p.type = 0x0000; }), "   : НЕВЕРНЫЙ ID УСТРОЙСТВА."},
      {"device type 0x0005", with([](Params& p) { p.type = 0x0005; }), "   : НЕВЕРНЫЙ ID УСТРОЙСТВА."},
  };
  // The starting table comes from a one-loop reply while the built cases carry two-loop values, so
  // even a partly applied rejected reply would alter a cell or a button.
  DispatchAs(OpReadParams, 1, Bytes(kOneLoopReply));
  const QStringList col0 = Column(0), col1 = Column(1);
  const Radios radios = Buttons();
  // The snapshot is not renewed between cases, so a change made by one of them also shows up in
  // those after it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QStringList log = DispatchAs(OpReadParams, 1, c.reply);
    EXPECT_EQ(log, QStringList{U(c.line)}) << "the rejection line alone, no ОК";
    EXPECT_EQ(ExchangeState.PendingOp, OpFailed);
    ExpectShown(col0, col1, radios);
    EXPECT_TRUE(Sent().empty());
  }
}

// Frame is never cleared: the bytes past a short reply are those of an
// earlier exchange. A reply shorter than 29 bytes must be rejected even when
// its byte-count byte reads 24, or the table would show the stale bytes.
TEST_F(ParameterReply, ShortReplyWithByteCount24IsNotCompletedFromStaleBytes) {
  DispatchAs(OpReadParams, 1, Bytes(kOneLoopReply));
  const QStringList col0 = Column(0), col1 = Column(1);
  const Radios radios = Buttons();

  const std::vector<uint8_t> full = Bytes(kTwoLoopReply);
  // Both have a valid CRC and announce 24 bytes, leaving the received length as the ground for
  // refusal. The second is one byte short: 26 bytes of the full reply plus the CRC, with the mode
  // byte missing.
  const std::vector<std::vector<uint8_t>> shortReplies = {
      WithCrc({0xF7, 0x03, 0x18, 0x00, 0x03}),                 // 7 bytes
      WithCrc(std::vector<uint8_t>(full.begin(), full.begin() + 26)),  // 28 bytes
  };
  for (const auto& reply : shortReplies) {
    SCOPED_TRACE(reply.size());
    // Must be repeated before each dispatch, since the reply overwrites the start of Frame.
    // Completed from these bytes, a short reply would look like a two-loop one and replace the
    // one-loop table.
    LeaveInFrame(full);  // an earlier two-loop reply
    const QStringList log = DispatchAs(OpReadParams, 1, reply);
    // The count must be that of this reply, 7 or 28, not the 29 of the earlier one; the length
    // check depends on it.
    EXPECT_EQ(ExchangeState.RxCount, reply.size());
    EXPECT_EQ(log, QStringList{U("   : НЕВЕРНАЯ ДЛИНА ОТВЕТА.")});
    EXPECT_EQ(ExchangeState.PendingOp, OpFailed);
    ExpectShown(col0, col1, radios);
  }
}
