#include "widgets/button.h"

#include <QKeyEvent>

TButton::TButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {}

// On the key's press, as a focused button of the system's dialogs takes it;
// a held key repeats its presses, and each of those would send the
// button's request again.
void TButton::keyPressEvent(QKeyEvent* ev) {
  const bool enter = ev->key() == Qt::Key_Return || ev->key() == Qt::Key_Enter;
  if (!enter || (ev->modifiers() & ~Qt::KeypadModifier)) {
    QPushButton::keyPressEvent(ev);
    return;
  }
  if (!ev->isAutoRepeat()) click();
  ev->accept();
}
