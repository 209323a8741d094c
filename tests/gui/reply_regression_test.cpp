// Replies that once broke the tool, found by tests/fuzz; each case holds the
// input that did it.
#include <gtest/gtest.h>

#include <QLabel>

#include "engine/link/exchange_state.h"
#include "widgets/memo.h"
#include "widgets/spin_edit.h"
#include "widgets/status_bar.h"
#include "support/reply_helpers.h"
#include "support/window_fixture.h"
#include "ui/form.h"

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }
}  // namespace

class ReplyRegression : public WindowFixture {};

// An echo of an address change naming 0 (the broadcast address) or 248..255
// is no echo of the request, which carried 1..247. It made 0 the device
// address: every later request went to all modules on the line while the
// address field showed 1. A reply of a write repeats its register and
// value: one that does not is no reply of the request at all, and the
// exchange ends as one without a reply.
TEST_F(ReplyRegression, AddressEchoOutsideOneTo247ConfirmsNothing) {
  const struct {
    const char* name;
    std::vector<uint8_t> echo;
    bool direct;  // onto the exchange's stream and completed, as the fuzzer did; else over the port
  } cases[] = {
      // The fuzzer's input: F0 06 40 00 00 00 00, CRC fixed up, 9 bytes.
      {"fuzz crash", WithCrc({0xF0, 0x06, 0x40, 0x00, 0x00, 0x00, 0x00}), true},
      {"address 0", WithCrc({0xF7, 0x06, 0x00, 0x01, 0x00, 0x00}), false},
      {"address 248", WithCrc({0xF7, 0x06, 0x00, 0x01, 0x00, 0xF8}), false},
      {"address 255", WithCrc({0xF7, 0x06, 0x00, 0x01, 0x00, 0xFF}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    TForm1& f = Form();
    f.TeSpinEdit2->SetValue(5);
    f.TeButton1Click();
    ASSERT_EQ(Sent(), std::vector<std::vector<uint8_t>>{Bytes("F7 06 00 01 00 05 0C 9F")});
    Advance(10);
    if (c.direct) {
      Receive(c.echo);
      f.Timer_RxTimer();
    } else {
      Port().Inject(c.echo);
      Advance(400);
    }
    EXPECT_FALSE(f.Timer_Rx.Enabled());
    EXPECT_EQ(ExchangeState.DevAddr, 247);
    EXPECT_EQ(f.TeSpinEdit1->IntValue(), 247);
    EXPECT_EQ(f.TeLabel5->text(), U("АДРЕС ПРИБОРА - 247"));
    EXPECT_EQ(f.StatusBar1->PanelText(2), "DEVICE : A = 247; Baud = 9600");
    const QStringList log = Log();
    EXPECT_EQ(log.last(), U("   : TIME OUT.")) << log.join('|').toStdString();
    EXPECT_EQ(log[log.size() - 2], U("   : ОТБРОШЕНЫ ЛИШНИЕ БАЙТЫ: ") + QString::number(c.echo.size()) + ".");
    EXPECT_FALSE(log.contains(U("   : ОК.")));
    // The next request still goes to the module's address.
    f.TeButton5Click();
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][0], 0xF7);
  }
  // Handed to the address change's own handler, such an echo is rejected.
  for (uint8_t a : {0, 248, 255}) {
    SCOPED_TRACE(a);
    Restart();
    const QStringList log = DispatchAs(OpSetAddress, 1, WithCrc({0xF7, 0x06, 0x00, 0x01, 0x00, a}));
    EXPECT_EQ(ExchangeState.DevAddr, 247);
    EXPECT_EQ(log.last(), U("   : ОШИБКА."));
  }
}

// The address the echo names within 1..247 is still taken as it is.
TEST_F(ReplyRegression, AddressEchoAtTheBoundsIsTaken) {
  for (uint8_t a : {1, 247}) {
    SCOPED_TRACE(a);
    Restart();
    ExchangeState.DevAddr = 100;
    const QStringList log = DispatchAs(OpSetAddress, 1, WithCrc({0x64, 0x06, 0x00, 0x01, 0x00, a}));
    EXPECT_EQ(ExchangeState.DevAddr, a);
    EXPECT_EQ(Form().TeSpinEdit1->IntValue(), a);
    EXPECT_EQ(log.last(), U("   : ОК."));
  }
}
