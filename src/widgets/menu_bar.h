// Menu bar that reports a mouse press (any button) before the menu opens.
//
// The keyboard: while the bar has the focus, or after Alt (or F10) has
// chosen a menu, the menu the keyboard is at is drawn highlighted. Left and
// Right move among the top-level menus, wrapping at the ends; Down, Up,
// Enter and Space open it with its first item chosen; Escape in an open
// menu closes it and leaves the bar at that menu, Escape on the bar leaves
// the bar: the focus goes back to the control that had it before, or to
// the window's first control. The focus arriving from elsewhere puts the
// keyboard at the first menu.
#pragma once
#include <QMenuBar>
#include <QPointer>
#include <functional>

class TMenuBar : public QMenuBar {
  Q_OBJECT
 public:
  explicit TMenuBar(QWidget* parent);
  void SetOnMouseDown(std::function<void(Qt::MouseButton)> h) { onMouseDown_ = std::move(h); }
  // The top-level menu the keyboard is at; nullptr when the bar has no
  // keyboard place (it has not the focus and no menu is chosen).
  QAction* KeyboardMenu() const;

 protected:
  void mousePressEvent(QMouseEvent* ev) override;
  void keyPressEvent(QKeyEvent* ev) override;
  void focusInEvent(QFocusEvent* ev) override;
  void focusOutEvent(QFocusEvent* ev) override;
  void paintEvent(QPaintEvent* ev) override;

 private:
  QList<QAction*> TopMenus() const;
  bool MenuOpen() const;
  void OpenMenu(QAction* act);
  void Leave();
  int keyIndex_ = 0;           // the top-level menu the keyboard points at
  QPointer<QWidget> cameFrom_;  // had the focus before the bar
  std::function<void(Qt::MouseButton)> onMouseDown_;
};
