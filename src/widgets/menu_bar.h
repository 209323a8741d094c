// Menu bar that reports a mouse press (any button) before the menu opens.
// With the keyboard focus it works the menus: Left and Right choose a
// top-level menu (the first one when the focus arrives), Down, Up, Enter and
// Space open it with its first item chosen.
#pragma once
#include <QMenuBar>
#include <functional>

class TMenuBar : public QMenuBar {
  Q_OBJECT
 public:
  explicit TMenuBar(QWidget* parent);
  void SetOnMouseDown(std::function<void(Qt::MouseButton)> h) { onMouseDown_ = std::move(h); }

 protected:
  void mousePressEvent(QMouseEvent* ev) override;
  void keyPressEvent(QKeyEvent* ev) override;
  void focusInEvent(QFocusEvent* ev) override;
  void focusOutEvent(QFocusEvent* ev) override;
  void paintEvent(QPaintEvent* ev) override;

 private:
  QList<QAction*> TopMenus() const;
  void OpenMenu(QAction* act);
  int keyIndex_ = 0;  // the top-level menu the keyboard points at
  std::function<void(Qt::MouseButton)> onMouseDown_;
};
