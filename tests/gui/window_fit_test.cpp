// The window on screens from 1024 x 768 up at scale factors 1 to 2: where
// the window and its frame do not fit the available area, every control,
// the log and the status bar can still be brought inside it (scrolled to,
// and reached by Tab); where they fit, nothing changes. The available area
// and the frame are given here as a desktop has them (Windows: a task bar
// below and its frame; GNOME: a top bar and a title bar), in the logical
// pixels of the screen at that scale.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "support/window_fixture.h"
#include "ui/form.h"
#include "ui/placement.h"
#include "ui/window_fit.h"
#include "widgets/memo.h"
#include "widgets/menu_bar.h"
#include "widgets/spin_edit.h"
#include "widgets/status_bar.h"

namespace {
struct Desktop {
  const char* name;
  int topBar, taskBar;  // device pixels taken at the top and the bottom
  QMargins frame;       // logical pixels around the client area
};
const Desktop kDesktops[] = {{"Windows", 0, 48, QMargins(8, 31, 8, 8)}, {"GNOME", 32, 0, QMargins(0, 37, 0, 0)}};
const QSize kScreens[] = {{1024, 768}, {1280, 800}, {1366, 768}, {1920, 1080}};
const double kScales[] = {1.0, 1.25, 1.5, 1.75, 2.0};

class WindowFit : public WindowFixture {
 protected:
  void ShowActive() {
    Form().show();
    QApplication::setActiveWindow(&Form());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Form()));
  }
  QRect InForm(QWidget* w) { return QRect(w->mapTo(&Form(), QPoint(0, 0)), w->size()); }
  // Where the controls between the bars can be seen: the scrolling view,
  // or the whole window when it does not scroll.
  QRect Visible() {
    auto* view = Form().findChild<QScrollArea*>();
    return view ? InForm(view->viewport()) : Form().rect();
  }
  // Every widget a user sees or works: the controls, their labels and
  // group boxes, the log, the grid, the bars and their panels (not the
  // one group that holds them all).
  std::vector<QWidget*> Shown() {
    std::vector<QWidget*> out;
    for (QWidget* w : Form().findChildren<QWidget*>())
      if (w->isVisibleTo(&Form()) && !w->isWindow() && w != Form().TeGroupBox1 && !qobject_cast<QScrollArea*>(w) &&
          !qobject_cast<QScrollBar*>(w) && !(qobject_cast<QScrollArea*>(w->parentWidget())) &&
          !(w->parentWidget() && qobject_cast<QScrollArea*>(w->parentWidget()->parentWidget())))
        out.push_back(w);
    return out;
  }
  bool OnBars(QWidget* w) {
    TForm1& f = Form();
    return w == f.TeMenuBar1 || w == f.StatusBar1 || f.StatusBar1->isAncestorOf(w) || f.TeMenuBar1->isAncestorOf(w);
  }
};

TEST_F(WindowFit, EveryControlCanBeBroughtInsideTheAvailableArea) {
  int fitted = 0;
  int scrolled = 0;
  for (const Desktop& d : kDesktops)
    for (QSize screen : kScreens)
      for (double scale : kScales) {
        const std::string name = std::string(d.name) + " " + std::to_string(screen.width()) + "x" +
                                 std::to_string(screen.height()) + "@" + std::to_string(scale);
        SCOPED_TRACE(name);
        Restart();
        ShowActive();
        const QRect area(0, int(d.topBar / scale), int(screen.width() / scale),
                         int((screen.height() - d.topBar - d.taskBar) / scale));
        const QImage before = Form().grab().toImage();
        FitToArea(Form(), area, d.frame);
        const QSize framed = Form().size().grownBy(d.frame);
        ASSERT_LE(framed.width(), area.width());
        ASSERT_LE(framed.height(), area.height());
        if (QSize(434, 589).grownBy(d.frame).height() <= area.height() &&
            QSize(434, 589).grownBy(d.frame).width() <= area.width()) {
          // It fits: the same window, pixel for pixel.
          ++fitted;
          EXPECT_EQ(Form().size(), QSize(434, 589));
          EXPECT_EQ(Form().TeGroupBox1->parentWidget(), &Form());
          EXPECT_EQ(Form().grab().toImage(), before);
          continue;
        }
        ++scrolled;
        // Each widget scrolled to shows whole inside the window's view.
        for (QWidget* w : Shown()) {
          BringIntoView(w);
          const QRect r = InForm(w);
          const QRect room = OnBars(w) ? Form().rect() : Visible();
          EXPECT_TRUE(room.contains(r)) << w->metaObject()->className() << " " << w->objectName().toStdString()
                                        << " at " << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
        }
        // The status bar at the bottom, whole; the menu bar at the top.
        EXPECT_EQ(InForm(Form().StatusBar1).bottom(), Form().height() - 1);
        EXPECT_EQ(InForm(Form().TeMenuBar1).top(), 0);
        // Tab brings each control of the keyboard order into the view.
        Form().TeMenuBar1->setFocus();
        for (int i = 0; i < 17; ++i) {
          QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
          QWidget* w = QApplication::focusWidget();
          ASSERT_NE(w, nullptr);
          EXPECT_TRUE(Visible().contains(InForm(w))) << "Tab stop " << i << " " << w->metaObject()->className();
        }
      }
  EXPECT_GT(fitted, 0);
  EXPECT_GT(scrolled, 0);
}

// 1366 x 768 at 1.5 (the window 651 x 884 device pixels before): the grid,
// the log with its last lines and the status bar can be seen, the log by
// scrolling to it.
TEST_F(WindowFit, OnAWideLowScreenTheWindowScrollsAndTheStatusBarStays) {
  ShowActive();
  const QRect area(0, 0, 910, 480);  // 1366 x 768 at 1.5, a task bar of 48
  FitToArea(Form(), area, QMargins(8, 31, 8, 8));
  TForm1& f = Form();
  EXPECT_LE(f.height() + 39, 480);
  EXPECT_GT(f.width(), 434) << "room for the vertical scroll bar";
  auto* view = f.findChild<QScrollArea*>();
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->verticalScrollBar()->isVisible());
  EXPECT_FALSE(view->horizontalScrollBar()->isVisible());
  EXPECT_EQ(InForm(f.StatusBar1).bottom(), f.height() - 1);
  EXPECT_EQ(f.StatusBar1->width(), f.width());
  EXPECT_EQ(f.StatusBar1->Panel(2)->text(), "DEVICE : A = 247; Baud = 9600");
  BringIntoView(f.TeMemo1);
  EXPECT_TRUE(Visible().contains(InForm(f.TeMemo1)));
  EXPECT_GT(view->verticalScrollBar()->value(), 0);
  BringIntoView(f.TeSComboBox1);
  EXPECT_TRUE(Visible().contains(InForm(f.TeSComboBox1)));
  // Fitted again for a large screen: the whole window, unscrolled.
  FitToArea(f, QRect(0, 0, 1920, 1040), QMargins(8, 31, 8, 8));
  EXPECT_EQ(f.size(), QSize(434, 589));
  EXPECT_FALSE(view->verticalScrollBar()->isVisible());
  EXPECT_EQ(InForm(f.StatusBar1), QRect(0, 568, 434, 21));
  EXPECT_EQ(InForm(f.TeGroupBox1).topLeft(), QPoint(0, 24));
}
// A mouse press that gives a partly shown control the focus leaves the
// view where it is (scrolling would move the control from under the
// pointer before the release); the keyboard's focus scrolls to it.
TEST_F(WindowFit, APressOnAPartlyShownControlDoesNotScroll) {
  ShowActive();
  TForm1& f = Form();
  FitToArea(f, QRect(0, 0, 910, 480), QMargins(8, 31, 8, 8));
  auto* view = f.findChild<QScrollArea*>();
  ASSERT_NE(view, nullptr);
  QScrollBar* bar = view->verticalScrollBar();
  // The log's top 40 pixels at the bottom of the view.
  const int start = f.TeMemo1->mapTo(view->widget(), QPoint(0, 0)).y() - (view->viewport()->height() - 40);
  ASSERT_GT(start, 0);
  bar->setValue(start);
  const QRect log = InForm(f.TeMemo1);
  const QRect shown = log.intersected(Visible());
  ASSERT_FALSE(shown.isEmpty());
  ASSERT_NE(shown, log) << "the log is to be partly shown";
  const QPoint at = shown.center();
  QTest::mousePress(f.windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
  EXPECT_EQ(QApplication::focusWidget(), f.TeMemo1);
  EXPECT_EQ(bar->value(), start);
  QTest::mouseRelease(f.windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
  EXPECT_EQ(bar->value(), start);
  f.TeMenuBar1->setFocus();
  f.TeMemo1->setFocus(Qt::TabFocusReason);
  EXPECT_GT(bar->value(), start);
  EXPECT_TRUE(Visible().contains(InForm(f.TeMemo1)));
}
}  // namespace
