// Cell rectangles: inside a 2 px sunken border, each cell followed by a 1 px
// grid line to its right and below it. So two columns of 150 and 248 pixels
// and their lines fill the 400 pixels inside a grid 404 pixels wide.
#include "widgets/string_grid.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <cstdlib>

namespace {
constexpr int Border = 2;
constexpr int LineWidth = 1;
constexpr int GrabDistance = 2;  // how near a grid line the mouse takes it
constexpr int MinCellSize = 1;
const QColor LineColor(192, 192, 192);

// The sunken 2 px border of the system's grids: dark above and left, light
// below and right, shadow and midlight inside them. Each ring is filled as
// one pixel of the layout, so that at any scale factor it covers every
// device pixel of its width: lines drawn with a pen cover one device pixel
// at a scale of 2, and the grid, which paints all its pixels itself, would
// show what the window held there before (black).
void DrawSunkenBorder(QPainter& p, const QRect& r, const QPalette& pal) {
  const int w = r.width();
  const int h = r.height();
  if (w < 5 || h < 5) return;
  const auto fill = [&](int x, int y, int fw, int fh, const QColor& c) {
    p.fillRect(QRect(r.left() + x, r.top() + y, fw, fh), c);
  };
  fill(0, 0, w - 1, 1, pal.dark().color());
  fill(0, 0, 1, h - 1, pal.dark().color());
  fill(0, h - 1, w, 1, pal.light().color());
  fill(w - 1, 0, 1, h, pal.light().color());
  fill(1, 1, w - 3, 1, pal.shadow().color());
  fill(1, 1, 1, h - 3, pal.shadow().color());
  fill(1, h - 2, w - 2, 1, pal.midlight().color());
  fill(w - 2, 1, 1, h - 2, pal.midlight().color());
}
}  // namespace

TStringGrid::TStringGrid(int cols, int rows, QWidget* parent)
    : QWidget(parent),
      cols_(std::max(0, cols)),
      rows_(std::max(0, rows)),
      cells_(static_cast<size_t>(cols_ * rows_)),
      colWidths_(static_cast<size_t>(cols_), 64),
      rowHeights_(static_cast<size_t>(rows_), rowHeight_),
      fixedColor_(palette().color(QPalette::Button)) {
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

QString TStringGrid::Cell(int col, int row) const {
  if (col < 0 || col >= cols_ || row < 0 || row >= rows_) return {};
  return cells_[static_cast<size_t>(row * cols_ + col)];
}

void TStringGrid::SetCell(int col, int row, const QString& text) {
  if (col < 0 || col >= cols_ || row < 0 || row >= rows_) return;
  QString& cell = cells_[static_cast<size_t>(row * cols_ + col)];
  // The same text draws the same pixels: no repaint.
  if (cell == text) return;
  cell = text;
  update(CellRect(col, row));
}

void TStringGrid::SetColWidth(int col, int w) {
  if (col < 0 || col >= cols_) return;
  colWidths_[static_cast<size_t>(col)] = std::max(0, w);
  update();
}

void TStringGrid::SetDefaultRowHeight(int h) {
  rowHeight_ = std::max(0, h);
  std::fill(rowHeights_.begin(), rowHeights_.end(), rowHeight_);
  update();
}

void TStringGrid::SetRowHeight(int row, int h) {
  if (row < 0 || row >= rows_) return;
  rowHeights_[static_cast<size_t>(row)] = std::max(0, h);
  update();
}

void TStringGrid::SetRow(int row) {
  if (rows_ == 0) return;
  row = std::clamp(row, 0, rows_ - 1);
  if (row == row_) return;
  // Only the two rows change colour (with the lines below them, which are
  // drawn with their cells).
  update(RowRect(row_));
  row_ = row;
  update(RowRect(row_));
}

QRect TStringGrid::RowRect(int row) const {
  if (cols_ == 0) return {};
  return CellRect(0, row).united(CellRect(cols_ - 1, row)).adjusted(0, 0, LineWidth, LineWidth);
}

QRect TStringGrid::CellRect(int col, int row) const {
  if (col < 0 || col >= cols_ || row < 0 || row >= rows_) return {};
  int x = Border;
  for (int c = 0; c < col; ++c) x += colWidths_[static_cast<size_t>(c)] + LineWidth;
  int y = Border;
  for (int r = 0; r < row; ++r) y += rowHeights_[static_cast<size_t>(r)] + LineWidth;
  return QRect(x, y, colWidths_[static_cast<size_t>(col)], rowHeights_[static_cast<size_t>(row)]);
}

// Only what the paint event asks for is drawn: a cell (with the lines right
// of and below it) outside the region, and the border when the region lies
// inside it, would be clipped away whole, so leaving them out draws the same
// pixels. Cells do not overlap, so the order of the rest is unchanged.
void TStringGrid::paintEvent(QPaintEvent* ev) {
  const QRegion& region = ev->region();
  QPainter p(this);
  const QRect inner = rect().adjusted(Border, Border, -Border, -Border);
  p.fillRect(inner.intersected(region.boundingRect()), color_);
  p.setClipRect(inner);
  const bool focused = hasFocus();
  for (int r = 0; r < rows_; ++r) {
    for (int c = 0; c < cols_; ++c) {
      const QRect cell = CellRect(c, r);
      if (!cell.intersects(inner)) continue;
      if (!region.intersects(cell.adjusted(0, 0, LineWidth, LineWidth))) continue;
      // Grid lines right of and below the cell.
      p.fillRect(QRect(cell.right() + 1, cell.top(), LineWidth, cell.height() + LineWidth), LineColor);
      p.fillRect(QRect(cell.left(), cell.bottom() + 1, cell.width() + LineWidth, LineWidth), LineColor);
      unsigned state = 0;
      if (r == row_) state |= gdSelected;
      if (focused && r == row_ && c == col_) state |= gdFocused;
      p.save();
      p.setClipRect(cell.intersected(inner));
      p.setFont(font());
      p.setPen(palette().color(QPalette::Text));
      p.setBrush(color_);
      if (onDrawCell_) {
        onDrawCell_(p, c, r, cell, state);
      } else {
        const bool sel = state & gdSelected;
        p.fillRect(cell, sel ? palette().color(QPalette::Highlight) : color_);
        p.setPen(palette().color(sel ? QPalette::HighlightedText : QPalette::Text));
        p.drawText(cell.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   Cell(c, r));
      }
      p.restore();
    }
  }
  p.setClipping(false);
  if (!inner.contains(region.boundingRect())) DrawSunkenBorder(p, rect(), palette());
}

int TStringGrid::ColLineAt(QPoint pos) const {
  if (rows_ == 0) return -1;
  const QRect last = CellRect(0, rows_ - 1);
  if (pos.y() < Border || pos.y() > last.bottom() + LineWidth) return -1;
  // From the right: of lines drawn onto one another, the last column's wins.
  for (int c = cols_ - 1; c >= 0; --c) {
    const int line = CellRect(c, 0).right() + 1;
    if (std::abs(pos.x() - line) <= GrabDistance) return c;
  }
  return -1;
}

int TStringGrid::RowLineAt(QPoint pos) const {
  if (cols_ == 0) return -1;
  const QRect last = CellRect(cols_ - 1, 0);
  if (pos.x() < Border || pos.x() > last.right() + LineWidth) return -1;
  for (int r = rows_ - 1; r >= 0; --r) {
    const int line = CellRect(0, r).bottom() + 1;
    if (std::abs(pos.y() - line) <= GrabDistance) return r;
  }
  return -1;
}

void TStringGrid::ShowSizingCursor(QPoint pos) {
  if (ColLineAt(pos) >= 0)
    setCursor(Qt::SplitHCursor);
  else if (RowLineAt(pos) >= 0)
    setCursor(Qt::SplitVCursor);
  else
    unsetCursor();
}

void TStringGrid::mouseMoveEvent(QMouseEvent* ev) {
  const QPoint pos = ev->position().toPoint();
  if (sizing_.index < 0) {
    ShowSizingCursor(pos);
    return;
  }
  const int delta = sizing_.col ? pos.x() - sizing_.startPos : pos.y() - sizing_.startPos;
  const int size = std::max(MinCellSize, sizing_.startSize + delta);
  if (sizing_.col)
    SetColWidth(sizing_.index, size);
  else
    SetRowHeight(sizing_.index, size);
}

void TStringGrid::mouseReleaseEvent(QMouseEvent* ev) {
  if (ev->button() != Qt::LeftButton || sizing_.index < 0) return;
  sizing_.index = -1;
  ShowSizingCursor(ev->position().toPoint());
}

void TStringGrid::mousePressEvent(QMouseEvent* ev) {
  const QPoint pos = ev->position().toPoint();
  if (ev->button() == Qt::LeftButton) {
    const int col = ColLineAt(pos);
    const int row = col < 0 ? RowLineAt(pos) : -1;
    if (col >= 0) {
      sizing_ = {true, col, pos.x(), colWidths_[static_cast<size_t>(col)]};
      return;
    }
    if (row >= 0) {
      sizing_ = {false, row, pos.y(), rowHeights_[static_cast<size_t>(row)]};
      return;
    }
  }
  for (int r = 0; r < rows_; ++r) {
    for (int c = 0; c < cols_; ++c) {
      // A click on a grid line belongs to the cell before it.
      if (CellRect(c, r).adjusted(0, 0, LineWidth, LineWidth).contains(pos)) {
        col_ = c;
        SetRow(r);
        update(RowRect(r));  // the focused cell moved within the row
        return;
      }
    }
  }
}

void TStringGrid::keyPressEvent(QKeyEvent* ev) {
  switch (ev->key()) {
    case Qt::Key_Up: SetRow(row_ - 1); break;
    case Qt::Key_Down: SetRow(row_ + 1); break;
    default: QWidget::keyPressEvent(ev); return;
  }
  ev->accept();
}
