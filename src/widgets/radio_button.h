// Radio button with the click semantics the window relies on: OnClick runs
// whenever the button becomes checked, by the user or from code, and not
// when an already checked button is clicked or set checked again. Buttons
// given the same group (and parent) are exclusive; SetChecked(false) may
// leave a whole group unchecked.
//
// The arrow keys work as in the system's radio groups:
//  - Up and Down move the focus to the previous or next button of the
//    group (in their order on the parent, top to bottom; no wrapping) and
//    click it, so that it is checked and its OnClick runs as for a mouse
//    click. A key's auto-repeat moves and checks nothing.
//  - Left and Right, where the parent holds buttons of other groups side by
//    side (a table of pairs), move the focus to the button of the next
//    group on the same row and check nothing; on a parent with one group
//    they act as Up and Down.
#pragma once
#include <QRadioButton>
#include <functional>
#include <vector>

class QButtonGroup;

class TRadioButton : public QRadioButton {
  Q_OBJECT
 public:
  TRadioButton(const QString& text, QButtonGroup* group, QWidget* parent);
  void SetChecked(bool on);
  bool Checked() const { return isChecked(); }
  void SetOnClick(std::function<void()> handler) { onClick_ = std::move(handler); }

 protected:
  void keyPressEvent(QKeyEvent* ev) override;

 private:
  // Buttons of the same parent that take the focus now.
  std::vector<TRadioButton*> Reachable() const;
  TRadioButton* InGroup(bool forward) const;
  TRadioButton* OnRow(bool forward) const;
  QButtonGroup* group_;
  std::function<void()> onClick_;
};
