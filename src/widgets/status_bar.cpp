/*
 * Lays out a row of framed labels and cuts the texts that do not fit them. texts_ keeps each text
 * whole while its label may hold a shortened copy, so a refit starts from texts_ and can bring the
 * full text back. Layout sets the widths and then fits each label; it runs on a resize, a font
 * change or a new text in a growing panel. specs_, labels_ and texts_ share one index.
 */
#include "widgets/status_bar.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <algorithm>
#include <cmath>

namespace {
constexpr int Gap = 2;     // between panels, and above them
constexpr int Indent = 2;  // between a panel's frame and its text, each side

// Whether the ink of `t` stays inside the label, placed as the label places
// it. The ink may reach into the one-pixel frame line.
bool Fits(const QLabel* l, const QString& t) {
  if (t.isEmpty()) return true;
  const QFontMetricsF fm(l->font());
  const QRectF ink = fm.tightBoundingRect(t);
  const QRect cr = l->contentsRect();
  const double advance = fm.horizontalAdvance(t);
  const Qt::Alignment a = l->alignment();
  // Where the text's advance starts. In a label 50 wide with a 1 px frame and indent 2,
  // right-aligned text with an advance of 40 starts at 1 + 48 - 40 - 2 = 7.
  double x = cr.left() + (l->indent() > 0 ? l->indent() : 0);
  if (a & Qt::AlignHCenter)
    x = cr.left() + (cr.width() - advance) / 2;
  else if (a & Qt::AlignRight)
    x = cr.left() + cr.width() - advance - (l->indent() > 0 ? l->indent() : 0);
  return x + ink.left() >= 0 && x + ink.right() <= l->width();
}
}  // namespace

TStatusBar::TStatusBar(const std::vector<PanelSpec>& panels, QWidget* parent) : QWidget(parent), specs_(panels) {
  for (const PanelSpec& s : specs_) {
    auto* l = new QLabel(this);
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    l->setLineWidth(1);
    l->setAlignment(s.align);
    l->setIndent(Indent);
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
  if (specs_[static_cast<size_t>(i)].grows)
    Layout();  // its width follows its text, and the last panel's with it
  else
    Fit(static_cast<size_t>(i));
}

// The text's advance with the indent on both sides, inside the frame.
int TStatusBar::WidthFor(int i, const QString& text) const {
  if (i < 0 || i >= PanelCount()) return 0;
  const QLabel* l = labels_[static_cast<size_t>(i)];
  const int frame = l->width() - l->contentsRect().width();
  // Rounded up so that a fraction of a pixel is not lost: an advance of 40.3 in a 1 px frame gives
  // 41 + 4 + 2 = 47.
  return static_cast<int>(std::ceil(QFontMetricsF(l->font()).horizontalAdvance(text))) + 2 * Indent + frame;
}

int TStatusBar::WidestOf(size_t i) const {
  int w = 0;
  for (const QString& t : specs_[i].widest) w = std::max(w, WidthFor(static_cast<int>(i), t));
  return w;
}

void TStatusBar::Layout() {
  const size_t n = labels_.size();
  if (n == 0) return;
  std::vector<int> widths(n, 0);
  int fixed = 0;
  for (size_t i = 0; i + 1 < n; ++i) {
    if (specs_[i].grows) continue;
    widths[i] = std::max(specs_[i].width, WidestOf(i));
    fixed += widths[i];
  }
  const int gaps = Gap * static_cast<int>(n - 1);
  const int reserve = WidestOf(n - 1);
  // Growing panels come second because their room depends on the sum of the others. Each one adds
  // to that sum, so an earlier growing panel takes room before a later one.
  for (size_t i = 0; i + 1 < n; ++i) {
    if (!specs_[i].grows) continue;
    const int room = width() - fixed - gaps - reserve;
    const int need = texts_[i].isEmpty() ? 0 : WidthFor(static_cast<int>(i), texts_[i]);
    // With 216 left, a need of 300 gives 216. The panel's given width wins even when room is
    // smaller or negative.
    widths[i] = std::max(specs_[i].width, std::min(need, room));
    fixed += widths[i];
  }
  int x = 0;
  const int h = std::max(0, height() - Gap);
  for (size_t i = 0; i < n; ++i) {
    const int w = i + 1 == n ? std::max(0, width() - x) : widths[i];
    labels_[i]->setGeometry(x, Gap, w, h);
    // Must follow setGeometry, since the fit is measured on the label's current size.
    Fit(i);
    x += w + Gap;
  }
}

void TStatusBar::Fit(size_t i) {
  QLabel* l = labels_[i];
  const QString& full = texts_[i];
  if (Fits(l, full)) {
    l->setText(full);
    // Drops the tooltip left by an earlier text that was cut.
    l->setToolTip(QString());
    return;
  }
  const int room = l->contentsRect().width() - 2 * Indent;
  const Qt::TextElideMode mode = specs_[i].grows ? Qt::ElideMiddle : Qt::ElideRight;
  l->setText(QFontMetricsF(l->font()).elidedText(full, mode, room));
  l->setToolTip(full);
}

void TStatusBar::changeEvent(QEvent* ev) {
  QWidget::changeEvent(ev);
  if (ev->type() == QEvent::FontChange) Layout();
}

void TStatusBar::resizeEvent(QResizeEvent*) { Layout(); }
