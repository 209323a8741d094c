/*
 * Finds the VmRSS line in /proc/self/status and parses the number after its label.
 */
#include "support/process_stats.h"

#include <cstdlib>
#include <fstream>
#include <string>

long RssKb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}
