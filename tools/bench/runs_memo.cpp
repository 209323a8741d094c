// The log box on its own: what adding one line per turn of the event loop
// costs as the log grows (the tool clears its log on every send, but a box
// whose cost grows with its content would be a trap for any other use).
#include <QApplication>
#include <QWidget>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "live_tool.h"
#include "report.h"
#include "runs.h"
#include "stats.h"
#include "widgets/memo.h"

namespace {
double RssKb() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.compare(0, 6, "VmRSS:") == 0) return std::atof(line.c_str() + 6);
  return -1;
}
}  // namespace

bool RunMemoGrowth(int blocks, int perBlock) {
  QWidget window;
  window.resize(404, 97);
  auto* memo = new TMemo(&window);
  memo->setGeometry(0, 0, 404, 97);
  window.show();
  QApplication::processEvents();
  std::vector<double> usPerLine, rss;
  rss.push_back(RssKb());
  int n = 0;
  for (int b = 0; b < blocks; ++b) {
    const int64_t t0 = MonoUs();
    for (int i = 0; i < perBlock; ++i, ++n) {
      memo->Add(QStringLiteral("RX : F7 03 18 00 03 00 00 00 01 %1 00 00 00").arg(n, 6, 10, QLatin1Char('0')));
      // One turn of the loop: the sync and the paint it asks for.
      QApplication::processEvents();
    }
    usPerLine.push_back(static_cast<double>(MonoUs() - t0) / perBlock);
    rss.push_back(RssKb());
  }
  const std::string k = std::to_string(perBlock);
  Figure("memo_add_us_first_" + k, usPerLine.front(), "us");
  Figure("memo_add_us_last_" + k, usPerLine.back(), "us");
  Figure("memo_add_ratio_last_to_first", usPerLine.back() / usPerLine.front(), "x");
  Figure("memo_lines", n, "lines");
  // The first block pays for the box's own first allocations.
  Figure("memo_rss_kb_per_" + k + "_lines", (rss.back() - rss[1]) / (blocks - 1), "KiB");
  return true;
}
