#include "widgets/menu_bar.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionMenuItem>

TMenuBar::TMenuBar(QWidget* parent) : QMenuBar(parent) {}

// The handler runs first, so a menu it rebuilds is the one that opens.
void TMenuBar::mousePressEvent(QMouseEvent* ev) {
  std::function<void(Qt::MouseButton)> h = onMouseDown_;
  if (h) h(ev->button());
  QMenuBar::mousePressEvent(ev);
}

QList<QAction*> TMenuBar::TopMenus() const {
  QList<QAction*> out;
  for (QAction* a : actions())
    if (a->isVisible() && a->isEnabled() && !a->isSeparator()) out << a;
  return out;
}

void TMenuBar::OpenMenu(QAction* act) {
  setActiveAction(act);
  // As a menu opened from the keyboard: its first item is chosen.
  if (QMenu* m = act->menu(); m && m->isVisible()) {
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(m, &down);
  }
}

void TMenuBar::keyPressEvent(QKeyEvent* ev) {
  const QList<QAction*> menus = TopMenus();
  if (menus.isEmpty()) {
    QMenuBar::keyPressEvent(ev);
    return;
  }
  // A menu opened or chosen by other means (the mouse, Escape from its menu).
  if (QAction* cur = activeAction(); cur && menus.contains(cur)) keyIndex_ = menus.indexOf(cur);
  keyIndex_ = std::clamp(keyIndex_, 0, static_cast<int>(menus.size()) - 1);
  const int n = static_cast<int>(menus.size());
  switch (ev->key()) {
    case Qt::Key_Down:
    case Qt::Key_Up:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      OpenMenu(menus.at(keyIndex_));
      break;
    case Qt::Key_Left:
    case Qt::Key_Right: {
      const bool open = activeAction() && activeAction()->menu() && activeAction()->menu()->isVisible();
      keyIndex_ = (keyIndex_ + (ev->key() == Qt::Key_Left ? n - 1 : 1)) % n;
      if (open)
        OpenMenu(menus.at(keyIndex_));
      else
        update();
      break;
    }
    default:
      QMenuBar::keyPressEvent(ev);
      return;
  }
  ev->accept();
}

void TMenuBar::focusInEvent(QFocusEvent* ev) {
  // Back from one of its own menus the bar keeps its place.
  if (ev->reason() != Qt::PopupFocusReason) keyIndex_ = 0;
  QMenuBar::focusInEvent(ev);
  update();
}

void TMenuBar::focusOutEvent(QFocusEvent* ev) {
  QMenuBar::focusOutEvent(ev);
  update();
}

// The menu the keyboard points at is drawn as chosen while the bar has the
// focus and no menu of its own is highlighted.
void TMenuBar::paintEvent(QPaintEvent* ev) {
  QMenuBar::paintEvent(ev);
  if (!hasFocus() || activeAction()) return;
  const QList<QAction*> menus = TopMenus();
  if (keyIndex_ < 0 || keyIndex_ >= menus.size()) return;
  QAction* act = menus.at(keyIndex_);
  QPainter p(this);
  QStyleOptionMenuItem opt;
  initStyleOption(&opt, act);
  opt.rect = actionGeometry(act);
  opt.state |= QStyle::State_Selected;
  style()->drawControl(QStyle::CE_MenuBarItem, &opt, &p, this);
}
