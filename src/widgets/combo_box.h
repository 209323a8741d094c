// Drop-down list without typing; the list drops down below the box. The
// shown item changes only by a choice made in the open list, or from code:
//  - on the closed box, a typed character, the arrow, page, Home and End
//    keys, Space, F4, Alt+Down and the mouse wheel open the list and change
//    nothing; a typed character also moves the list's highlight to the next
//    item that begins with it. Enter, Escape and Tab go on to the window.
//  - in the open list, a click on an item, or Enter or Space on the
//    highlighted one, chooses it and closes the list; Escape or a click
//    outside closes it and chooses nothing.
//  - OnChange runs after a choice that differs from the item shown before.
//    Setting the current item from code runs nothing.
#pragma once
#include <QComboBox>
#include <functional>

class TComboBox : public QComboBox {
  Q_OBJECT
 public:
  explicit TComboBox(QWidget* parent);
  void SetOnChange(std::function<void()> h) { onChange_ = std::move(h); }

  bool ListOpen() const;
  void showPopup() override;

 protected:
  void keyPressEvent(QKeyEvent* ev) override;
  void wheelEvent(QWheelEvent* ev) override;
  void inputMethodEvent(QInputMethodEvent* ev) override;
  bool eventFilter(QObject* obj, QEvent* ev) override;

 private:
  void OpenWithSearch(const QString& text);
  int shown_ = -1;  // the item current when the list opened
  std::function<void()> onChange_;
};
