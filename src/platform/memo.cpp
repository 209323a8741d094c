// The list of lines is the truth. The document is one block per line; a sync
// keeps the blocks of the longest unchanged beginning of the log, removes
// the rest and appends what is new, in one edit. The colour is the palette's
// text colour, so one change recolours all text at once without touching the
// document.
#include "platform/memo.h"

#include <QMetaObject>
#include <algorithm>
#include <QPalette>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace {
// One block per line: a line break inside a line shows as a blank.
QString OneLine(QString line) {
  for (QChar& ch : line)
    if (ch == QLatin1Char('\n') || ch == QLatin1Char('\r') || ch == QChar::ParagraphSeparator ||
        ch == QChar::LineSeparator)
      ch = QLatin1Char(' ');
  return line;
}
}  // namespace

TMemo::TMemo(QWidget* parent)
    : QPlainTextEdit(parent), color_(palette().color(QPalette::Text)), shownColor_(color_) {
  setReadOnly(true);
  setUndoRedoEnabled(false);
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setAttribute(Qt::WA_InputMethodEnabled, false);
  viewport()->setCursor(Qt::ArrowCursor);
}

void TMemo::Clear() {
  lines_.clear();
  emit LinesChanged();
  QueueSync();
}

void TMemo::Add(const QString& line) {
  lines_ << line;
  emit LinesChanged();
  QueueSync();
}

void TMemo::Delete(int index) {
  if (index < 0 || index >= lines_.size()) return;
  lines_.removeAt(index);
  emit LinesChanged();
  QueueSync();
}

void TMemo::SetTextColor(const QColor& c) {
  color_ = c;
  QueueSync();
}

// The sync is queued once per turn of the loop; it runs before the paint
// that the change asks for, as that paint is queued by the sync itself.
void TMemo::QueueSync() {
  if (syncQueued_) return;
  syncQueued_ = true;
  QMetaObject::invokeMethod(this, &TMemo::Sync, Qt::QueuedConnection);
}

void TMemo::Sync() {
  syncQueued_ = false;
  bool changed = false;
  if (shownColor_ != color_) {
    shownColor_ = color_;
    QPalette p = palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
      p.setColor(group, QPalette::Text, color_);
    // Only the text changes colour, and the text is the viewport's: the
    // viewport repaints by itself on the change. The box's own repaint
    // (its frame, which is drawn in other colours) would repaint the group
    // box and the window behind the frame too, so it is held off for the
    // change.
    const bool held = testAttribute(Qt::WA_UpdatesDisabled);
    setAttribute(Qt::WA_UpdatesDisabled, true);
    setPalette(p);
    setAttribute(Qt::WA_UpdatesDisabled, held);
    changed = true;
  }
  int keep = 0;
  const int common = std::min(shown_.size(), lines_.size());
  while (keep < common && shown_[keep] == lines_[keep]) ++keep;
  if (keep < shown_.size() || keep < lines_.size()) {
    QTextDocument* doc = document();
    if (keep == 0) doc->clear();
    QTextCursor c(doc);
    c.beginEditBlock();
    if (keep > 0 && keep < shown_.size()) {
      // From the end of the last block kept (its line break included).
      const QTextBlock last = doc->findBlockByNumber(keep - 1);
      c.setPosition(last.position() + last.length() - 1);
      c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
      c.removeSelectedText();
    }
    c.movePosition(QTextCursor::End);
    for (int i = keep; i < lines_.size(); ++i) {
      if (i > 0) c.insertBlock();
      c.insertText(OneLine(lines_[i]));
    }
    c.endEditBlock();
    shown_ = lines_;
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(bar->maximum());
    changed = true;
  }
  if (changed) emit Shown();
}
