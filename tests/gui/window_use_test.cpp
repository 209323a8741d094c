// The window as a person meets it: the module rate box, the keyboard cycle,
// the look of a disabled control, the focus when the window comes back from
// another program, the fonts and the progress bar. The real
// window, shown offscreen and active, with the fake clock and port.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QWheelEvent>

#include "engine/link/exchange_state.h"
#include "widgets/memo.h"
#include "widgets/menu_bar.h"
#include "widgets/radio_button.h"
#include "widgets/spin_edit.h"
#include "widgets/status_bar.h"
#include "widgets/string_grid.h"
#include "support/combo_choice.h"
#include "support/reply_helpers.h"
#include "support/window_fixture.h"
#include "ui/fonts.h"
#include "ui/form.h"

namespace {
using Frames = std::vector<std::vector<uint8_t>>;

// The request that writes rate code `code` to the module at 247.
std::vector<uint8_t> BaudRequest(uint8_t code) { return WithCrc({0xF7, 0x06, 0x00, 0x02, 0x00, code}); }

int Lightness(QRgb p) { return QColor(p).lightness(); }
}  // namespace

class WindowUse : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    ShowActive();
  }
  void ShowActive() {
    Form().show();
    QApplication::setActiveWindow(&Form());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Form()));
  }
  QComboBox* Box() { return Form().TeSComboBox1; }
  bool ListOpen() { return Box()->view()->isVisible(); }
  void TimeOut() { Advance(400); }  // lets the exchange just sent end
  // The module confirms the write just sent (its echo 10 ms later).
  void Confirm(const std::vector<uint8_t>& frame) {
    Advance(10);
    Port().Inject(frame);
    Advance(400);
  }
};

// ---------------------------------------------------------------- rate box

// Every key that would move the selection of a closed box, and the wheel,
// open the list instead; nothing is chosen and nothing goes out.
TEST_F(WindowUse, KeysAndWheelOnTheClosedRateBoxOpenTheListAndSendNothing) {
  struct Key {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers mods;
  };
  const Key keys[] = {
      {"1", Qt::Key_1, Qt::NoModifier},         {"5", Qt::Key_5, Qt::NoModifier},
      {"Up", Qt::Key_Up, Qt::NoModifier},       {"Down", Qt::Key_Down, Qt::NoModifier},
      {"PageUp", Qt::Key_PageUp, Qt::NoModifier}, {"PageDown", Qt::Key_PageDown, Qt::NoModifier},
      {"Home", Qt::Key_Home, Qt::NoModifier},   {"End", Qt::Key_End, Qt::NoModifier},
      {"Left", Qt::Key_Left, Qt::NoModifier},   {"Right", Qt::Key_Right, Qt::NoModifier},
      {"Space", Qt::Key_Space, Qt::NoModifier}, {"F4", Qt::Key_F4, Qt::NoModifier},
      {"Alt+Down", Qt::Key_Down, Qt::AltModifier},
  };
  Box()->setFocus();
  const QStringList logBefore = Log();
  for (const Key& k : keys) {
    SCOPED_TRACE(k.name);
    ASSERT_FALSE(ListOpen());
    QTest::keyClick(Box(), k.key, k.mods);
    EXPECT_TRUE(ListOpen());
    EXPECT_EQ(Box()->currentText(), "9600");
    QTest::keyClick(Box()->view(), Qt::Key_Escape);
    EXPECT_FALSE(ListOpen());
    EXPECT_EQ(Box()->currentText(), "9600");
  }
  for (int delta : {120, -120}) {
    SCOPED_TRACE(delta);
    const QPoint at = Box()->rect().center();
    QWheelEvent wheel(at, Box()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(Box(), &wheel);
    EXPECT_TRUE(ListOpen());
    EXPECT_EQ(Box()->currentText(), "9600");
    QTest::keyClick(Box()->view(), Qt::Key_Escape);
  }
  Advance(1000);
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(Log(), logBefore);
}

// The request goes out when an item other than the one shown is chosen (a
// click, or Enter or Space on the highlighted item); choosing the shown item,
// Escape and a click outside the list send nothing.
TEST_F(WindowUse, ChoosingAnotherRateFromTheListSendsItsCode) {
  QAbstractItemView* list = Box()->view();
  auto open = [&] {
    Box()->showPopup();
    ASSERT_TRUE(ListOpen());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window()));
  };

  open();
  EXPECT_EQ(list->currentIndex().row(), 3) << "the list opens on the rate shown";
  EXPECT_GE(list->window()->geometry().top(), Box()->mapToGlobal(QPoint(0, Box()->height())).y() - 1)
      << "it drops down below the box";
  const QRect item = list->visualRect(list->model()->index(4, 0));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, item.center());
  EXPECT_FALSE(ListOpen());
  EXPECT_EQ(Box()->currentText(), "14400");
  EXPECT_EQ(Sent(), Frames{BaudRequest(5)});
  Confirm(BaudRequest(5));  // unconfirmed, the box would go back to the module's rate

  open();  // Enter on the item shown: no change, nothing sent
  QTest::keyClick(list, Qt::Key_Return);
  EXPECT_FALSE(ListOpen());
  open();  // a click on the item shown
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualRect(list->currentIndex()).center());
  EXPECT_FALSE(ListOpen());
  open();  // moved, then Escape
  QTest::keyClick(list, Qt::Key_Down);
  QTest::keyClick(list, Qt::Key_Escape);
  EXPECT_FALSE(ListOpen());
  open();  // moved, then a click elsewhere in the window (through the window system)
  QTest::keyClick(list, Qt::Key_Down);
  QTest::mouseClick(Form().windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(400, 300));
  EXPECT_FALSE(ListOpen());
  EXPECT_EQ(Box()->currentText(), "14400");
  Advance(1000);
  EXPECT_TRUE(Sent().empty());

  open();
  QTest::keyClick(list, Qt::Key_Down);  // 19200
  QTest::keyClick(list, Qt::Key_Return);
  EXPECT_EQ(Box()->currentText(), "19200");
  EXPECT_EQ(Sent(), Frames{BaudRequest(6)});
  Confirm(BaudRequest(6));

  open();
  QTest::keyClicks(list, "3");  // typing in the open list moves the highlight only
  EXPECT_TRUE(ListOpen());
  EXPECT_EQ(Box()->currentText(), "19200");
  EXPECT_EQ(list->currentIndex().row(), 6);
  EXPECT_TRUE(Sent().empty());
  QTest::keyClick(list, Qt::Key_Space);
  EXPECT_FALSE(ListOpen());
  EXPECT_EQ(Box()->currentText(), "38400");
  EXPECT_EQ(Sent(), Frames{BaudRequest(7)});
}

// A rate set from code is the one shown: choosing it again sends nothing.
TEST_F(WindowUse, RateSetFromCodeCountsAsShown) {
  Box()->setCurrentIndex(0);
  ChooseInList(Box(), 0);
  Advance(1000);
  EXPECT_TRUE(Sent().empty());
  ChooseInList(Box(), 1);
  EXPECT_EQ(Sent(), Frames{BaudRequest(2)});
}

// ---------------------------------------------------------------- Tab cycle

TEST_F(WindowUse, TabAndShiftTabCycleTheWholeOrderOnEveryRound) {
  TForm1& f = Form();
  const std::vector<QWidget*> order = {
      f.TeMemo1,   f.TeSComboBox1, f.TeSpinEdit1->Editor(), f.TeSpinEdit2->Editor(), f.TeButton1,
      f.A0_Button, f.A1_Button,    f.TeButton2,             f.TeSpinEdit3->Editor(), f.StatusGrid,
      f.TeCheckBox1, f.TeButton5,  f.TeButton3,             f.B0_Button,             f.B1_Button,
      f.C0_Button, f.C1_Button};
  auto name = [&](QWidget* w) -> std::string {
    for (size_t i = 0; i < order.size(); ++i)
      if (order[i] == w) return "#" + std::to_string(i);
    return w ? w->metaObject()->className() : "none";
  };
  auto walk = [&](bool forward, size_t steps) {
    std::vector<std::string> seen;
    for (size_t i = 0; i < steps; ++i) {
      QWidget* w = QApplication::focusWidget();
      if (!w) break;
      QTest::keyClick(w, forward ? Qt::Key_Tab : Qt::Key_Backtab, forward ? Qt::NoModifier : Qt::ShiftModifier);
      seen.push_back(name(QApplication::focusWidget()));
    }
    return seen;
  };
  auto expected = [&](bool forward, size_t rounds, const std::vector<QWidget*>& skip) {
    std::vector<std::string> out;
    for (size_t r = 0; r < rounds; ++r)
      for (size_t i = 0; i < order.size(); ++i) {
        QWidget* w = order[forward ? i : order.size() - 1 - i];
        if (std::find(skip.begin(), skip.end(), w) == skip.end()) out.push_back(name(w));
      }
    return out;
  };

  ASSERT_EQ(QApplication::focusWidget(), f.TeMenuBar1);
  EXPECT_EQ(walk(true, 3 * order.size()), expected(true, 3, {}));
  f.TeMenuBar1->setFocus();
  EXPECT_EQ(walk(false, 3 * order.size()), expected(false, 3, {}));

  // While polling the check box is disabled and left out.
  f.TeCheckBox1->setChecked(true);
  f.TeButton5Click();
  ASSERT_FALSE(f.TeCheckBox1->isEnabled());
  f.TeMenuBar1->setFocus();
  EXPECT_EQ(walk(true, 2 * (order.size() - 1)), expected(true, 2, {f.TeCheckBox1}));
}

// ---------------------------------------------------------------- disabled look

TEST_F(WindowUse, DisabledCheckBoxIsGreyedWhilePolling) {
  TForm1& f = Form();
  f.TeCheckBox1->setChecked(true);
  const QImage enabled = f.TeCheckBox1->grab().toImage();
  f.TeButton5Click();  // polling: the box may not be changed now
  ASSERT_FALSE(f.TeCheckBox1->isEnabled());
  const QImage disabled = f.TeCheckBox1->grab().toImage();
  ASSERT_EQ(enabled.size(), disabled.size());
  EXPECT_NE(enabled, disabled);
  // Text and check mark are black when enabled, grey when disabled.
  auto darkest = [](const QImage& img) {
    int d = 255;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) d = std::min(d, Lightness(img.pixel(x, y)));
    return d;
  };
  EXPECT_LT(darkest(enabled), 40);
  EXPECT_GT(darkest(disabled), 100);
  // The indicator's face is white when enabled, not when disabled.
  const QColor face = f.TeCheckBox1->palette().color(QPalette::Active, QPalette::Base);
  const QColor faceOff = f.TeCheckBox1->palette().color(QPalette::Disabled, QPalette::Base);
  EXPECT_NE(face, faceOff);

  f.TeButton5Click();  // stop
  ASSERT_TRUE(f.TeCheckBox1->isEnabled());
  EXPECT_EQ(f.TeCheckBox1->grab().toImage(), enabled);
}

// ---------------------------------------------------------------- focus

TEST_F(WindowUse, ComingBackFromAnotherProgramKeepsTheFocusWhereItWas) {
  TForm1& f = Form();
  ASSERT_EQ(QApplication::focusWidget(), f.TeMenuBar1) << "the first activation gives the menu bar the focus";
  QLineEdit* entry = f.TeSpinEdit1->Editor();
  entry->setFocus();
  entry->selectAll();
  QTest::keyClicks(entry, "12");
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    QApplication::setActiveWindow(nullptr);  // another program takes over
    QApplication::processEvents();
    EXPECT_FALSE(f.isActiveWindow());
    QApplication::setActiveWindow(&f);  // and the user comes back
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    EXPECT_EQ(QApplication::focusWidget(), entry);
    EXPECT_EQ(f.TeSpinEdit1->Text(), "12");
  }
  // Another window of the program and back.
  QWidget other;
  other.show();
  QApplication::setActiveWindow(&other);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  QApplication::setActiveWindow(&f);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
  EXPECT_EQ(QApplication::focusWidget(), entry);
}

// ---------------------------------------------------------------- status bar

// Where fonts of the same widths as the named ones are installed (Debian's
// fonts-liberation), the window takes them.
TEST(WindowFonts, SubstitutesKeepTheWidthsOfTheNamedFonts) {
  const QStringList families = QFontDatabase::families();
  if (!families.contains("Liberation Mono") || !families.contains("Liberation Sans"))
    GTEST_SKIP() << "fonts-liberation is not installed";
  const QStringList courier = {"Courier", "Courier New", "Liberation Mono", "Cousine", "Nimbus Mono PS",
                               "TeX Gyre Cursor"};
  for (const QFont& f : {WindowFont(), MonoFont(11)}) {
    EXPECT_TRUE(courier.contains(QFontInfo(f).family())) << QFontInfo(f).family().toStdString();
    EXPECT_NEAR(QFontMetricsF(f).horizontalAdvance("0123456789"), 10 * 0.6 * 11, 0.5);
  }
  const QStringList sans = {"MS Sans Serif", "Microsoft Sans Serif", "Arial", "Liberation Sans", "Arimo"};
  EXPECT_TRUE(sans.contains(QFontInfo(SansFont(15)).family())) << QFontInfo(SansFont(15)).family().toStdString();
}

// ---------------------------------------------------------------- progress bar

// Blocks of one width with gaps between them, as many as the position
// fills; none at the start of the range, all at its end.
TEST_F(WindowUse, ProgressBarIsDrawnInBlocks) {
  QProgressBar* bar = Form().TeProgressBar1;
  bar->show();
  const QColor background = bar->palette().color(QPalette::Window);
  auto blocks = [&](int value) {
    bar->setValue(value);
    const QImage img = bar->grab().toImage();
    std::vector<std::pair<int, int>> runs;  // [first, last] filled columns on the middle line
    const int y = img.height() / 2;
    int start = -1;
    for (int x = 1; x < img.width() - 1; ++x) {
      const QColor c = img.pixelColor(x, y);
      const bool filled = std::abs(c.lightness() - background.lightness()) > 40;
      if (filled && start < 0) start = x;
      if (!filled && start >= 0) {
        runs.push_back({start, x - 1});
        start = -1;
      }
    }
    if (start >= 0) runs.push_back({start, img.width() - 2});
    return runs;
  };
  EXPECT_TRUE(blocks(1).empty());
  const auto half = blocks(124);
  ASSERT_GE(half.size(), 5u);
  const int w = half[0].second - half[0].first + 1;
  EXPECT_GE(w, 4);
  for (size_t i = 0; i + 1 < half.size(); ++i) {
    EXPECT_EQ(half[i].second - half[i].first + 1, w) << i;
    EXPECT_GE(half[i + 1].first - half[i].second - 1, 1) << "gap after block " << i;
  }
  const int halfEnd = half.back().second;
  EXPECT_NEAR(halfEnd, bar->width() / 2, w + 4);
  const auto full = blocks(247);
  EXPECT_GE(full.back().second, bar->width() - 4 - w - 2);
  EXPECT_GT(full.size(), half.size() + 3);
}
