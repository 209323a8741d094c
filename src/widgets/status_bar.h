// Status bar of text panels side by side; the last one takes the rest.
//
// Widths: a panel is at least its given width, and wide enough for each of
// its `widest` texts (the texts it may come to show) in the font it draws
// with. A panel that `grows` is as wide as its text needs, up to the width
// that leaves the last panel room for its `widest` texts; the last panel
// takes what remains.
//
// Texts: a panel shows its whole text where the text fits between the
// panel's edges; else the text cut with "…" (at its end, or in its middle
// in a panel that grows), and the whole text as the panel's tooltip.
// PanelText is always the whole text.
#pragma once
#include <QStringList>
#include <QWidget>
#include <vector>

class QLabel;

class TStatusBar : public QWidget {
  Q_OBJECT
 public:
  struct PanelSpec {
    int width;
    Qt::Alignment align;
    QStringList widest = {};
    bool grows = false;
  };
  TStatusBar(const std::vector<PanelSpec>& panels, QWidget* parent);
  QString PanelText(int i) const;
  void SetPanelText(int i, const QString& t);
  int PanelCount() const { return static_cast<int>(labels_.size()); }
  QLabel* Panel(int i) const { return labels_.at(i); }
  // The least width of panel `i` at which `text` shows whole, in the
  // panel's font.
  int WidthFor(int i, const QString& text) const;

 protected:
  void resizeEvent(QResizeEvent*) override;
  void changeEvent(QEvent* ev) override;

 private:
  void Layout();
  void Fit(size_t i);
  int WidestOf(size_t i) const;
  std::vector<PanelSpec> specs_;
  std::vector<QLabel*> labels_;
  std::vector<QString> texts_;
};
