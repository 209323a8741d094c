#include "widgets/status_bar.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLabel>

namespace {
constexpr int Gap = 2;  // between panels, and above them
}

TStatusBar::TStatusBar(const std::vector<PanelSpec>& panels, QWidget* parent) : QWidget(parent), specs_(panels) {
  for (const PanelSpec& s : specs_) {
    auto* l = new QLabel(this);
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    l->setLineWidth(1);
    l->setAlignment(s.align);
    l->setIndent(2);
    l->setTextFormat(Qt::PlainText);
    labels_.push_back(l);
  }
  texts_.resize(labels_.size());
}

QString TStatusBar::PanelText(int i) const {
  if (i < 0 || i >= PanelCount()) return {};
  return texts_[static_cast<size_t>(i)];
}

void TStatusBar::SetPanelText(int i, const QString& t) {
  if (i < 0 || i >= PanelCount()) return;
  texts_[static_cast<size_t>(i)] = t;
  Fit(static_cast<size_t>(i));
}

namespace {
// Whether the ink of `t` stays inside the label, placed as the label places
// it. The ink may reach into the one-pixel frame line: a monospaced font of
// Courier's widths puts "BaudRate = 9600" there in a panel 100 wide.
bool Fits(const QLabel* l, const QString& t) {
  if (t.isEmpty()) return true;
  const QFontMetricsF fm(l->font());
  const QRectF ink = fm.tightBoundingRect(t);
  const QRect cr = l->contentsRect();
  const double advance = fm.horizontalAdvance(t);
  const Qt::Alignment a = l->alignment();
  double x = cr.left() + (l->indent() > 0 ? l->indent() : 0);
  if (a & Qt::AlignHCenter)
    x = cr.left() + (cr.width() - advance) / 2;
  else if (a & Qt::AlignRight)
    x = cr.left() + cr.width() - advance - (l->indent() > 0 ? l->indent() : 0);
  return x + ink.left() >= 0 && x + ink.right() <= l->width();
}
}  // namespace

void TStatusBar::Fit(size_t i) {
  QLabel* l = labels_[i];
  const QString& full = texts_[i];
  if (Fits(l, full)) {
    l->setText(full);
    l->setToolTip(QString());
    return;
  }
  int room = l->contentsRect().width();
  if (!(l->alignment() & Qt::AlignHCenter) && l->indent() > 0) room -= l->indent();
  l->setText(QFontMetricsF(l->font()).elidedText(full, Qt::ElideRight, room));
  l->setToolTip(full);
}

void TStatusBar::changeEvent(QEvent* ev) {
  QWidget::changeEvent(ev);
  if (ev->type() == QEvent::FontChange)
    for (size_t i = 0; i < labels_.size(); ++i) Fit(i);
}

void TStatusBar::resizeEvent(QResizeEvent*) {
  int x = 0;
  const int h = std::max(0, height() - Gap);
  for (size_t i = 0; i < labels_.size(); ++i) {
    const bool last = i + 1 == labels_.size();
    const int w = last ? std::max(0, width() - x) : specs_[i].width;
    labels_[i]->setGeometry(x, Gap, w, h);
    Fit(i);
    x += w + Gap;
  }
}
