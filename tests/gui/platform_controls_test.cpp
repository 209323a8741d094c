// Radio buttons, the log box, the string grid and the status bar: real
// widgets, clicks and keys, offscreen.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QButtonGroup>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QScrollBar>
#include <QTest>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "support/fake_clock.h"
#include "widgets/memo.h"
#include "widgets/radio_button.h"
#include "widgets/status_bar.h"
#include "widgets/string_grid.h"

namespace {

std::unique_ptr<QWidget> ShownWindow(int w, int h) {
  auto win = std::make_unique<QWidget>();
  win->resize(w, h);
  win->show();
  QApplication::setActiveWindow(win.get());
  EXPECT_TRUE(QTest::qWaitForWindowActive(win.get()));
  return win;
}

// ---------------------------------------------------------------- radio

class RadioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    win_ = std::make_unique<QWidget>();
    win_->resize(200, 120);
    auto* g1 = new QButtonGroup(win_.get());
    auto* g2 = new QButtonGroup(win_.get());
    // Both groups on one parent, as the output-logic buttons are.
    const char* names[4] = {"B0", "B1", "C0", "C1"};
    for (int i = 0; i < 4; ++i) {
      b_[i] = new TRadioButton(QString::fromLatin1(names[i]), i < 2 ? g1 : g2, win_.get());
      b_[i]->setGeometry(10 + (i / 2) * 90, 10 + (i % 2) * 30, 80, 24);
      b_[i]->SetOnClick([this, n = std::string(names[i])] { clicks_.push_back(n); });
    }
    win_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(win_.get()));
  }
  std::vector<std::string> Take() {
    std::vector<std::string> c;
    c.swap(clicks_);
    return c;
  }
  std::string Checked() const {
    std::string s;
    for (auto* b : b_) s += b->Checked() ? '1' : '0';
    return s;
  }
  void Click(int i) { QTest::mouseClick(b_[i], Qt::LeftButton, Qt::NoModifier, QPoint(6, b_[i]->height() / 2)); }
  using Clicks = std::vector<std::string>;

  std::unique_ptr<QWidget> win_;
  TRadioButton* b_[4];
  Clicks clicks_;
};

TEST_F(RadioTest, OnClickRunsWhenAButtonBecomesCheckedOnly) {
  EXPECT_EQ(Checked(), "0000");
  b_[0]->SetChecked(true);  // from code
  EXPECT_EQ(Take(), Clicks{"B0"});
  b_[0]->SetChecked(true);  // already checked
  EXPECT_TRUE(Take().empty());
  Click(1);  // by the user: B1 checked, B0 released without a click of its own
  EXPECT_EQ(Take(), Clicks{"B1"});
  EXPECT_EQ(Checked(), "0100");
  Click(1);  // already checked
  EXPECT_TRUE(Take().empty());
  EXPECT_EQ(Checked(), "0100");
  Click(2);  // the other group is independent
  EXPECT_EQ(Take(), Clicks{"C0"});
  EXPECT_EQ(Checked(), "0110");
}

TEST_F(RadioTest, SetCheckedFalseMayLeaveAWholeGroupUnchecked) {
  b_[1]->SetChecked(true);
  b_[3]->SetChecked(true);
  Take();
  b_[1]->SetChecked(false);
  EXPECT_EQ(Checked(), "0001");
  EXPECT_TRUE(Take().empty());
  b_[0]->SetChecked(false);  // unchecked already
  EXPECT_EQ(Checked(), "0001");
  // Exclusion still holds afterwards.
  Click(0);
  b_[1]->SetChecked(true);
  EXPECT_EQ(Checked(), "0101");
  EXPECT_EQ(Take(), (Clicks{"B0", "B1"}));
}

TEST_F(RadioTest, HandlerMaySetOtherButtons) {
  b_[0]->SetOnClick([this] {
    clicks_.push_back("B0");
    b_[3]->SetChecked(true);
  });
  b_[0]->SetChecked(true);
  EXPECT_EQ(Take(), (Clicks{"B0", "C1"}));
  EXPECT_EQ(Checked(), "1001");
}

// ---------------------------------------------------------------- memo

bool HasPixelNear(const QImage& img, QColor want, int tolerance = 40) {
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const QColor c = img.pixelColor(x, y);
      if (std::abs(c.red() - want.red()) <= tolerance && std::abs(c.green() - want.green()) <= tolerance &&
          std::abs(c.blue() - want.blue()) <= tolerance)
        return true;
    }
  return false;
}

TEST(MemoTest, LinesAndTheShownTextStayTheSame) {
  TMemo m;
  // What the box shows once the event loop has had its turn.
  auto shown = [&] {
    QApplication::processEvents();
    return m.toPlainText();
  };
  m.Add("");  // an empty first line is a line too
  m.Add("TX :");
  m.Add("RX :");
  EXPECT_EQ(m.Count(), 3);
  EXPECT_EQ(shown(), "\nTX :\nRX :");
  m.Delete(0);
  EXPECT_EQ(m.Lines(), (QStringList{"TX :", "RX :"}));
  EXPECT_EQ(shown(), "TX :\nRX :");
  m.Add("   : OK.");
  m.Delete(1);  // a middle line
  EXPECT_EQ(shown(), "TX :\n   : OK.");
  m.Delete(1);  // the last line
  EXPECT_EQ(shown(), "TX :");
  m.Delete(5);
  m.Delete(-1);
  EXPECT_EQ(m.Lines(), QStringList{"TX :"});
  m.Delete(0);  // the only line
  EXPECT_EQ(m.Count(), 0);
  EXPECT_EQ(shown(), "");
  m.Add("a");
  EXPECT_EQ(m.Line(0), "a");
  EXPECT_EQ(m.Line(3), "");
  m.Add("b\nc");  // one line, shown on one line
  EXPECT_EQ(m.Count(), 2);
  m.Sync();
  EXPECT_EQ(m.toPlainText(), "a\nb c");
  m.Clear();
  EXPECT_EQ(m.Count(), 0);
  EXPECT_EQ(shown(), "");
  EXPECT_TRUE(m.isReadOnly());
}

TEST(MemoTest, OneColourForAllTextRecolouredAtOnce) {
  auto win = ShownWindow(300, 120);
  auto* m = new TMemo(win.get());
  m->setGeometry(0, 0, 300, 120);
  m->show();
  QFont f = m->font();
  f.setPixelSize(16);
  f.setBold(true);
  m->setFont(f);
  m->SetTextColor(Qt::red);
  m->Add("TX : F7 03 00 00 00 0C 51 59");
  m->Add("RX :");
  QApplication::processEvents();
  QImage red = m->grab().toImage();
  EXPECT_TRUE(HasPixelNear(red, Qt::red));
  EXPECT_FALSE(HasPixelNear(red, Qt::blue));
  m->SetTextColor(Qt::blue);
  EXPECT_EQ(m->TextColor(), QColor(Qt::blue));
  QApplication::processEvents();
  QImage blue = m->grab().toImage();
  EXPECT_TRUE(HasPixelNear(blue, Qt::blue));
  EXPECT_FALSE(HasPixelNear(blue, Qt::red));
  m->Add("   : OK.");  // a line added later has the same colour
  QApplication::processEvents();
  QImage after = m->grab().toImage();
  EXPECT_FALSE(HasPixelNear(after, Qt::red));
}

TEST(MemoTest, KeepsTheLastLineInView) {
  auto win = ShownWindow(200, 60);
  auto* m = new TMemo(win.get());
  m->setGeometry(0, 0, 200, 60);
  m->show();
  for (int i = 0; i < 30; ++i) m->Add(QString::number(i));
  QApplication::processEvents();
  QScrollBar* bar = m->verticalScrollBar();
  EXPECT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->value(), bar->maximum());
  m->Clear();
  m->Add("only");
  QApplication::processEvents();
  EXPECT_EQ(bar->value(), bar->maximum());
}

// A handler's changes reach the box in one step, after the handler: the
// line list is the log at once, what is shown follows before the paint, and
// only new lines are laid out.
TEST(MemoTest, ShownTextFollowsInOneEditPerTurnOfTheLoop) {
  TMemo m;
  int shownSignals = 0, listChanges = 0;
  QObject::connect(&m, &TMemo::Shown, [&] { ++shownSignals; });
  QObject::connect(&m, &TMemo::LinesChanged, [&] { ++listChanges; });
  m.Add("TX : F7 03 00 00 00 0C 51 59");
  m.Add("RX :");
  EXPECT_EQ(m.Count(), 2);
  EXPECT_EQ(listChanges, 2);
  EXPECT_EQ(m.LayoutsMade(), 0) << "nothing shown before the loop turns";
  EXPECT_EQ(m.toPlainText(), "");
  QApplication::processEvents();
  EXPECT_EQ(m.LayoutsMade(), 2);
  EXPECT_EQ(m.toPlainText(), "TX : F7 03 00 00 00 0C 51 59\nRX :");
  EXPECT_EQ(shownSignals, 1);
  // The completion's pattern: recolour, replace the last line by two, add
  // the verdict. The kept first line is not laid out again.
  m.SetTextColor(Qt::blue);
  m.Delete(1);
  m.Add("RX : F7 03 18 00 01");
  m.Add("     00 02");
  m.Add("   : OK.");
  QApplication::processEvents();
  EXPECT_EQ(m.toPlainText(), "TX : F7 03 00 00 00 0C 51 59\nRX : F7 03 18 00 01\n     00 02\n   : OK.");
  EXPECT_EQ(m.TextColor(), QColor(Qt::blue));
  EXPECT_EQ(shownSignals, 2);
  EXPECT_EQ(m.LayoutsMade(), 5) << "the three new lines only";
  // A change undone within the same turn shows nothing new.
  m.Add("x");
  m.Delete(m.Count() - 1);
  QApplication::processEvents();
  EXPECT_EQ(m.LayoutsMade(), 5);
  EXPECT_EQ(shownSignals, 2);
  // A colour change alone is shown without a layout.
  m.SetTextColor(Qt::red);
  QApplication::processEvents();
  EXPECT_EQ(shownSignals, 3);
  EXPECT_EQ(m.LayoutsMade(), 5);
  // Sync on demand, and a cleared log.
  const QStringList before = m.Lines();
  m.Clear();
  m.Sync();
  EXPECT_EQ(m.toPlainText(), "");
  EXPECT_EQ(shownSignals, 4);
  // The next exchange writes the same lines again: nothing to lay out.
  for (const QString& line : before) m.Add(line);
  m.Sync();
  EXPECT_EQ(m.toPlainText(), before.join(QLatin1Char('\n')));
  EXPECT_EQ(m.LayoutsMade(), 5);
  m.Add("RX :");  // a text not shown lately is laid out
  m.Sync();
  EXPECT_EQ(m.LayoutsMade(), 6);
}

// What a change of the log posts to the event loop, and where the sync
// runs: the posted calls to the box (its own sync), the window's update
// requests, the box's Shown signals and its viewport's paints, in order.
struct MemoTurnRecorder : QObject {
  TMemo* memo;
  QWidget* window;
  int calls = 0, updateRequests = 0, paints = 0, shown = 0;
  std::vector<std::string> order;
  MemoTurnRecorder(TMemo* m, QWidget* w) : memo(m), window(w) {
    qApp->installEventFilter(this);
    QObject::connect(m, &TMemo::Shown, this, [this] {
      ++shown;
      order.push_back("shown");
    });
  }
  ~MemoTurnRecorder() override { qApp->removeEventFilter(this); }
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o == memo && e->type() == QEvent::MetaCall) ++calls;
    if (o == window && e->type() == QEvent::UpdateRequest) {
      ++updateRequests;
      order.push_back("update request");
    }
    if (o == memo->viewport() && e->type() == QEvent::Paint) {
      ++paints;
      order.push_back("paint");
    }
    return false;
  }
};

// While the box can be painted, a turn's changes cost the one posted event
// the paint needs (the window's update request), which syncs the box before
// it paints; a box that is not shown is synced by a posted call of its own
// and is right when it is shown; so is a box hidden after the change.
TEST(MemoTest, SyncedByTheWindowsUpdateRequestAndRightWhenNotShown) {
  auto win = ShownWindow(300, 120);
  auto* m = new TMemo(win.get());
  m->setGeometry(0, 0, 300, 120);
  m->show();
  QApplication::processEvents();
  {
    MemoTurnRecorder r(m, win.get());
    m->SetTextColor(Qt::red);
    m->Add("TX : F7 03 00 00 00 0C 51 59");
    m->Add("RX :");
    QApplication::processEvents();
    EXPECT_EQ(r.calls, 0) << "no posted sync of its own while shown";
    EXPECT_EQ(r.updateRequests, 1);
    EXPECT_EQ(r.shown, 1);
    EXPECT_EQ(r.paints, 1);
    EXPECT_EQ(r.order, (std::vector<std::string>{"update request", "shown", "paint"}));
    EXPECT_EQ(m->toPlainText(), "TX : F7 03 00 00 00 0C 51 59\nRX :");
    EXPECT_TRUE(HasPixelNear(m->grab().toImage(), Qt::red));
  }
  {
    // Hidden: synced all the same, nothing painted.
    m->hide();
    MemoTurnRecorder r(m, win.get());
    for (int i = 0; i < 30; ++i) m->Add(QString::number(i));
    QApplication::processEvents();
    EXPECT_EQ(r.calls, 1);
    EXPECT_EQ(r.shown, 1);
    EXPECT_EQ(r.paints, 0);
    EXPECT_GT(m->verticalScrollBar()->maximum(), 0) << "the bars follow while hidden";
    EXPECT_EQ(m->verticalScrollBar()->value(), m->verticalScrollBar()->maximum());
    m->show();
    QApplication::processEvents();
    EXPECT_EQ(r.shown, 1) << "nothing left to sync when shown";
    EXPECT_TRUE(HasPixelNear(m->grab().toImage(), Qt::red));
  }
  {
    // Changed while shown, hidden before the loop turns: still synced.
    MemoTurnRecorder r(m, win.get());
    m->Clear();
    m->Add("only");
    m->hide();
    QApplication::processEvents();
    EXPECT_EQ(r.shown, 1);
    EXPECT_EQ(r.paints, 0);
    EXPECT_EQ(m->verticalScrollBar()->maximum(), 0);
    m->show();
  }
  {
    // The box as a window of its own.
    TMemo own;
    own.resize(200, 80);
    own.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&own));
    QApplication::processEvents();
    MemoTurnRecorder r(&own, &own);
    own.Add("alone");
    QApplication::processEvents();
    EXPECT_EQ(r.calls, 0);
    EXPECT_EQ(r.shown, 1);
    EXPECT_EQ(r.paints, 1);
    EXPECT_EQ(own.toPlainText(), "alone");
  }
}

// A request's changes held by PaintWithNext are shown at once but painted
// with the next change (the reply, one paint for both), or on their own
// when the hold's time has passed; a paint the box gets for another reason
// shows them and ends the hold.
TEST(MemoTest, HeldChangesArePaintedWithTheNextOrWhenTheirTimeIsUp) {
  UseFakeClock(true);
  auto win = ShownWindow(300, 120);
  auto* m = new TMemo(win.get());
  m->setGeometry(0, 0, 300, 120);
  m->show();
  m->Add("RX : the last exchange");
  QApplication::processEvents();
  {
    MemoTurnRecorder r(m, win.get());
    m->PaintWithNext(100);
    m->SetTextColor(Qt::red);
    m->Clear();
    m->Add("TX : F7 03 00 00 00 0C 51 59");
    QApplication::processEvents();
    EXPECT_EQ(r.paints, 0) << "held";
    EXPECT_EQ(r.shown, 1);
    EXPECT_EQ(m->toPlainText(), "TX : F7 03 00 00 00 0C 51 59") << "shown at once";
    AdvanceClock(60);
    QApplication::processEvents();
    EXPECT_EQ(r.paints, 0);
    // The reply, a later turn: painted at once, with the request.
    m->Add("RX : F7 03 18");
    QApplication::processEvents();
    EXPECT_EQ(r.paints, 1);
    AdvanceClock(100);
    QApplication::processEvents();
    EXPECT_EQ(r.paints, 1) << "the hold ended with that paint";
    EXPECT_TRUE(HasPixelNear(m->grab().toImage(), Qt::red));
  }
  {
    // No reply within the hold: the request on its own, 100 ms after it.
    MemoTurnRecorder r(m, win.get());
    m->PaintWithNext(100);
    m->Clear();
    m->Add("TX : F7 03 00 00 00 0C 51 59");
    QApplication::processEvents();
    AdvanceClock(99);
    QApplication::processEvents();
    EXPECT_EQ(r.paints, 0);
    AdvanceClock(1);
    QApplication::processEvents();
    EXPECT_EQ(r.paints, 1);
    // Held turns in a row (probes of a search): painted 100 ms after the
    // first of them, not put off by each.
    m->PaintWithNext(100);
    m->Clear();
    m->Add("TX : 01");
    QApplication::processEvents();
    AdvanceClock(60);
    m->PaintWithNext(100);
    m->Clear();
    m->Add("TX : 02");
    QApplication::processEvents();
    AdvanceClock(40);
    QApplication::processEvents();
    EXPECT_EQ(r.paints, 2);
    EXPECT_EQ(m->toPlainText(), "TX : 02");
  }
  {
    // Painted for another reason while held: the hold ends there.
    MemoTurnRecorder r(m, win.get());
    m->PaintWithNext(100);
    m->Clear();
    m->Add("TX : 03");
    QApplication::processEvents();
    m->viewport()->repaint();
    EXPECT_EQ(r.paints, 1);
    AdvanceClock(200);
    QApplication::processEvents();
    EXPECT_EQ(r.paints, 1);
    // A hold that nothing follows changes nothing: the next change is
    // painted at once.
    m->PaintWithNext(100);
    QApplication::processEvents();
    m->Add("RX : 04");
    QApplication::processEvents();
    EXPECT_EQ(r.paints, 2);
  }
  UseFakeClock(false);
}

// A log that only grows costs the same per line at any length: a sync
// looks at the lines that changed and no others, and lines far above the
// view hold no layout. Counted, not timed (the time is in the benchmark).
TEST(MemoTest, AddingALineCostsTheSameAtAnyLength) {
  auto win = ShownWindow(300, 120);
  auto* m = new TMemo(win.get());
  m->setGeometry(0, 0, 300, 120);
  m->show();
  auto line = [](int i) { return QStringLiteral("RX : F7 03 18 00 %1").arg(i, 5, 10, QLatin1Char('0')); };
  int n = 0;
  auto growTo = [&](int count) {
    for (; n < count; ++n) {
      m->Add(line(n));
      m->Sync();
    }
  };
  // What one added line and one completion's rewrite of the last line
  // (the placeholder replaced by two lines) cost the sync.
  struct Cost {
    int64_t added, rewritten;
    int layoutsAdded, layoutsRewritten;
  };
  auto measure = [&] {
    Cost c{};
    int64_t v = m->LinesVisited();
    int made = m->LayoutsMade();
    m->Add(QStringLiteral("RX :"));
    m->Sync();
    c.added = m->LinesVisited() - v;
    c.layoutsAdded = m->LayoutsMade() - made;
    v = m->LinesVisited();
    made = m->LayoutsMade();
    m->Delete(m->Count() - 1);
    m->Add(line(n++));
    m->Add(QStringLiteral("   : OK."));
    m->Sync();
    c.rewritten = m->LinesVisited() - v;
    c.layoutsRewritten = m->LayoutsMade() - made;
    return c;
  };
  growTo(1000);
  const Cost at1k = measure();
  growTo(20000);
  const Cost at20k = measure();
  EXPECT_EQ(at1k.added, at20k.added);
  EXPECT_EQ(at1k.rewritten, at20k.rewritten);
  EXPECT_LE(at20k.added, 3) << "the new line, and the line that scrolls a page above the view";
  EXPECT_EQ(at1k.layoutsAdded, at20k.layoutsAdded);
  EXPECT_EQ(at1k.layoutsRewritten, at20k.layoutsRewritten);
  const int page = m->verticalScrollBar()->pageStep();
  EXPECT_GT(page, 2);
  EXPECT_LE(m->LayoutsHeld(), 2 * page + 2) << "layouts for the view and a page above it only";
  EXPECT_EQ(m->Count(), 20003);
  EXPECT_EQ(m->verticalScrollBar()->value(), m->verticalScrollBar()->maximum());
  EXPECT_EQ(m->Line(20002), QStringLiteral("   : OK."));
}

// A line that gave its layout up draws as it did when it was new: the top
// of a long log, scrolled back to, shows what a short log with the same
// first lines shows.
TEST(MemoTest, LinesScrolledBackIntoViewDrawAsBefore) {
  auto win = ShownWindow(600, 130);
  auto* longLog = new TMemo(win.get());
  auto* shortLog = new TMemo(win.get());
  longLog->setGeometry(0, 0, 300, 120);
  shortLog->setGeometry(300, 0, 300, 120);
  longLog->show();
  shortLog->show();
  for (int i = 0; i < 3000; ++i) {
    const QString text = QStringLiteral("TX : %1 03 00 00 00 0C").arg(i, 4, 16, QLatin1Char('0'));
    longLog->Add(text);
    if (i < 20) shortLog->Add(text);
    if (i % 50 == 0) QApplication::processEvents();
  }
  QApplication::processEvents();
  EXPECT_LT(longLog->LayoutsHeld(), 40);
  const int made = longLog->LayoutsMade();
  for (TMemo* m : {longLog, shortLog}) {
    m->verticalScrollBar()->setValue(0);
    QApplication::processEvents();
  }
  const QImage a = longLog->viewport()->grab().toImage(), b = shortLog->viewport()->grab().toImage();
  EXPECT_GT(longLog->LayoutsMade(), made) << "the top lines were laid out again";
  ASSERT_EQ(a.size(), b.size());
  EXPECT_TRUE(a == b) << "the top of the long log differs from the short log";
  EXPECT_TRUE(HasPixelNear(a, Qt::black));
}

// What users copy from the log: a line by a triple click (with its line
// break), a range by click and shift-click, everything by the context
// menu's "Select All"; the menu's copy is enabled only with a selection.
TEST(MemoTest, SelectsAndCopiesWithMouseAndMenu) {
  auto win = ShownWindow(300, 120);
  auto* m = new TMemo(win.get());
  m->setGeometry(0, 0, 300, 120);
  m->show();
  m->Add("TX : F7 03 00 00 00 0C 51 59");
  m->Add("RX : F7 03 18");
  m->Add("   : OK.");
  QApplication::processEvents();
  QWidget* vp = m->viewport();
  const int row = QFontMetrics(m->font()).height();
  const QPoint onRx(40, 4 + row + row / 2);
  QTest::mouseDClick(vp, Qt::LeftButton, Qt::NoModifier, onRx);
  QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, onRx);  // the third click
  QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, onRx);
  EXPECT_EQ(m->SelectedText(), "RX : F7 03 18\n");
  QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, QPoint(4, 4 + row / 2), 500);  // before "TX"
  EXPECT_EQ(m->SelectedText(), "");
  QTest::mouseClick(vp, Qt::LeftButton, Qt::ShiftModifier, QPoint(200, 4 + 2 * row + row / 2));  // after "OK."
  EXPECT_EQ(m->SelectedText(), m->toPlainText());
  QApplication::clipboard()->clear();
  m->Copy();
  EXPECT_EQ(QApplication::clipboard()->text(), "TX : F7 03 00 00 00 0C 51 59\nRX : F7 03 18\n   : OK.");
  // A click on the selection without a drag lets it go.
  QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, QPoint(20, 4 + row / 2), 500);
  EXPECT_EQ(m->SelectedText(), "");

  QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(20, 20), vp->mapToGlobal(QPoint(20, 20)));
  QApplication::sendEvent(vp, &menuEvent);
  auto* menu = m->findChild<QMenu*>();
  ASSERT_NE(menu, nullptr);
  auto* copy = menu->findChild<QAction*>("edit-copy");
  auto* all = menu->findChild<QAction*>("select-all");
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(all, nullptr);
  EXPECT_FALSE(copy->isEnabled());
  EXPECT_TRUE(all->isEnabled());
  EXPECT_TRUE(copy->text().startsWith(QCoreApplication::translate("QWidgetTextControl", "&Copy")));
  all->trigger();
  EXPECT_EQ(m->SelectedText(), m->toPlainText());
  menu->close();

  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(m);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->role(), QAccessible::EditableText);
  EXPECT_TRUE(a->state().readOnly);
  EXPECT_EQ(a->text(QAccessible::Value), m->toPlainText());
}

// ---------------------------------------------------------------- grid

const QColor Selection(182, 189, 210);

class GridTest : public ::testing::Test {
 protected:
  void SetUp() override {
    win_ = ShownWindow(430, 150);
    grid_ = new TStringGrid(2, 6, win_.get());
    grid_->setGeometry(10, 10, 404, 118);
    grid_->SetDefaultRowHeight(18);
    grid_->SetColWidth(0, 150);
    grid_->SetColWidth(1, 404 - 150 - 6);
    grid_->show();
  }
  // Fills cells as the status grid does: selection colour for selected cells.
  void UseSelectionHandler() {
    grid_->SetOnDrawCell([this](QPainter& p, int c, int r, QRect rect, unsigned st) {
      states_[r][c] = st;
      p.fillRect(rect, (st & gdSelected) ? Selection : grid_->Color());
    });
  }
  QColor At(int col, int row) {
    const QImage img = grid_->grab().toImage();
    return img.pixelColor(grid_->CellRect(col, row).center());
  }
  std::unique_ptr<QWidget> win_;
  TStringGrid* grid_;
  unsigned states_[6][2] = {};
};

TEST_F(GridTest, CellsSitInsideTheBorderWithOnePixelLines) {
  EXPECT_EQ(grid_->CellRect(0, 0), QRect(2, 2, 150, 18));
  EXPECT_EQ(grid_->CellRect(1, 0), QRect(153, 2, 248, 18));
  EXPECT_EQ(grid_->CellRect(1, 5), QRect(153, 2 + 5 * 19, 248, 18));
  // The last row and column end on the inner edge of the border.
  EXPECT_EQ(grid_->CellRect(1, 5).right() + 1 + 1, 404 - 2);
  EXPECT_EQ(grid_->CellRect(1, 5).bottom() + 1 + 1, 118 - 2);
  EXPECT_EQ(grid_->CellRect(2, 0), QRect());
  EXPECT_EQ(grid_->Color(), QColor(Qt::white));
}

// A mouse event with the buttons held as given (a drag moves with the left
// button down).
void SendMouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons held) {
  QMouseEvent ev(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, held, Qt::NoModifier);
  QApplication::sendEvent(w, &ev);
}

void Drag(QWidget* w, QPoint from, QPoint to) {
  SendMouse(w, QEvent::MouseMove, from, Qt::NoButton, Qt::NoButton);
  SendMouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
  SendMouse(w, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
  SendMouse(w, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
  SendMouse(w, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

TEST_F(GridTest, ColumnsAndRowsAreResizedByDraggingTheirLines) {
  const int colLine = grid_->CellRect(0, 0).right() + 1;  // 152
  const int rowLine = grid_->CellRect(0, 2).bottom() + 1;  // below row 2
  // The cursor tells where a line can be taken.
  SendMouse(grid_, QEvent::MouseMove, QPoint(colLine + 2, 30), Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(grid_->cursor().shape(), Qt::SplitHCursor);
  SendMouse(grid_, QEvent::MouseMove, QPoint(60, rowLine - 1), Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(grid_->cursor().shape(), Qt::SplitVCursor);
  SendMouse(grid_, QEvent::MouseMove, QPoint(60, 30), Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(grid_->cursor().shape(), Qt::ArrowCursor);

  // The line right of column 0, 30 px to the right; the press selects nothing.
  Drag(grid_, QPoint(colLine + 1, 30), QPoint(colLine + 31, 40));
  EXPECT_EQ(grid_->ColWidth(0), 180);
  EXPECT_EQ(grid_->ColWidth(1), 248);
  EXPECT_EQ(grid_->CellRect(1, 0).left(), 183);
  EXPECT_EQ(grid_->Row(), 0);
  // The line below row 2, 5 px up: that row only.
  Drag(grid_, QPoint(60, rowLine), QPoint(60, rowLine - 5));
  EXPECT_EQ(grid_->RowHeight(2), 13);
  EXPECT_EQ(grid_->RowHeight(1), 18);
  EXPECT_EQ(grid_->RowHeight(3), 18);
  EXPECT_EQ(grid_->CellRect(0, 3).top(), rowLine + 1 - 5);
  // Not below one pixel, however far the line goes.
  Drag(grid_, QPoint(grid_->CellRect(1, 0).right() + 1, 30), QPoint(-50, 30));
  EXPECT_EQ(grid_->ColWidth(1), 1);
  // Away from the lines a press still selects.
  SendMouse(grid_, QEvent::MouseButtonPress, grid_->CellRect(0, 4).center(), Qt::LeftButton, Qt::LeftButton);
  SendMouse(grid_, QEvent::MouseButtonRelease, grid_->CellRect(0, 4).center(), Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(grid_->Row(), 4);
  EXPECT_EQ(grid_->ColWidth(0), 180);
  // The default height applies to every row again.
  grid_->SetDefaultRowHeight(18);
  EXPECT_EQ(grid_->RowHeight(2), 18);
}

TEST_F(GridTest, SelectedRowIsColouredInBothColumnsAndFollowsClicksAndKeys) {
  UseSelectionHandler();
  EXPECT_EQ(grid_->Row(), 0);
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 2; ++c) EXPECT_EQ(At(c, r), r == 0 ? Selection : QColor(Qt::white)) << c << "," << r;
  // A grid line between the columns.
  const QImage img = grid_->grab().toImage();
  EXPECT_NE(img.pixelColor(152, 30), QColor(Qt::white));
  EXPECT_NE(img.pixelColor(100, 20), QColor(Qt::white));  // line below row 0

  QTest::mouseClick(grid_, Qt::LeftButton, Qt::NoModifier, grid_->CellRect(1, 3).center());
  EXPECT_EQ(grid_->Row(), 3);
  EXPECT_EQ(At(0, 3), Selection);
  EXPECT_EQ(At(1, 3), Selection);
  EXPECT_EQ(At(0, 0), QColor(Qt::white));
  ASSERT_TRUE(grid_->hasFocus());
  QTest::keyClick(grid_, Qt::Key_Down);
  EXPECT_EQ(grid_->Row(), 4);
  QTest::keyClick(grid_, Qt::Key_Down);
  QTest::keyClick(grid_, Qt::Key_Down);  // stays on the last row
  EXPECT_EQ(grid_->Row(), 5);
  for (int i = 0; i < 8; ++i) QTest::keyClick(grid_, Qt::Key_Up);
  EXPECT_EQ(grid_->Row(), 0);
  EXPECT_EQ(At(1, 0), Selection);
  EXPECT_EQ(At(1, 5), QColor(Qt::white));
}

TEST_F(GridTest, FocusedFlagMarksTheCurrentCellOnlyWhileTheGridHasFocus) {
  UseSelectionHandler();
  grid_->clearFocus();
  grid_->grab();
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 2; ++c) {
      EXPECT_EQ(states_[r][c] & gdFocused, 0u);
      EXPECT_EQ(states_[r][c] & gdFixed, 0u);
      EXPECT_EQ((states_[r][c] & gdSelected) != 0, r == 0);
    }
  QTest::mouseClick(grid_, Qt::LeftButton, Qt::NoModifier, grid_->CellRect(1, 2).center());
  ASSERT_TRUE(grid_->hasFocus());
  grid_->grab();
  int focused = 0;
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 2; ++c) focused += (states_[r][c] & gdFocused) ? 1 : 0;
  EXPECT_EQ(focused, 1);
  EXPECT_TRUE(states_[2][1] & gdFocused);
  EXPECT_TRUE(states_[2][0] & gdSelected);
}

TEST_F(GridTest, WithoutAHandlerTheTextIsDrawnPlainly) {
  grid_->SetCell(0, 1, "XXXXXXXXXXXXXXXXXXXX");
  QFont f = grid_->font();
  f.setPixelSize(16);
  f.setBold(true);
  grid_->setFont(f);
  const QImage img = grid_->grab().toImage();
  const QRect cell = grid_->CellRect(0, 1);
  bool dark = false;
  for (int x = cell.left(); x <= cell.right(); ++x)
    if (img.pixelColor(x, cell.center().y()).lightness() < 100) dark = true;
  EXPECT_TRUE(dark);
  EXPECT_EQ(grid_->Cell(0, 1), "XXXXXXXXXXXXXXXXXXXX");
  EXPECT_EQ(grid_->Cell(9, 9), "");
}

// ---------------------------------------------------------------- status bar

TEST(StatusBarTest, FixedPanelsAndTheLastTakesTheRest) {
  TStatusBar bar({{50, Qt::AlignCenter}, {100, Qt::AlignCenter}, {1105, Qt::AlignLeft | Qt::AlignVCenter}}, nullptr);
  bar.setGeometry(0, 0, 434, 21);
  bar.show();
  ASSERT_EQ(bar.PanelCount(), 3);
  EXPECT_EQ(bar.Panel(0)->width(), 50);
  EXPECT_EQ(bar.Panel(1)->width(), 100);
  EXPECT_GT(bar.Panel(1)->x(), bar.Panel(0)->geometry().right());
  EXPECT_GT(bar.Panel(2)->x(), bar.Panel(1)->geometry().right());
  EXPECT_EQ(bar.Panel(2)->geometry().right(), 433);
  EXPECT_EQ(bar.Panel(0)->alignment(), Qt::AlignCenter);
  EXPECT_EQ(bar.Panel(2)->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
  EXPECT_EQ(bar.Panel(0)->frameShadow(), QFrame::Sunken);
  bar.SetPanelText(2, "DEVICE : A = 247; Baud = 9600");
  EXPECT_EQ(bar.PanelText(2), "DEVICE : A = 247; Baud = 9600");
  bar.SetPanelText(7, "ignored");
  EXPECT_EQ(bar.PanelText(7), "");
  bar.resize(300, 21);
  EXPECT_EQ(bar.Panel(2)->geometry().right(), 299);
}

}  // namespace
