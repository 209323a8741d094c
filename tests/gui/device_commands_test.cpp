// The write commands through the real handlers: the frames on the wire,
// PendingOp and Busy afterwards, and the refusals.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <functional>

#include "engine/device/registers.h"
#include "engine/link/exchange_state.h"
#include "support/fake_clock.h"
#include "widgets/memo.h"
#include "widgets/radio_button.h"
#include "widgets/spin_edit.h"
#include "support/combo_choice.h"
#include "support/reply_helpers.h"
#include "support/window_fixture.h"
#include "ui/form.h"

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }
}  // namespace

class DeviceCommands : public WindowFixture {
 protected:
  // Sets a radio button without sending (Busy refuses its handler).
  void Preset(TRadioButton* b) {
    const uint8_t busy = ExchangeState.Busy;
    ExchangeState.Busy = 1;
    b->SetChecked(true);
    ExchangeState.Busy = busy;
    Sent();
  }
  // Lets the exchange just sent end by its timeout, so that the next command
  // is not held back for it.
  void TimeOut() { Advance(400); }
  void ChooseModuleBaud(int index) {
    ChooseInList(Form().TeSComboBox1, index);
  }
};

TEST_F(DeviceCommands, FramesOnTheWire) {
  TForm1& f = Form();
  struct Case {
    const char* name;
    std::function<void()> act;
    const char* frame;
    uint8_t pendingOp;
    uint8_t busy;
  };
  const Case cases[] = {
      {"module baud 19200", [&] { ChooseModuleBaud(5); }, "F7 06 00 02 00 06 BC 9E", OpSetBaud, 1},
      {"module baud 1200 is code 1", [&] { ChooseModuleBaud(0); }, nullptr, OpSetBaud, 1},
      {"address 247 -> 5",
       [&] {
         f.TeSpinEdit1->SetValue(247);
         f.TeSpinEdit2->SetValue(5);
         f.TeButton1->click();
       },
       "F7 06 00 01 00 05 0C 9F", OpSetAddress, 1},
      {"B0 with C0 checked",
       [&] {
         Preset(f.C0_Button);
         Preset(f.B1_Button);
         f.B0_Button->click();
       },
       "F7 06 00 0B 03 00 EC 6E", OpWrite, 0},
      {"B0 with C0 not checked",
       [&] {
         Preset(f.C1_Button);
         Preset(f.B1_Button);
         f.B0_Button->click();
       },
       "F7 06 00 0B 01 00 ED 0E", OpWrite, 0},
      {"B1 with C0 not checked",
       [&] {
         Preset(f.C1_Button);
         Preset(f.B0_Button);
         f.B1_Button->click();
       },
       "F7 06 00 0B 00 00 EC 9E", OpWrite, 0},
      {"resistance 0.598 on loop 1",
       [&] {
         f.A0_Button->SetChecked(true);
         f.TeSpinEdit3->SetValue(0.598);
         f.TeButton2->click();
       },
       "F7 10 00 07 00 02 04 3F 19 16 87 3C 13", OpWriteResistance, 0},
      {"alarm reset",
       [&] { f.TeButton3->click(); }, nullptr, OpWrite, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExchangeState.Busy = 0;
    ExchangeState.PendingOp = OpNone;
    ExchangeState.DevAddr = 247;
    Sent();
    c.act();
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    if (c.frame) EXPECT_EQ(sent[0], Bytes(c.frame));
    EXPECT_EQ(ExchangeState.PendingOp, c.pendingOp);
    EXPECT_EQ(ExchangeState.Busy, c.busy);
    TimeOut();
  }
}

// Function 06 with its CRC, for the rows the module's sheet gives no frame.
TEST_F(DeviceCommands, WriteRegisterValues) {
  TForm1& f = Form();
  auto w06 = [](uint16_t reg, uint16_t v) {
    return WithCrc({0xF7, 0x06, uint8_t(reg >> 8), uint8_t(reg), uint8_t(v >> 8), uint8_t(v)});
  };
  // Each choice differs from the rate shown: 3, the module's, to which the
  // box goes back when the module does not confirm.
  for (int i : {0, 1, 2, 4, 5, 6, 7}) {
    SCOPED_TRACE(i);
    ChooseModuleBaud(i);
    EXPECT_EQ(Sent(), std::vector<std::vector<uint8_t>>{w06(RegBaudCode, uint16_t(i + 1))});
    TimeOut();
    EXPECT_EQ(f.TeSComboBox1->currentIndex(), 3);
  }
  ChooseModuleBaud(3);
  EXPECT_TRUE(Sent().empty()) << "the rate shown";

  f.TeButton3->click();
  EXPECT_EQ(Sent(), std::vector<std::vector<uint8_t>>{w06(RegAlarmReset, AlarmResetCode)});
  TimeOut();

  // The other output-logic rows: the other loop's bit from the other pair.
  const struct {
    const char* name;
    TRadioButton* other;  // preset in the other pair
    TRadioButton* ownOpposite;
    TRadioButton* click;
    uint16_t value;
  } rows[] = {
      {"B1 with C0 checked", f.C0_Button, f.B0_Button, f.B1_Button, 0x0200},
      {"C0 with B0 checked", f.B0_Button, f.C1_Button, f.C0_Button, 0x0300},
      {"C0 with B0 not checked", f.B1_Button, f.C1_Button, f.C0_Button, 0x0200},
      {"C1 with B0 checked", f.B0_Button, f.C0_Button, f.C1_Button, 0x0100},
      {"C1 with B0 not checked", f.B1_Button, f.C0_Button, f.C1_Button, 0x0000},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    Preset(r.other);
    Preset(r.ownOpposite);
    r.click->click();
    EXPECT_EQ(Sent(), std::vector<std::vector<uint8_t>>{w06(RegOutputLogic, r.value)});
    TimeOut();
  }
}

TEST_F(DeviceCommands, ResistanceWriteSendsTheNearestSingleMostSignificantByteFirst) {
  TForm1& f = Form();
  const struct {
    bool loop2;
    double value;
    std::vector<uint8_t> data;  // bytes 7..10
  } cases[] = {
      {false, 0.598, {0x3F, 0x19, 0x16, 0x87}},
      {true, 0.598, {0x3F, 0x19, 0x16, 0x87}},
      {false, 0.161, {0x3E, 0x24, 0xDD, 0x2F}},
      {true, 0.999, {0x3F, 0x7F, 0xBE, 0x77}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    (c.loop2 ? f.A1_Button : f.A0_Button)->SetChecked(true);
    f.TeSpinEdit3->SetValue(c.value);
    f.TeButton2->click();
    std::vector<uint8_t> frame = {0xF7, 0x10, 0x00, uint8_t(c.loop2 ? 9 : 7), 0x00, 0x02, 0x04};
    frame.insert(frame.end(), c.data.begin(), c.data.end());
    frame = WithCrc(frame);
    EXPECT_EQ(Sent(), std::vector<std::vector<uint8_t>>{frame});
    EXPECT_EQ(ExchangeState.ExpectedLen, 8);
    QString line = "TX : ";
    for (uint8_t b : frame) line += QString::asprintf("%02X ", b);
    EXPECT_EQ(Log(), QStringList({line, "RX :"}));
    EXPECT_EQ(ExchangeState.PendingOp, OpWriteResistance);
    TimeOut();
  }
  // The module's answer gets the verdict only.
  EXPECT_EQ(DispatchAs(OpWriteResistance, 0, Bytes("F7 10 00 07 00 02 E4 9F")), QStringList{U("   : ОК.")});
}

TEST_F(DeviceCommands, CheckingAnOutputButtonFromCodeRunsItsHandlerOnlyWhenItBecomesChecked) {
  TForm1& f = Form();
  f.B0_Button->SetChecked(true);
  EXPECT_EQ(Sent(), std::vector<std::vector<uint8_t>>{Bytes("F7 06 00 0B 01 00 ED 0E")});
  f.B0_Button->SetChecked(true);
  f.B0_Button->click();
  EXPECT_TRUE(Sent().empty()) << "an already checked button sends nothing";
  f.C0_Button->SetChecked(false);
  EXPECT_TRUE(Sent().empty());
}

TEST_F(DeviceCommands, EveryCommandIsRefusedDuringASearch) {
  TForm1& f = Form();
  const std::function<void()> commands[] = {
      [&] { ChooseModuleBaud(5); },     [&] { f.TeButton1->click(); },    [&] { f.TeButton2->click(); },
      [&] { f.TeButton3->click(); },    [&] { f.B0_Button->click(); },    [&] { f.B1_Button->click(); },
      [&] { f.C0_Button->click(); },    [&] { f.C1_Button->click(); },
  };
  ExchangeState.Mode = ModeSearch;
  ExchangeState.DevAddr = 40;
  f.TeSpinEdit1->SetText("12");
  const QStringList log = Log();
  int i = 0;
  for (const auto& command : commands) {
    SCOPED_TRACE(i++);
    command();
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(ExchangeState.PendingOp, OpNone);
    EXPECT_EQ(ExchangeState.Busy, 0);
    EXPECT_EQ(ExchangeState.DevAddr, 40);
    EXPECT_EQ(ExchangeState.Deferred, 0);
    EXPECT_EQ(Log(), log) << "a refusal logs nothing";
  }
}

TEST_F(DeviceCommands, OutputButtonsAreRefusedWhileBusyAndNotParked) {
  TForm1& f = Form();
  // A poll's exchange in flight.
  ExchangeState.Mode = ModeCyclic;
  ExchangeState.Busy = 1;
  f.Timer_Rx.SetInterval(350);
  f.Timer_Rx.SetEnabled(true);
  TRadioButton* buttons[] = {f.B0_Button, f.C0_Button, f.B1_Button, f.C1_Button};
  for (TRadioButton* b : buttons) {
    b->click();
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(ExchangeState.Deferred, 0) << "refused, not parked";
    EXPECT_FALSE(f.Timer_Wait.Enabled());
  }
  // Busy does not refuse the other commands: the alarm reset goes through
  // the gate, which parks it behind the poll.
  f.TeButton3->click();
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(ExchangeState.Deferred, 1);
}

TEST_F(DeviceCommands, ParkedCommandReadsItsControlsWhenItRuns) {
  TForm1& f = Form();
  ExchangeState.Mode = ModeCyclic;
  ExchangeState.PendingOp = OpReadParams;
  f.Timer_Rx.SetInterval(350);
  f.Timer_Rx.SetEnabled(true);
  f.TeSpinEdit2->SetValue(5);
  f.TeButton1->click();
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(ExchangeState.Deferred, 1);
  EXPECT_EQ(ExchangeState.Busy, 0) << "a parked command changes nothing";
  EXPECT_EQ(ExchangeState.PendingOp, OpReadParams);

  // The poll completes: the completion starts Timer_Wait in place of the
  // scheduler; the command runs 20 ms later with what the window shows then.
  f.TeSpinEdit2->SetValue(9);
  f.Timer_Rx.SetEnabled(false);
  ExchangeState.Deferred = 0;
  f.Timer_Wait.SetEnabled(true);
  Advance(20);
  EXPECT_EQ(Sent(), std::vector<std::vector<uint8_t>>{WithCrc({0xF7, 0x06, 0x00, 0x01, 0x00, 0x09})});
  EXPECT_EQ(ExchangeState.PendingOp, OpSetAddress);
  EXPECT_EQ(ExchangeState.Busy, 1);
  EXPECT_FALSE(f.Timer_Wait.Enabled());
}

TEST_F(DeviceCommands, CommandBetweenPollsGoesAtOnceAndStopsTheScheduler) {
  TForm1& f = Form();
  ExchangeState.Mode = ModeCyclic;
  f.Timer_Programm.SetInterval(500);
  f.Timer_Programm.SetEnabled(true);
  f.TeButton3->click();
  EXPECT_EQ(Sent().size(), 1u);
  EXPECT_FALSE(f.Timer_Programm.Enabled());
  EXPECT_EQ(ExchangeState.PendingOp, OpWrite);
}

TEST_F(DeviceCommands, AddressChangeGoesToTheAddressInTheEntry) {
  TForm1& f = Form();
  f.TeSpinEdit1->SetText("12");  // typed, not applied
  ASSERT_EQ(ExchangeState.DevAddr, 247);
  f.TeSpinEdit2->SetValue(30);
  f.TeButton1->click();
  EXPECT_EQ(Sent(), std::vector<std::vector<uint8_t>>{WithCrc({0x0C, 0x06, 0x00, 0x01, 0x00, 30})});
  EXPECT_EQ(ExchangeState.DevAddr, 12);
  EXPECT_EQ(ExchangeState.PendingOp, OpSetAddress);
  EXPECT_EQ(ExchangeState.Busy, 1);
}

// After a change of the module's rate that the module does not confirm (an
// exception, a damaged reply, no reply, or refused during a search), the
// rate box shows the rate the module is known to have again; confirmed, it
// shows the new one.
TEST_F(DeviceCommands, TheRateBoxShowsTheModulesRate) {
  const std::vector<uint8_t> to19200 = Bytes("F7 06 00 02 00 06 BC 9E");
  const struct {
    const char* name;
    std::vector<uint8_t> reply;  // empty: none
    int shown;
  } cases[] = {
      {"exception", WithCrc({0xF7, 0x86, 0x03}), 3},
      {"damaged", Bytes("F7 06 00 02 00 06 BC 9F"), 3},
      {"no reply", {}, 3},
      {"confirmed", to19200, 5},
  };
  answerYes_ = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    ChooseModuleBaud(5);
    ASSERT_EQ(Sent(), std::vector<std::vector<uint8_t>>{to19200});
    EXPECT_EQ(Form().TeSComboBox1->currentIndex(), 5) << "the choice shown while it is out";
    Advance(12);
    if (!c.reply.empty()) Port().Inject(c.reply);
    TimeOut();
    EXPECT_EQ(Form().TeSComboBox1->currentIndex(), c.shown);
    EXPECT_EQ(ExchangeState.BaudIndex, c.shown);
  }
  Restart();
  Form().CustomItem5Click();  // a search: the choice is refused
  ChooseModuleBaud(6);
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(Form().TeSComboBox1->currentIndex(), 3);
}

// A command whose port cannot be opened leaves the tool idle and ready: no
// operation pending, not busy (the output logic is not refused), nothing
// in flight; the rate box shows the module's rate again.
TEST_F(DeviceCommands, PortFailureLeavesTheToolIdle) {
  Port().failOpen = true;
  ChooseModuleBaud(6);
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(ExchangeState.PendingOp, OpNone);
  EXPECT_EQ(ExchangeState.Busy, 0);
  EXPECT_FALSE(Form().Timer_Rx.Enabled());
  EXPECT_EQ(Form().TeSComboBox1->currentIndex(), 3);
  ASSERT_GE(Log().size(), 2);
  EXPECT_EQ(Log()[Log().size() - 2], U("   : ОШИБКА ОТКРЫТИЯ ПОРТА ") + QString::fromStdString(Port().Port()));
  EXPECT_EQ(NextTimerInMs(), -1);
  Port().failOpen = false;
  Form().B0_Button->click();
  EXPECT_EQ(Sent().size(), 1u) << "the output logic is not refused";
}
