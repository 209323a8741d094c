// Status bar with fixed-width text panels; the last one takes the rest.
#pragma once
#include <QWidget>
#include <vector>

class QLabel;

class TStatusBar : public QWidget {
  Q_OBJECT
 public:
  struct PanelSpec {
    int width;
    Qt::Alignment align;
  };
  TStatusBar(const std::vector<PanelSpec>& panels, QWidget* parent);
  QString PanelText(int i) const;
  void SetPanelText(int i, const QString& t);
  int PanelCount() const { return static_cast<int>(labels_.size()); }
  QLabel* Panel(int i) const { return labels_.at(i); }

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  std::vector<PanelSpec> specs_;
  std::vector<QLabel*> labels_;
};
