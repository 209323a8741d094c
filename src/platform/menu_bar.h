// Menu bar that reports a mouse press (any button) before the menu opens.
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

 private:
  std::function<void(Qt::MouseButton)> onMouseDown_;
};
