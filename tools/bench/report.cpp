#include "report.h"

#include <cmath>
#include <cstdio>

namespace {
std::string g_dir;
}

void Figure(const std::string& name, double value, const char* unit) {
  if (std::isnan(value))
    std::printf("%s nan %s\n", name.c_str(), unit);
  else if (std::fabs(value) >= 100)
    std::printf("%s %.1f %s\n", name.c_str(), value, unit);
  else
    std::printf("%s %.3f %s\n", name.c_str(), value, unit);
  std::fflush(stdout);
}

void Note(const std::string& text) {
  std::printf("# %s\n", text.c_str());
  std::fflush(stdout);
}

void SetDataDir(const std::string& dir) { g_dir = dir; }

void WriteSamples(const std::string& file, const std::vector<std::vector<double>>& rows) {
  if (g_dir.empty()) return;
  FILE* f = std::fopen((g_dir + "/" + file).c_str(), "w");
  if (!f) {
    Note("cannot write " + g_dir + "/" + file);
    return;
  }
  for (const auto& row : rows) {
    for (size_t i = 0; i < row.size(); ++i) std::fprintf(f, i ? " %.4f" : "%.4f", row[i]);
    std::fputc('\n', f);
  }
  std::fclose(f);
}
