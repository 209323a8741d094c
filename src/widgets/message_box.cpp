// The boxes carry the caption of the window they belong to (the application's
// name without one), as the system's own message boxes do.
#include "widgets/message_box.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

namespace {
MessageBoxResponder responder;  // window's thread only

QString Caption(QWidget* parent) {
  if (parent && !parent->window()->windowTitle().isEmpty()) return parent->window()->windowTitle();
  return QGuiApplication::applicationDisplayName();
}

// A copy of the responder answers: it may replace itself while it runs.
bool Answered(const QString& text, bool question, bool* answer) {
  if (!responder) return false;
  MessageBoxResponder r = responder;
  *answer = r(text, question);
  return true;
}
}  // namespace

void SetMessageBoxResponder(MessageBoxResponder r) { responder = std::move(r); }

void ShowErrorBox(QWidget* parent, const QString& text) {
  bool ignored;
  if (Answered(text, false, &ignored)) return;
  QMessageBox box(QMessageBox::Critical, Caption(parent), text, QMessageBox::Ok, parent);
  box.exec();
}

bool AskYesNo(QWidget* parent, const QString& text) {
  bool answer = false;
  if (Answered(text, true, &answer)) return answer;
  QMessageBox box(QMessageBox::Warning, Caption(parent), text, QMessageBox::Yes | QMessageBox::No, parent);
  box.setDefaultButton(QMessageBox::Yes);
  // Closing the box by its title bar or Escape counts as No.
  box.setEscapeButton(QMessageBox::No);
  box.exec();
  return box.clickedButton() == box.button(QMessageBox::Yes);
}
