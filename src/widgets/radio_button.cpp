// OnClick follows the button's checked state: it runs on every change to
// checked, whoever makes it (a click, the arrow keys within the group,
// SetChecked), and never for a button that was checked already.
#include "widgets/radio_button.h"

#include <QButtonGroup>
#include <QKeyEvent>
#include <algorithm>
#include <cstdlib>

TRadioButton::TRadioButton(const QString& text, QButtonGroup* group, QWidget* parent)
    : QRadioButton(text, parent), group_(group) {
  if (group_) group_->addButton(this);
  connect(this, &QAbstractButton::toggled, this, [this](bool on) {
    if (!on) return;
    std::function<void()> h = onClick_;  // a copy: the handler may rebind it
    if (h) h();
  });
}

// An exclusive group keeps one button checked; to leave the whole group
// unchecked the exclusion is lifted for the moment of the change.
void TRadioButton::SetChecked(bool on) {
  if (on == isChecked()) return;
  if (on) {
    setChecked(true);
    return;
  }
  if (group_ && group_->exclusive()) {
    group_->setExclusive(false);
    setChecked(false);
    group_->setExclusive(true);
  } else if (!group_ && autoExclusive()) {
    setAutoExclusive(false);
    setChecked(false);
    setAutoExclusive(true);
  } else {
    setChecked(false);
  }
}

std::vector<TRadioButton*> TRadioButton::Reachable() const {
  std::vector<TRadioButton*> out;
  if (!parentWidget()) return out;
  for (TRadioButton* b : parentWidget()->findChildren<TRadioButton*>(QString(), Qt::FindDirectChildrenOnly))
    if (b == this || (b->isVisibleTo(parentWidget()) && b->isEnabled() && b->focusPolicy() != Qt::NoFocus))
      out.push_back(b);
  return out;
}

// Top to bottom, then left to right.
TRadioButton* TRadioButton::InGroup(bool forward) const {
  std::vector<TRadioButton*> mine;
  for (TRadioButton* b : Reachable())
    if (b->group_ == group_) mine.push_back(b);
  std::sort(mine.begin(), mine.end(), [](const TRadioButton* a, const TRadioButton* b) {
    return a->y() != b->y() ? a->y() < b->y() : a->x() < b->x();
  });
  const auto at = std::find(mine.begin(), mine.end(), this) - mine.begin();
  const auto next = forward ? at + 1 : at - 1;
  return next >= 0 && next < static_cast<long>(mine.size()) ? mine[static_cast<size_t>(next)] : nullptr;
}

// The nearest button of another group whose middle lies within this
// button's height, to the right (forward) or the left.
TRadioButton* TRadioButton::OnRow(bool forward) const {
  TRadioButton* best = nullptr;
  const int middle = geometry().center().y();
  for (TRadioButton* b : Reachable()) {
    if (b->group_ == group_) continue;
    const int m = b->geometry().center().y();
    if (std::abs(m - middle) > height() / 2) continue;
    const int dx = b->x() - x();
    if (forward ? dx <= 0 : dx >= 0) continue;
    if (!best || std::abs(dx) < std::abs(best->x() - x())) best = b;
  }
  return best;
}

void TRadioButton::keyPressEvent(QKeyEvent* ev) {
  const int key = ev->key();
  const bool vertical = key == Qt::Key_Up || key == Qt::Key_Down;
  const bool horizontal = key == Qt::Key_Left || key == Qt::Key_Right;
  if ((!vertical && !horizontal) || (ev->modifiers() & ~Qt::KeypadModifier)) {
    QRadioButton::keyPressEvent(ev);
    return;
  }
  ev->accept();
  const bool forward = key == Qt::Key_Down || key == Qt::Key_Right;
  const Qt::FocusReason reason = forward ? Qt::TabFocusReason : Qt::BacktabFocusReason;
  bool otherGroups = false;
  for (TRadioButton* b : Reachable()) otherGroups = otherGroups || b->group_ != group_;
  if (horizontal && otherGroups) {
    if (TRadioButton* b = OnRow(forward)) b->setFocus(reason);
    return;
  }
  // Held down, the key would check each button it passes.
  if (ev->isAutoRepeat()) return;
  if (TRadioButton* b = InGroup(forward)) {
    b->setFocus(reason);
    b->click();
  }
}
