// Push button that a focused Enter (Return or the keypad's Enter) presses,
// as Space does: one click per key press, none for the key's auto-repeat.
#pragma once
#include <QPushButton>

class TButton : public QPushButton {
  Q_OBJECT
 public:
  TButton(const QString& text, QWidget* parent);

 protected:
  void keyPressEvent(QKeyEvent* ev) override;
};
