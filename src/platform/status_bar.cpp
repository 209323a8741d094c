/*
 * Lays out a row of sunken labels, one per panel spec, and reads or sets their text by index; an
 * index out of range reads as an empty string and sets nothing.
 */
#include "platform/status_bar.h"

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
}

QString TStatusBar::PanelText(int i) const {
  if (i < 0 || i >= PanelCount()) return {};
  return labels_[static_cast<size_t>(i)]->text();
}

void TStatusBar::SetPanelText(int i, const QString& t) {
  if (i < 0 || i >= PanelCount()) return;
  labels_[static_cast<size_t>(i)]->setText(t);
}

void TStatusBar::resizeEvent(QResizeEvent*) {
  int x = 0;
  const int h = std::max(0, height() - Gap);
  for (size_t i = 0; i < labels_.size(); ++i) {
    const bool last = i + 1 == labels_.size();
    // With specs of 100 and 50 in a bar 300 wide, the last panel starts at 102 and gets 198
    // pixels, not 50.
    const int w = last ? std::max(0, width() - x) : specs_[i].width;
    labels_[i]->setGeometry(x, Gap, w, h);
    x += w + Gap;
  }
}
