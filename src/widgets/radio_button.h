// Radio button with the click semantics the window relies on: OnClick runs
// whenever the button becomes checked, by the user or from code, and not
// when an already checked button is clicked or set checked again. Buttons
// given the same group (and parent) are exclusive; SetChecked(false) may
// leave a whole group unchecked.
#pragma once
#include <QRadioButton>
#include <functional>

class QButtonGroup;

class TRadioButton : public QRadioButton {
  Q_OBJECT
 public:
  TRadioButton(const QString& text, QButtonGroup* group, QWidget* parent);
  void SetChecked(bool on);
  bool Checked() const { return isChecked(); }
  void SetOnClick(std::function<void()> handler) { onClick_ = std::move(handler); }

 private:
  QButtonGroup* group_;
  std::function<void()> onClick_;
};
