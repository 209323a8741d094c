/*
 * Prints figures and notes to standard output and keeps each figure's value in a map, from which
 * later ratios are formed. A ratio is printed through the same path, so it can itself be looked up
 * afterwards. Suffix, folder and map are plain globals without a lock, so calls must not overlap
 * between threads.
 */
#include "report.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <map>

namespace {
std::string g_dir;
std::string g_suffix;
std::map<std::string, double> g_values;
}  // namespace

void Figure(const std::string& name, double value, const char* unit) {
  // Stored without the suffix; a repeated name replaces the earlier value.
  g_values[name] = value;
  const std::string shown = name + g_suffix;
  if (std::isnan(value))
    std::printf("%s nan %s\n", shown.c_str(), unit);
  else if (std::fabs(value) >= 100)
    std::printf("%s %.1f %s\n", shown.c_str(), value, unit);
  else
    std::printf("%s %.3f %s\n", shown.c_str(), value, unit);
  std::fflush(stdout);
}

void Note(const std::string& text) {
  std::printf("# %s\n", text.c_str());
  std::fflush(stdout);
}

void SetFigureSuffix(const std::string& suffix) { g_suffix = suffix; }

double FigureValue(const std::string& name) {
  const auto it = g_values.find(name);
  return it == g_values.end() ? std::numeric_limits<double>::quiet_NaN() : it->second;
}

void RatioFigure(const std::string& name, const std::string& num, const std::string& den) {
  const double a = FigureValue(num), b = FigureValue(den);
  // A missing figure reads as NaN, so it ends here like a zero divisor.
  if (std::isnan(a) || std::isnan(b) || b == 0) return;
  Figure(name, a / b, "x");
}

void SetDataDir(const std::string& dir) { g_dir = dir; }

void WriteSamples(const std::string& file, const std::vector<std::vector<double>>& rows) {
  if (g_dir.empty()) return;
  std::string name = file;
  const size_t dot = name.rfind('.');
  // With "_xvfb", "a.txt" becomes "a_xvfb.txt"; a name without a dot gets it at the end.
  name.insert(dot == std::string::npos ? name.size() : dot, g_suffix);
  FILE* f = std::fopen((g_dir + "/" + name).c_str(), "w");
  if (!f) {
    Note("cannot write " + g_dir + "/" + name);
    return;
  }
  for (const auto& row : rows) {
    for (size_t i = 0; i < row.size(); ++i) std::fprintf(f, i ? " %.4f" : "%.4f", row[i]);
    std::fputc('\n', f);
  }
  std::fclose(f);
}
