// Cell drawing of StatusGrid (its own drawing is off).
#include <QPainter>

#include "widgets/string_grid.h"
#include "ui/form.h"

namespace {
const QColor SelectionColor(182, 189, 210);
}

// The texts carry their indent as leading blanks (two in the captions, four
// in the values); they are drawn as they stand, so the blanks keep their
// width. The text stops 2 pixels short of the cell's right edge.
void TForm1::StatusGridDrawCell(QPainter& canvas, int ACol, int ARow, QRect Rect, unsigned State) {
  QColor brush = StatusGrid->Color();
  if (State & gdSelected)
    brush = SelectionColor;
  else if (State & gdFixed)
    brush = StatusGrid->FixedColor();
  canvas.fillRect(Rect, brush);
  canvas.setBackgroundMode(Qt::TransparentMode);

  QRect textRect = Rect.adjusted(0, 0, -2, 0);
  canvas.save();
  canvas.setFont(StatusGrid->font());
  canvas.setPen(StatusGrid->palette().color(QPalette::Text));
  canvas.setClipRect(textRect, Qt::IntersectClip);
  canvas.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, StatusGrid->Cell(ACol, ARow));
  canvas.restore();
}
