// OnClick follows the button's checked state: it runs on every change to
// checked, whoever makes it (a click, the arrow keys within the group,
// SetChecked), and never for a button that was checked already.
#include "widgets/radio_button.h"

#include <QButtonGroup>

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
