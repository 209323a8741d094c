// Status bar with fixed-width text panels; the last one takes the rest.
// A panel shows its whole text where the text fits between the panel's
// edges; else the text cut at its end with "…", and the whole text as the
// panel's tooltip. PanelText is always the whole text.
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
  void changeEvent(QEvent* ev) override;

 private:
  void Fit(size_t i);
  std::vector<PanelSpec> specs_;
  std::vector<QLabel*> labels_;
  std::vector<QString> texts_;
};
