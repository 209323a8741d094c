// Read-only multi-line log box with one text colour for all of its text.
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

 private:
  void Render();
  QStringList lines_;
  QColor color_;
};
