// The window on a real X server at a scale factor (tests/hidpi/run_xvfb.sh
// gives the screen and QT_SCALE_FACTOR): placed as the program places it,
// wholly on the screen (scrolling where it would not fit), every control
// there when scrolled to; every text inside its control, the log's added
// lines inside the log; and a click at the device pixels where a control is
// drawn reaches that control.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <QWindow>
#include <cmath>
#include <functional>

#include "widgets/menu_bar.h"
#include "widgets/radio_button.h"
#include "widgets/spin_edit.h"
#include "widgets/status_bar.h"
#include "widgets/string_grid.h"
#include "support/added_log_lines.h"
#include "support/window_fixture.h"
#include "ui/form.h"
#include "ui/placement.h"
#include "ui/window_fit.h"

namespace {
bool WaitFor(const std::function<bool()>& done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QTest::qWait(10);
  }
  return true;
}

QString Xdotool(const QStringList& args) {
  QProcess p;
  p.start("xdotool", args);
  if (!p.waitForFinished(10000)) return QString();
  return QString::fromUtf8(p.readAllStandardOutput());
}

class HiDpi : public WindowFixture {
 protected:
  void SetUp() override {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run through tests/hidpi/run_xvfb.sh";
    WindowFixture::SetUp();
    PlaceOnScreen(&Form());
    Form().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form()));
    screen_ = Form().screen();
    area_ = screen_->availableGeometry();
  }

  // Device pixels on the X screen of a point of `w` (logical, w's own
  // coordinates): the window's origin as the X server has it, plus the
  // offset inside the window at the window's pixel ratio.
  QPoint DevicePoint(QWidget* w, QPoint local) {
    const QString geo = Xdotool({"getwindowgeometry", QString::number(Form().winId())});
    const QRegularExpressionMatch m = QRegularExpression("Position: (-?\\d+),(-?\\d+)").match(geo);
    EXPECT_TRUE(m.hasMatch()) << geo.toStdString();
    const QPoint origin(m.captured(1).toInt(), m.captured(2).toInt());
    const QPoint inWindow = w->mapTo(&Form(), local);
    const qreal r = Form().devicePixelRatioF();
    return origin + QPoint(int(std::floor(inWindow.x() * r)), int(std::floor(inWindow.y() * r)));
  }

  void ClickAt(QPoint device) {
    Xdotool({"mousemove", "--sync", QString::number(device.x()), QString::number(device.y()), "click", "1"});
  }

  QScreen* screen_ = nullptr;
  QRect area_;
};

QSize ScreenFromEnv() {
  const QStringList wh = qEnvironmentVariable("TORV_SCREEN").split('x');
  return wh.size() == 2 ? QSize(wh[0].toInt(), wh[1].toInt()) : QSize();
}
}  // namespace

TEST_F(HiDpi, ScaleFactorAndScreenAreThoseAskedFor) {
  const double scale = qEnvironmentVariable("QT_SCALE_FACTOR", "1").toDouble();
  EXPECT_DOUBLE_EQ(Form().devicePixelRatioF(), scale);
  const QSize device = ScreenFromEnv();
  ASSERT_TRUE(device.isValid());
  EXPECT_NEAR(screen_->geometry().width() * scale, device.width(), scale);
  EXPECT_NEAR(screen_->geometry().height() * scale, device.height(), scale);
  // The layout stays in logical pixels; the window is smaller only where
  // the screen is.
  const QSize laid(434, 589);
  if (laid.width() <= area_.width() && laid.height() <= area_.height())
    EXPECT_EQ(Form().size(), laid);
  else
    EXPECT_TRUE(Form().width() < laid.width() || Form().height() < laid.height());
}

TEST_F(HiDpi, WindowIsOnTheScreenWithEveryControlThereWhenScrolledTo) {
  const QRect frame = Form().frameGeometry();
  EXPECT_TRUE(area_.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
  // Centred (to a pixel of rounding).
  EXPECT_NEAR(frame.center().x(), area_.center().x(), 1);
  EXPECT_NEAR(frame.center().y(), area_.center().y(), 1);
  const QRect menu(Form().TeMenuBar1->mapToGlobal(QPoint(0, 0)), Form().TeMenuBar1->size());
  EXPECT_TRUE(area_.contains(menu)) << "menu bar off the screen";
  // The scrolling view's own parts (its viewport, the sheet it moves,
  // its bars) are no controls.
  auto viewPart = [](const QWidget* w) {
    for (int up = 0; w && up < 3; ++up, w = w->parentWidget())
      if (qobject_cast<const QScrollArea*>(w)) return true;
    return false;
  };
  // Below 1024 x 768 (device pixels) a group box can be wider than the
  // whole view: only what the view can hold is asked of it there.
  const QSize device = ScreenFromEnv();
  const bool madeFor = device.width() >= 1024 && device.height() >= 768;
  auto* view = Form().findChild<QScrollArea*>();
  for (QWidget* w : Form().findChildren<QWidget*>()) {
    if (!w->isVisible() || w->isWindow() || w == Form().TeGroupBox1 || viewPart(w)) continue;
    if (!madeFor && view && view->isAncestorOf(w) &&
        (w->width() > view->viewport()->width() || w->height() > view->viewport()->height()))
      continue;
    BringIntoView(w);
    const QRect g(w->mapToGlobal(QPoint(0, 0)), w->size());
    EXPECT_TRUE(area_.contains(g)) << w->metaObject()->className() << " " << w->objectName().toStdString();
  }
}

TEST_F(HiDpi, TextsAreNotCut) {
  TForm1& f = Form();
  int checked = 0;
  // A text needs its advance plus `extra` pixels (frame, indicator, icon)
  // inside the control's width.
  auto fits = [&checked](const QWidget* w, const QString& text, int room, const char* what) {
    const QString plain = QString(text).remove('&');
    const int need = w->fontMetrics().horizontalAdvance(plain);
    EXPECT_LE(need, room) << what << ": \"" << plain.toStdString() << "\" needs " << need << " of " << room;
    ++checked;
  };
  for (QLabel* l : f.findChildren<QLabel*>()) {
    if (!l->isVisible() || l->text().isEmpty()) continue;
    if (qobject_cast<TStatusBar*>(l->parentWidget())) continue;  // panels: see below
    fits(l, l->text(), l->contentsRect().width(), "label");
    // ... and the label is not clipped by its parent.
    const QRect inParent = l->geometry();
    EXPECT_TRUE(l->parentWidget()->rect().contains(inParent)) << l->text().toStdString();
  }
  for (QAbstractButton* b : f.findChildren<QAbstractButton*>()) {
    if (!b->isVisible() || b->text().isEmpty()) continue;
    int extra = 8;  // the button's frame and margins
    if (qobject_cast<QCheckBox*>(b) || qobject_cast<TRadioButton*>(b))
      extra = b->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, b) + 4;
    if (!b->icon().isNull()) extra += b->iconSize().width() + 4;
    fits(b, b->text(), b->width() - extra, "button");
  }
  for (QGroupBox* g : f.findChildren<QGroupBox*>())
    if (!g->title().isEmpty()) fits(g, g->title(), g->width() - 8, "group title");
  fits(f.TeSComboBox1, f.TeSComboBox1->currentText(),
       f.TeSComboBox1->width() - f.TeSComboBox1->style()->pixelMetric(QStyle::PM_ScrollBarExtent) - 8, "rate box");
  for (TSpinEdit* s : {f.TeSpinEdit1, f.TeSpinEdit2, f.TeSpinEdit3})
    fits(s->Editor(), s->Editor()->text(), s->Editor()->width() - 4, "spin edit");
  for (int r = 0; r < 6; ++r) fits(f.StatusGrid, f.StatusGrid->Cell(0, r), f.StatusGrid->ColWidth(0) - 2, "grid caption");
  // The status bar's panels (fixed widths, texts that change at run time)
  // are the status bar's own tests.
  EXPECT_GT(checked, 25);
}

// The lines the tool adds to the log show whole beside its vertical
// scroll bar, with the fonts and hinting of this scale.
TEST_F(HiDpi, AddedLogLinesShowWhole) {
  for (const QString& line : AddedLogLines()) EXPECT_TRUE(ShowsWholeInTheLog(Form().TeMemo1, line)) << line.toStdString();
}

TEST_F(HiDpi, ClicksReachTheControlsWhereTheyAreDrawn) {
  TForm1& f = Form();
  f.activateWindow();
  auto clickAt = [&](QWidget* w, QPoint local) {
    BringIntoView(w);
    QApplication::processEvents();
    ClickAt(DevicePoint(w, local));
  };

  // A check box, and the small (15 x 16) radio mark of an output-logic
  // column: each clicked at its centre as drawn.
  clickAt(f.TeCheckBox1, QPoint(8, f.TeCheckBox1->height() / 2));
  EXPECT_TRUE(WaitFor([&f] { return f.TeCheckBox1->isChecked(); }, 5000)) << "check box";
  clickAt(f.A1_Button, QPoint(8, f.A1_Button->height() / 2));
  EXPECT_TRUE(WaitFor([&f] { return f.A1_Button->Checked(); }, 5000)) << "radio button";

  // Next to a target, outside it, the click goes elsewhere.
  clickAt(f.C1_Button, QPoint(f.C1_Button->width() + 12, f.C1_Button->height() / 2));
  QTest::qWait(100);
  EXPECT_FALSE(f.C1_Button->Checked());
  clickAt(f.C1_Button, QPoint(f.C1_Button->width() / 2, f.C1_Button->height() / 2));
  EXPECT_TRUE(WaitFor([&f] { return f.C1_Button->Checked(); }, 5000)) << "output-logic mark";

  // The second menu of the menu bar opens under a click on its title.
  const QRect search = f.TeMenuBar1->actionGeometry(f.CustomItem4->menuAction());
  ClickAt(DevicePoint(f.TeMenuBar1, search.center()));
  EXPECT_TRUE(WaitFor([&f] { return f.CustomItem4->isVisible(); }, 5000)) << "Search menu";
  f.CustomItem4->close();
}
