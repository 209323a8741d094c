#include "widgets/menu_bar.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionMenuItem>

TMenuBar::TMenuBar(QWidget* parent) : QMenuBar(parent) {
  // Where the focus was before it came to the bar, for Escape.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
    if (now == this && old && old != this && old->window() == window()) cameFrom_ = old;
  });
}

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

bool TMenuBar::MenuOpen() const {
  const QAction* a = activeAction();
  return a && a->menu() && a->menu()->isVisible();
}

QAction* TMenuBar::KeyboardMenu() const {
  const QList<QAction*> menus = TopMenus();
  if (QAction* a = activeAction(); a && menus.contains(a)) return a;
  if (!hasFocus() || keyIndex_ < 0 || keyIndex_ >= menus.size()) return nullptr;
  return menus.at(keyIndex_);
}

void TMenuBar::OpenMenu(QAction* act) {
  setActiveAction(act);
  // As a menu opened from the keyboard: its first item is chosen.
  if (QMenu* m = act->menu(); m && m->isVisible()) {
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(m, &down);
  }
}

void TMenuBar::Leave() {
  QWidget* back = cameFrom_;
  if (back && back->isVisible() && back->isEnabled() && back->window() == window())
    back->setFocus(Qt::OtherFocusReason);
  else
    focusNextPrevChild(true);  // the window's first control
  update();
}

// Two ways to be at a menu: the bar's own (Alt or F10, or a menu the mouse
// chose), where the bar moves and opens by itself; or only the focus (the
// window gives it to the bar), where keyIndex_ is the place.
void TMenuBar::keyPressEvent(QKeyEvent* ev) {
  const QList<QAction*> menus = TopMenus();
  if (menus.isEmpty()) {
    QMenuBar::keyPressEvent(ev);
    return;
  }
  const int n = static_cast<int>(menus.size());
  const int key = ev->key();
  if (QAction* cur = activeAction(); cur && menus.contains(cur)) {
    // Escape with no menu open leaves the bar's own keyboard mode, and
    // with it the bar, unless the focus stays (it was here before).
    const bool leaving = key == Qt::Key_Escape && !MenuOpen();
    QMenuBar::keyPressEvent(ev);
    if (QAction* now = activeAction(); now && menus.contains(now)) keyIndex_ = static_cast<int>(menus.indexOf(now));
    if (leaving && hasFocus()) Leave();
    update();
    return;
  }
  keyIndex_ = std::clamp(keyIndex_, 0, n - 1);
  switch (key) {
    case Qt::Key_Down:
    case Qt::Key_Up:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      OpenMenu(menus.at(keyIndex_));
      break;
    case Qt::Key_Left:
    case Qt::Key_Right:
      keyIndex_ = (keyIndex_ + (key == Qt::Key_Left ? n - 1 : 1)) % n;
      update();
      break;
    case Qt::Key_Escape:
      Leave();
      break;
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

// The style draws a menu-bar item as chosen only while its menu is open;
// the menu the keyboard is at is drawn so too while no menu is open.
void TMenuBar::paintEvent(QPaintEvent* ev) {
  QMenuBar::paintEvent(ev);
  if (MenuOpen()) return;
  QAction* act = KeyboardMenu();
  if (!act) return;
  QPainter p(this);
  QStyleOptionMenuItem opt;
  initStyleOption(&opt, act);
  opt.rect = actionGeometry(act);
  opt.state |= QStyle::State_Selected | QStyle::State_Sunken;
  style()->drawControl(QStyle::CE_MenuBarItem, &opt, &p, this);
}
