// Read-only multi-line log box with one text colour for all of its text.
//
// The line list is the log: Add, Delete and Clear change it at once, and
// Count / Line / Lines read it. What the box shows follows once per turn of
// the event loop, before it paints: the lines and the colour that changed
// while a handler ran go into the text document in one edit. So a handler
// that writes a request or a reply's dump and verdict line by line does not
// pay for a document edit, a re-layout and a scroll per line.
#pragma once
#include <QColor>
#include <QPlainTextEdit>
#include <QStringList>

class TMemo : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit TMemo(QWidget* parent = nullptr);

  void Clear();
  void Add(const QString& line);
  void Delete(int index);  // out of range: nothing
  int Count() const { return lines_.size(); }
  QString Line(int index) const { return lines_.value(index); }
  const QStringList& Lines() const { return lines_; }
  void SetTextColor(const QColor& c);
  QColor TextColor() const { return color_; }

  // Brings the shown text and colour up to the line list now (the event
  // loop does it by itself); nothing when they are up to date.
  void Sync();

 signals:
  // The line list changed (emitted inside Add, Delete and Clear).
  void LinesChanged();
  // The shown text or colour has just been brought up to the line list.
  void Shown();

 private:
  void QueueSync();
  QStringList lines_;
  QStringList shown_;  // the lines the document holds, as given
  QColor color_;
  QColor shownColor_;
  bool syncQueued_ = false;
};
