// The list's own keyboard search (typing in the open list) only moves its
// highlight. A choice closes the list, sets the current item and then emits
// activated(); the item shown before is the one current when the list
// opened (the closed box changes it only from code).
#include "widgets/combo_box.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QProxyStyle>
#include <QWheelEvent>

namespace {
// The list drops down below the box (the style would otherwise lay it over
// the box, its current item on the box's place).
class DropDownStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* ret) const override {
    if (hint == SH_ComboBox_Popup) return 0;
    return QProxyStyle::styleHint(hint, option, widget, ret);
  }
};
}  // namespace

TComboBox::TComboBox(QWidget* parent) : QComboBox(parent) {
  setEditable(false);
  auto* style = new DropDownStyle;  // on the application's style
  style->setParent(this);
  setStyle(style);
  view()->installEventFilter(this);  // after the list's own filter: runs first
  connect(this, QOverload<int>::of(&QComboBox::activated), this, [this](int index) {
    if (index == shown_) return;
    shown_ = index;
    std::function<void()> h = onChange_;  // a copy: the handler may rebind it
    if (h) h();
  });
}

// The list may also close without hidePopup (a click outside it): whether
// it is open is asked of the list itself.
bool TComboBox::ListOpen() const { return view()->isVisible(); }

void TComboBox::showPopup() {
  if (!ListOpen()) shown_ = currentIndex();
  QComboBox::showPopup();
}

void TComboBox::OpenWithSearch(const QString& text) {
  showPopup();
  if (!text.isEmpty()) view()->keyboardSearch(text);
}

void TComboBox::keyPressEvent(QKeyEvent* ev) {
  const Qt::KeyboardModifiers mods = ev->modifiers() & ~Qt::KeypadModifier;
  switch (ev->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Space:
    case Qt::Key_F4:
      if (mods & ~Qt::AltModifier) break;
      OpenWithSearch(QString());
      ev->accept();
      return;
    default:
      break;
  }
  const QString text = ev->text();
  if (!(mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) && !text.isEmpty() && text.at(0).isPrint()) {
    OpenWithSearch(text);
    ev->accept();
    return;
  }
  ev->ignore();  // Enter, Escape and the rest go on to the window
}

void TComboBox::wheelEvent(QWheelEvent* ev) {
  if (!ListOpen()) OpenWithSearch(QString());
  ev->accept();
}

void TComboBox::inputMethodEvent(QInputMethodEvent* ev) {
  if (!ev->commitString().isEmpty()) OpenWithSearch(ev->commitString());
  ev->accept();
}

bool TComboBox::eventFilter(QObject* obj, QEvent* ev) {
  // Space on the highlighted item chooses it, as Enter does.
  if (obj == view() && ev->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(ev)->key() == Qt::Key_Space &&
      static_cast<QKeyEvent*>(ev)->modifiers() == Qt::NoModifier) {
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(view(), &enter);
    return true;
  }
  return QComboBox::eventFilter(obj, ev);
}
