// Read-only multi-line log box with one text colour for all of its text.
//
// The line list is the log: Add, Delete and Clear change it at once, and
// Count / Line / Lines read it. What the box shows follows once per turn of
// the event loop, before it paints: the lines and the colour that changed
// while a handler ran are laid out in one step. So a handler that writes a
// request or a reply's dump and verdict line by line pays for no layout,
// scroll or repaint per line.
//
// The box draws its lines itself: one text layout per shown line, made when
// the line is first shown, drawn where a plain-text editor without wrapping
// draws it (4 px margin, one line per row, clipped at the right, scroll
// bars as needed). Adding a line costs the same however many the box
// holds: a sync looks only at what changed since the last one, and lines
// scrolled well out of view give their layouts up (they keep their width
// and height; a line scrolled back into view is laid out again). Text can be selected with the mouse (drag, shift-click,
// double click for a word, triple click for a line) and Ctrl+A, and copied
// with Ctrl+C or the context menu or dragged out; the keys and the wheel
// scroll. Screen readers see it as read-only multi-line text.
#pragma once
#include <QAbstractScrollArea>
#include <QColor>
#include <QElapsedTimer>
#include <QHash>
#include <QPoint>
#include <QPointer>
#include <QStringList>
#include <QTextLayout>
#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

class TTimer;

class TMemo : public QAbstractScrollArea {
  Q_OBJECT
 public:
  explicit TMemo(QWidget* parent = nullptr);
  ~TMemo() override;

  void Clear();
  void Add(const QString& line);
  void Delete(int index);  // out of range: nothing
  int Count() const { return lines_.size(); }
  QString Line(int index) const { return lines_.value(index); }
  const QStringList& Lines() const { return lines_; }
  void SetTextColor(const QColor& c);
  QColor TextColor() const { return color_; }
  bool isReadOnly() const { return true; }

  // Brings the shown text and colour up to the line list now (the event
  // loop does it by itself); nothing when they are up to date.
  void Sync();

  // The changes made from now until the box next syncs (the rest of this
  // turn of the event loop) are shown at once as ever, but painted with the
  // next change after them, or `ms` later at the latest: a log cleared for
  // a request is painted with its request line and the reply that follows
  // within `ms` in one paint, instead of once for each. A paint the box
  // gets for another reason (exposed, scrolled) paints them too.
  void PaintWithNext(unsigned ms);

  // What the box shows: its lines joined by line breaks.
  QString toPlainText() const;
  QString SelectedText() const;
  void SelectAll();
  void Copy() const;
  // Lines laid out since the box was made (a line is laid out when it is
  // first shown, unless the last syncs dropped a line of the same text, and
  // again when it comes back into view after it gave its layout up).
  int LayoutsMade() const { return layoutsMade_; }
  // Shown lines that syncs have looked at since the box was made: compared
  // with the line list, laid out, taken from an earlier layout, or let go.
  // A sync after lines were only added looks at the new ones alone.
  int64_t LinesVisited() const { return linesVisited_; }
  // Shown lines that hold a layout now.
  int LayoutsHeld() const;

 signals:
  // The line list changed (emitted inside Add, Delete and Clear).
  void LinesChanged();
  // The shown text or colour has just been brought up to the line list.
  void Shown();

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void scrollContentsBy(int dx, int dy) override;
  void changeEvent(QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  bool event(QEvent* e) override;
  bool eventFilter(QObject* obj, QEvent* e) override;

 private:
  struct ShownLine {
    QString source;  // as given to Add
    QString text;    // as shown: line breaks inside a line are blanks
    int start = 0;   // position of its first character in the shown text
    qreal width = 0;   // its text's natural width
    qreal height = 0;  // its row (leading included), without the bottom margin
    qreal widest = 0;  // the widest of this and all lines above it, with both margins
    mutable std::shared_ptr<QTextLayout> layout;  // null while out of view
  };
  void QueueSync();
  void Changed(int from);
  void EndHold();
  std::shared_ptr<QTextLayout> MakeLayout(const QString& text) const;
  void LayOut(ShownLine& line);
  const QTextLayout& Layout(int index) const;
  void LetGoOfLayoutsAbove(int line);
  void Relayout();
  void UpdateBars(bool toBottom);
  int TopLine() const;
  qreal LineHeight(int index) const;
  int TextLength() const;
  qreal Width() const { return shown_.empty() ? 0 : shown_.back().widest; }  // widest line plus the margins
  int HitTest(const QPoint& viewportPos) const;
  bool OnText(const QPoint& viewportPos) const;  // on a character, not beside or below the text
  void SetSelection(int anchor, int position);
  void ExportSelection() const;

  // Layouts of lines dropped by the last syncs, by text: an exchange clears
  // the log and writes mostly the lines the one before it wrote.
  QHash<QString, std::shared_ptr<QTextLayout>> spare_;
  QStringList lines_;
  // lines_ from this index on may differ from shown_ (INT_MAX: none).
  int changedFrom_ = INT_MAX;
  std::vector<ShownLine> shown_;
  // Lines above this one hold no layout (they were let go of).
  mutable int laidOutFrom_ = 0;
  QColor color_;
  QColor shownColor_;
  bool syncQueued_ = false;
  // The window whose update request runs a queued sync (see QueueSync).
  QPointer<QWidget> syncWindow_;
  // PaintWithNext: the next sync's paint is held for this long (0: not);
  // a held paint waits for the next change, or for the timer.
  unsigned holdNextMs_ = 0;
  bool paintHeld_ = false;
  std::unique_ptr<TTimer> holdTimer_;  // made at the first hold
  int anchor_ = 0;  // the selection: from anchor_ to position_ in the shown text
  int position_ = 0;
  bool selecting_ = false;
  bool mightDrag_ = false;  // pressed on the selection: a drag may take it out
  QPoint pressedAt_;
  QElapsedTimer tripleClick_;
  QPoint tripleClickAt_;
  mutable int layoutsMade_ = 0;
  int64_t linesVisited_ = 0;
};
