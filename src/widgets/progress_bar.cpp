#include "widgets/progress_bar.h"

#include <QPainter>
#include <qdrawutil.h>

namespace {
constexpr int Border = 1;   // the sunken frame
constexpr int Padding = 1;  // between the frame and the blocks
constexpr int Gap = 2;      // between blocks
}  // namespace

TProgressBar::TProgressBar(QWidget* parent) : QProgressBar(parent) { setTextVisible(false); }

void TProgressBar::paintEvent(QPaintEvent* ev) {
  if (orientation() != Qt::Horizontal) {
    QProgressBar::paintEvent(ev);
    return;
  }
  QPainter p(this);
  const QPalette& pal = palette();
  qDrawShadePanel(&p, rect(), pal, true, Border, &pal.brush(QPalette::Window));
  const QRect inner = rect().adjusted(Border + Padding, Border + Padding, -(Border + Padding), -(Border + Padding));
  if (inner.isEmpty() || maximum() <= minimum()) return;
  // Blocks two thirds as wide as they are high, as the classic bar has them.
  const int block = std::max(2, inner.height() * 2 / 3);
  const double done = double(value() - minimum()) / double(maximum() - minimum());
  const int reach = inner.left() + static_cast<int>(done * inner.width() + 0.5);
  p.setClipRect(inner);
  const QColor colour = pal.color(QPalette::Highlight).darker(130);
  for (int x = inner.left(); x < reach; x += block + Gap) p.fillRect(QRect(x, inner.top(), block, inner.height()), colour);
}
