// The address entry: Enter, focus loss and set values make the field's
// number the device address, shown in the label and panel 2.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include "engine/link/exchange_state.h"
#include "widgets/spin_edit.h"
#include "widgets/status_bar.h"
#include "support/window_fixture.h"
#include "ui/form.h"

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }
}  // namespace

// A start-up panel 2 text ends in "9600" and the one the address handler writes ends in "9600;",
// so the last semicolon tells the tests whether the handler has run, even when the address stays
// 247.
class AddressEntry : public WindowFixture {
 protected:
  TSpinEdit& Field() { return *Form().TeSpinEdit1; }
  // Puts the text in without key events and applies nothing by itself; a test must follow it with
  // PressEnter or LoseFocus.
  void Type(const QString& text) { Field().SetText(text); }
  // The events go straight to the inner editor, and sendEvent returns only after they are handled,
  // so results can be checked at once.
  void PressEnter() {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    QApplication::sendEvent(Field().Editor(), &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, "\r");
    QApplication::sendEvent(Field().Editor(), &release);
  }
  void LoseFocus() {
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(Field().Editor(), &out);
  }
  QString Panel2() { return Form().StatusBar1->PanelText(2); }
  QString Label() { return Form().TeLabel5->text(); }
};

TEST_F(AddressEntry, EnterAppliesTheTypedNumber) {
  const struct {
    const char* typed;
    uint8_t baudIndex;
    uint8_t addr;
    const char* field;
    const char* panel;
  } cases[] = {
      {"5", 3, 5, "5", "DEVICE : A = 005; Baud = 9600;"},
      {"300", 3, 247, "247", "DEVICE : A = 247; Baud = 9600;"},
      {"0", 3, 1, "1", "DEVICE : A = 001; Baud = 9600;"},
      {"", 3, 1, "", "DEVICE : A = 001; Baud = 9600;"},  // empty counts as 1 and stays empty
      {"5", 7, 5, "5", "DEVICE : A = 005; Baud = 57600;"},
      {"247", 0, 247, "247", "DEVICE : A = 247; Baud = 1200;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    Restart();
    // Must come after Restart and before Enter: the handler builds the panel text from this index,
    // so row 7 shows 57600 and row 0 shows 1200.
    ExchangeState.BaudIndex = c.baudIndex;
    Type(c.typed);
    PressEnter();
    EXPECT_EQ(ExchangeState.DevAddr, c.addr);
    EXPECT_EQ(Field().Text(), c.field);
    EXPECT_EQ(Panel2(), c.panel);
    EXPECT_EQ(Label(), U("АДРЕС ПРИБОРА - ") + QString::asprintf("%03d", c.addr));
  }
}

// 300 is pulled to 247 (a value-changed event, handler once), then the
// Enter key runs the handler again.
TEST_F(AddressEntry, OutOfRangeNumberRunsTheHandlerTwice) {
  int changes = 0, keys = 0;
  // Runs the form's handler, then spoils its results. With 300 typed, the pull to 247 leaves 99
  // and "x" here, and the Enter key that follows must restore both.
  Field().SetOnChange([&] {
    ++changes;
    Form().TeSpinEdit1Change();
    ExchangeState.DevAddr = 99;  // only a second run puts 247 back
    Form().StatusBar1->SetPanelText(2, "x");
  });
  Field().SetOnKeyPress([&](char k) {
    ++keys;
    Form().TeSpinEdit1KeyPress(k);
  });
  Type("300");
  PressEnter();
  // Still one change: the key handler applies the number without raising another change event.
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(keys, 1);
  EXPECT_EQ(Field().Text(), "247");
  EXPECT_EQ(ExchangeState.DevAddr, 247);
  EXPECT_EQ(Panel2(), "DEVICE : A = 247; Baud = 9600;");
}

// 12 is in range, so leaving the field changes no value and the handler stays idle.
TEST_F(AddressEntry, NumberLeftByFocusLossIsNotApplied) {
  Type("12");
  LoseFocus();
  EXPECT_EQ(Field().Text(), "12");
  EXPECT_EQ(ExchangeState.DevAddr, 247);
  EXPECT_EQ(Panel2(), "DEVICE : A = 247; Baud = 9600");
  EXPECT_EQ(Label(), U("АДРЕС ПРИБОРА - 247"));

  // Out of range, focus loss pulls it in, and that is a change.
  Type("0");
  LoseFocus();
  EXPECT_EQ(Field().Text(), "1");
  EXPECT_EQ(ExchangeState.DevAddr, 1);
  EXPECT_EQ(Panel2(), "DEVICE : A = 001; Baud = 9600;");
}

TEST_F(AddressEntry, OtherKeysDoNothing) {
  Form().TeSpinEdit1KeyPress('7');
  // A line feed does not count as Enter; only '\r' does.
  Form().TeSpinEdit1KeyPress('\n');
  EXPECT_EQ(ExchangeState.DevAddr, 247);
  EXPECT_EQ(Panel2(), "DEVICE : A = 247; Baud = 9600");
  Form().TeSpinEdit1KeyPress('\r');
  EXPECT_EQ(Panel2(), "DEVICE : A = 247; Baud = 9600;");
}

TEST_F(AddressEntry, ValueSetFromCodeIsShownWhenItDiffers) {
  Field().SetValue(33);
  EXPECT_EQ(ExchangeState.DevAddr, 33);
  EXPECT_EQ(Label(), U("АДРЕС ПРИБОРА - 033"));
  EXPECT_EQ(Panel2(), "DEVICE : A = 033; Baud = 9600;");
  // A marker that a handler run would overwrite. Setting 33 again is no change, so it survives.
  Form().StatusBar1->SetPanelText(2, "untouched");
  Field().SetValue(33);
  EXPECT_EQ(Panel2(), "untouched");
}
