// Soak: single parameter reads back to back at 57600 baud, with the
// simulator faulting one reply in ten at random. Every verdict is judged
// against the simulator's own log of what it put on the wire (the n-th
// request it logged is the n-th read sent), and resident memory must not
// grow after the warm-up.
//
// Environment: TORV_SOAK_EXCHANGES (default 60, the CI smoke), TORV_SOAK_SEED
// (default 42), TORV_SOAK_NO_RSS_CHECK (set for leak-check runs, whose
// allocator is not ours). scripts/soak.sh runs it with 10000 (or 500 with --ci).
// Prints its figures as "name value unit" lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "engine/link/exchange_state.h"
#include "widgets/memo.h"
#include "support/live_window.h"
#include "support/process_stats.h"
#include "ui/form.h"

namespace {

long EnvNumber(const char* name, long fallback) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  const long n = std::strtol(v, nullptr, 10);
  return n > 0 ? n : fallback;
}

// The verdict a parameter read must end in, by the fault the simulator put
// on the wire (reasons in faults_test.cpp).
QString ExpectedVerdict(const std::string& fault) {
  static const std::map<std::string, const char*> table = {
      {"none", "   : ОК."},          {"no-reply", "   : TIME OUT."},
      {"bad-crc", "   : CRC ERROR."}, {"truncated", "   : CRC ERROR."},
      {"extra", "   : ОК."},         {"split", "   : CRC ERROR."},
      {"late", "   : TIME OUT."},    {"wrong-addr", "   : ОК."},
      {"wrong-count", "   : НЕВЕРНАЯ ДЛИНА ОТВЕТА."},
      {"unknown-type", "   : НЕВЕРНЫЙ ID УСТРОЙСТВА."},
      {"exception", "   : ОШИБКА."},   {"garbage", "   : CRC ERROR."},
  };
  const auto it = table.find(fault);
  return it == table.end() ? QString() : QString::fromUtf8(it->second);
}

// Reads the simulator's request log as it grows, without reparsing it.
class LogTail {
 public:
  explicit LogTail(const std::string& path) : path_(path) {}
  // Appends the complete lines written since the last call.
  void Poll(std::vector<SimLogEntry>* out) {
    std::ifstream in(path_, std::ios::binary);
    if (!in) return;
    in.seekg(static_cast<std::streamoff>(offset_));
    std::string chunk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t start = 0;
    for (size_t nl; (nl = chunk.find('\n', start)) != std::string::npos; start = nl + 1) {
      SimLogEntry e;
      if (ParseSimLogLine(chunk.substr(start, nl - start), &e)) out->push_back(e);
    }
    offset_ += start;
  }

 private:
  std::string path_;
  size_t offset_ = 0;
};

}  // namespace

class Soak : public LiveWindow {
 protected:
  Soak() { simArgs_ = {"--baud", "8", "--loop2", "alarm:125", "--logic", "1"}; }
};

TEST_F(Soak, BackToBackReadsWithRandomFaultsAreAllJudgedRight) {
  const long exchanges = EnvNumber("TORV_SOAK_EXCHANGES", 60);
  const long seed = EnvNumber("TORV_SOAK_SEED", 42);
  const long warmUp = std::min<long>(200, exchanges / 5);
  Form().BR_57600Click();
  ASSERT_EQ(Form().ComPort1->BaudRate(), 57600);
  ASSERT_TRUE(Sim().Send("fault random 0.1 seed " + std::to_string(seed)));

  // Only counters are kept across exchanges (the test's own bookkeeping
  // must not grow with the run, or it would hide the tool's memory).
  LogTail tail(Sim().LogPath());
  std::vector<SimLogEntry> fresh;  // logged, not yet matched
  long matched = 0;
  std::map<std::string, long> faults;
  long misclassified = 0, faulted = 0, unmatched = 0;
  long rssWarm = -1;
  const double t0 = NowMs();
  for (long i = 0; i < exchanges; ++i) {
    if (i == warmUp) rssWarm = RssKb();
    const double sent = NowMs();
    Form().TeButton5Click();
    if (!Form().Timer_Rx.Enabled()) {
      ADD_FAILURE() << "exchange " << i << " not sent: " << Form().TeMemo1->Lines().join('\n').toStdString();
      break;
    }
    if (!WaitIdle(2000)) {
      ADD_FAILURE() << "exchange " << i << " never completed";
      break;
    }
    const QStringList log = Form().TeMemo1->Lines();
    // The simulator logs a request once its last byte has left: after that
    // nothing of this exchange is still on its way, and the next read may go.
    WaitUntil([&] {
      tail.Poll(&fresh);
      return !fresh.empty();
    }, 3000);
    if (fresh.empty()) {
      ++unmatched;
      ADD_FAILURE() << "exchange " << i << ": the simulator logged no request";
      break;
    }
    const SimLogEntry e = fresh.front();
    fresh.erase(fresh.begin());
    ++matched;
    ++faults[e.fault];
    if (e.fault != "none") ++faulted;
    const QString expect = ExpectedVerdict(e.fault);
    // One verdict line; a corrupt reply whose function byte reads as an
    // exception code (83, 86, 90) also gets "ОШИБКА." from the dispatch,
    // above its "CRC ERROR.".
    int verdictLines = 0;
    for (const QString& l : log)
      if (l.startsWith(QStringLiteral("   : "))) ++verdictLines;
    const bool exceptionByte = e.tx.size() > 1 && (e.tx[1] == 0x83 || e.tx[1] == 0x86 || e.tx[1] == 0x90);
    const int allowedLines = (expect == QString::fromUtf8("   : CRC ERROR.") && exceptionByte) ? 2 : 1;
    const bool right = e.result == "reply" && e.rxUs >= static_cast<int64_t>((sent - 5) * 1000) && !log.isEmpty() &&
                       log.last() == expect && verdictLines == allowedLines && ExchangeState.Busy == 0 &&
                       ExchangeState.PendingOp == OpNone && !Form().ComPort1->Connected();
    if (!right) {
      ++misclassified;
      if (misclassified <= 10)
        ADD_FAILURE() << "exchange " << i << ": simulator " << e.result << "/" << e.fault << " tx=" << HexText(e.tx)
                      << ", tool: " << log.join(" | ").toStdString();
    }
  }
  const double seconds = (NowMs() - t0) / 1000.0;
  const long rssEnd = RssKb();
  const long growthKb = rssWarm >= 0 ? rssEnd - rssWarm : 0;

  std::printf("soak_exchanges %zu count\nsoak_faulted %ld count\nsoak_misclassified %ld count\n"
              "soak_unmatched %ld count\nsoak_seconds %.1f s\nsoak_rss_after_warmup %ld kB\nsoak_rss_end %ld kB\n"
              "soak_rss_growth %ld kB\n",
              static_cast<size_t>(matched), faulted, misclassified, unmatched, seconds, rssWarm, rssEnd, growthKb);
  for (const auto& f : faults) std::printf("soak_fault_%s %ld count\n", f.first.c_str(), f.second);
  std::fflush(stdout);

  EXPECT_EQ(matched, exchanges);
  EXPECT_EQ(misclassified, 0);
  // A leak-check run (valgrind, sanitizers) has an allocator of its own.
  if (!std::getenv("TORV_SOAK_NO_RSS_CHECK") && !SanitizerAllocator()) EXPECT_LT(growthKb, 1024);
  if (exchanges >= 500) EXPECT_GT(faulted, exchanges / 20);
}
