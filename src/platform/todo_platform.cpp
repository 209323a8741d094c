// TEMPORARY placeholders so the tree links while the platform layer is written.
// Delete each definition as its real file lands.
#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include "platform/fake_clock.h"
#include "platform/memo.h"
#include "platform/menu_bar.h"
#include "platform/message_box.h"
#include "platform/radio_button.h"
#include "platform/spin_edit.h"
#include "platform/status_bar.h"
#include "platform/string_grid.h"
#include "platform/timer.h"
#include "platform/window_thread.h"

// The constructor and destructor of TTimer need a complete type to destroy the backend held in
// impl_.
class TimerImpl {};
TTimer::TTimer() {}
TTimer::~TTimer() {}
// The setters only record their values: Restart starts no countdown and Fire does not call the
// handler.
void TTimer::SetInterval(unsigned ms) { interval_ = ms; }
void TTimer::SetEnabled(bool on) { enabled_ = on; }
void TTimer::SetOnTimer(std::function<void()> h) { handler_ = std::move(h); }
void TTimer::Fire() {}
void TTimer::Restart() {}
void UseFakeClock(bool) {}
bool FakeClockOn() { return false; }
// Time stands at 0 here, and AdvanceClock does not move it.
uint64_t FakeNowMs() { return 0; }
void AdvanceClock(uint64_t) {}
void RunDue() {}
int64_t NextTimerInMs() { return -1; }
// The work is dropped, not queued, so a caller must not wait for it to run.
void PostToWindowThread(std::function<void()>) {}
void RunPostedWork() {}
void ShowErrorBox(QWidget*, const QString&) {}
// Answers false at once, without showing a box.
bool AskYesNo(QWidget*, const QString&) { return false; }
void SetMessageBoxResponder(MessageBoxResponder) {}
TMemo::TMemo(QWidget* p) : QPlainTextEdit(p) {}
void TMemo::Clear() { lines_.clear(); }
// Lines are kept in lines_ alone; Render is empty, so the text of the QPlainTextEdit base stays as
// it was.
void TMemo::Add(const QString& l) { lines_ << l; }
void TMemo::Delete(int i) { if (i >= 0 && i < lines_.size()) lines_.removeAt(i); }
void TMemo::SetTextColor(const QColor& c) { color_ = c; }
void TMemo::Render() {}
TRadioButton::TRadioButton(const QString& t, QButtonGroup* g, QWidget* p) : QRadioButton(t, p), group_(g) {}
void TRadioButton::SetChecked(bool on) { setChecked(on); }
// Range and step arguments are ignored and stored as zero. The edit field is a child of this
// widget, which deletes it; up_ and down_ stay null, so nothing here may dereference them.
TSpinEdit::TSpinEdit(int d, double, double, double, double, int, QWidget* p)
    : QWidget(p), decimals_(d), min_(0), max_(0), step_(0), page_(0), last_(0),
      edit_(new QLineEdit(this)), up_(nullptr), down_(nullptr) {}
void TSpinEdit::SetValue(double) {}
double TSpinEdit::Value() const { return 0; }
int TSpinEdit::IntValue() const { return 0; }
QString TSpinEdit::Text() const { return {}; }
void TSpinEdit::SetText(const QString&) {}
void TSpinEdit::SetButtonsVisible(bool) {}
// False lets the event go on to the watched object.
bool TSpinEdit::eventFilter(QObject*, QEvent*) { return false; }
void TSpinEdit::resizeEvent(QResizeEvent*) {}
// The counts are used as given, so neither may be negative; 2 columns and 3 rows make 6 empty
// strings.
TStringGrid::TStringGrid(int c, int r, QWidget* p) : QWidget(p), cols_(c), rows_(r), cells_(c * r), colWidths_(c, 64) {}
// at() checks only the combined index and throws std::out_of_range past the end, so the caller
// must keep c between 0 and cols_ - 1.
QString TStringGrid::Cell(int c, int r) const { return cells_.at(r * cols_ + c); }
void TStringGrid::SetCell(int c, int r, const QString& t) { cells_.at(r * cols_ + c) = t; }
void TStringGrid::SetColWidth(int c, int w) { colWidths_.at(c) = w; }
void TStringGrid::SetDefaultRowHeight(int h) { rowHeight_ = h; }
// Stored without clamping, so Row() returns exactly what was passed.
void TStringGrid::SetRow(int r) { row_ = r; }
QRect TStringGrid::CellRect(int, int) const { return {}; }
void TStringGrid::paintEvent(QPaintEvent*) {}
void TStringGrid::mousePressEvent(QMouseEvent*) {}
void TStringGrid::keyPressEvent(QKeyEvent*) {}
TMenuBar::TMenuBar(QWidget* p) : QMenuBar(p) {}
// Forwarding keeps the menus opening on a click; an empty override would swallow it.
void TMenuBar::mousePressEvent(QMouseEvent* e) { QMenuBar::mousePressEvent(e); }
TStatusBar::TStatusBar(const std::vector<PanelSpec>& s, QWidget* p) : QWidget(p), specs_(s) {
  // One label for each spec keeps PanelCount() equal to the number of panels; the bar is their
  // parent and deletes them.
  for (size_t i = 0; i < s.size(); ++i) labels_.push_back(new QLabel(this));
}
QString TStatusBar::PanelText(int i) const { return labels_.at(i)->text(); }
void TStatusBar::SetPanelText(int i, const QString& t) { labels_.at(i)->setText(t); }
void TStatusBar::resizeEvent(QResizeEvent*) {}
