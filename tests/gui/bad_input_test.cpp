// What the user can do wrong, on the real window with the fake clock and
// port: numbers typed out of range, non-digits, too many characters, Enter
// or leaving the field or neither; and every command clicked in every state
// of every mode. Nothing may go on the wire that the rules do not allow.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstring>
#include <functional>

#include "engine/link/exchange_state.h"
#include "support/fake_clock.h"
#include "widgets/memo.h"
#include "widgets/message_box.h"
#include "widgets/radio_button.h"
#include "widgets/spin_edit.h"
#include "widgets/status_bar.h"
#include "support/combo_choice.h"
#include "support/reply_helpers.h"
#include "support/window_fixture.h"
#include "ui/form.h"

namespace {
using Frames = std::vector<std::vector<uint8_t>>;

// Two-loop parameter reply with both outputs open in alarm (B1, C1 checked).
std::vector<uint8_t> ParamReply() {
  return WithCrc({0xF7, 0x03, 0x18, 0x00, 0x03, 0x00, 0xF7, 0x00, 0x04, 0x02, 0x04, 0x00, 0x00, 0x00,
                  0x7D, 0x00, 0x00, 0x87, 0x16, 0x19, 0x3F, 0x2F, 0xDD, 0x24, 0x3E, 0x00, 0x00});
}

std::vector<uint8_t> ResistanceWrite(uint8_t addr, uint8_t reg, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return WithCrc({addr, 0x10, 0x00, reg, 0x00, 0x02, 0x04, static_cast<uint8_t>(bits >> 24),
                  static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits)});
}

std::vector<uint8_t> Write06(uint8_t addr, uint8_t reg, uint16_t value) {
  return WithCrc({addr, 0x06, 0x00, reg, static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)});
}

std::vector<uint8_t> Read03(uint8_t addr, uint16_t count) {
  return WithCrc({addr, 0x03, 0x00, 0x00, 0x00, static_cast<uint8_t>(count)});
}

// The module's reply to `request`: a write's confirmation, or the parameter
// reply.
std::vector<uint8_t> ReplyTo(const std::vector<uint8_t>& request) {
  if (request[1] == 0x06) return request;
  if (request[1] == 0x10) return WithCrc({request[0], 0x10, request[2], request[3], request[4], request[5]});
  return ParamReply();
}
}  // namespace

class BadInput : public WindowFixture {
 protected:
  // Types as the keyboard does, key by key, into a cleared field.
  void Type(TSpinEdit* e, const QString& keys) {
    e->Editor()->clear();
    QTest::keyClicks(e->Editor(), keys);
  }
  void Enter(TSpinEdit* e) { QTest::keyClick(e->Editor(), Qt::Key_Return); }
  void Leave(TSpinEdit* e) {
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(e->Editor(), &out);
  }
  void StartPolling() {
    Form().TeCheckBox1->setChecked(true);
    Form().TeButton5Click();
    Advance(20);  // the first poll goes out
  }
  // Completes the exchange in flight with `reply`.
  void Answer(const std::vector<uint8_t>& reply) {
    Advance(10);
    Port().Inject(reply);
    Advance(5);
    ASSERT_FALSE(Form().Timer_Rx.Enabled());
  }
};

// The address field takes digits only, three at most; what it holds becomes
// the address of the requests on Enter (pulled into 1..247 first) or, pulled
// out of range, when the field is left. A number left in range by moving
// away is not applied.
TEST_F(BadInput, TypedAddressAndTheAddressOfTheNextRequest) {
  enum End { kEnter, kLeave };
  const struct {
    const char* keys;
    End end;
    const char* field;
    uint8_t addr;  // DevAddr, and byte 0 of the next read
  } cases[] = {
      {"5", kEnter, "5", 5},
      {"5", kLeave, "5", 247},  // not applied
      {"0", kEnter, "1", 1},
      {"0", kLeave, "1", 1},  // pulled to 1: a change
      {"300", kLeave, "247", 247},
      {"999", kEnter, "247", 247},
      {"", kEnter, "", 1},    // empty counts as 1 and stays empty
      {"", kLeave, "", 247},  // nothing to pull, nothing applied
      {"1a2b", kEnter, "12", 12},
      {"-5", kEnter, "5", 5},
      {"+ 7.", kEnter, "7", 7},
      {"1234", kEnter, "123", 123},
      {"abc", kEnter, "", 1},
      {"007", kEnter, "007", 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.keys) + (c.end == kEnter ? " Enter" : " leave"));
    Restart();
    TForm1& f = Form();
    Type(f.TeSpinEdit1, c.keys);
    if (c.end == kEnter)
      Enter(f.TeSpinEdit1);
    else
      Leave(f.TeSpinEdit1);
    EXPECT_EQ(f.TeSpinEdit1->Text(), c.field);
    EXPECT_EQ(ExchangeState.DevAddr, c.addr);
    f.TeButton5Click();
    const Frames sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], Read03(c.addr, 12));
  }
}

// The resistance field: 0.161 to 0.999, three decimals, five characters,
// '.' or ','. Leaving it (as a click on "ЗАПИСАТЬ" does) pulls a typed value
// into range; the write sends the single nearest to what the field then
// holds.
TEST_F(BadInput, TypedResistanceAndTheValueWritten) {
  const struct {
    const char* keys;
    float sent;
  } cases[] = {
      {"0.161", 0.161f}, {"0.999", 0.999f}, {"0.1", 0.161f},   {"1.5", 0.999f},    {"5", 0.999f},
      {"0,598", 0.598f}, {"0.5987", 0.598f}, {"0.59.8", 0.598f}, {"0.0", 0.161f},    {"", 0.161f},
      {"abc", 0.161f},   {".", 0.161f},      {"-0.5", 0.5f},     {"0.1612", 0.161f}, {"99999", 0.999f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    Restart();
    TForm1& f = Form();
    Type(f.TeSpinEdit3, c.keys);
    EXPECT_LE(f.TeSpinEdit3->Text().size(), 5);
    Leave(f.TeSpinEdit3);
    f.TeButton2Click();
    EXPECT_EQ(Sent(), Frames{ResistanceWrite(247, 7, c.sent)});
  }
}

// A command parked while a poll is in flight runs 20 ms after that poll and
// reads its fields then, while the user may be typing in them: what it
// sends must still be within the fields' ranges (as if the field had been
// left), never a broadcast address, a wrapped one (300 -> 44) or 1.5 Ohm/m.
TEST_F(BadInput, ParkedCommandReadsFieldsBeingTypedInRange) {
  const struct {
    const char* name;
    std::function<void(TForm1&)> click;
    TSpinEdit* TForm1::*field;
    const char* keys;
    std::vector<uint8_t> sent;
  } cases[] = {
      {"address field 0", [](TForm1& f) { f.TeButton1->click(); }, &TForm1::TeSpinEdit1, "0", Write06(1, 1, 247)},
      {"address field 300", [](TForm1& f) { f.TeButton1->click(); }, &TForm1::TeSpinEdit1, "300",
       Write06(247, 1, 247)},
      {"new address 0", [](TForm1& f) { f.TeButton1->click(); }, &TForm1::TeSpinEdit2, "0", Write06(247, 1, 1)},
      {"new address 256", [](TForm1& f) { f.TeButton1->click(); }, &TForm1::TeSpinEdit2, "256",
       Write06(247, 1, 247)},
      {"resistance 1.5", [](TForm1& f) { f.TeButton2->click(); }, &TForm1::TeSpinEdit3, "1.5",
       ResistanceWrite(247, 7, 0.999f)},
      {"resistance 0.01", [](TForm1& f) { f.TeButton2->click(); }, &TForm1::TeSpinEdit3, "0.01",
       ResistanceWrite(247, 7, 0.161f)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    TForm1& f = Form();
    StartPolling();
    Sent();
    c.click(f);
    EXPECT_TRUE(Sent().empty()) << "parked";
    Type(f.*c.field, c.keys);  // typing, not yet left
    Answer(ParamReply());
    Advance(20);
    EXPECT_EQ(Sent(), Frames{c.sent});
  }
}

// Every command in every state of every mode.
TEST_F(BadInput, EveryCommandInEveryState) {
  enum Outcome {
    kNow,      // goes out at once
    kParked,   // goes out 20 ms after the exchange in flight
    kRefused,  // never goes out
  };
  struct State {
    const char* name;
    std::function<void()> enter;
    std::function<void()> finish;  // ends what is in flight, if anything
    Outcome write, logic, read;             // write commands, output logic, the request button
  };
  const auto nothing = [] {};
  const State states[] = {
      {"idle", nothing, nothing, kNow, kNow, kNow},
      // A command waits for the exchange in flight in idle mode too; Busy
      // refuses the output logic.
      {"idle, read in flight", [this] { Form().TeButton5Click(); }, [this] { Answer(ParamReply()); }, kParked,
       kRefused, kParked},
      {"polling, between polls",
       [this] {
         StartPolling();
         Answer(ParamReply());
       },
       nothing, kNow, kNow, kRefused},
      {"polling, poll in flight", [this] { StartPolling(); },
       [this] { Answer(ParamReply()); }, kParked, kRefused, kRefused},
      {"search, probe in flight",
       [this] {
         Form().CustomItem5Click();
         Advance(5);
       },
       nothing, kRefused, kRefused, kRefused},
      {"search, between probes",
       [this] {
         Form().CustomItem5Click();
         Advance(5 + 150 + 2);  // the first probe timed out; the next comes 5 ms later
       },
       nothing, kRefused, kRefused, kRefused},
      // A send that could not open the port leaves the tool idle and ready
      // (not busy), or polling between polls.
      {"idle, after a failed open",
       [this] {
         Port().failOpen = true;
         Form().TeButton5Click();
         Port().failOpen = false;
       },
       nothing, kNow, kNow, kNow},
      {"polling, after a failed open",
       [this] {
         Port().failOpen = true;
         StartPolling();
         Port().failOpen = false;
       },
       nothing, kNow, kNow, kRefused},
  };
  struct Action {
    const char* name;
    std::function<void(TForm1&)> click;
    std::vector<uint8_t> frame;  // what it sends to 247
    Outcome State::*outcome;
  };
  const Action actions[] = {
      {"module baud 19200",
       [](TForm1& f) {
         ChooseInList(f.TeSComboBox1, 5);
       },
       Write06(247, 2, 6), &State::write},
      {"address -> 5",
       [](TForm1& f) {
         f.TeSpinEdit2->SetValue(5);
         f.TeButton1->click();
       },
       Write06(247, 1, 5), &State::write},
      {"resistance", [](TForm1& f) { f.TeButton2->click(); }, ResistanceWrite(247, 7, 0.598f), &State::write},
      {"alarm reset", [](TForm1& f) { f.TeButton3->click(); }, Write06(247, 12, 0x00AA), &State::write},
      {"output logic", [](TForm1& f) { f.B0_Button->click(); }, Write06(247, 11, 0x0100), &State::logic},
      // While polling the button stops it: no read of its own.
      {"request button", [](TForm1& f) { f.TeButton5->click(); }, Read03(247, 12), &State::read},
  };
  // Function, register and value: the address moves during a search.
  const auto same = [](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    return a.size() == b.size() && std::equal(a.begin() + 1, a.end() - 2, b.begin() + 1);
  };
  const auto count = [&](const Frames& frames, const std::vector<uint8_t>& f) {
    return std::count_if(frames.begin(), frames.end(), [&](const auto& x) { return same(x, f); });
  };

  for (const State& st : states) {
    for (const Action& a : actions) {
      SCOPED_TRACE(std::string(st.name) + " / " + a.name);
      Restart();
      TForm1& f = Form();
      st.enter();
      Sent();
      const Outcome expected = st.*a.outcome;
      a.click(f);
      const Frames now = Sent();
      if (expected == kNow) {
        ASSERT_EQ(now.size(), 1u);
        EXPECT_EQ(now[0], a.frame);
        continue;
      }
      EXPECT_TRUE(now.empty());
      st.finish();
      Advance(19);
      Frames later = Sent();
      EXPECT_EQ(count(later, a.frame), 0) << "not before 20 ms";
      Advance(1);
      later = Sent();
      EXPECT_EQ(count(later, a.frame), expected == kParked ? 1 : 0);
      if (expected == kParked) {
        ASSERT_EQ(later.size(), 1u);
        EXPECT_EQ(later[0], a.frame);
      }
      // Long after: a refused command never comes, a parked one only once.
      // Whatever goes out meanwhile (polls, the parked command) is answered.
      Frames meanwhile;
      for (int i = 0; i < 8; ++i) {
        Advance(100);
        for (auto& w : Sent()) meanwhile.push_back(std::move(w));
        if (f.Timer_Rx.Enabled() && ExchangeState.Mode != ModeSearch && !meanwhile.empty())
          Answer(ReplyTo(meanwhile.back()));
      }
      EXPECT_EQ(count(meanwhile, a.frame), 0);
    }
  }

  // The search item works in every state: it starts a search whose first
  // probe goes out 5 ms later (to address 1) and replaces whatever is in
  // flight, or it stops the search running, and no probe follows.
  for (const State& st : states) {
    SCOPED_TRACE(std::string(st.name) + " / search item");
    Restart();
    st.enter();
    const bool searching = ExchangeState.Mode == ModeSearch;
    Sent();
    Form().CustomItem5Click();
    Advance(4);
    EXPECT_TRUE(Sent().empty());
    Advance(1 + 1000);
    const Frames after = Sent();
    const auto probes =
        std::count_if(after.begin(), after.end(), [](const auto& x) { return x[1] == 0x03 && x[5] == 1; });
    if (searching) {
      EXPECT_EQ(probes, 0);
    } else {
      ASSERT_GE(after.size(), 2u);
      EXPECT_EQ(after[0], Read03(1, 1));
      EXPECT_EQ(after[1], Read03(2, 1));
      EXPECT_EQ(probes, static_cast<long>(after.size())) << "nothing but probes during a search";
    }
  }
}

// One parking place: of the commands clicked during one poll, only the last
// goes out, once; a command let through between the poll and the re-run
// cancels the parked one.
TEST_F(BadInput, AtMostOneCommandIsParked) {
  TForm1& f = Form();
  StartPolling();
  Sent();
  f.TeButton3->click();
  f.TeButton2->click();
  f.TeSpinEdit2->SetValue(9);
  f.TeButton1->click();
  EXPECT_TRUE(Sent().empty());
  Answer(ParamReply());
  Advance(20);
  EXPECT_EQ(Sent(), Frames{Write06(247, 1, 9)});
  Answer(Write06(247, 1, 9));  // the module moves to 9
  ASSERT_EQ(ExchangeState.DevAddr, 9);
  Advance(500);  // polling resumes at 9
  EXPECT_EQ(Sent(), Frames{Read03(9, 12)});

  f.TeButton3->click();  // parked
  Answer(ParamReply());
  f.TeButton2->click();  // between the poll and the re-run: goes at once
  EXPECT_EQ(Sent(), Frames{ResistanceWrite(9, 7, 0.598f)});
  Answer(WithCrc({0x09, 0x10, 0x00, 0x07, 0x00, 0x02}));
  Advance(100);
  const Frames after = Sent();
  for (const auto& fr : after) EXPECT_NE(fr, Write06(9, 12, 0x00AA)) << "the parked reset was dropped";
}

// The question after a confirmed baud change is modal, with its own event
// loop: no timer may be armed while it is open (nothing can go out before
// the answer); then polling goes on 500 ms after the completion.
TEST_F(BadInput, NothingIsSentWhileTheBaudQuestionIsOpen) {
  TForm1& f = Form();
  StartPolling();
  Answer(ParamReply());
  Sent();
  ChooseInList(f.TeSComboBox1, 5);
  ASSERT_EQ(Sent(), Frames{Write06(247, 2, 6)});
  int asked = 0;
  int64_t nextTimer = 0;
  SetMessageBoxResponder([&](const QString&, bool question) {
    ++asked;
    nextTimer = NextTimerInMs();
    return !question;  // No
  });
  Answer(Write06(247, 2, 6));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(nextTimer, -1) << "a timer was armed while the box was open";
  EXPECT_EQ(ExchangeState.BaudIndex, 5);
  EXPECT_EQ(ExchangeState.Mode, ModeCyclic);
  Advance(499);
  EXPECT_TRUE(Sent().empty());
  Advance(1);
  EXPECT_EQ(Sent(), Frames{Read03(247, 12)});
}
