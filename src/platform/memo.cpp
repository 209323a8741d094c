// The list of lines is the truth; the document follows it one block per line,
// changed in place (no re-layout of the whole text on each Add). The colour is
// the palette's text colour, so one call recolours all text at once without
// touching the document.
#include "platform/memo.h"

#include <QPalette>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace {
// One block per line: a line break inside a line shows as a blank.
QString Shown(QString line) {
  for (QChar& ch : line)
    if (ch == QLatin1Char('\n') || ch == QLatin1Char('\r') || ch == QChar::ParagraphSeparator ||
        ch == QChar::LineSeparator)
      ch = QLatin1Char(' ');
  return line;
}
}  // namespace

TMemo::TMemo(QWidget* parent) : QPlainTextEdit(parent), color_(palette().color(QPalette::Text)) {
  setReadOnly(true);
  setUndoRedoEnabled(false);
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setAttribute(Qt::WA_InputMethodEnabled, false);
  viewport()->setCursor(Qt::ArrowCursor);
}

void TMemo::Clear() {
  lines_.clear();
  document()->clear();
}

void TMemo::Add(const QString& line) {
  lines_ << line;
  QTextCursor c(document());
  c.movePosition(QTextCursor::End);
  if (lines_.size() > 1) c.insertBlock();
  c.insertText(Shown(line));
  QScrollBar* bar = verticalScrollBar();
  bar->setValue(bar->maximum());
}

void TMemo::Delete(int index) {
  if (index < 0 || index >= lines_.size()) return;
  lines_.removeAt(index);
  if (lines_.isEmpty()) {
    document()->clear();
    return;
  }
  QTextBlock block = document()->findBlockByNumber(index);
  if (!block.isValid()) {  // the document lost step with the list: rebuild it
    Render();
    return;
  }
  QTextCursor c(document());
  if (block.next().isValid()) {
    // The block and the line break after it.
    c.setPosition(block.position());
    c.setPosition(block.next().position(), QTextCursor::KeepAnchor);
  } else {
    // The last block and the line break before it.
    c.setPosition(block.previous().position() + block.previous().length() - 1);
    c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
  }
  c.removeSelectedText();
}

void TMemo::SetTextColor(const QColor& c) {
  color_ = c;
  QPalette p = palette();
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) p.setColor(group, QPalette::Text, c);
  setPalette(p);
}

void TMemo::Render() {
  QStringList shown;
  for (const QString& l : lines_) shown << Shown(l);
  setPlainText(shown.join(QLatin1Char('\n')));
  QScrollBar* bar = verticalScrollBar();
  bar->setValue(bar->maximum());
}
