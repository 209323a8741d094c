// Cell rectangles: inside a 2 px sunken border, each cell followed by a 1 px
// grid line to its right and below it. So two columns of 150 and 248 pixels
// and their lines fill the 400 pixels inside a grid 404 pixels wide.
#include "platform/string_grid.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <qdrawutil.h>

namespace {
constexpr int Border = 2;
constexpr int LineWidth = 1;
const QColor LineColor(192, 192, 192);
}  // namespace

TStringGrid::TStringGrid(int cols, int rows, QWidget* parent)
    : QWidget(parent),
      cols_(std::max(0, cols)),
      rows_(std::max(0, rows)),
      cells_(static_cast<size_t>(cols_ * rows_)),
      colWidths_(static_cast<size_t>(cols_), 64),
      fixedColor_(palette().color(QPalette::Button)) {
  setFocusPolicy(Qt::StrongFocus);
  // Qt no longer erases the background, so paintEvent has to cover every pixel itself: the fill
  // does the inside, the sunken panel the border.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

QString TStringGrid::Cell(int col, int row) const {
  if (col < 0 || col >= cols_ || row < 0 || row >= rows_) return {};
  return cells_[static_cast<size_t>(row * cols_ + col)];
}

void TStringGrid::SetCell(int col, int row, const QString& text) {
  if (col < 0 || col >= cols_ || row < 0 || row >= rows_) return;
  // Cells are stored row after row: with 2 columns, column 1 of row 3 is index 7.
  cells_[static_cast<size_t>(row * cols_ + col)] = text;
  update(CellRect(col, row));
}

void TStringGrid::SetColWidth(int col, int w) {
  if (col < 0 || col >= cols_) return;
  colWidths_[static_cast<size_t>(col)] = std::max(0, w);
  // A new width moves every column to its right, so the whole grid is repainted.
  update();
}

void TStringGrid::SetDefaultRowHeight(int h) {
  rowHeight_ = std::max(0, h);
  update();
}

void TStringGrid::SetRow(int row) {
  if (rows_ == 0) return;
  // Clamping lets the key handler pass row_ - 1 or row_ + 1 unchecked; at either end the row stays
  // and nothing is repainted.
  row = std::clamp(row, 0, rows_ - 1);
  if (row == row_) return;
  row_ = row;
  update();
}

QRect TStringGrid::CellRect(int col, int row) const {
  if (col < 0 || col >= cols_ || row < 0 || row >= rows_) return {};
  int x = Border;
  // With a first column of 150, column 1 starts at 2 + 150 + 1 = 153; with rows 24 high, row 2
  // starts at 2 + 2 * 25 = 52.
  for (int c = 0; c < col; ++c) x += colWidths_[static_cast<size_t>(c)] + LineWidth;
  const int y = Border + row * (rowHeight_ + LineWidth);
  return QRect(x, y, colWidths_[static_cast<size_t>(col)], rowHeight_);
}

void TStringGrid::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect inner = rect().adjusted(Border, Border, -Border, -Border);
  p.fillRect(inner, color_);
  p.setClipRect(inner);
  const bool focused = hasFocus();
  for (int r = 0; r < rows_; ++r) {
    for (int c = 0; c < cols_; ++c) {
      const QRect cell = CellRect(c, r);
      if (!cell.intersects(inner)) continue;
      // Grid lines right of and below the cell.
      p.fillRect(QRect(cell.right() + 1, cell.top(), LineWidth, cell.height() + LineWidth), LineColor);
      p.fillRect(QRect(cell.left(), cell.bottom() + 1, cell.width() + LineWidth, LineWidth), LineColor);
      unsigned state = 0;
      // The whole selected row carries gdSelected even without keyboard focus; gdFocused marks one
      // cell in it, and only while the grid has focus.
      if (r == row_) state |= gdSelected;
      if (focused && r == row_ && c == col_) state |= gdFocused;
      p.save();
      // setClipRect replaces the clip instead of narrowing it, so the cell is cut to the inside
      // here to keep a partly visible cell off the border. restore() brings back the old clip and
      // undoes whatever the handler changed on the painter.
      p.setClipRect(cell.intersected(inner));
      p.setFont(font());
      p.setPen(palette().color(QPalette::Text));
      p.setBrush(color_);
      if (onDrawCell_) {
        // The handler gets a cell filled only with the grid colour; the selection highlight is
        // left to it, from the state flags.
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
  // The border lies outside the inner rectangle and would be clipped away.
  p.setClipping(false);
  qDrawWinPanel(&p, rect(), palette(), true);
}

void TStringGrid::mousePressEvent(QMouseEvent* ev) {
  const QPoint pos = ev->position().toPoint();
  for (int r = 0; r < rows_; ++r) {
    for (int c = 0; c < cols_; ++c) {
      // A click on a grid line belongs to the cell before it.
      if (CellRect(c, r).adjusted(0, 0, LineWidth, LineWidth).contains(pos)) {
        col_ = c;
        SetRow(r);
        // SetRow repaints only when the row changes; a click on another column of the same row
        // still has to move the focused cell.
        update();
        return;
      }
    }
  }
}

void TStringGrid::keyPressEvent(QKeyEvent* ev) {
  switch (ev->key()) {
    case Qt::Key_Up: SetRow(row_ - 1); break;
    case Qt::Key_Down: SetRow(row_ + 1); break;
    // Other keys go to the base class, which lets the parent widget have them.
    default: QWidget::keyPressEvent(ev); return;
  }
  ev->accept();
}
