// Small things of the controls' look and reach: the grid's border at
// scale factors above 1, the rectangle a check box or radio button takes
// clicks in (and tells a screen reader), and the names a screen reader
// reads for the controls that show no caption of their own.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QSet>
#include <QTest>
#include <cmath>

#include "support/window_fixture.h"
#include "texts.h"
#include "ui/form.h"
#include "widgets/memo.h"
#include "widgets/radio_button.h"
#include "widgets/spin_edit.h"
#include "widgets/string_grid.h"

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }

class ControlsLook : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    Form().show();
    QApplication::setActiveWindow(&Form());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Form()));
  }
};

// The grid drawn at 1, 1.5 and 2 device pixels per pixel into an image
// that holds a colour the window never uses: every device pixel of the
// border is painted, in the border's four colours only (no black: the
// shadow colour is a grey), and its rings are as wide as at scale 1 times
// the scale.
TEST_F(ControlsLook, GridBorderCoversEveryPixelInItsColoursAtEveryScale) {
  TStringGrid* grid = Form().StatusGrid;
  const QPalette& pal = grid->palette();
  const QSet<QRgb> shades = {pal.dark().color().rgb(), pal.light().color().rgb(), pal.shadow().color().rgb(),
                             pal.midlight().color().rgb()};
  ASSERT_FALSE(shades.contains(qRgb(0, 0, 0)));
  const QRgb unpainted = qRgb(255, 0, 255);
  for (double scale : {1.0, 1.5, 2.0}) {
    SCOPED_TRACE(scale);
    QImage img(grid->size() * scale, QImage::Format_RGB32);
    img.setDevicePixelRatio(scale);
    img.fill(unpainted);
    grid->render(&img);
    const int ring = int(std::ceil(2 * scale));  // the 2 px border in device pixels
    int painted = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) {
        const QRgb p = img.pixel(x, y);
        ASSERT_NE(p, unpainted) << "device pixel " << x << "," << y << " left unpainted";
        const bool border = x < ring - 1 || y < ring - 1 || x > img.width() - ring || y > img.height() - ring;
        if (!border) continue;
        EXPECT_TRUE(shades.contains(p)) << "device pixel " << x << "," << y << " is " << std::hex << p;
        ++painted;
      }
    EXPECT_GT(painted, 0);
  }
}

// A click anywhere in a check box's or radio button's rectangle takes
// effect, at its corners too, and a screen reader is told that rectangle:
// 73 x 19 for a loop's radio button, 15 x 16 for an output-logic mark,
// 74 x 20 for "В ЦИКЛЕ".
TEST_F(ControlsLook, CheckAndRadioButtonsTakeClicksInTheirWholeRectangle) {
  TForm1& f = Form();
  const struct {
    QAbstractButton* button;
    QSize size;
  } cases[] = {{f.A1_Button, {73, 19}}, {f.C1_Button, {15, 16}}, {f.TeCheckBox1, {74, 20}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button->metaObject()->className() + std::string(" ") + c.button->text().toStdString());
    ASSERT_EQ(c.button->size(), c.size);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(c.button);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->rect(), QRect(c.button->mapToGlobal(QPoint(0, 0)), c.size));
    const QPoint corners[] = {{0, 0}, {c.size.width() - 1, 0}, {0, c.size.height() - 1},
                              {c.size.width() - 1, c.size.height() - 1}};
    for (QPoint at : corners) {
      SCOPED_TRACE(std::to_string(at.x()) + "," + std::to_string(at.y()));
      if (auto* r = qobject_cast<TRadioButton*>(c.button)) r->SetChecked(false);
      const bool was = c.button->isChecked();
      QTest::mouseClick(c.button, Qt::LeftButton, Qt::NoModifier, at);
      EXPECT_NE(c.button->isChecked(), was);
      Advance(400);
      Sent();
    }
  }
  // A click beside the rectangle misses it.
  f.A0_Button->SetChecked(true);
  QTest::mouseClick(f.TeGroupBox3, Qt::LeftButton, Qt::NoModifier,
                    f.A1_Button->geometry().bottomRight() + QPoint(2, 0));
  EXPECT_FALSE(f.A1_Button->isChecked());
}

// Each control without a caption of its own has a name of its own, not
// its group box's title.
TEST_F(ControlsLook, ScreenReadersHearEachControlsOwnName) {
  TForm1& f = Form();
  const struct {
    QWidget* w;
    const char* name;
  } cases[] = {
      {f.B0_Button, txt::NameLoop1Closed},         {f.B1_Button, txt::NameLoop1Open},
      {f.C0_Button, txt::NameLoop2Closed},         {f.C1_Button, txt::NameLoop2Open},
      {f.TeSpinEdit1->Editor(), txt::NameAddress}, {f.TeSpinEdit2->Editor(), txt::NameNewAddress},
      {f.TeSpinEdit3->Editor(), txt::NameResistance}, {f.TeSpinEdit1, txt::NameAddress},
      {f.TeSpinEdit2, txt::NameNewAddress},        {f.TeSpinEdit3, txt::NameResistance},
      {f.StatusGrid, txt::NameStatusGrid},         {f.TeMemo1, txt::NameLog},
#ifndef Q_OS_UNIX
      // Screen readers on Linux take a drop-down list's name from its
      // label and read its shown item as its name.
      {f.TeSComboBox1, txt::NameModuleRate},
#endif
  };
  QSet<QString> focusable;
  for (const auto& c : cases) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(c.w);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text(QAccessible::Name), U(c.name)) << c.w->metaObject()->className();
    if (c.w->focusPolicy() != Qt::NoFocus) focusable << a->text(QAccessible::Name);
  }
  EXPECT_EQ(focusable.size(), std::size(cases) - 3u) << "two focusable controls share a name";
}
}  // namespace
