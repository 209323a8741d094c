// String grid whose cells the program draws (OnDrawCell). No fixed cells,
// whole-row selection by click or Up/Down, grid lines one pixel wide.
// Columns and rows are resized with the mouse: the cursor over a grid line
// (within two pixels of it) shows a splitter, and dragging the line right
// of a column or below a row changes that column's width or that row's
// height (not below 1 pixel); such a press selects nothing.
#pragma once
#include <QRect>
#include <QWidget>
#include <functional>
#include <vector>

class QPainter;

enum GridDrawState : unsigned { gdSelected = 1, gdFocused = 2, gdFixed = 4 };

class TStringGrid : public QWidget {
  Q_OBJECT
 public:
  TStringGrid(int cols, int rows, QWidget* parent);

  int ColCount() const { return cols_; }
  int RowCount() const { return rows_; }
  QString Cell(int col, int row) const;
  void SetCell(int col, int row, const QString& text);
  int ColWidth(int col) const { return colWidths_.at(col); }
  void SetColWidth(int col, int w);
  int DefaultRowHeight() const { return rowHeight_; }
  // Sets every row to `h` too.
  void SetDefaultRowHeight(int h);
  int RowHeight(int row) const { return rowHeights_.at(row); }
  void SetRowHeight(int row, int h);
  int Row() const { return row_; }  // selected row
  void SetRow(int row);
  QColor Color() const { return color_; }
  QColor FixedColor() const { return fixedColor_; }
  QRect CellRect(int col, int row) const;

  // Drawing handler: painter already set up on the grid, the cell rectangle,
  // the gdSelected / gdFocused / gdFixed flags.
  using DrawCell = std::function<void(QPainter& canvas, int col, int row, QRect rect, unsigned state)>;
  void SetOnDrawCell(DrawCell h) { onDrawCell_ = std::move(h); }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void keyPressEvent(QKeyEvent*) override;

 private:
  int cols_, rows_;
  std::vector<QString> cells_;
  std::vector<int> colWidths_;
  int rowHeight_ = 24;
  std::vector<int> rowHeights_;
  // The grid line under `pos`: the column (or row) it ends, or -1.
  int ColLineAt(QPoint pos) const;
  QRect RowRect(int row) const;  // the row's cells and the lines after them
  int RowLineAt(QPoint pos) const;
  void ShowSizingCursor(QPoint pos);
  struct Sizing {
    bool col = false;
    int index = -1;  // -1: no drag
    int startPos = 0;
    int startSize = 0;
  } sizing_;
  int row_ = 0;
  int col_ = 0;  // current column: the focused cell of the selected row
  QColor color_{Qt::white};
  QColor fixedColor_;
  DrawCell onDrawCell_;
};
