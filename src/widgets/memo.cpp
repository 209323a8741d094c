// The list of lines is the truth. A sync keeps the layouts of the longest
// unchanged beginning of the log, drops the rest and lays out what is new;
// the colour is only the pen the lines are drawn with, so a change of it
// recolours all text at once and lays out nothing. Every change of the list
// notes the first line it touched, so a sync starts there and never walks
// the lines above it: adding a line to a long log costs what adding it to
// a short one does. Each shown line keeps its width and height, and the
// widest line so far, so that the scroll bars need no walk over all lines
// either; a line's layout is needed only to draw it or to hit-test it,
// which is why lines scrolled a page or more above the view let theirs go.
//
// Geometry, as a plain-text editor without wrapping draws its one-line
// blocks (so the log looks as it always has): a 4 px margin on the left,
// above the first line when the view is at the top and below the last
// line; one row per line, as high as its layout; the vertical bar counts
// lines (its value is the line at the top, its page the lines that fit
// fully above the bottom margin); the horizontal bar counts pixels up to
// the widest line plus both margins.
#include "widgets/memo.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QDrag>
#include <QMimeData>
#include <QIcon>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <QTextLine>
#include <QTextOption>
#include <QWheelEvent>
#include <algorithm>
#include <climits>
#include <cmath>

#include "os/timer.h"

namespace {
constexpr qreal kMargin = 4;

bool IsBreak(QChar ch) {
  return ch == QLatin1Char('\n') || ch == QLatin1Char('\r') || ch == QChar::ParagraphSeparator ||
         ch == QChar::LineSeparator;
}

// One row per line: a line break inside a line shows as a blank. A line
// without one is shown as given (its text shared, not copied).
QString OneLine(const QString& line) {
  if (std::none_of(line.cbegin(), line.cend(), IsBreak)) return line;
  QString shown = line;
  for (QChar& ch : shown)
    if (IsBreak(ch)) ch = QLatin1Char(' ');
  return shown;
}

bool IsWordChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_') || c.isMark(); }

// The shortcut shown after a context menu item, as the standard menus do.
QString ShortcutSuffix(QKeySequence::StandardKey key) {
  if (QCoreApplication::testAttribute(Qt::AA_DontShowShortcutsInContextMenus)) return QString();
  const QString s = QKeySequence(key).toString(QKeySequence::NativeText);
  return s.isEmpty() ? QString() : QLatin1Char('\t') + s;
}
// For screen readers: read-only multi-line text, its value the shown lines.
class MemoAccessible : public QAccessibleWidget {
 public:
  explicit MemoAccessible(TMemo* m) : QAccessibleWidget(m, QAccessible::EditableText) {}
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.readOnly = true;
    s.multiLine = true;
    s.selectableText = true;
    return s;
  }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) return static_cast<TMemo*>(widget())->toPlainText();
    return QAccessibleWidget::text(t);
  }
};

QAccessibleInterface* MemoAccessibleFactory(const QString& className, QObject* object) {
  if (className == QLatin1String("TMemo") && object && object->isWidgetType())
    return new MemoAccessible(static_cast<TMemo*>(object));
  return nullptr;
}
}  // namespace

TMemo::TMemo(QWidget* parent) : QAbstractScrollArea(parent), color_(palette().color(QPalette::Text)) {
  shownColor_ = color_;
  static const bool accessible = [] {
    QAccessible::installFactory(MemoAccessibleFactory);
    return true;
  }();
  (void)accessible;
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled, false);
  setAttribute(Qt::WA_KeyCompression);
  viewport()->setCursor(Qt::ArrowCursor);
  horizontalScrollBar()->setSingleStep(20);
  verticalScrollBar()->setSingleStep(1);
}

TMemo::~TMemo() = default;

void TMemo::Clear() {
  lines_.clear();
  Changed(0);
}

void TMemo::Add(const QString& line) {
  lines_ << line;
  Changed(static_cast<int>(lines_.size()) - 1);
}

void TMemo::Delete(int index) {
  if (index < 0 || index >= lines_.size()) return;
  lines_.removeAt(index);
  Changed(index);
}

// The list changed from line `from` on.
void TMemo::Changed(int from) {
  changedFrom_ = std::min(changedFrom_, from);
  emit LinesChanged();
  QueueSync();
}

void TMemo::SetTextColor(const QColor& c) {
  color_ = c;
  QueueSync();
}

// The sync is queued once per turn of the loop and runs before the paint
// that shows it. While the box can be painted, the change asks for that
// paint at once, and the window's update request, which holds the paint,
// runs the sync first (event filter, or event() when the box is the
// window): one posted event per change, the one the paint needs anyway.
// Where asking for a paint posts nothing (the box or its window hidden,
// updates off, no area, inside a paint), a posted call of its own syncs
// it, so that the box is right while it is not shown as well.
// A held paint (PaintWithNext) asks for no paint: its sync is a posted
// call, as for a box that is not shown.
void TMemo::QueueSync() {
  if (syncQueued_) return;
  syncQueued_ = true;
  QWidget* view = viewport();
  QWidget* win = window();
  if (holdNextMs_ == 0 && view->isVisible() && view->updatesEnabled() && !view->rect().isEmpty() &&
      !view->testAttribute(Qt::WA_WState_InPaintEvent) && win->testAttribute(Qt::WA_WState_Created)) {
    if (win != this && syncWindow_ != win) {
      if (syncWindow_) syncWindow_->removeEventFilter(this);
      win->installEventFilter(this);
      syncWindow_ = win;
    }
    view->update();
    return;
  }
  QMetaObject::invokeMethod(this, &TMemo::Sync, Qt::QueuedConnection);
}

bool TMemo::eventFilter(QObject* obj, QEvent* e) {
  if (e->type() == QEvent::UpdateRequest && obj == syncWindow_ && syncQueued_) Sync();
  return QAbstractScrollArea::eventFilter(obj, e);
}

// The hold ends with this turn: its sync is queued now, whether anything
// changes or not.
void TMemo::PaintWithNext(unsigned ms) {
  if (ms == 0) return;
  holdNextMs_ = ms;
  if (!syncQueued_) {
    syncQueued_ = true;
    QMetaObject::invokeMethod(this, &TMemo::Sync, Qt::QueuedConnection);
  }
  if (!holdTimer_) {
    holdTimer_ = std::make_unique<TTimer>();
    holdTimer_->SetOnTimer([this] {
      const bool held = paintHeld_;
      EndHold();
      if (held) viewport()->update();
    });
  }
}

// No paint is held any more (it is asked for, or under way).
void TMemo::EndHold() {
  paintHeld_ = false;
  if (holdTimer_) holdTimer_->SetEnabled(false);
}

void TMemo::Sync() {
  syncQueued_ = false;
  const unsigned hold = holdNextMs_;
  holdNextMs_ = 0;
  bool changed = false;
  if (shownColor_ != color_) {
    shownColor_ = color_;
    changed = true;
  }
  const int shownCount = static_cast<int>(shown_.size());
  const int count = static_cast<int>(lines_.size());
  const int common = std::min(shownCount, count);
  int keep = std::min(changedFrom_, common);
  changedFrom_ = INT_MAX;
  // A line changed and changed back, or a log cleared and written again
  // with the same first lines, still shows what it showed.
  for (; keep < common && shown_[keep].source == lines_[keep]; ++keep) ++linesVisited_;
  if (keep < shownCount || keep < count) {
    QHash<QString, std::shared_ptr<QTextLayout>> dropped;
    for (int i = keep; i < shownCount; ++i) {
      ++linesVisited_;
      if (shown_[i].layout) dropped.insert(shown_[i].text, std::move(shown_[i].layout));
    }
    shown_.resize(keep);
    laidOutFrom_ = std::min(laidOutFrom_, keep);
    for (int i = keep; i < count; ++i) {
      ++linesVisited_;
      ShownLine l;
      l.source = lines_[i];
      l.text = OneLine(lines_[i]);
      l.start = i == 0 ? 0 : shown_.back().start + shown_.back().text.size() + 1;
      auto it = dropped.find(l.text);
      if (it != dropped.end()) {
        l.layout = std::move(it.value());
        dropped.erase(it);
      } else if ((it = spare_.find(l.text)) != spare_.end()) {
        l.layout = std::move(it.value());
        spare_.erase(it);
      }
      if (l.layout) {
        l.width = l.layout->lineAt(0).naturalTextWidth();
        l.height = l.layout->boundingRect().bottom();
      } else {
        LayOut(l);
      }
      l.widest = std::max(i == 0 ? 0 : shown_.back().widest, l.width + 2 * kMargin);
      shown_.push_back(std::move(l));
    }
    // What was dropped is kept for the next sync; older spares go.
    spare_ = std::move(dropped);
    // A selection in what was dropped goes with it.
    const int length = TextLength();
    if (keep == 0 || std::max(anchor_, position_) > length) anchor_ = position_ = std::min(anchor_, length);
    if (keep == 0) anchor_ = position_ = 0;
    UpdateBars(true);
    LetGoOfLayoutsAbove(TopLine() - verticalScrollBar()->pageStep());
    changed = true;
  }
  if (changed) {
    if (hold > 0) {
      // Held from the first held change on: painted `hold` after it at the
      // latest, however many held turns follow.
      if (!paintHeld_) {
        paintHeld_ = true;
        holdTimer_->SetInterval(hold);
        holdTimer_->SetEnabled(true);
      }
    } else {
      EndHold();
      viewport()->update();
    }
    emit Shown();
  }
}

std::shared_ptr<QTextLayout> TMemo::MakeLayout(const QString& text) const {
  auto layout = std::make_shared<QTextLayout>(text, font());
  QTextOption option;
  option.setWrapMode(QTextOption::NoWrap);
  layout->setTextOption(option);
  layout->setCacheEnabled(true);
  layout->beginLayout();
  QTextLine tl = layout->createLine();
  tl.setLeadingIncluded(true);
  tl.setLineWidth(qreal(INT_MAX) - 2 * kMargin);
  tl.setPosition(QPointF(kMargin, 0));
  layout->endLayout();
  ++layoutsMade_;
  return layout;
}

void TMemo::LayOut(ShownLine& line) {
  line.layout = MakeLayout(line.text);
  line.width = line.layout->lineAt(0).naturalTextWidth();
  line.height = line.layout->boundingRect().bottom();
}

// A line's layout, made again when it had let it go.
const QTextLayout& TMemo::Layout(int index) const {
  const ShownLine& l = shown_[index];
  if (!l.layout) {
    l.layout = MakeLayout(l.text);
    laidOutFrom_ = std::min(laidOutFrom_, index);
  }
  return *l.layout;
}

// Lines above `line` let their layouts go (each is let go of once: the
// walk starts where the last one ended).
void TMemo::LetGoOfLayoutsAbove(int line) {
  const int end = std::min(line, static_cast<int>(shown_.size()));
  for (int i = laidOutFrom_; i < end; ++i) {
    ++linesVisited_;
    shown_[i].layout.reset();
  }
  laidOutFrom_ = std::max(laidOutFrom_, end);
}

int TMemo::LayoutsHeld() const {
  return static_cast<int>(std::count_if(shown_.begin(), shown_.end(), [](const ShownLine& l) { return l.layout; }));
}

void TMemo::Relayout() {
  spare_.clear();
  for (size_t i = 0; i < shown_.size(); ++i) {
    ShownLine& l = shown_[i];
    LayOut(l);
    l.widest = std::max(i == 0 ? 0 : shown_[i - 1].widest, l.width + 2 * kMargin);
  }
  laidOutFrom_ = 0;
  const bool atBottom = verticalScrollBar()->value() == verticalScrollBar()->maximum();
  UpdateBars(atBottom);
  LetGoOfLayoutsAbove(TopLine() - verticalScrollBar()->pageStep());
  viewport()->update();
}

// A row's height: its line's (leading included); the last row also holds
// the bottom margin.
qreal TMemo::LineHeight(int index) const {
  qreal h = shown_[index].height;
  if (index + 1 == static_cast<int>(shown_.size())) h += kMargin;
  return h;
}

int TMemo::TextLength() const {
  return shown_.empty() ? 0 : shown_.back().start + shown_.back().text.size();
}

int TMemo::TopLine() const {
  return std::clamp(verticalScrollBar()->value(), 0, std::max(0, static_cast<int>(shown_.size()) - 1));
}

void TMemo::UpdateBars(bool toBottom) {
  const int n = static_cast<int>(shown_.size());
  const qreal visible = viewport()->height() - kMargin - 1;
  qreal y = 0;
  int fromBottom = 0;
  for (int i = n - 1; i >= 0; --i) {
    y += LineHeight(i);
    if (y > visible) break;
    ++fromBottom;
  }
  QScrollBar* v = verticalScrollBar();
  v->setRange(0, std::max(0, n - fromBottom));
  v->setPageStep(fromBottom);
  if (toBottom) v->setValue(v->maximum());
  QScrollBar* h = horizontalScrollBar();
  h->setRange(0, static_cast<int>(Width()) - viewport()->width());
  h->setPageStep(viewport()->width());
}

void TMemo::resizeEvent(QResizeEvent* e) {
  QAbstractScrollArea::resizeEvent(e);
  // A view at the last line stays there (a horizontal bar that appears
  // takes a row's worth of the height).
  UpdateBars(verticalScrollBar()->value() == verticalScrollBar()->maximum());
}

void TMemo::scrollContentsBy(int, int) { viewport()->update(); }

void TMemo::paintEvent(QPaintEvent* e) {
  // Whatever made this paint, it shows the held changes too.
  if (paintHeld_) EndHold();
  QPainter painter(viewport());
  const int top = TopLine();
  QPointF offset(-horizontalScrollBar()->value(), top == 0 ? kMargin : 0);
  const QRect viewportRect = viewport()->rect();
  QRect er = e->rect();
  // Nothing is drawn right of the widest line's margin.
  const int maxX = static_cast<int>(offset.x() + std::max(static_cast<qreal>(viewportRect.width()), Width()) - kMargin + 1);
  er.setRight(std::min(er.right(), maxX));
  painter.setClipRect(er);
  painter.setBrushOrigin(offset);
  painter.setPen(shownColor_);

  const int selStart = std::min(anchor_, position_), selEnd = std::max(anchor_, position_);
  QTextCharFormat selFormat;
  if (selEnd > selStart) {
    const QPalette::ColorGroup cg = hasFocus() ? QPalette::Active : QPalette::Inactive;
    selFormat.setBackground(palette().brush(cg, QPalette::Highlight));
    selFormat.setForeground(palette().brush(cg, QPalette::HighlightedText));
    QStyleOption opt;
    opt.initFrom(this);
    if (style()->styleHint(QStyle::SH_RichText_FullWidthSelection, &opt, this))
      selFormat.setProperty(QTextFormat::FullWidthSelection, true);
  }
  for (int i = top; i < static_cast<int>(shown_.size()); ++i) {
    const ShownLine& l = shown_[i];
    const qreal height = LineHeight(i);
    const QRectF r(offset.x(), offset.y(), 0, height);
    if (r.bottom() >= er.top() && r.top() <= er.bottom()) {
      QList<QTextLayout::FormatRange> selections;
      const int from = selStart - l.start, to = selEnd - l.start;
      const int length = l.text.size() + 1;  // with its line break
      if (selEnd > selStart && from < length && to > 0) selections.append({from, to - from, selFormat});
      Layout(i).draw(&painter, offset, selections, QRectF(er));
    }
    offset.ry() += height;
    if (offset.y() > viewportRect.height()) break;
  }
}

// The position in the shown text nearest to a point of the viewport.
int TMemo::HitTest(const QPoint& p) const {
  const int n = static_cast<int>(shown_.size());
  if (n == 0) return 0;
  int i = TopLine();
  const qreal x = p.x() + horizontalScrollBar()->value();
  const qreal y = p.y() - (i == 0 ? kMargin : 0);
  qreal rowTop = 0;
  while (i + 1 < n && rowTop + LineHeight(i) <= y) rowTop += LineHeight(i++);
  while (i > 0 && rowTop > y) rowTop -= LineHeight(--i);
  const QTextLine line = Layout(i).lineAt(0);
  const QRectF lr = line.naturalTextRect();
  const qreal yIn = y - rowTop;
  int off = 0;
  if (lr.top() > yIn)
    off = 0;
  else if (lr.bottom() <= yIn)
    off = line.textStart() + line.textLength();
  else
    off = line.xToCursor(x, QTextLine::CursorBetweenCharacters);
  return shown_[i].start + off;
}

bool TMemo::OnText(const QPoint& p) const {
  const int n = static_cast<int>(shown_.size());
  int i = TopLine();
  qreal rowTop = i == 0 ? kMargin : 0;
  for (; i < n; rowTop += LineHeight(i), ++i) {
    const QTextLine line = Layout(i).lineAt(0);
    if (p.y() < rowTop + line.height()) {
      const qreal x = p.x() + horizontalScrollBar()->value();
      return p.y() >= rowTop && x >= kMargin && x < kMargin + line.naturalTextWidth();
    }
  }
  return false;
}

void TMemo::SetSelection(int anchor, int position) {
  if (anchor == anchor_ && position == position_) return;
  const bool had = anchor_ != position_, has = anchor != position;
  anchor_ = anchor;
  position_ = position;
  if (had || has) viewport()->update();
}

QString TMemo::SelectedText() const {
  const int a = std::min(anchor_, position_), b = std::max(anchor_, position_);
  if (a == b) return QString();
  QString text = toPlainText().mid(a, b - a);
  text.replace(QChar::Nbsp, QLatin1Char(' '));
  return text;
}

QString TMemo::toPlainText() const {
  QString text;
  text.reserve(TextLength());
  for (size_t i = 0; i < shown_.size(); ++i) {
    if (i > 0) text += QLatin1Char('\n');
    text += shown_[i].text;
  }
  return text;
}

void TMemo::SelectAll() {
  Sync();
  SetSelection(0, TextLength());
}

void TMemo::Copy() const {
  const QString text = SelectedText();
  if (!text.isEmpty()) QApplication::clipboard()->setText(text);
}

// Where the system has a selection clipboard (X11), a selection made goes there.
void TMemo::ExportSelection() const {
  QClipboard* clip = QApplication::clipboard();
  const QString text = SelectedText();
  if (clip->supportsSelection() && !text.isEmpty()) clip->setText(text, QClipboard::Selection);
}

bool TMemo::event(QEvent* e) {
  if (e->type() == QEvent::UpdateRequest && syncQueued_ && isWindow()) Sync();
  // Ctrl+C and Ctrl+A are the box's own while it has the focus.
  if (e->type() == QEvent::ShortcutOverride) {
    auto* k = static_cast<QKeyEvent*>(e);
    if (k == QKeySequence::Copy || k == QKeySequence::SelectAll) {
      e->accept();
      return true;
    }
  }
  return QAbstractScrollArea::event(e);
}

void TMemo::keyPressEvent(QKeyEvent* e) {
  QScrollBar* v = verticalScrollBar();
  if (e == QKeySequence::SelectAll) {
    SelectAll();
    ExportSelection();
  } else if (e == QKeySequence::Copy) {
    Copy();
  } else if (e == QKeySequence::MoveToPreviousPage || e == QKeySequence::MoveToNextPage) {
    // A page up or down, and the selection is let go (as a read-only
    // editor's text cursor moves by the page).
    SetSelection(position_, position_);
    v->triggerAction(e == QKeySequence::MoveToPreviousPage ? QAbstractSlider::SliderPageStepSub
                                                          : QAbstractSlider::SliderPageStepAdd);
  } else if (e->key() == Qt::Key_Space) {
    v->triggerAction((e->modifiers() & Qt::ShiftModifier) ? QAbstractSlider::SliderPageStepSub
                                                           : QAbstractSlider::SliderPageStepAdd);
  } else if (e->modifiers() == Qt::NoModifier && e->key() == Qt::Key_Home) {
    v->triggerAction(QAbstractSlider::SliderToMinimum);
  } else if (e->modifiers() == Qt::NoModifier && e->key() == Qt::Key_End) {
    v->triggerAction(QAbstractSlider::SliderToMaximum);
  } else {
    QAbstractScrollArea::keyPressEvent(e);  // the arrows; the rest goes on to the parent
    return;
  }
  e->accept();
}

void TMemo::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) {
    e->ignore();
    return;
  }
  Sync();
  const QPoint p = e->position().toPoint();
  if (tripleClick_.isValid() && tripleClick_.elapsed() < QApplication::doubleClickInterval() &&
      (p - tripleClickAt_).manhattanLength() < QApplication::startDragDistance()) {
    // The third click: the whole line, with its line break.
    tripleClick_.invalidate();
    const int at = HitTest(p);
    auto it = std::upper_bound(shown_.begin(), shown_.end(), at,
                               [](int pos, const ShownLine& l) { return pos < l.start; });
    if (it != shown_.begin()) {
      --it;
      SetSelection(it->start, std::min(it->start + static_cast<int>(it->text.size()) + 1, TextLength()));
    }
    selecting_ = false;
    return;
  }
  const int at = HitTest(p);
  const int selStart = std::min(anchor_, position_), selEnd = std::max(anchor_, position_);
  if (e->modifiers() == Qt::ShiftModifier) {
    SetSelection(anchor_, at);
  } else if (selEnd > selStart && at >= selStart && at <= selEnd && OnText(p)) {
    // On the selection: a drag takes it out; a click without one lets it go.
    mightDrag_ = true;
    pressedAt_ = p;
    return;
  } else {
    SetSelection(at, at);
  }
  selecting_ = true;
}

void TMemo::mouseMoveEvent(QMouseEvent* e) {
  if (mightDrag_ && (e->buttons() & Qt::LeftButton)) {
    if ((e->position().toPoint() - pressedAt_).manhattanLength() < QApplication::startDragDistance()) return;
    mightDrag_ = false;
    auto* drag = new QDrag(this);
    auto* data = new QMimeData;
    data->setText(SelectedText());
    drag->setMimeData(data);
    drag->exec(Qt::CopyAction);
    return;
  }
  if (!selecting_ || !(e->buttons() & Qt::LeftButton)) return;
  const QPoint p = e->position().toPoint();
  // Dragged past an edge: the view follows.
  if (p.y() < 0)
    verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
  else if (p.y() > viewport()->height())
    verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  if (p.x() < 0)
    horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
  else if (p.x() > viewport()->width())
    horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  SetSelection(anchor_, HitTest(p));
}

void TMemo::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) {
    e->ignore();
    return;
  }
  if (mightDrag_) {
    mightDrag_ = false;
    const int at = HitTest(e->position().toPoint());
    SetSelection(at, at);
  }
  if (selecting_) ExportSelection();
  selecting_ = false;
}

void TMemo::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) {
    e->ignore();
    return;
  }
  Sync();
  const QPoint p = e->position().toPoint();
  const int at = HitTest(p);
  const QString text = toPlainText();
  int from = at, to = at;
  while (from > 0 && text[from - 1] != QLatin1Char('\n') && IsWordChar(text[from - 1])) --from;
  while (to < text.size() && text[to] != QLatin1Char('\n') && IsWordChar(text[to])) ++to;
  SetSelection(from, to);
  ExportSelection();
  selecting_ = false;
  tripleClick_.start();
  tripleClickAt_ = p;
}

void TMemo::wheelEvent(QWheelEvent* e) {
  // Ctrl and the wheel change the text's point size, as in a read-only
  // editor (a pixel-sized font has none to change).
  if (e->modifiers() & Qt::ControlModifier) {
    const float delta = e->angleDelta().y() / 120.f;
    QFont f = font();
    const float size = static_cast<float>(f.pointSizeF()) + delta;
    if (delta != 0.f && size > 0) {
      f.setPointSizeF(size);
      setFont(f);
    }
    return;
  }
  QAbstractScrollArea::wheelEvent(e);
}

void TMemo::contextMenuEvent(QContextMenuEvent* e) {
  auto* menu = new QMenu(this);
  QAction* copy = menu->addAction(QCoreApplication::translate("QWidgetTextControl", "&Copy") +
                                      ShortcutSuffix(QKeySequence::Copy),
                                  this, &TMemo::Copy);
  copy->setEnabled(anchor_ != position_);
  copy->setObjectName(QStringLiteral("edit-copy"));
  if (QIcon icon = QIcon::fromTheme(QStringLiteral("edit-copy")); !icon.isNull()) copy->setIcon(icon);
  menu->addSeparator();
  QAction* all = menu->addAction(QCoreApplication::translate("QWidgetTextControl", "Select All") +
                                     ShortcutSuffix(QKeySequence::SelectAll),
                                 this, [this] {
                                   SelectAll();
                                   ExportSelection();
                                 });
  all->setEnabled(TextLength() > 0);
  all->setObjectName(QStringLiteral("select-all"));
  if (QIcon icon = QIcon::fromTheme(QStringLiteral("edit-select-all")); !icon.isNull()) all->setIcon(icon);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(e->globalPos());
}

// The selection is drawn in the active or the inactive colours.
void TMemo::focusInEvent(QFocusEvent* e) {
  QAbstractScrollArea::focusInEvent(e);
  if (anchor_ != position_) viewport()->update();
}

void TMemo::focusOutEvent(QFocusEvent* e) {
  QAbstractScrollArea::focusOutEvent(e);
  if (anchor_ != position_) viewport()->update();
}

void TMemo::changeEvent(QEvent* e) {
  QAbstractScrollArea::changeEvent(e);
  if (e->type() == QEvent::FontChange)
    Relayout();
  else if (e->type() == QEvent::PaletteChange || e->type() == QEvent::StyleChange)
    viewport()->update();
}
