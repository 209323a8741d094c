// Horizontal progress bar drawn in blocks (not smooth), with a sunken
// border: blocks of one width with a gap between them fill the bar from the
// left as far as the position reaches; the block the position falls into is
// drawn whole. No blocks at the minimum, the whole bar at the maximum.
#pragma once
#include <QProgressBar>

class TProgressBar : public QProgressBar {
  Q_OBJECT
 public:
  explicit TProgressBar(QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* ev) override;
};
