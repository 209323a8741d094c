#include "ui/placement.h"

#include <QEvent>
#include <QObject>
#include <QScreen>
#include <QWidget>
#include <algorithm>

QPoint StartTopLeft(QSize frame, const QRect& available) {
  int x = available.left() + (available.width() - frame.width()) / 2;
  int y = available.top() + (available.height() - frame.height()) / 2;
  // Right and bottom edges first, then left and top, so that the top-left
  // corner wins when the frame does not fit.
  x = std::max(available.left(), std::min(x, available.left() + available.width() - frame.width()));
  y = std::max(available.top(), std::min(y, available.top() + available.height() - frame.height()));
  return {x, y};
}

namespace {
QRect AvailableOf(const QWidget* w) {
  const QScreen* s = w->screen();
  return s ? s->availableGeometry() : QRect();
}

// Looks once, at the first paint (the window is mapped and framed by
// then), whether the real frame still fits.
class FramePlacer : public QObject {
 public:
  explicit FramePlacer(QWidget* w) : QObject(w), w_(w) {}
  bool eventFilter(QObject* obj, QEvent* ev) override {
    if (obj == w_ && ev->type() == QEvent::Paint && !done_) {
      done_ = true;
      const QRect area = AvailableOf(w_);
      const QRect frame = w_->frameGeometry();
      if (!area.isEmpty() && frame.size() != w_->size() && !area.contains(frame))
        w_->move(StartTopLeft(frame.size(), area));
      deleteLater();
    }
    return false;
  }

 private:
  QWidget* w_;
  bool done_ = false;
};
}  // namespace

void PlaceOnScreen(QWidget* window) {
  const QRect area = AvailableOf(window);
  if (area.isEmpty()) return;
  // Before the window is mapped its frame is its client area.
  window->move(StartTopLeft(window->frameGeometry().size(), area));
  window->installEventFilter(new FramePlacer(window));
}
