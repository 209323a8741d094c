// The window from the keyboard: Enter on a focused button, the menu bar's
// keyboard place, the arrow keys on the output-logic marks. Key events as
// the window system delivers them (QTest), on the real window shown
// offscreen and active, with the fake clock and port.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include "engine/link/exchange_state.h"
#include "support/frame_bytes.h"
#include "support/window_fixture.h"
#include "ui/form.h"
#include "widgets/memo.h"
#include "widgets/menu_bar.h"
#include "widgets/radio_button.h"
#include "widgets/spin_edit.h"

namespace {
using Frames = std::vector<std::vector<uint8_t>>;

// A parameter reply of a two-loop module whose ШС1 output closes in alarm
// (B0 and C1 checked).
const char* kParamReply =
    "F7 03 18 00 03 00 F7 00 04 02 04 00 00 00 7D 00 00 87 16 19 3F 2F DD 24 3E 01 00 C9 44";

// The output-logic write of `value` (high byte) to the module at 247.
std::vector<uint8_t> LogicWrite(uint8_t value) { return WithCrc({0xF7, 0x06, 0x00, 0x0B, value, 0x00}); }

void Press(QWidget* w, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier, bool autoRepeat = false) {
  QKeyEvent e(QEvent::KeyPress, key, mods, QString(), autoRepeat);
  QApplication::sendEvent(w, &e);
}
void Release(QWidget* w, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QKeyEvent e(QEvent::KeyRelease, key, mods);
  QApplication::sendEvent(w, &e);
}

class Keyboard : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    Form().show();
    QApplication::setActiveWindow(&Form());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Form()));
  }
  void TimeOut() { Advance(400); }  // lets the exchange just sent end
  QWidget* Focus() { return QApplication::focusWidget(); }
  void Key(Qt::Key key) { QTest::keyClick(Focus(), key); }
};

// ---------------------------------------------------------------- Enter

// Return and the keypad's Enter on a focused button send what a click
// sends, once a key press: the key's auto-repeat sends nothing more (a
// second press would be parked behind the first and go out after it).
TEST_F(Keyboard, EnterPressesTheFocusedButtonOncePerKeyPress) {
  TForm1& f = Form();
  const struct {
    const char* name;
    QPushButton* button;
  } buttons[] = {{"-->", f.TeButton1}, {"ЗАПИСАТЬ", f.TeButton2}, {"СБРОС ТРЕВОГИ", f.TeButton3},
                 {"ЗАПРОС ПАРАМЕТРОВ", f.TeButton5}};
  const struct {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers mods;
  } keys[] = {{"Return", Qt::Key_Return, Qt::NoModifier}, {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier}};
  for (const auto& b : buttons) {
    SCOPED_TRACE(b.name);
    b.button->click();
    const Frames clicked = Sent();
    ASSERT_EQ(clicked.size(), 1u);
    TimeOut();
    for (const auto& k : keys) {
      SCOPED_TRACE(k.name);
      b.button->setFocus();
      ASSERT_EQ(Focus(), b.button);
      Press(b.button, k.key, k.mods);
      for (int i = 0; i < 5; ++i) Press(b.button, k.key, k.mods, true);
      Release(b.button, k.key, k.mods);
      EXPECT_EQ(Sent(), clicked);
      TimeOut();
      Advance(1000);
      EXPECT_TRUE(Sent().empty()) << "a second request followed";
    }
  }
}

// ---------------------------------------------------------------- menu bar

class MenuKeys : public Keyboard {
 protected:
  QAction* Connection() { return Form().CustomItem1->menuAction(); }
  QAction* Search() { return Form().CustomItem4->menuAction(); }
  QAction* Journal() { return Form().JournalMenu->menuAction(); }
  // Whether the item is drawn highlighted: most of its pixels in the
  // selection colour.
  bool Lit(QAction* item) {
    TMenuBar* bar = Form().TeMenuBar1;
    const QImage img = bar->grab().toImage();
    const QRect r = bar->actionGeometry(item);
    const QColor highlight = bar->palette().color(QPalette::Highlight);
    int lit = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) lit += img.pixelColor(x, y) == highlight;
    return lit * 2 > r.width() * r.height();
  }
  // Alt pressed and released alone, as the window system reports it.
  void Alt() {
    QTest::keyPress(Focus(), Qt::Key_Alt, Qt::AltModifier);
    QTest::keyRelease(Focus(), Qt::Key_Alt);
  }
};

// The menu bar has the focus at start: the keyboard is at "Connection",
// and it shows; Left and Right go round the menus (the window's two and the
// journal's); Enter opens the one shown; Escape closes it, and Escape on
// the bar leaves it for the first control.
TEST_F(MenuKeys, FocusedBarShowsItsPlaceAndLeftRightGoRound) {
  TForm1& f = Form();
  ASSERT_EQ(Focus(), f.TeMenuBar1);
  EXPECT_TRUE(Lit(Connection()));
  EXPECT_FALSE(Lit(Search()));
  Key(Qt::Key_Right);
  EXPECT_FALSE(Lit(Connection()));
  EXPECT_TRUE(Lit(Search()));
  Key(Qt::Key_Right);
  EXPECT_TRUE(Lit(Journal()));
  EXPECT_FALSE(Lit(Search()));
  Key(Qt::Key_Right);
  EXPECT_TRUE(Lit(Connection())) << "Right from the last menu goes to the first";
  Key(Qt::Key_Left);
  EXPECT_TRUE(Lit(Journal())) << "Left from the first menu goes to the last";
  EXPECT_FALSE(Lit(Connection()));
  Key(Qt::Key_Left);
  EXPECT_TRUE(Lit(Search()));
  Key(Qt::Key_Return);
  EXPECT_TRUE(f.CustomItem4->isVisible());
  EXPECT_FALSE(f.CustomItem1->isVisible());
  QTest::keyClick(f.CustomItem4, Qt::Key_Escape);
  EXPECT_FALSE(f.CustomItem4->isVisible());
  EXPECT_EQ(Focus(), f.TeMenuBar1);
  EXPECT_TRUE(Lit(Search())) << "back on the bar at the menu just closed";
  Key(Qt::Key_Escape);
  EXPECT_EQ(Focus(), f.TeMemo1) << "Escape on the bar goes to the window's first control";
  EXPECT_FALSE(Lit(Search()));
  EXPECT_FALSE(Lit(Connection()));
}

// Alt from a control: the keyboard goes to "Connection", shown; Right goes
// to "Search" and Down opens "Search"; Escape twice comes back to the
// control.
TEST_F(MenuKeys, AltChoosesTheFirstMenuAndRightDownOpensTheSecond) {
  TForm1& f = Form();
  f.TeButton2->setFocus();
  Alt();
  EXPECT_EQ(Focus(), f.TeMenuBar1);
  EXPECT_TRUE(Lit(Connection()));
  Key(Qt::Key_Right);
  EXPECT_TRUE(Lit(Search()));
  EXPECT_FALSE(Lit(Connection()));
  Key(Qt::Key_Down);
  EXPECT_TRUE(f.CustomItem4->isVisible()) << "Down opens the menu shown";
  EXPECT_FALSE(f.CustomItem1->isVisible());
  QTest::keyClick(f.CustomItem4, Qt::Key_Escape);
  EXPECT_FALSE(f.CustomItem4->isVisible());
  EXPECT_TRUE(Lit(Search()));
  Key(Qt::Key_Escape);
  EXPECT_EQ(Focus(), f.TeButton2);
  EXPECT_FALSE(Lit(Search()));
  EXPECT_TRUE(Sent().empty());
}

// ---------------------------------------------------------------- output-logic marks

class LogicKeys : public Keyboard {
 public:
  struct Marks {
    bool b0, b1, c0, c1;
    bool operator==(const Marks& o) const { return b0 == o.b0 && b1 == o.b1 && c0 == o.c0 && c1 == o.c1; }
  };

 protected:
  Marks Checked() {
    TForm1& f = Form();
    return {f.B0_Button->Checked(), f.B1_Button->Checked(), f.C0_Button->Checked(), f.C1_Button->Checked()};
  }
};

std::ostream& operator<<(std::ostream& os, const LogicKeys::Marks& m) {
  return os << "B0=" << m.b0 << " B1=" << m.b1 << " C0=" << m.c0 << " C1=" << m.c1;
}

// Up and Down move within a loop's pair and check the button they come to,
// which sends its write as a click does; at the pair's ends they stop. A
// held key's repeats check nothing.
TEST_F(LogicKeys, UpAndDownCheckWithinTheLoopsPairAndSendItsWrite) {
  TForm1& f = Form();
  f.B0_Button->setFocus();
  Key(Qt::Key_Down);
  EXPECT_EQ(Focus(), f.B1_Button);
  EXPECT_EQ(Checked(), (Marks{false, true, false, false}));
  EXPECT_EQ(Sent(), Frames{LogicWrite(0x00)});
  TimeOut();
  Key(Qt::Key_Down);  // the pair's end: no wrapping
  EXPECT_EQ(Focus(), f.B1_Button);
  Key(Qt::Key_Up);
  EXPECT_EQ(Focus(), f.B0_Button);
  EXPECT_EQ(Checked(), (Marks{true, false, false, false}));
  EXPECT_EQ(Sent(), Frames{LogicWrite(0x01)});
  TimeOut();
  Key(Qt::Key_Up);
  EXPECT_EQ(Focus(), f.B0_Button);
  // The second loop's pair, with the first loop's bit from B0.
  f.C0_Button->setFocus();
  Key(Qt::Key_Down);
  EXPECT_EQ(Checked(), (Marks{true, false, false, true}));
  EXPECT_EQ(Sent(), Frames{LogicWrite(0x01)});
  TimeOut();
  // Held down: the first press moves and checks, the repeats nothing.
  Press(f.C1_Button, Qt::Key_Up);
  for (int i = 0; i < 4; ++i) Press(Focus(), i % 2 ? Qt::Key_Down : Qt::Key_Up, Qt::NoModifier, true);
  EXPECT_EQ(Focus(), f.C0_Button);
  EXPECT_EQ(Checked(), (Marks{true, false, true, false}));
  EXPECT_EQ(Sent(), Frames{LogicWrite(0x03)});
  TimeOut();
  Advance(1000);
  EXPECT_TRUE(Sent().empty());
}

// Left and Right go between the loops on the same row and check nothing.
TEST_F(LogicKeys, LeftAndRightMoveBetweenTheLoopsWithoutChecking) {
  TForm1& f = Form();
  const struct {
    TRadioButton* from;
    Qt::Key key;
    TRadioButton* to;
  } moves[] = {{f.B0_Button, Qt::Key_Right, f.C0_Button}, {f.C0_Button, Qt::Key_Right, f.C0_Button},
               {f.C0_Button, Qt::Key_Left, f.B0_Button},  {f.B0_Button, Qt::Key_Left, f.B0_Button},
               {f.B1_Button, Qt::Key_Right, f.C1_Button}, {f.C1_Button, Qt::Key_Left, f.B1_Button}};
  for (const auto& m : moves) {
    SCOPED_TRACE(m.from->accessibleName().toStdString() + (m.key == Qt::Key_Left ? " Left" : " Right"));
    m.from->setFocus();
    Key(m.key);
    EXPECT_EQ(Focus(), m.to);
    EXPECT_EQ(Checked(), (Marks{false, false, false, false}));
  }
  Advance(1000);
  EXPECT_TRUE(Sent().empty());
}

// While a parameter read is under way a key checks the mark as a click
// does, and the write is refused as the click's is: nothing goes out, now
// or after the read; the read's reply puts the module's marks back.
TEST_F(LogicKeys, DuringAReadAKeyIsRefusedAsAClickIs) {
  TForm1& f = Form();
  const struct {
    const char* name;
    std::function<void()> act;
  } ways[] = {{"key", [&] {
                 f.B0_Button->setFocus();
                 Key(Qt::Key_Down);
               }},
              {"click", [&] { QTest::mouseClick(f.B1_Button, Qt::LeftButton); }}};
  for (const auto& w : ways) {
    SCOPED_TRACE(w.name);
    f.TeButton5Click();
    ASSERT_EQ(Sent().size(), 1u);
    ASSERT_EQ(ExchangeState.Busy, 1);
    w.act();
    EXPECT_TRUE(f.B1_Button->Checked());
    Port().Inject(Bytes(kParamReply));
    Advance(10);
    EXPECT_EQ(Checked(), (Marks{true, false, false, true}));
    Advance(1000);
    EXPECT_TRUE(Sent().empty());
  }
}
}  // namespace
