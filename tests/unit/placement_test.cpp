// Start place of the window: centred in the available area, never outside
// it, the top-left corner kept on a screen too small for the window.
#include <gtest/gtest.h>

#include "ui/placement.h"

TEST(StartPlace, Table) {
  struct Case {
    QSize frame;
    QRect area;
    QPoint expected;
  } cases[] = {
      {{434, 589}, {0, 0, 1024, 768}, {295, 89}},          // fits: centred
      {{434, 589}, {0, 0, 1920, 1080}, {743, 245}},
      {{434, 589}, {0, 27, 1280, 741}, {423, 103}},        // a panel on top
      {{434, 589}, {1920, 0, 1280, 1024}, {2343, 217}},    // second screen
      {{434, 589}, {0, 0, 434, 589}, {0, 0}},              // exactly
      {{434, 589}, {0, 0, 682, 384}, {124, 0}},            // too low: top kept
      {{434, 589}, {0, 32, 1024, 400}, {295, 32}},         // too low under a panel
      {{434, 589}, {0, 0, 400, 300}, {0, 0}},              // too small both ways
      {{434, 589}, {-1280, 10, 300, 1000}, {-1280, 215}},  // too narrow, left screen
  };
  for (const Case& c : cases) {
    const QPoint p = StartTopLeft(c.frame, c.area);
    EXPECT_EQ(p, c.expected) << c.area.x() << "," << c.area.y() << " " << c.area.width() << "x" << c.area.height();
    const QRect placed(p, c.frame);
    // Whatever fits stays inside; the top-left corner is always inside.
    EXPECT_TRUE(c.area.contains(placed.topLeft()));
    if (c.frame.width() <= c.area.width()) EXPECT_LE(placed.right(), c.area.right());
    if (c.frame.height() <= c.area.height()) EXPECT_LE(placed.bottom(), c.area.bottom());
  }
}
