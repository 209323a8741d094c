// Drawing of the status table's cells: brush by state, transparent text with
// its leading blanks, clipped 2 pixels before the cell's right edge.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include "widgets/string_grid.h"
#include "support/window_fixture.h"
#include "ui/form.h"

namespace {
const QColor kSelection(182, 189, 210);
const QColor kBackdrop(10, 200, 10);  // not a colour the handler may use

bool Same(QRgb a, const QColor& b) { return QColor(a) == b; }

// Leftmost and rightmost columns inside `r` with a pixel other than `brush`.
struct Ink {
  int left = -1, right = -1, top = -1, bottom = -1;
  bool any() const { return left >= 0; }
};
Ink InkIn(const QImage& img, const QRect& r, const QColor& brush) {
  Ink ink;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (!Same(img.pixel(x, y), brush)) {
        if (!ink.any() || x < ink.left) ink.left = x;
        if (x > ink.right) ink.right = x;
        if (ink.top < 0) ink.top = y;
        ink.bottom = y;
      }
  return ink;
}
}  // namespace

class StatusGridDraw : public WindowFixture {
 protected:
  // Runs the handler for one cell on an image filled with kBackdrop.
  QImage Draw(const QString& text, QRect rect, unsigned state, QSize size = {400, 40}) {
    Form().StatusGrid->SetCell(1, 2, text);
    QImage img(size, QImage::Format_RGB32);
    img.fill(kBackdrop);
    QPainter p(&img);
    Form().StatusGridDrawCell(p, 1, 2, rect, state);
    p.end();
    return img;
  }
};

TEST_F(StatusGridDraw, BrushByState) {
  TStringGrid& g = *Form().StatusGrid;
  ASSERT_EQ(g.Color(), QColor(Qt::white));
  const struct {
    unsigned state;
    QColor brush;
  } cases[] = {
      {0, Qt::white},
      {gdFocused, Qt::white},
      {gdSelected, kSelection},
      {gdSelected | gdFocused, kSelection},
      {gdSelected | gdFixed, kSelection},
      {gdFixed, g.FixedColor()},
  };
  const QRect cell(20, 10, 150, 18);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    const QImage img = Draw(QString(), cell, c.state);
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) {
        const QColor want = cell.contains(x, y) ? c.brush : kBackdrop;
        ASSERT_TRUE(Same(img.pixel(x, y), want)) << x << "," << y;
      }
  }
}

TEST_F(StatusGridDraw, TextIsTransparentLeftAlignedAndKeepsItsBlanks) {
  const QRect cell(20, 10, 200, 18);
  const QImage plain = Draw("X", cell, gdSelected);
  const QImage indented = Draw("    X", cell, gdSelected);
  const Ink a = InkIn(plain, cell, kSelection), b = InkIn(indented, cell, kSelection);
  ASSERT_TRUE(a.any());
  ASSERT_TRUE(b.any());
  // No margin: the glyph starts at the cell's left edge (less its bearing).
  EXPECT_LE(a.left - cell.left(), 3);
  const int blanks = QFontMetrics(Form().StatusGrid->font()).horizontalAdvance("    ");
  EXPECT_GT(blanks, 0);
  EXPECT_NEAR(b.left - a.left, blanks, 1);
  // Vertically centred.
  EXPECT_NEAR((a.top + a.bottom) / 2.0, cell.center().y(), 4.0);
  // Transparent: around the glyph only the brush and blends of it with the
  // text colour, nothing lighter (an opaque text background would be).
  for (int y = cell.top(); y <= cell.bottom(); ++y)
    for (int x = cell.left(); x <= cell.right(); ++x) {
      const QColor c(indented.pixel(x, y));
      ASSERT_LE(c.red(), kSelection.red()) << x << "," << y;
      ASSERT_LE(c.green(), kSelection.green()) << x << "," << y;
      ASSERT_LE(c.blue(), kSelection.blue()) << x << "," << y;
    }
}

TEST_F(StatusGridDraw, LongTextIsCutTwoPixelsBeforeTheRightEdge) {
  const QString text = QString(60, QChar('M'));
  const QRect cell(20, 10, 120, 18);
  const QRect wide(20, 10, 360, 18);  // same origin, room for everything
  const QImage cut = Draw(text, cell, 0);
  const QImage whole = Draw(text, wide, 0);
  const int lastDrawable = cell.right() - 2;
  bool inkNearEdge = false;
  for (int y = cell.top(); y <= cell.bottom(); ++y) {
    for (int x = cell.left(); x <= lastDrawable; ++x) {
      ASSERT_EQ(cut.pixel(x, y), whole.pixel(x, y)) << x << "," << y << ": inside, the text is drawn whole";
      if (x >= lastDrawable - 3 && !Same(cut.pixel(x, y), Qt::white)) inkNearEdge = true;
    }
    for (int x = lastDrawable + 1; x <= cell.right(); ++x)
      ASSERT_TRUE(Same(cut.pixel(x, y), Qt::white)) << x << "," << y << ": the last 2 pixels are brush only";
    for (int x = cell.right() + 1; x < cut.width(); ++x)
      ASSERT_TRUE(Same(cut.pixel(x, y), kBackdrop)) << x << "," << y;
  }
  EXPECT_TRUE(inkNearEdge) << "the text runs up to the cut";
}

// The whole grid as the window paints it: the selected row in both columns
// in the selection colour, the others white.
TEST_F(StatusGridDraw, SelectedRowInBothColumns) {
  TStringGrid& g = *Form().StatusGrid;
  g.SetCell(1, 0, "    ТОРВ-2И(EX)");
  for (int selected : {2, 0, 5}) {
    SCOPED_TRACE(selected);
    g.SetRow(selected);
    const QImage img = g.grab().toImage();
    ASSERT_FALSE(img.isNull());
    const qreal dpr = img.devicePixelRatio();
    for (int col = 0; col < 2; ++col)
      for (int row = 0; row < 6; ++row) {
        const QRect r = g.CellRect(col, row);
        ASSERT_TRUE(r.isValid());
        const QColor want = row == selected ? kSelection : QColor(Qt::white);
        // The last column of the cell never carries text.
        const QPoint at(int((r.right() - 1) * dpr), int(r.center().y() * dpr));
        EXPECT_EQ(QColor(img.pixel(at)), want) << "col " << col << " row " << row;
      }
  }
}
