// The module's features end to end: each command's frame on the wire (the
// simulator's log), what the module does with it (the simulator's state and
// the next read), and what the window shows.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "engine/link/exchange_state.h"
#include "widgets/memo.h"
#include "widgets/radio_button.h"
#include "widgets/spin_edit.h"
#include "widgets/status_bar.h"
#include "widgets/string_grid.h"
#include "support/combo_choice.h"
#include "support/e2e_helpers.h"
#include "ui/form.h"

namespace {
// The leading spaces belong to the log line; the tests compare the whole string.
const QString kOk = QString::fromUtf8("   : ОК.");
}  // namespace

// Each test drives the real window by its handlers and checks three places against each other: the
// frame in the simulator's log, the simulator's own state, and what the window shows. Command and
// SimState fetch the first two. The derived fixtures only change the simulator's arguments.
class E2eDevice : public E2eWindow {
 protected:
  // Runs a command and waits for its exchange; the request and the answer.
  SimLogEntry Command(const std::function<void()>& issue) {
    // Both counts are taken before the command is issued, so whatever it adds can be told from
    // what was there. With 3 entries logged beforehand, the command's own entry is log[3], even if
    // others follow it.
    const size_t before = completions_.size();
    const size_t logged = Sim().Log().size();
    issue();
    // EXPECT and not ASSERT, because gtest's fatal assertions need a function returning void. A
    // command that logs nothing gives an empty entry, on which the caller's frame comparison then
    // fails.
    EXPECT_TRUE(PumpCompletions(before + 1, 3000)) << "no completion";
    std::vector<SimLogEntry> log;
    EXPECT_TRUE(PumpLog(logged + 1, &log));
    return log.size() > logged ? log[logged] : SimLogEntry{};
  }
  // The state comes back as one line of name=value fields. Callers search with a space on both
  // sides where the value must match whole, so that " addr=5 " does not match addr=50.
  std::string SimState() {
    std::string answer;
    EXPECT_TRUE(Sim().Send("get", &answer)) << answer;
    return answer;
  }
  // The index is the position in the rate list, and the module gets that index plus one: 0 is 1200
  // baud and writes 1, 5 is 19200 and writes 6, 6 is 38400 and writes 7.
  void ChooseModuleRate(int index) {
    ChooseInList(Form().TeSComboBox1, index);
  }
  // All four buttons are compared, not one of each pair, because a one-loop module leaves both C
  // buttons unchecked.
  bool Logic(bool b0, bool b1, bool c0, bool c1) {
    return Form().B0_Button->Checked() == b0 && Form().B1_Button->Checked() == b1 &&
           Form().C0_Button->Checked() == c0 && Form().C1_Button->Checked() == c1;
  }
};

// Every output-logic frame, each written logic read back, and no write
// caused by showing a reply (the log holds reads only between the clicks).
TEST_F(E2eDevice, OutputLogicFramesAndReadBack) {
  ReadOnce();
  EXPECT_TRUE(Logic(false, true, false, true));
  struct Step {
    // A pointer to member lets the table name a button before there is a form to take it from; the
    // loop applies it to Form().
    TRadioButton* TForm1::*button;
    const char* frame;  // without CRC
    bool b0, b1, c0, c1;  // read back afterwards
    int logic;            // the module's logic bits afterwards
  };
  // The order matters, as each step starts from the logic the one before it left. B0 stands for
  // bit 0 and C0 for bit 1, and a click sends both pairs at once in the high data byte: B1 clicked
  // while C0 is checked sends 02, which keeps C0's bit.
  const Step steps[] = {
      {&TForm1::B0_Button, "F7 06 00 0B 01 00", true, false, false, true, 1},   // C0 not checked
      {&TForm1::C0_Button, "F7 06 00 0B 03 00", true, false, true, false, 3},   // B0 checked
      {&TForm1::B1_Button, "F7 06 00 0B 02 00", false, true, true, false, 2},   // C0 checked
      {&TForm1::B0_Button, "F7 06 00 0B 03 00", true, false, true, false, 3},   // C0 checked
      {&TForm1::C1_Button, "F7 06 00 0B 01 00", true, false, false, true, 1},   // B0 checked
      {&TForm1::B1_Button, "F7 06 00 0B 00 00", false, true, false, true, 0},   // C0 not checked
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.frame);
    const SimLogEntry w = Command([&] { (Form().*s.button)->click(); });
    // Frame adds the CRC to the bytes given. The literal frames after the loop check Frame itself,
    // so these comparisons do not rest on the helper alone.
    EXPECT_EQ(w.rx, Frame(s.frame));
    EXPECT_EQ(w.tx, w.rx) << "echo";
    EXPECT_EQ(LastLine(), kOk);
    EXPECT_NE(SimState().find(" logic=" + std::to_string(s.logic) + " "), std::string::npos);
    // Counted after the write and before the read, so exactly one more entry is expected. If it is
    // 2 here, the read makes 3, and a fourth within 60 ms would be a write set off by updating the
    // buttons from the reply.
    const size_t logged = Sim().Log().size();
    const SimLogEntry r = Command([&] { Form().TeButton5Click(); });
    EXPECT_EQ(r.rx, HexBytes("F7 03 00 00 00 0C 51 59"));
    EXPECT_EQ(LastLine(), kOk);
    EXPECT_TRUE(Logic(s.b0, s.b1, s.c0, s.c1));
    EXPECT_FALSE(HappensWithin([&] { return Sim().Log().size() > logged + 1; }, 60)) << "decoding sent a write";
  }
  // The frames as the module's protocol gives them, CRCs included.
  EXPECT_EQ(Frame("F7 06 00 0B 03 00"), HexBytes("F7 06 00 0B 03 00 EC 6E"));
  EXPECT_EQ(Frame("F7 06 00 0B 01 00"), HexBytes("F7 06 00 0B 01 00 ED 0E"));
  EXPECT_EQ(Frame("F7 06 00 0B 00 00"), HexBytes("F7 06 00 0B 00 00 EC 9E"));
  // The button that is checked already sends nothing.
  const size_t logged = Sim().Log().size();
  // The last step left B1 checked. An idle Timer_Rx shows that no exchange was begun, and the
  // unchanged log that nothing reached the wire.
  Form().B1_Button->click();
  EXPECT_FALSE(Form().Timer_Rx.Enabled());
  EXPECT_FALSE(HappensWithin([&] { return Sim().Log().size() > logged; }, 60));
}

TEST_F(E2eDevice, ResistanceWriteFramesAndReadBack) {
  const SimLogEntry w1 = Command([&] { Form().TeButton2Click(); });
  // Function 10 writes two registers from 7 on, holding a big-endian float: 3F 19 16 87 is 0.598.
  // The reply repeats only the start register and the count, so unlike the single-register writes
  // it is no echo of the request.
  EXPECT_EQ(w1.rx, HexBytes("F7 10 00 07 00 02 04 3F 19 16 87 3C 13"));
  EXPECT_EQ(w1.tx, HexBytes("F7 10 00 07 00 02 E4 9F"));
  EXPECT_EQ(Log(), QStringList({"TX : F7 10 00 07 00 02 04 3F 19 16 87 3C 13 ", "RX : F7 10 00 07 00 02 E4 9F ",
                                kOk}));

  // A1 turns the write to the second loop, whose value sits at register 9 instead of 7; 3E 99 99
  // 9A is 0.3.
  Form().A1_Button->SetChecked(true);
  Form().TeSpinEdit3->SetValue(0.3);
  const SimLogEntry w2 = Command([&] { Form().TeButton2Click(); });
  EXPECT_EQ(w2.rx, Frame("F7 10 00 09 00 02 04 3E 99 99 9A"));
  EXPECT_EQ(LastLine(), kOk);
  EXPECT_NE(SimState().find(" res2=0.3"), std::string::npos);
  ReadOnce();
  // The first loop still has its 0.598, so the second write did not touch it.
  EXPECT_EQ(Cell(4), U("    0.598"));
  EXPECT_EQ(Cell(5), U("    0.300"));
}

TEST_F(E2eDevice, LatchedAlarmStaysUntilReset) {
  SimCmd("set alarm 2 125");
  ReadOnce();
  EXPECT_EQ(Cell(1), U("    С ФИКСАЦИЕЙ ТРЕВОГИ"));
  EXPECT_EQ(Cell(2), U("    НОРМА"));
  EXPECT_EQ(Cell(3), U("    ТРЕВОГА :  L = 0125м"));
  // The cause is removed before the reset, so the alarm still shown by the next read is the latch
  // alone.
  SimCmd("clear 2");
  ReadOnce();
  EXPECT_EQ(Cell(3), U("    ТРЕВОГА :  L = 0125м")) << "latched";
  const SimLogEntry reset = Command([&] { Form().TeButton3Click(); });
  EXPECT_EQ(reset.rx, Frame("F7 06 00 0C 00 AA"));
  EXPECT_EQ(reset.tx, reset.rx);
  EXPECT_EQ(LastLine(), kOk);
  ReadOnce();
  EXPECT_EQ(Cell(3), U("    НОРМА"));
}

TEST_F(E2eDevice, UnlatchedAlarmClearsWithItsCause) {
  SimCmd("set latch off");
  SimCmd("set alarm 1 40");
  ReadOnce();
  EXPECT_EQ(Cell(1), U("    БЕЗ ФИКСАЦИИ ТРЕВОГИ"));
  EXPECT_EQ(Cell(2), U("    ТРЕВОГА :  L = 0040м"));
  SimCmd("clear 1");
  // No reset is sent here: with the latch off, the next read alone must show the loop as normal.
  ReadOnce();
  EXPECT_EQ(Cell(2), U("    НОРМА"));
}

TEST_F(E2eDevice, AddressChangeThenReadGoesToTheNewAddress) {
  Form().TeSpinEdit2->SetValue(5);
  const SimLogEntry w = Command([&] { Form().TeButton1Click(); });
  // The request still goes to the old address, F7 (247), with the new one as its data, and the
  // echo carries the old address too. The window takes over address 5 from this exchange, without
  // a read in between.
  EXPECT_EQ(w.rx, HexBytes("F7 06 00 01 00 05 0C 9F"));
  EXPECT_EQ(w.tx, w.rx);
  EXPECT_EQ(LastLine(), kOk);
  EXPECT_EQ(ExchangeState.DevAddr, 5);
  EXPECT_EQ(Form().TeSpinEdit1->IntValue(), 5);
  EXPECT_EQ(Form().TeLabel5->text(), U("АДРЕС ПРИБОРА - 005"));
  EXPECT_EQ(Form().StatusBar1->PanelText(2), U("DEVICE : A = 005; Baud = 9600"));
  EXPECT_NE(SimState().find(" addr=5 "), std::string::npos);

  const SimLogEntry r = Command([&] { Form().TeButton5Click(); });
  EXPECT_EQ(r.rx, Frame("05 03 00 00 00 0C"));
  EXPECT_EQ(r.result, "reply");
  EXPECT_EQ(LastLine(), kOk);
  EXPECT_EQ(Cell(0), U("    ТОРВ-2И(EX)"));
}

TEST_F(E2eDevice, BaudChangeAnsweredYesThenReadAt19200) {
  const SimLogEntry w = Command([&] { ChooseModuleRate(5); });
  EXPECT_EQ(w.rx, HexBytes("F7 06 00 02 00 06 BC 9E"));
  EXPECT_EQ(w.tx, w.rx);
  // The question about the PC's rate comes up while Command runs and is answered by the fixture;
  // boxes_ keeps its text.
  EXPECT_EQ(boxes_, QStringList({U("Сменить скорость обмена COM-порта ПК?")}));
  EXPECT_EQ(LastLine(), kOk);
  EXPECT_EQ(ExchangeState.BaudIndex, 5);
  EXPECT_EQ(Form().StatusBar1->PanelText(2), U("DEVICE : А = 247; Baud = 19200"));
  EXPECT_EQ(Form().StatusBar1->PanelText(1), U("BaudRate = 19200"));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(Form().BaudItem(i)->isChecked(), i == 5) << i;
  EXPECT_EQ(Form().ComPort1->BaudRate(), 19200);
  EXPECT_NE(SimState().find(" rate=19200 "), std::string::npos);

  std::vector<double> delays;
  for (int i = 0; i < 3; ++i) {
    const SimLogEntry r = Command([&] { Form().TeButton5Click(); });
    EXPECT_EQ(r.baud, 19200);
    EXPECT_EQ(r.result, "reply");
    EXPECT_EQ(LastLine(), kOk);
    // The window's completion time and the simulator's time stamp are subtracted directly, which
    // needs both on one clock. Us turns the microseconds into milliseconds.
    delays.push_back(completions_.back().atMs - Us(r.txLastUs));
    // The settle time is 5 ms. A completion under 3 ms would mean the tool had not waited for it;
    // the 30 ms limit leaves room for scheduling.
    EXPECT_GE(delays.back(), 3.0);
    EXPECT_LE(delays.back(), 30.0);
  }
  ReportFigure("completion after the reply's last byte, 19200", delays);
}

TEST_F(E2eDevice, BaudChangeAnsweredNoThenTheReadTimesOut) {
  // Set before the command, because the question is asked and answered inside it.
  answerYes_ = false;
  const SimLogEntry w = Command([&] { ChooseModuleRate(5); });
  EXPECT_EQ(w.rx, HexBytes("F7 06 00 02 00 06 BC 9E"));
  EXPECT_EQ(boxes_.size(), 1);
  EXPECT_EQ(LastLine(), kOk);
  // The two panels now differ on purpose: this one shows the module's rate, the other the PC's.
  EXPECT_EQ(Form().StatusBar1->PanelText(2), U("DEVICE : А = 247; Baud = 19200"));
  EXPECT_EQ(Form().StatusBar1->PanelText(1), U("BaudRate = 9600"));
  EXPECT_TRUE(Form().BR_9600->isChecked());
  EXPECT_FALSE(Form().BR_19200->isChecked());
  EXPECT_EQ(Form().ComPort1->BaudRate(), 9600);

  // The module moved, the PC did not.
  const SimLogEntry r = Command([&] { Form().TeButton5Click(); });
  EXPECT_EQ(r.baud, 9600);
  // The simulator logs a request that came at the wrong rate, and a timeout counts as a
  // completion, so Command still returns an entry here.
  EXPECT_EQ(r.result, "wrong-rate");
  EXPECT_EQ(LastLine(), U("   : TIME OUT."));
}

TEST_F(E2eDevice, ParkedCommandRunsWithTheControlValuesOfItsMoment) {
  // With this box checked TeButton5 starts polling instead of reading once, and a second press
  // stops it.
  Form().TeCheckBox1->setChecked(true);
  Form().TeButton5Click();
  // A running Timer_Rx means an exchange is under way. Without this wait the write could go out at
  // once and would not be parked.
  ASSERT_TRUE(Pump([&] { return Form().Timer_Rx.Enabled(); }, 1000));
  Form().TeButton2Click();  // parked with ШС1 and 0.598 showing ...
  ASSERT_EQ(ExchangeState.Deferred, 1);
  Form().A1_Button->SetChecked(true);  // ... changed before it runs
  Form().TeSpinEdit3->SetValue(0.3);
  ASSERT_TRUE(PumpLog(3, nullptr, 3000));  // poll, write, poll
  ASSERT_TRUE(PumpCompletions(3, 1000));
  Form().TeButton5Click();
  ASSERT_TRUE(PumpQuiet());
  const std::vector<SimLogEntry> req = Requests();
  ASSERT_GE(req.size(), 3u);
  // Entry 1 is the parked write, straight after the poll it waited for. It has register 9 and 0.3
  // from the later settings, not register 7 and 0.598 from the moment of the click.
  EXPECT_EQ(req[1].rx, Frame("F7 10 00 09 00 02 04 3E 99 99 9A"));
  EXPECT_EQ(completions_[1].lastLine, kOk);
  EXPECT_EQ(Cell(5), U("    0.300")) << "the next poll reads it back";
}

class E2eDeviceAt12 : public E2eDevice {
 protected:
  // Set in the constructor, which gtest runs before SetUp.
  E2eDeviceAt12() { simArgs_ = {"--addr", "12"}; }
};

TEST_F(E2eDeviceAt12, SearchFindsTheModuleAndTheNextReadGoesThere) {
  Form().CustomItem7Click();
  Form().CustomItem5Click();
  // A search is many exchanges, so the test waits for the mode to return to idle; Command would
  // stop at the first completion.
  ASSERT_TRUE(Pump([&] { return ExchangeState.Mode == ModeIdle; }, 5000));
  ASSERT_TRUE(PumpQuiet());
  // Twelve requests for a module at address 12 fit one probe per address from 1 up, with none
  // after the hit.
  EXPECT_EQ(Requests().size(), 12u);
  EXPECT_TRUE(Log().contains(U("   : ОБНАРУЖЕН ПРИБОР <ТОРВ-2И(EX)> ПО АДРЕСУ 012")));
  EXPECT_EQ(LastLine(), kOk);
  EXPECT_EQ(Form().TeSpinEdit1->IntValue(), 12);
  EXPECT_EQ(Form().TeLabel5->text(), U("АДРЕС ПРИБОРА - 012"));

  const SimLogEntry r = Command([&] { Form().TeButton5Click(); });
  EXPECT_EQ(r.rx, Frame("0C 03 00 00 00 0C"));
  EXPECT_EQ(r.result, "reply");
  EXPECT_EQ(LastLine(), kOk);
  EXPECT_EQ(Cell(0), U("    ТОРВ-2И(EX)"));
}

class E2eOneLoop : public E2eDevice {
 protected:
  // Logic 3 sets both bits, so the module reports a second-loop bit that the window must not show
  // or send back.
  E2eOneLoop() { simArgs_ = {"--model", "1", "--addr", "5", "--logic", "3"}; }
};

// A one-loop module found by the search: its table, its output logic (the
// ШС2 pair left unchecked, so ШС1's buttons send no ШС2 bit).
TEST_F(E2eOneLoop, FoundThenReadAndWritten) {
  Form().CustomItem7Click();
  Form().CustomItem5Click();
  ASSERT_TRUE(Pump([&] { return ExchangeState.Mode == ModeIdle; }, 3000));
  EXPECT_TRUE(Log().contains(U("   : ОБНАРУЖЕН ПРИБОР <ТОРВ-1И(EX)> ПО АДРЕСУ 005")));
  ReadOnce();
  EXPECT_EQ(Cell(0), U("    ТОРВ-1И(EX)"));
  // On this model row 3 holds the loop's resistance, where a two-loop module has the second loop's
  // alarm state; the rows below stay empty.
  EXPECT_EQ(Form().StatusGrid->Cell(0, 3), U("  ШС1 :  ПОГОННОЕ R"));
  EXPECT_EQ(Cell(3), U("    0.598"));
  EXPECT_TRUE(Cell(4).isEmpty());
  EXPECT_TRUE(Cell(5).isEmpty());
  EXPECT_TRUE(Logic(true, false, false, false));
  const SimLogEntry w = Command([&] { Form().B1_Button->click(); });
  // With C0 checked this click would send 02 00, as in the two-loop test; with the pair unchecked
  // it sends 00 00.
  EXPECT_EQ(w.rx, Frame("05 06 00 0B 00 00"));
  EXPECT_EQ(LastLine(), kOk);
}

// While polling, the baud change is parked, runs after the poll, the PC
// follows on Yes, and the polls resume at the new rate.
TEST_F(E2eDevice, BaudChangeWhilePollingThenPollsAtTheNewRate) {
  Form().TeCheckBox1->setChecked(true);
  Form().TeButton5Click();
  ASSERT_TRUE(Pump([&] { return Form().Timer_Rx.Enabled(); }, 1000));
  ChooseModuleRate(6);  // 38400
  ASSERT_EQ(ExchangeState.Deferred, 1);
  ASSERT_TRUE(PumpLog(4, nullptr, 4000));  // poll, baud change, two polls
  Form().TeButton5Click();
  ASSERT_TRUE(PumpQuiet());
  const std::vector<SimLogEntry> req = Requests();
  // Guards the indexing below, and makes sure the loop from entry 2 has at least two polls to
  // check.
  ASSERT_GE(req.size(), 4u);
  EXPECT_EQ(req[1].rx, Frame("F7 06 00 02 00 07"));
  EXPECT_EQ(boxes_.size(), 1);
  for (size_t i = 2; i < req.size(); ++i) {
    EXPECT_EQ(req[i].baud, 38400) << i;
    EXPECT_EQ(req[i].result, "reply") << i;
  }
  EXPECT_EQ(LastLine(), kOk);
  EXPECT_EQ(Form().StatusBar1->PanelText(1), U("BaudRate = 38400"));
}

// While polling, the address change is parked; it goes to the address in
// the entry, and the polls follow the module to its new address.
TEST_F(E2eDevice, AddressChangeWhilePollingThenPollsTheNewAddress) {
  Form().TeCheckBox1->setChecked(true);
  Form().TeButton5Click();
  ASSERT_TRUE(Pump([&] { return Form().Timer_Rx.Enabled(); }, 1000));
  Form().TeButton1Click();
  ASSERT_EQ(ExchangeState.Deferred, 1);
  Form().TeSpinEdit2->SetValue(9);  // changed before it runs
  ASSERT_TRUE(PumpLog(4, nullptr, 4000));
  Form().TeButton5Click();
  ASSERT_TRUE(PumpQuiet());
  const std::vector<SimLogEntry> req = Requests();
  ASSERT_GE(req.size(), 4u);
  // Sent to the old address with 9, the value set after the command was parked.
  EXPECT_EQ(req[1].rx, Frame("F7 06 00 01 00 09"));
  for (size_t i = 2; i < req.size(); ++i) {
    EXPECT_EQ(req[i].rx, Frame("09 03 00 00 00 0C")) << i;
    EXPECT_EQ(req[i].result, "reply") << i;
  }
  EXPECT_EQ(Form().TeSpinEdit1->IntValue(), 9);
}

// An output-logic click during a poll's exchange is refused, not parked.
TEST_F(E2eDevice, OutputLogicClickDuringAPollIsRefused) {
  Form().TeCheckBox1->setChecked(true);
  Form().TeButton5Click();
  ASSERT_TRUE(Pump([&] { return Form().Timer_Rx.Enabled(); }, 1000));
  Form().B0_Button->click();
  EXPECT_EQ(ExchangeState.Deferred, 0);
  // Two entries are the poll under way and the next one, so a write parked between them would show
  // up here.
  ASSERT_TRUE(PumpLog(2, nullptr, 3000));
  Form().TeButton5Click();
  ASSERT_TRUE(PumpQuiet());
  // The second byte is the function code; 03 throughout means that only reads were sent.
  for (const SimLogEntry& e : Requests()) EXPECT_EQ(e.rx[1], 0x03) << HexText(e.rx);
  EXPECT_TRUE(Logic(false, true, false, true)) << "the poll's reply set the buttons back";
}

// The slowest rate: a 29-byte reply takes some 240 ms on the wire, and the
// completion still follows its last byte by the settle time.
TEST_F(E2eDevice, BaudChangeTo1200ThenReadAt1200) {
  const SimLogEntry w = Command([&] { ChooseModuleRate(0); });
  EXPECT_EQ(w.rx, Frame("F7 06 00 02 00 01"));
  EXPECT_EQ(Form().ComPort1->BaudRate(), 1200);
  const SimLogEntry r = Command([&] { Form().TeButton5Click(); });
  // Timer_Rx keeps the interval it was last armed with, so this has to be read before another
  // exchange starts.
  EXPECT_EQ(Form().Timer_Rx.Interval(), 5u) << "the last arming was the settle";
  EXPECT_EQ(r.baud, 1200);
  EXPECT_EQ(LastLine(), kOk);
  const double wire = Us(r.txLastUs - r.txFirstUs);
  const double delay = completions_.back().atMs - Us(r.txLastUs);
  ReportFigure("1200 baud: reply first to last byte / completion after the last byte", {wire, delay});
  // From the first byte to the last of 29 there are 28 byte times; at ten bits each that is 28 *
  // 10 / 1200 = 233 ms, just above this limit.
  EXPECT_GE(wire, 230.0);
  EXPECT_GE(delay, 3.0);
  EXPECT_LE(delay, 30.0);
}
