// Values are held as integers scaled by 10^decimals, so that steps of 0.001
// add up exactly and "0,598" reads back as 598 thousandths.
#include "widgets/spin_edit.h"

#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QStyle>
#include <QToolButton>
#include <QValidator>
#include <algorithm>
#include <cmath>

namespace {
constexpr int ButtonWidth = 15;
constexpr int MaxDigits = 15;  // keeps scaled values far from overflow

bool IsSeparator(QChar c, QChar sep) { return c == QLatin1Char('.') || c == QLatin1Char(',') || c == sep; }

// What may stand in the field while typing: digits, and with decimals one
// separator followed by at most `decimals` digits. Either '.' or ',' may be
// typed; the field shows the system's separator in its place.
class SpinValidator : public QValidator {
 public:
  SpinValidator(int decimals, QChar sep, QObject* parent) : QValidator(parent), decimals_(decimals), sep_(sep) {}
  // Empty text passes, so the field can be cleared while typing. The range is not checked here but
  // left to PullIntoRange. The text is edited in place: with three decimals and ',' as the
  // separator, "0.598" becomes "0,598", while "0,5981" is refused for its fourth decimal. A minus
  // sign is refused.
  State validate(QString& input, int&) const override {
    int seps = 0, fraction = 0;
    for (QChar& c : input) {
      if (c.isDigit() && c.unicode() < 128) {
        if (seps) ++fraction;
      } else if (decimals_ > 0 && IsSeparator(c, sep_)) {
        c = sep_;
        ++seps;
      } else {
        return Invalid;
      }
    }
    if (seps > 1 || fraction > decimals_) return Invalid;
    return Acceptable;
  }

 private:
  int decimals_;
  QChar sep_;
};
}  // namespace

TSpinEdit::TSpinEdit(int decimals, double min, double max, double step, double pageStep, int maxLength,
                     QWidget* parent)
    : QWidget(parent), decimals_(std::clamp(decimals, 0, 9)), unit_(1) {
  // Must come before the Scaled calls below, which multiply by unit_. Three decimals give 1000, so
  // a step of 0.001 is held as 1.
  for (int i = 0; i < decimals_; ++i) unit_ *= 10;
  min_ = Scaled(min);
  // A maximum below the minimum leaves a range of one value; std::clamp needs min_ <= max_.
  max_ = std::max(min_, Scaled(max));
  // A step that rounds to nothing still moves by one unit: 0.0004 with three decimals scales to 0
  // and is raised to 1.
  step_ = std::max(1LL, Scaled(step));
  page_ = std::max(1LL, Scaled(pageStep));
  const QString point = QLocale().decimalPoint();
  sep_ = point.isEmpty() ? QLatin1Char('.') : point.at(0);

  edit_ = new QLineEdit(this);
  edit_->setAlignment(Qt::AlignCenter);
  edit_->setMaxLength(maxLength);
  edit_->setValidator(new SpinValidator(decimals_, sep_, edit_));
  edit_->setText(Format(min_));
  edit_->installEventFilter(this);
  setFocusProxy(edit_);
  setFocusPolicy(edit_->focusPolicy());

  up_ = new QToolButton(this);
  down_ = new QToolButton(this);
  for (QToolButton* b : {up_, down_}) {
    // The focus stays in the field when a button is clicked, so a click does not cause the focus
    // loss that runs PullIntoRange.
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoRepeat(true);
    b->setAutoRaise(false);
  }
  up_->setArrowType(Qt::UpArrow);
  down_->setArrowType(Qt::DownArrow);
  connect(up_, &QToolButton::clicked, this, [this] { Step(step_); });
  connect(down_, &QToolButton::clicked, this, [this] { Step(-step_); });
  Layout();
}

long long TSpinEdit::Scaled(double v) const {
  if (!std::isfinite(v)) return 0;
  // Clamped while still a double, because llround of a value outside long long has no defined
  // result.
  const double s = std::clamp(v * static_cast<double>(unit_), -1e15, 1e15);
  return std::llround(s);
}

QString TSpinEdit::Format(long long scaled) const {
  const bool negative = scaled < 0;
  // Negated as unsigned, since the lowest long long has no positive counterpart.
  const unsigned long long a = negative ? 0ULL - static_cast<unsigned long long>(scaled) : scaled;
  QString t = QString::number(a / static_cast<unsigned long long>(unit_));
  // The fraction is padded on the left: 1005 with three decimals gives "1" and "005", not "1" and
  // "5".
  if (decimals_ > 0)
    t += sep_ + QString::number(a % static_cast<unsigned long long>(unit_)).rightJustified(decimals_, QLatin1Char('0'));
  return negative ? QLatin1Char('-') + t : t;
}

// The inverse of Format, though it also takes shorter fractions. When *ok is false the returned 0
// means nothing.
long long TSpinEdit::ParsedScaled(bool* ok) const {
  *ok = false;
  const QString t = edit_->text();
  int i = 0;
  bool negative = false;
  // The validator refuses a typed minus, but Format writes one when the range reaches below zero.
  if (i < t.size() && t.at(i) == QLatin1Char('-')) {
    negative = true;
    ++i;
  }
  long long whole = 0, fraction = 0;
  int digits = 0, fractionDigits = 0;
  bool inFraction = false;
  for (; i < t.size(); ++i) {
    const QChar c = t.at(i);
    if (c.isDigit() && c.unicode() < 128) {
      if (++digits > MaxDigits) return 0;
      if (inFraction) {
        if (++fractionDigits > decimals_) return 0;
        fraction = fraction * 10 + c.digitValue();
      } else {
        whole = whole * 10 + c.digitValue();
      }
    } else if (decimals_ > 0 && !inFraction && IsSeparator(c, sep_)) {
      inFraction = true;
    } else {
      return 0;
    }
  }
  if (digits == 0) return 0;
  // Missing decimals count as zeros: "0,5" with three decimals has fraction 5, raised to 500.
  for (int k = fractionDigits; k < decimals_; ++k) fraction *= 10;
  *ok = true;
  const long long v = whole * unit_ + fraction;
  return negative ? -v : v;
}

// Not clamped: a number being typed may lie outside the range. An empty or unreadable field counts
// as the minimum.
long long TSpinEdit::Shown() const {
  bool ok;
  const long long v = ParsedScaled(&ok);
  return ok ? v : min_;
}

// The old value is read before the text is replaced. Rewriting "0,5" as "0,500" changes the text
// but not the value, so the handler does not run; nor does it when an empty field is filled with
// the minimum.
void TSpinEdit::Assign(long long scaled) {
  const long long before = Shown();
  const QString t = Format(scaled);
  if (edit_->text() != t) edit_->setText(t);
  if (scaled == before) return;
  std::function<void()> h = onChange_;  // a copy: the handler may rebind it
  if (h) h();
}

void TSpinEdit::SetValue(double v) { Assign(std::clamp(Scaled(v), min_, max_)); }

double TSpinEdit::Value() const { return static_cast<double>(Shown()) / static_cast<double>(unit_); }

int TSpinEdit::IntValue() const { return static_cast<int>(std::llround(Value())); }

// Clamps the result only; the field keeps what was typed.
double TSpinEdit::ValueInRange() const {
  return static_cast<double>(std::clamp(Shown(), min_, max_)) / static_cast<double>(unit_);
}

int TSpinEdit::IntValueInRange() const { return static_cast<int>(std::llround(ValueInRange())); }

QString TSpinEdit::Text() const { return edit_->text(); }

// Refused characters are dropped and the rest kept: with one decimal, "1a2.34" ends as 12 and a
// single decimal 3. Neither the range nor onChange_ is involved.
void TSpinEdit::SetText(const QString& t) {
  // Character by character through the same filter as typing.
  QString accepted;
  for (QChar c : t) {
    QString candidate = accepted + c;
    int pos = candidate.size();
    if (edit_->maxLength() >= 0 && candidate.size() > edit_->maxLength()) break;
    if (edit_->validator()->validate(candidate, pos) != QValidator::Invalid) accepted = candidate;
  }
  edit_->setText(accepted);
}

// Clamped after the step, so with a maximum of 10 a typed 50 goes to 10 whichever way a step of 1
// goes.
void TSpinEdit::Step(long long delta) { Assign(std::clamp(Shown() + delta, min_, max_)); }

void TSpinEdit::PullIntoRange() {
  bool ok;
  const long long v = ParsedScaled(&ok);
  if (!ok) return;  // empty or unreadable: left as it stands
  if (v < min_)
    Assign(min_);
  else if (v > max_)
    Assign(max_);
}

bool TSpinEdit::eventFilter(QObject* obj, QEvent* ev) {
  if (obj != edit_) return QWidget::eventFilter(obj, ev);
  if (ev->type() == QEvent::KeyPress) {
    auto* ke = static_cast<QKeyEvent*>(ev);
    switch (ke->key()) {
      case Qt::Key_Up: Step(step_); return true;
      case Qt::Key_Down: Step(-step_); return true;
      case Qt::Key_PageUp: Step(page_); return true;
      case Qt::Key_PageDown: Step(-page_); return true;
      case Qt::Key_Return:
      case Qt::Key_Enter: {
        // Done before the handler runs, so that it reads a value already in range.
        PullIntoRange();
        std::function<void(char)> h = onKeyPress_;
        if (h) h('\r');
        return true;
      }
      default: break;
    }
    // Every character typed is reported before the field takes (or refuses) it.
    const QString text = ke->text();
    if (text.size() == 1 && text.at(0).unicode() < 128) {
      std::function<void(char)> h = onKeyPress_;
      if (h) h(static_cast<char>(text.at(0).unicode()));
    }
    // Not consumed: the line edit still handles the key, after the handler has run.
    return false;
  }
  if (ev->type() == QEvent::FocusOut) {
    // A menu opening or another program taking over does not leave the field.
    const Qt::FocusReason r = static_cast<QFocusEvent*>(ev)->reason();
    if (r != Qt::PopupFocusReason && r != Qt::ActiveWindowFocusReason) PullIntoRange();
  }
  return false;
}

void TSpinEdit::resizeEvent(QResizeEvent*) { Layout(); }

void TSpinEdit::Layout() {
  edit_->setGeometry(rect());
  // isHidden rather than isVisible: before the window is shown the buttons are not visible, yet
  // need their places.
  const bool buttons = !up_->isHidden();
  edit_->setTextMargins(0, 0, buttons ? ButtonWidth : 0, 0);
  if (!buttons) return;
  // Inside the field's frame, at its right edge, one above the other.
  const int f = std::min(2, style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit_));
  const int x = width() - f - ButtonWidth;
  const int h = height() - 2 * f;
  up_->setGeometry(x, f, ButtonWidth, h / 2);
  // Takes the odd pixel: a height of 19 is split into 9 above and 10 below.
  down_->setGeometry(x, f + h / 2, ButtonWidth, h - h / 2);
  up_->raise();
  down_->raise();
}
