// Integer or fixed-point spin edit.
//
//  - Value() is the number the field shows now (typed text included); an
//    empty or unreadable field counts as the minimum.
//  - OnChange runs only when the value is set to a different number: from
//    code (SetValue), by the up/down buttons or Up/Down (one step) and
//    PageUp/PageDown (page step) within range, or when Enter or focus loss
//    pulls a typed number outside the range to the nearest bound. Typing
//    alone never runs it; a typed in-range number stays unannounced.
//  - OnKeyPress gets each character typed (Enter is '\r'), after the
//    range pull of Enter has been made.
//  - At most MaxLength characters; digits (and one decimal separator when
//    decimals > 0) only. The system's decimal separator is shown; '.' and
//    ',' are both accepted when typed.
#pragma once
#include <QWidget>
#include <functional>

class QLineEdit;
class QToolButton;

class TSpinEdit : public QWidget {
  Q_OBJECT
 public:
  TSpinEdit(int decimals, double min, double max, double step, double pageStep, int maxLength,
            QWidget* parent);

  void SetValue(double v);
  double Value() const;
  int IntValue() const;  // Value() rounded to an integer
  // Value() pulled into the range, as leaving the field would pull it: what
  // a command may send while the field still holds a number being typed.
  double ValueInRange() const;
  int IntValueInRange() const;
  QString Text() const;
  void SetText(const QString& t);  // as if typed; runs nothing
  void SetOnChange(std::function<void()> h) { onChange_ = std::move(h); }
  void SetOnKeyPress(std::function<void(char)> h) { onKeyPress_ = std::move(h); }
  QLineEdit* Editor() const { return edit_; }

 protected:
  bool eventFilter(QObject* obj, QEvent* ev) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  long long Scaled(double v) const;
  QString Format(long long scaled) const;
  long long ParsedScaled(bool* ok) const;
  long long Shown() const;  // ParsedScaled, or the minimum when unreadable
  void Step(long long delta);
  void PullIntoRange();
  void Assign(long long scaled);  // sets text; runs OnChange when different
  void Layout();

  int decimals_;
  long long unit_;  // 10 ^ decimals: values are held scaled by it
  long long min_, max_, step_, page_;
  QChar sep_;       // the system's decimal separator
  QLineEdit* edit_;
  QToolButton* up_;
  QToolButton* down_;
  std::function<void()> onChange_;
  std::function<void(char)> onKeyPress_;
};
