#include "ui/placement.h"

#include <QEvent>
#include <QObject>
#include <QScreen>
#include <QWindow>
#include <algorithm>

#include "ui/form.h"
#include "ui/window_fit.h"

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

// The frame around the client area: the system's figure once the native
// window exists (on Windows from its creation, under X11 once the window
// manager has framed it), else none.
QMargins FrameOf(const QWidget* w) {
  const QWindow* h = w->windowHandle();
  return h ? h->frameMargins() : QMargins();
}

// Sizes the window for `area` and, when `place`, puts it back inside it.
void FitAndPlace(TForm1* w, const QRect& area, bool place) {
  if (area.isEmpty()) return;
  const QMargins frame = FrameOf(w);
  FitToArea(*w, area, frame);
  const QSize framed = w->size().grownBy(frame);
  if (place && !area.contains(QRect(w->frameGeometry().topLeft(), framed))) w->move(StartTopLeft(framed, area));
}

// Looks once, at the first paint (the window is mapped and framed by
// then), whether the real frame still fits.
class FramePlacer : public QObject {
 public:
  explicit FramePlacer(TForm1* w) : QObject(w), w_(w) {}
  bool eventFilter(QObject* obj, QEvent* ev) override {
    if (obj == w_ && ev->type() == QEvent::Paint && !done_) {
      done_ = true;
      FitAndPlace(w_, AvailableOf(w_), true);
      if (QWindow* h = w_->windowHandle()) {
        TForm1* w = w_;
        QObject::connect(h, &QWindow::screenChanged, w, [w](QScreen* s) {
          if (s) FitAndPlace(w, s->availableGeometry(), false);
        });
      }
      deleteLater();
    }
    return false;
  }

 private:
  TForm1* w_;
  bool done_ = false;
};
}  // namespace

void PlaceOnScreen(TForm1* window) {
  const QRect area = AvailableOf(window);
  if (area.isEmpty()) return;
  // The native window made now, so that the system's frame is known where
  // the system can tell it before the window is shown.
  window->winId();
  FitAndPlace(window, area, false);
  window->move(StartTopLeft(window->size().grownBy(FrameOf(window)), area));
  window->installEventFilter(new FramePlacer(window));
}
