#include "os/linux/read_gathering.h"

#include <algorithm>

namespace read_gathering {

double CharUs(int baud) { return baud > 0 ? 10e6 / baud : 0; }

int64_t NextPauseUs(int got, int count, double charUs, int64_t sinceFirstUs, int64_t sinceLastUs) {
  if (charUs <= 0 || got >= count) return 0;
  // Faster than the line: the first byte had already come when the read
  // began, and may have brought one more with it.
  if (got > 2 + static_cast<int>(static_cast<double>(sinceFirstUs) / charUs)) return 0;
  const int64_t marginUs = std::max<int64_t>(kMarginUs, static_cast<int64_t>(kMarginChars * charUs));
  const int64_t untilUs = static_cast<int64_t>((count - got) * charUs) - marginUs - sinceLastUs;
  const int64_t pauseUs = std::min(untilUs, kGatherMaxUs);
  return pauseUs < kGatherMinUs ? 0 : pauseUs;
}

bool KeptPace(int brought, int64_t pausedUs, double charUs) {
  if (charUs <= 0) return false;
  return brought + 1 >= static_cast<int>(static_cast<double>(pausedUs) / charUs);
}

int64_t LastBroughtUs(int brought, int64_t pausedUs, double charUs) {
  return std::min<int64_t>(pausedUs, static_cast<int64_t>(brought * charUs));
}

}  // namespace read_gathering
