// Replies that move the tool itself: a search hit, the confirmed new
// address, the confirmed new baud rate.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QProgressBar>

#include "engine/link/baud_table.h"
#include "engine/link/exchange_state.h"
#include "widgets/message_box.h"
#include "widgets/spin_edit.h"
#include "widgets/status_bar.h"
#include "support/reply_helpers.h"
#include "support/window_fixture.h"
#include "ui/form.h"
#include "ui/ui_procs.h"

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }
const QString kOk = U("   : ОК.");
}  // namespace

class ServiceReplies : public WindowFixture {
 protected:
  // A search under way, the probe to `addr` answered.
  void Searching(uint8_t addr) {
    ExchangeState.Mode = ModeSearch;
    ExchangeState.DevAddr = addr;
    Form().TeProgressBar1->show();
    Form().CustomItem5->setText("Stop");
  }
  void ExpectSearchGoesOn(uint8_t addr) {
    EXPECT_EQ(ExchangeState.Mode, ModeSearch);
    EXPECT_FALSE(Form().TeProgressBar1->isHidden());
    EXPECT_EQ(Form().CustomItem5->text(), "Stop");
    EXPECT_EQ(ExchangeState.DevAddr, addr);
    EXPECT_EQ(Form().TeSpinEdit1->IntValue(), 247);
    EXPECT_EQ(ExchangeState.PendingOp, OpSearchProbe);
  }
  QString Panel(int i) { return Form().StatusBar1->PanelText(i); }
  std::vector<int> CheckedBaudItems() {
    std::vector<int> on;
    for (int i = 0; i < 8; ++i)
      if (Form().BaudItem(i)->isChecked()) on.push_back(i);
    return on;
  }
};

TEST_F(ServiceReplies, SearchHitOfAKnownModelEndsTheSearch) {
  const struct {
    std::vector<uint8_t> reply;
    const char* line;
  } cases[] = {
      {Bytes("0C 03 02 00 03 D5 84"), "   : ОБНАРУЖЕН ПРИБОР <ТОРВ-2И(EX)> ПО АДРЕСУ 012"},
      {WithCrc({0x0C, 0x03, 0x02, 0x00, 0x04}), "   : ОБНАРУЖЕН ПРИБОР <ТОРВ-1И(EX)> ПО АДРЕСУ 012"},
      // The byte count is not looked at: a longer reply naming 00 04 hits.
      {WithCrc({0x0C, 0x03, 0x04, 0x00, 0x04, 0x00, 0x0C}), "   : ОБНАРУЖЕН ПРИБОР <ТОРВ-1И(EX)> ПО АДРЕСУ 012"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Restart();
    Searching(12);
    const QStringList log = DispatchAs(OpSearchProbe, 0, c.reply);
    EXPECT_EQ(log, QStringList({U(c.line), kOk}));
    EXPECT_EQ(ExchangeState.Mode, ModeIdle);
    EXPECT_EQ(ExchangeState.PendingOp, OpSearchProbe);
    EXPECT_EQ(ExchangeState.DevAddr, 12);
    EXPECT_TRUE(Form().TeProgressBar1->isHidden());
    EXPECT_EQ(Form().CustomItem5->text(), "Start");
    EXPECT_EQ(Form().TeSpinEdit1->IntValue(), 12);
    // The entry's change handler ran.
    EXPECT_EQ(Form().TeLabel5->text(), U("АДРЕС ПРИБОРА - 012"));
    EXPECT_EQ(Panel(2), "DEVICE : A = 012; Baud = 9600;");
    EXPECT_TRUE(Sent().empty());
  }
}

TEST_F(ServiceReplies, ProbeReplyOfAnotherTypeLetsTheSearchGoOn) {
  for (uint16_t type : {0x0005, 0x0103, 0x0000, 0x0300}) {
    SCOPED_TRACE(type);
    Searching(12);
    const QStringList log =
        DispatchAs(OpSearchProbe, 0, WithCrc({0x0C, 0x03, 0x02, uint8_t(type >> 8), uint8_t(type)}));
    EXPECT_EQ(log, QStringList{kOk});
    ExpectSearchGoesOn(12);
  }
}

// Frame is never cleared. A probe reply too short to hold register 0 and
// its CRC is no hit, whatever bytes an earlier exchange left at 3 and 4.
TEST_F(ServiceReplies, TooShortProbeReplyIsNoHit) {
  const std::vector<std::vector<uint8_t>> replies = {
      Bytes("0C 03 02 00 03 D5"),  // one byte short of a hit
      Bytes("0C 03 02 00"),
      Bytes("0C 03"),
  };
  for (const auto& reply : replies) {
    SCOPED_TRACE(reply.size());
    Searching(12);
    LeaveInFrame(Bytes("0C 03 02 00 03 D5 84"));  // an earlier hit
    const QStringList log = DispatchAs(OpSearchProbe, 0, reply);
    EXPECT_EQ(log, QStringList{kOk});
    ExpectSearchGoesOn(12);
  }
}

TEST_F(ServiceReplies, ConfirmedAddressBecomesTheDeviceAddress) {
  const struct {
    const char* echo;
    uint8_t baudIndex;
    const char* panel;
  } cases[] = {
      {"F7 06 00 01 00 05 0C 9F", 3, "DEVICE : A = 005; Baud = 9600"},
      {nullptr, 3, "DEVICE : A = 005; Baud = 9600"},  // value 0x0105: high byte ignored
      {"F7 06 00 01 00 05 0C 9F", 7, "DEVICE : A = 005; Baud = 57600"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.panel);
    Restart();
    ExchangeState.BaudIndex = c.baudIndex;
    const std::vector<uint8_t> echo = c.echo ? Bytes(c.echo) : WithCrc({0xF7, 0x06, 0x00, 0x01, 0x01, 0x05});
    const QStringList log = DispatchAs(OpSetAddress, 1, echo);
    EXPECT_EQ(log, QStringList{kOk});
    EXPECT_EQ(ExchangeState.DevAddr, 5);
    EXPECT_EQ(Form().TeSpinEdit1->IntValue(), 5);
    EXPECT_EQ(Form().TeLabel5->text(), U("АДРЕС ПРИБОРА - 005"));
    EXPECT_EQ(Panel(2), c.panel) << "no closing semicolon";
  }
}

// The request F7 06 00 01 00 05 is still in Frame when a short echo comes:
// its byte 5 must not be taken for the module's confirmation.
TEST_F(ServiceReplies, ShortAddressEchoConfirmsNothing) {
  LeaveInFrame(Bytes("F7 06 00 01 00 05 0C 9F"));
  const QStringList log = DispatchAs(OpSetAddress, 1, WithCrc({0xF7, 0x06}));
  EXPECT_EQ(log, QStringList{U("   : НЕВЕРНАЯ ДЛИНА ОТВЕТА.")}) << "and no ОК. below it";
  EXPECT_EQ(ExchangeState.DevAddr, 247);
  EXPECT_EQ(Form().TeSpinEdit1->IntValue(), 247);
  EXPECT_EQ(Form().TeLabel5->text(), U("АДРЕС ПРИБОРА - 247"));
  EXPECT_EQ(Panel(2), "DEVICE : A = 247; Baud = 9600");
}

TEST_F(ServiceReplies, ConfirmedBaudAsksWhetherThePcFollows) {
  for (bool yes : {true, false}) {
    SCOPED_TRACE(yes ? "Yes" : "No");
    Restart();
    // The question comes before the verdict line.
    QStringList logAtQuestion;
    QStringList questions;
    SetMessageBoxResponder([&](const QString& text, bool question) {
      questions << text;
      logAtQuestion = Log();
      return question && yes;
    });
    const QStringList log = DispatchAs(OpSetBaud, 1, Bytes("F7 06 00 02 00 06 BC 9E"));
    EXPECT_EQ(questions, QStringList{U("Сменить скорость обмена COM-порта ПК?")});
    EXPECT_TRUE(logAtQuestion.isEmpty());
    EXPECT_EQ(log, QStringList{kOk});
    EXPECT_EQ(ExchangeState.BaudIndex, 5);
    EXPECT_EQ(Panel(2), U("DEVICE : А = 247; Baud = 19200")) << "Cyrillic А, bare address";
    EXPECT_NE(Panel(2), "DEVICE : A = 247; Baud = 19200") << "not the Latin A";
    if (yes) {
      EXPECT_EQ(CheckedBaudItems(), std::vector<int>{5});
      EXPECT_EQ(Panel(1), "BaudRate = 19200");
      EXPECT_EQ(Port().BaudRate(), 19200);
    } else {
      EXPECT_EQ(CheckedBaudItems(), std::vector<int>{3});
      EXPECT_EQ(Panel(1), "BaudRate = 9600");
      EXPECT_EQ(Port().BaudRate(), 9600);
    }
  }
  SetMessageBoxResponder([](const QString&, bool) { return false; });
}

TEST_F(ServiceReplies, ConfirmedBaudShowsTheAddressWithoutPadding) {
  answerYes_ = false;
  ExchangeState.DevAddr = 5;
  DispatchAs(OpSetBaud, 1, Bytes("F7 06 00 02 00 06 BC 9E"));
  EXPECT_EQ(Panel(2), U("DEVICE : А = 5; Baud = 19200"));
}

// The request carries a code of 1 to 8 only. An echo naming 0 or 9 to 255
// names no rate: it confirms nothing, changes nothing and asks nothing.
TEST_F(ServiceReplies, BaudEchoNamingNoRateConfirmsNothing) {
  for (uint8_t code : {0, 9, 200, 255}) {
    SCOPED_TRACE(int(code));
    Restart();
    ExchangeState.BaudIndex = 6;  // the module known at 38400, the PC port too
    ApplyPcBaud(6);
    Form().StatusBar1->SetPanelText(2, "DEVICE : A = 247; Baud = 38400");
    boxes_.clear();
    const QStringList log = DispatchAs(OpSetBaud, 1, WithCrc({0xF7, 0x06, 0x00, 0x02, 0x00, code}));
    EXPECT_EQ(log, QStringList{U("   : ОШИБКА.")}) << "and no ОК. below it";
    EXPECT_EQ(ExchangeState.PendingOp, OpFailed);
    EXPECT_EQ(ExchangeState.BaudIndex, 6);
    EXPECT_EQ(Panel(2), "DEVICE : A = 247; Baud = 38400");
    EXPECT_TRUE(boxes_.isEmpty()) << "no question";
    EXPECT_EQ(Port().BaudRate(), 38400);
    EXPECT_EQ(CheckedBaudItems(), std::vector<int>{6});
    EXPECT_EQ(Panel(1), "BaudRate = 38400");
  }
}

// The ends of the range are rates: code 1 is 1200, code 8 is 57600.
TEST_F(ServiceReplies, BaudEchoOfTheFirstAndLastCodeIsConfirmed) {
  const struct {
    uint8_t code;
    uint8_t index;
    const char* panel;
  } cases[] = {{1, 0, "DEVICE : А = 247; Baud = 1200"}, {8, 7, "DEVICE : А = 247; Baud = 57600"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.code));
    Restart();
    const QStringList log = DispatchAs(OpSetBaud, 1, WithCrc({0xF7, 0x06, 0x00, 0x02, 0x00, c.code}));
    EXPECT_EQ(log, QStringList{kOk});
    EXPECT_EQ(ExchangeState.BaudIndex, c.index);
    EXPECT_EQ(Panel(2), U(c.panel));
    EXPECT_EQ(boxes_.size(), 1);
    EXPECT_EQ(Port().BaudRate(), BaudTable[c.index].Rate);
    boxes_.clear();
  }
}

// The baud request F7 06 00 02 00 06 is still in Frame when a short echo
// comes: nothing is confirmed and nothing is asked.
TEST_F(ServiceReplies, ShortBaudEchoConfirmsNothing) {
  LeaveInFrame(Bytes("F7 06 00 02 00 06 BC 9E"));
  const QStringList log = DispatchAs(OpSetBaud, 1, WithCrc({0xF7, 0x06}));
  EXPECT_EQ(log, QStringList{U("   : НЕВЕРНАЯ ДЛИНА ОТВЕТА.")}) << "and no ОК. below it";
  EXPECT_EQ(ExchangeState.BaudIndex, 3);
  EXPECT_TRUE(boxes_.isEmpty());
  EXPECT_EQ(Panel(2), "DEVICE : A = 247; Baud = 9600");
}
