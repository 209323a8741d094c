// Garbage flood: the simulator streams random bytes at 57600 baud while the
// tool polls. The window must stay responsive, memory must stay flat, and
// every poll must end in a verdict; once the stream ends, polling reads the
// module again.
//
// CI runs 5 s of flood. The full run (30 s):
//   TORV_FLOOD_SECONDS=30 build-rel/tests/torv_integration_tests --gtest_filter='GarbageFlood.*'
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "engine/link/exchange_state.h"
#include "widgets/memo.h"
#include "widgets/spin_edit.h"
#include "support/live_window.h"
#include "support/process_stats.h"
#include "ui/form.h"

namespace {

int FloodSeconds() {
  const char* v = std::getenv("TORV_FLOOD_SECONDS");
  const int s = v ? std::atoi(v) : 0;
  return s > 0 ? s : 5;
}

}  // namespace

class GarbageFlood : public LiveWindow {
 protected:
  GarbageFlood() { simArgs_ = {"--baud", "8", "--loop2", "alarm:125"}; }
};

TEST_F(GarbageFlood, WindowStaysResponsiveMemoryFlatEveryPollJudged) {
  const int seconds = FloodSeconds();
  Form().BR_57600Click();
  ASSERT_EQ(Form().ComPort1->BaudRate(), 57600);

  // One verdict per exchange: the last line its log had before the next send
  // cleared it (and, at the end, the last line of all).
  int sends = 0;
  QStringList verdicts;
  QStringList shown;
  QObject::connect(Form().TeMemo1, &TMemo::LinesChanged, Form().TeMemo1, [&] {
    const QStringList now = Form().TeMemo1->Lines();
    if (now.isEmpty()) {
      if (!shown.isEmpty()) verdicts << shown.last();
      ++sends;
    }
    shown = now;
  });

  // Event-loop delay: a 10 ms timer on the window's thread, its worst lateness.
  QElapsedTimer clock;
  clock.start();
  qint64 lastTick = -1;
  qint64 worstLateMs = 0;
  bool measuring = false;
  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  probe.setInterval(10);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const qint64 now = clock.elapsed();
    if (measuring && lastTick >= 0) worstLateMs = std::max(worstLateMs, now - lastTick - 10);
    lastTick = now;
  });
  probe.start();

  Form().TeCheckBox1->setChecked(true);
  Form().TeButton5Click();
  ASSERT_TRUE(WaitUntil([&] { return verdicts.size() >= 2; }, 3000));
  EXPECT_EQ(verdicts[0], QString::fromUtf8("   : ОК."));
  const long rssBefore = RssKb();

  measuring = true;
  ASSERT_TRUE(Sim().Send("garbage " + std::to_string(seconds * 1000)));
  const double floodStart = NowMs();
  const int verdictsBefore = verdicts.size();
  WaitUntil([&] { return NowMs() - floodStart > seconds * 1000.0; }, seconds * 1000 + 1000);
  measuring = false;
  const int floodVerdicts = verdicts.size() - verdictsBefore;
  const long rssAfter = RssKb();

  // After the stream the module answers again.
  const int afterFlood = verdicts.size();
  ASSERT_TRUE(WaitUntil(
      [&] {
        return verdicts.size() >= afterFlood + 3 && verdicts.last() == QString::fromUtf8("   : ОК.") &&
               verdicts[verdicts.size() - 2] == QString::fromUtf8("   : ОК.");
      },
      5000))
      << verdicts.join('|').toStdString();
  Form().TeButton5Click();  // stop
  ASSERT_TRUE(WaitIdle(2000));
  verdicts << Form().TeMemo1->Lines().last();

  // Every poll ended in a verdict line, and the module saw every poll.
  EXPECT_EQ(verdicts.size(), sends);
  for (int i = 0; i < verdicts.size(); ++i)
    EXPECT_TRUE(verdicts[i].startsWith(QStringLiteral("   : "))) << i << ": " << verdicts[i].toStdString();
  int requests = 0, drowned = 0;
  for (const SimLogEntry& e : Sim().Log()) {
    if (e.ev != "request") continue;
    ++requests;
    if (e.result == "busy") ++drowned;
  }
  EXPECT_EQ(requests, sends);
  // Drowned polls read 29 random bytes: a bad CRC (or, by chance, another
  // line) but never a timeout, and never an ОК that the module did not send.
  EXPECT_GE(drowned, seconds);  // about one every 540 ms
  EXPECT_EQ(ExchangeState.Busy, 0);
  EXPECT_EQ(ExchangeState.Mode, ModeIdle);

  const long growthKb = rssAfter - rssBefore;
  std::printf("flood_crc_error_verdicts %d count\n", static_cast<int>(verdicts.count(QString::fromUtf8("   : CRC ERROR."))));
  std::printf("flood_seconds %d s\nflood_polls %d count\nflood_verdicts %d count\nflood_drowned_polls %d count\n"
              "flood_worst_event_loop_delay %lld ms\nflood_rss_before %ld kB\nflood_rss_after %ld kB\n",
              seconds, sends, static_cast<int>(verdicts.size()), drowned, static_cast<long long>(worstLateMs),
              rssBefore, rssAfter);
  EXPECT_GE(floodVerdicts, seconds);
  EXPECT_LE(worstLateMs, 50);
  if (!SanitizerAllocator()) EXPECT_LT(growthKb, 1024);
}

// A search keeps the port open between probes, so the flood is read (and
// dropped) all the time, not only inside exchanges: the window stays
// responsive, the search runs to its end as not found, and once the
// stream is over the next search finds the module at 247.
TEST_F(GarbageFlood, SearchThroughTheFloodEndsAndTheNextFindsTheModule) {
  Form().BR_57600Click();
  QElapsedTimer clock;
  clock.start();
  qint64 lastTick = -1, worstLateMs = 0;
  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  probe.setInterval(10);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const qint64 now = clock.elapsed();
    if (lastTick >= 0) worstLateMs = std::max(worstLateMs, now - lastTick - 10);
    lastTick = now;
  });
  probe.start();

  ASSERT_TRUE(Sim().Send("garbage 2500"));
  Form().CustomItem5Click();  // Start
  ASSERT_EQ(ExchangeState.Mode, ModeSearch);
  // The next probe goes to 241: seven probes, each waiting its 150 ms (the
  // flood's bytes are no reply of it), all within the flood.
  Form().TeSpinEdit1->SetValue(240);
  const QString notFound = QString::fromUtf8("   : ПРИБОР <ТОРВ-1И(2И)> НЕ ОБНАРУЖЕН...");
  ASSERT_TRUE(WaitUntil([&] { return ExchangeState.Mode == ModeIdle; }, 5000))
      << Form().TeMemo1->Lines().join('\n').toStdString();
  EXPECT_EQ(Form().TeMemo1->Lines().last(), notFound) << Form().TeMemo1->Lines().join('\n').toStdString();
  ASSERT_TRUE(WaitIdle(1000));
  EXPECT_FALSE(Form().ComPort1->Connected());

  // After the stream (it ends 2.5 s after it began), a search from 240.
  ASSERT_TRUE(WaitUntil(
      [&] {
        for (const SimLogEntry& e : Sim().Log())
          if (e.ev == "stream") return true;
        return false;
      },
      4000));
  Form().CustomItem5Click();
  Form().TeSpinEdit1->SetValue(240);
  ASSERT_TRUE(WaitUntil([&] { return ExchangeState.Mode == ModeIdle; }, 5000));
  ASSERT_TRUE(WaitIdle(1000));
  const QStringList lines = Form().TeMemo1->Lines();
  ASSERT_GE(lines.size(), 2);
  EXPECT_EQ(lines[lines.size() - 2], QString::fromUtf8("   : ОБНАРУЖЕН ПРИБОР <ТОРВ-2И(EX)> ПО АДРЕСУ 247"))
      << lines.join('\n').toStdString();
  EXPECT_EQ(lines.last(), QString::fromUtf8("   : ОК."));
  EXPECT_FALSE(Form().ComPort1->Connected());
  std::printf("flood_search_worst_event_loop_delay %lld ms\n", static_cast<long long>(worstLateMs));
  EXPECT_LE(worstLateMs, 50);
}
