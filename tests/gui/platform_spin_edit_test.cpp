// The spin edit as the address field and the resistance field use it: real
// widgets, keys and clicks, offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QLocale>
#include <QTest>
#include <QToolButton>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "widgets/spin_edit.h"

namespace {

// Drives a spin edit with real key and mouse events and checks the text it shows, its value and an
// ordered log of what its two callbacks announce. Make builds the field beside a second editor and
// connects the callbacks to log_; Type, Key and LeaveField then act as the user, and Take empties
// the log so that each check sees only its own events. Typed text may lie outside the range until
// Enter, loss of focus or a step corrects it, while SetValue clamps at once. The fixed-point tests
// reuse all this but build the field themselves, so that a locale can be set first.
class SpinEditTest : public ::testing::Test {
 protected:
  // Whole numbers from 1 to 247, step 1, page 10, at most three characters, starting at 247.
  void SetUp() override { Make(0, 1, 247, 1, 10, 3, 247); }
  // The default locale belongs to the whole process, so a test that changes it would alter the
  // separator in later ones.
  void TearDown() override { QLocale::setDefault(QLocale::c()); }

  void Make(int decimals, double min, double max, double step, double page, int maxLen, double value) {
    window_ = std::make_unique<QWidget>();
    window_->resize(200, 60);
    spin_ = new TSpinEdit(decimals, min, max, step, page, maxLen, window_.get());
    spin_->setGeometry(10, 10, 65, 21);
    // Exists to take the focus, so that LeaveField can make the spin edit lose it.
    other_ = new QLineEdit(window_.get());
    other_->setGeometry(100, 10, 60, 21);
    // Set before the callbacks are connected, so the starting value leaves nothing in the log.
    spin_->SetValue(value);
    spin_->SetOnChange([this] { log_.push_back("change " + spin_->Text().toStdString()); });
    // Enter arrives as '\r' and is logged as "CR" to keep the expected lists readable.
    spin_->SetOnKeyPress([this](char c) { log_.push_back(c == '\r' ? std::string("key CR") : std::string("key ") + c); });
    window_->show();
    QApplication::setActiveWindow(window_.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    spin_->Editor()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(spin_->Editor()->hasFocus());
  }

  // Clears the field as the user would, then types.
  void Type(const char* text) {
    // Selecting and deleting adds nothing to the log: the "empty Enter" case expects "key CR"
    // alone.
    spin_->Editor()->selectAll();
    QTest::keyClick(spin_->Editor(), Qt::Key_Delete);
    QTest::keyClicks(spin_->Editor(), QString::fromLatin1(text));
  }
  void Key(Qt::Key k) { QTest::keyClick(spin_->Editor(), k); }
  void LeaveField() {
    other_->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(other_->hasFocus());
  }
  std::vector<std::string> Take() {
    std::vector<std::string> l;
    l.swap(log_);
    return l;
  }
  using Log = std::vector<std::string>;

  std::unique_ptr<QWidget> window_;
  TSpinEdit* spin_ = nullptr;
  QLineEdit* other_ = nullptr;
  Log log_;
};

struct EntryCase {
  const char* name;
  const char* typed;
  bool enter;  // else the focus leaves the field
  const char* shown;
  // Not always the number in `shown`: an empty field stays empty but its value is 1, the minimum.
  int value;
  std::vector<std::string> log;
};

TEST_F(SpinEditTest, EnterAndFocusLossPullTypedNumbersIntoRange) {
  // The log fixes the order: for 300 the three digits come first, then "change 247", and "key CR"
  // last, so the key handler already finds the corrected number. Typing 5 over 247 logs no change,
  // because only a correction is announced.
  const EntryCase cases[] = {
      {"300 Enter", "300", true, "247", 247, {"key 3", "key 0", "key 0", "change 247", "key CR"}},
      {"0 Enter", "0", true, "1", 1, {"key 0", "change 1", "key CR"}},
      {"5 Enter", "5", true, "5", 5, {"key 5", "key CR"}},
      {"247 Enter", "247", true, "247", 247, {"key 2", "key 4", "key 7", "key CR"}},
      {"empty Enter", "", true, "", 1, {"key CR"}},
      {"12 focus lost", "12", false, "12", 12, {"key 1", "key 2"}},
      {"300 focus lost", "300", false, "247", 247, {"key 3", "key 0", "key 0", "change 247"}},
      {"0 focus lost", "0", false, "1", 1, {"key 0", "change 1"}},
      {"empty focus lost", "", false, "", 1, {}},
  };
  for (const EntryCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The case before may have left the field. Take then drops the change that SetValue announces
    // when that case ended on another number.
    spin_->Editor()->setFocus(Qt::TabFocusReason);
    spin_->SetValue(247);
    Take();
    Type(c.typed);
    if (c.enter)
      Key(Qt::Key_Return);
    else
      LeaveField();
    EXPECT_EQ(spin_->Text().toStdString(), c.shown);
    EXPECT_EQ(spin_->IntValue(), c.value);
    EXPECT_EQ(Take(), c.log);
  }
}

TEST_F(SpinEditTest, TypingAloneAnnouncesNothingAndValueIsTheNumberShown) {
  Type("30");
  EXPECT_EQ(spin_->IntValue(), 30);
  Type("300");
  EXPECT_EQ(spin_->IntValue(), 300);  // not yet pulled into range
  EXPECT_EQ(Take(), (Log{"key 3", "key 0", "key 3", "key 0", "key 0"}));
}

TEST_F(SpinEditTest, KeypadEnterWorksAsReturn) {
  Type("300");
  // Drops the typed digits, leaving what Enter alone causes.
  Take();
  Key(Qt::Key_Enter);
  EXPECT_EQ(spin_->Text(), "247");
  EXPECT_EQ(Take(), (Log{"change 247", "key CR"}));
}

TEST_F(SpinEditTest, StepsByKeysAndButtonsStayInRange) {
  struct Case {
    const char* name;
    int start;
    std::function<void()> act;
    int shown;
    bool announced;
  };
  QToolButton* up = nullptr;
  QToolButton* down = nullptr;
  // The two buttons are told apart by their arrow; whichever does not point up is taken as `down`.
  for (QToolButton* b : spin_->findChildren<QToolButton*>()) (b->arrowType() == Qt::UpArrow ? up : down) = b;
  ASSERT_TRUE(up && down);
  // Steps start from the number shown and are then clamped: PageUp from 240 gives 250, held to
  // 247, and PageDown from 5 gives -5, held to 1. Typed 300 plus Up ends at 247 and is announced,
  // although the case began at 247, because the field showed 300 just before.
  const Case cases[] = {
      {"Down", 247, [&] { Key(Qt::Key_Down); }, 246, true},
      {"Up at max", 247, [&] { Key(Qt::Key_Up); }, 247, false},
      {"Up", 100, [&] { Key(Qt::Key_Up); }, 101, true},
      {"Down at min", 1, [&] { Key(Qt::Key_Down); }, 1, false},
      {"PageDown", 247, [&] { Key(Qt::Key_PageDown); }, 237, true},
      {"PageUp clamps", 240, [&] { Key(Qt::Key_PageUp); }, 247, true},
      {"PageDown clamps", 5, [&] { Key(Qt::Key_PageDown); }, 1, true},
      {"PageDown at min", 1, [&] { Key(Qt::Key_PageDown); }, 1, false},
      {"up button", 10, [&] { QTest::mouseClick(up, Qt::LeftButton); }, 11, true},
      {"down button", 10, [&] { QTest::mouseClick(down, Qt::LeftButton); }, 9, true},
      {"up button at max", 247, [&] { QTest::mouseClick(up, Qt::LeftButton); }, 247, false},
      {"Up from typed 12", 247, [&] { Type("12"); Key(Qt::Key_Up); }, 13, true},
      {"Up from typed 300", 247, [&] { Type("300"); Key(Qt::Key_Up); }, 247, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    spin_->SetValue(c.start);
    Take();
    c.act();
    EXPECT_EQ(spin_->IntValue(), c.shown);
    Log changes;
    // Cases that type also log "key" lines, so only entries beginning with "change" are compared.
    for (auto& l : Take())
      if (l.rfind("change", 0) == 0) changes.push_back(l);
    EXPECT_EQ(changes, c.announced ? Log{"change " + std::to_string(c.shown)} : Log{});
  }
  // The buttons sit inside the field at its right edge, 15 pixels wide.
  EXPECT_EQ(up->width(), 15);
  EXPECT_EQ(down->width(), 15);
  // The 2 allows for a frame: in a field 65 wide, x must be at least 48.
  EXPECT_GE(up->x(), spin_->width() - 15 - 2);
  EXPECT_LE(up->geometry().right(), spin_->width() - 1);
  EXPECT_EQ(spin_->Editor()->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
  EXPECT_TRUE(spin_->Editor()->hasFocus());  // the buttons take no focus
}

TEST_F(SpinEditTest, SetValueAnnouncesOnlyADifferentNumber) {
  // The field already shows 247 from SetUp.
  spin_->SetValue(247);
  EXPECT_TRUE(Take().empty());
  spin_->SetValue(5);
  EXPECT_EQ(Take(), Log{"change 5"});
  spin_->SetValue(1000);  // clamped
  EXPECT_EQ(Take(), Log{"change 247"});
  spin_->SetValue(-3);
  EXPECT_EQ(Take(), Log{"change 1"});
  spin_->SetText("12");  // as if typed: announces nothing
  EXPECT_TRUE(Take().empty());
  spin_->SetValue(12);   // the number shown already
  EXPECT_TRUE(Take().empty());
}

TEST_F(SpinEditTest, OnlyDigitsUpToTheMaximumLength) {
  // With no decimals both separators are refused like letters, and the 4 is dropped because three
  // characters are already there.
  Type("1a2-b.3,4");
  EXPECT_EQ(spin_->Text(), "123");
  // SetText filters characters and length as typing does, but does not clamp, so 987 stands.
  spin_->SetText("9x87 6");
  EXPECT_EQ(spin_->Text(), "987");
  EXPECT_EQ(spin_->IntValue(), 987);
  Type("-");
  EXPECT_EQ(spin_->Text(), "");
  EXPECT_EQ(spin_->IntValue(), 1);  // empty counts as the minimum
}

TEST_F(SpinEditTest, HandlerMayChangeTheFieldWhileItRuns) {
  int runs = 0;
  spin_->SetOnChange([&] {
    ++runs;
    // Replaces the handler while it is still running, and the next line still uses its captures.
    // SetValue(100) makes `runs` 1, the nested SetValue(7) makes it 2, and the new handler sets
    // nothing, so it ends there.
    spin_->SetOnChange([&] { ++runs; });
    spin_->SetValue(7);  // nested change, announced by the new handler
  });
  spin_->SetValue(100);
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(spin_->IntValue(), 7);
}

class FixedPointTest : public SpinEditTest {
 protected:
  // Builds no field, so spin_ is null until the test calls MakeResistance.
  void SetUp() override {}
  // Three decimals from 0.161 to 0.999, step 0.001, page 0.01. Five characters just hold "0.598".
  void MakeResistance() { Make(3, 0.161, 0.999, 0.001, 0.01, 5, 0.598); }
};

TEST_F(FixedPointTest, ShowsTheSystemSeparatorAndAcceptsBothWhenTyped) {
  // Must come before MakeResistance, so that the field is built under the Russian locale.
  QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
  MakeResistance();
  EXPECT_EQ(spin_->Text(), "0,598");
  EXPECT_DOUBLE_EQ(spin_->Value(), 0.598);
  Type("0.5");
  EXPECT_EQ(spin_->Text(), "0,5");
  EXPECT_DOUBLE_EQ(spin_->Value(), 0.5);
  Type("0,25");
  EXPECT_EQ(spin_->Text(), "0,25");
  Type("0,2,5.1");  // one separator only, three decimals at most
  EXPECT_EQ(spin_->Text(), "0,251");
  // The fourth decimal is dropped. The result is below 0.161 but stays, as nothing has ended the
  // entry yet.
  Type("0.1234");
  EXPECT_EQ(spin_->Text(), "0,123");
}

TEST_F(FixedPointTest, StepsAreExactAndTheRangeHolds) {
  MakeResistance();
  EXPECT_EQ(spin_->Text(), "0.598");
  Take();
  Key(Qt::Key_Up);
  EXPECT_EQ(spin_->Text(), "0.599");
  Key(Qt::Key_PageDown);
  EXPECT_EQ(spin_->Text(), "0.589");
  EXPECT_DOUBLE_EQ(spin_->Value(), 0.589);
  // More presses than needed: the last 59 find the field at its maximum and stay silent. The 2 in
  // the count below is the Up and the PageDown before this loop.
  for (int i = 0; i < 100; ++i) Key(Qt::Key_PageUp);
  EXPECT_EQ(spin_->Text(), "0.999");
  EXPECT_EQ(Take().size(), 2u + 41u);  // 0.589 -> 0.999 takes 41 pages; none announced at the top
  Type("1");
  Key(Qt::Key_Return);
  EXPECT_EQ(spin_->Text(), "0.999");
  // Below the minimum, and corrected by leaving the field, where the 1 above was corrected by
  // Enter.
  Type("0.1");
  LeaveField();
  EXPECT_EQ(spin_->Text(), "0.161");
  // SetValue fills up to three decimals, while typed text keeps the digits as entered.
  spin_->SetValue(0.2);
  EXPECT_EQ(spin_->Text(), "0.200");
  EXPECT_DOUBLE_EQ(spin_->Value(), 0.2);
}

}  // namespace
