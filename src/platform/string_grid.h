// String grid whose cells the program draws (OnDrawCell). No fixed cells,
// whole-row selection by click or Up/Down, grid lines one pixel wide.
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
  void SetDefaultRowHeight(int h);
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
  void keyPressEvent(QKeyEvent*) override;

 private:
  int cols_, rows_;
  std::vector<QString> cells_;
  std::vector<int> colWidths_;
  int rowHeight_ = 24;
  int row_ = 0;
  int col_ = 0;  // current column: the focused cell of the selected row
  QColor color_{Qt::white};
  QColor fixedColor_;
  DrawCell onDrawCell_;
};
