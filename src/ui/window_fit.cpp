#include "ui/window_fit.h"

#include <QApplication>
#include <QGroupBox>
#include <QPointer>
#include <QScrollArea>
#include <QStyle>
#include <algorithm>

#include "ui/form.h"
#include "widgets/status_bar.h"

namespace {
// Below this the window is no use anyway; the area may still be smaller.
constexpr int MinWidth = 160;
constexpr int MinHeight = 120;

// The window's layout as made, and the scrolling view once it is needed.
// A child of the form, found again by its type (it has no meta-object of
// its own for findChild).
class Fit : public QObject {
 public:
  explicit Fit(TForm1& form)
      : QObject(&form),
        form_(form),
        laid_(form.size()),
        top_(form.TeGroupBox1->y()),
        bar_(form.StatusBar1->height()) {}

  struct Plan {
    QSize size;
    bool vertical = false;  // scroll bars of the view
    bool horizontal = false;
  };

  // The client size for `room`: the laid-out size where it fits, else the
  // room, with space for the scroll bars the view then needs.
  Plan PlanFor(QSize room) const {
    if (laid_.width() <= room.width() && laid_.height() <= room.height()) return {laid_};
    const int sb = form_.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &form_);
    const QSize content(laid_.width(), laid_.height() - top_ - bar_);
    const int viewHeight = room.height() - top_ - bar_;
    Plan p;
    p.vertical = content.height() > viewHeight;
    int w = std::min(laid_.width() + (p.vertical ? sb : 0), room.width());
    p.horizontal = w - (p.vertical ? sb : 0) < content.width();
    if (p.horizontal && !p.vertical) {
      p.vertical = content.height() + sb > viewHeight;
      w = std::min(laid_.width() + (p.vertical ? sb : 0), room.width());
    }
    const int h = std::min(laid_.height() + (p.horizontal ? sb : 0), room.height());
    p.size = {std::max(w, MinWidth), std::max(h, MinHeight)};
    return p;
  }

  // The bars are set, not left to the view: it would show or hide them
  // only after a turn of the event loop.
  void Apply(const Plan& p) {
    if (!scroll_ && p.size == laid_) return;
    const QRect view(0, top_, p.size.width(), std::max(0, p.size.height() - top_ - bar_));
    form_.setFixedSize(p.size);
    if (!scroll_) Wrap();
    scroll_->setVerticalScrollBarPolicy(p.vertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    scroll_->setHorizontalScrollBarPolicy(p.horizontal ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    scroll_->setGeometry(view);
    form_.StatusBar1->setGeometry(0, p.size.height() - bar_, p.size.width(), bar_);
  }

  void Show(QWidget* w) {
    if (scroll_ && sheet_->isAncestorOf(w)) scroll_->ensureWidgetVisible(w, 0, 0);
  }

 private:
  // The controls' group moves onto a sheet of the height it showed between
  // the two bars (the status bar covered its last row), in a view without
  // a frame or a background of its own: unscrolled, the window looks as
  // before.
  void Wrap() {
    scroll_ = new QScrollArea(&form_);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(false);
    sheet_ = new QWidget;
    sheet_->resize(laid_.width(), laid_.height() - top_ - bar_);
    form_.TeGroupBox1->setParent(sheet_);
    form_.TeGroupBox1->move(0, 0);
    form_.TeGroupBox1->show();
    scroll_->setWidget(sheet_);
    sheet_->setAutoFillBackground(false);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->lower();
    scroll_->show();
    // The focus from the keyboard (a mouse press that gives it finds the
    // control where it is: scrolling then would move it from under the
    // pointer before the release).
    QPointer<QScrollArea> scroll = scroll_;
    QWidget* sheet = sheet_;
    connect(qApp, &QApplication::focusChanged, scroll_, [scroll, sheet](QWidget*, QWidget* now) {
      if (scroll && now && sheet->isAncestorOf(now) && QGuiApplication::mouseButtons() == Qt::NoButton)
        scroll->ensureWidgetVisible(now, 0, 0);
    });
  }

  TForm1& form_;
  const QSize laid_;
  const int top_;
  const int bar_;
  QScrollArea* scroll_ = nullptr;
  QWidget* sheet_ = nullptr;
};

Fit* FitOf(TForm1& form) {
  for (QObject* c : form.children())
    if (auto* fit = dynamic_cast<Fit*>(c)) return fit;
  return nullptr;
}
}  // namespace

void FitToArea(TForm1& form, const QRect& available, const QMargins& frame) {
  Fit* fit = FitOf(form);
  if (!fit) fit = new Fit(form);
  const QSize room(available.width() - frame.left() - frame.right(),
                   available.height() - frame.top() - frame.bottom());
  fit->Apply(fit->PlanFor(room));
}

void BringIntoView(QWidget* w) {
  if (!w) return;
  if (auto* form = qobject_cast<TForm1*>(w->window()))
    if (Fit* fit = FitOf(*form)) fit->Show(w);
}
