// torv_bench_journal: what the bus journal costs.
//
//   QT_QPA_PLATFORM=offscreen torv_bench_journal [--exchanges N] [--runs N] [--reads N]
//
// sync     a line every 100 ms for 5 s straight to a file: how long each
//          waits until the file's thread reports it on the disk.
// memory   a fresh process of its own (the program started again) for each
//          run: the resident memory before and after N exchanges (default
//          100,000) go through the journal's calls as the engine makes them
//          (a poll of the two-loop module at 9600, its reply changing every
//          1000 polls, a time-out every 3600, the lines to a file); the same
//          run without the journal; and the same with every reply another
//          (the worst case: nothing to share). `journal_record_us` is the
//          journal's own time per exchange, the file's write included.
// window   the journal window over 100,000 exchanges: its opening to the
//          first paint of the table, a filter by verdict chosen (and all
//          again), a jump to the middle and pages down, each to its paint;
//          medians of --runs (10).
// exchange single reads of the real window against the simulator, in
//          blocks with and without the journal's file, alternating
//          (--reads per block, 4 blocks each): the time from the command to
//          the verdict and the process's CPU per read.
// Figures as torv_bench prints them (name value unit).
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/link/exchange_state.h"
#include "engine/link/journal.h"
#include "engine/link/journal_text.h"
#include "os/journal_file.h"
#include "report.h"
#include "stats.h"
#include "support/frame_bytes.h"
#include "support/sim_process.h"
#include "support/system_window.h"
#include "texts.h"
#include "ui/form.h"
#include "ui/journal_model.h"
#include "ui/journal_window.h"
#include "ui/ui_procs.h"

extern char** environ;

namespace {
using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

double StatusKb(const char* key) {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind(key, 0) == 0) return std::atof(line.c_str() + std::strlen(key));
  return 0;
}

double CpuMs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

const char* kRequest = "F7 03 00 00 00 0C 51 59";
const char* kReply = "F7 03 18 00 03 00 F7 00 04 02 04 00 00 00 7D 00 00 87 16 19 3F 2F DD 24 3E 01 00 C9 44";

// The exchanges of a night's polling, as the completion hands them to the
// journal: the request, the stream received, its layout, the verdict and
// the log's verdict line.
struct Night {
  std::vector<uint8_t> request = HexBytes(kRequest);
  std::vector<uint8_t> reply = HexBytes(kReply);
  std::mt19937 rng{27};
  bool distinct = false;
  TReplyStream stream;
  TStreamLayout layout;
  TJournalVerdict verdict = TJournalVerdict::Ok;
  QString line;

  void Next(uint64_t seq) {
    if (distinct) {
      for (size_t i = 3; i + 2 < reply.size(); ++i) reply[i] = static_cast<uint8_t>(rng());
      reply = WithCrc(std::vector<uint8_t>(reply.begin(), reply.end() - 2));
    } else if (seq % 1000 == 0) {
      reply[14] = static_cast<uint8_t>(seq / 1000);
      reply = WithCrc(std::vector<uint8_t>(reply.begin(), reply.end() - 2));
    }
    ClearStream(stream);
    layout.clear();
    if (seq % 3600 == 0) {
      verdict = TJournalVerdict::Timeout;
      line = QString::fromUtf8(txt::VerdictTimeout);
    } else {
      AppendRead(stream, reply.data(), static_cast<int>(reply.size()), 0, 0, false);
      layout.push_back({TStreamPartKind::Reply, 0, static_cast<int>(reply.size())});
      verdict = TJournalVerdict::Ok;
      line = QString::fromUtf8(txt::VerdictOk);
    }
  }
};

// A night's exchanges in `journal` (nothing when null), on a clock that
// moves 540 ms an exchange. Returns the milliseconds the journal's calls took.
double RunNight(TJournal* journal, uint64_t exchanges, bool distinct, int64_t* monoUs) {
  Night night;
  night.distinct = distinct;
  double spent = 0;
  for (uint64_t seq = 1; seq <= exchanges; ++seq) {
    night.Next(seq);
    *monoUs += 540000;
    if (!journal) continue;
    const auto t0 = Clock::now();
    journal->Begin("ttyUSB0", 9600, night.request.data(), static_cast<int>(night.request.size()));
    journal->NoteLine(night.line);
    if (night.verdict == TJournalVerdict::Ok) journal->NoteVerdict(TJournalVerdict::Ok);
    *monoUs += 38000;
    journal->MarkEnd();
    TFileProblem why;
    journal->End(night.verdict, &night.stream, &night.layout, &why);
    spent += MsSince(t0);
  }
  return spent;
}

// The child's part: one memory run, its figures on standard output as
// "before after held record_us".
int MemoryRun(const std::string& mode, uint64_t exchanges) {
  const double before = StatusKb("VmRSS:");
  int64_t mono = 0;
  TJournalClocks clocks;
  clocks.MonoUs = [&mono] { return mono; };
  clocks.Wall = [&mono] { return TWallTime{1767225600000 + mono / 1000, 180}; };
  if (mode == "without") {
    RunNight(nullptr, exchanges, false, &mono);
    std::printf("%.0f %.0f 0 0\n", before, StatusKb("VmRSS:"));
    return 0;
  }
  QTemporaryDir dir;
  TFileProblem why;
  auto file = OpenJournalFile(dir.filePath("night.csv").toStdString(), JournalCsvHeader(), &why);
  if (!file) {
    std::fprintf(stderr, "%s\n", why.system.c_str());
    return 1;
  }
  TJournal journal(clocks);
  journal.SetFile(file.get());
  const double spent = RunNight(&journal, exchanges, mode == "distinct", &mono);
  std::printf("%.0f %.0f %zu %.3f\n", before, StatusKb("VmRSS:"), journal.Store().BytesHeld(),
              spent * 1000.0 / static_cast<double>(exchanges));
  return 0;
}

std::string SelfPath() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

bool RunMemory(uint64_t exchanges) {
  const std::string self = SelfPath();
  bool ok = true;
  for (const char* mode : {"without", "with", "distinct"}) {
    QTemporaryDir dir;
    const std::string out = dir.filePath("out.txt").toStdString();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string n = std::to_string(exchanges);
    std::vector<char*> argv = {const_cast<char*>(self.c_str()), const_cast<char*>("--memory-run"),
                               const_cast<char*>(mode), const_cast<char*>(n.c_str()), nullptr};
    pid_t pid;
    int status = -1;
    if (posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ) == 0) waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    double before = 0, after = 0, held = 0, recordUs = 0;
    std::ifstream f(out);
    if (status != 0 || !(f >> before >> after >> held >> recordUs)) {
      Note(std::string("memory run ") + mode + " failed");
      ok = false;
      continue;
    }
    const std::string name = std::string("journal_memory_") + mode;
    Figure(name + "_growth", (after - before) / 1024.0, "MiB");
    if (std::strcmp(mode, "without") != 0) {
      Figure(name + "_held", held / 1048576.0, "MiB");
      Figure(std::string("journal_record_") + mode, recordUs, "us");
    }
  }
  return ok;
}

// How long a line waits to be on the disk: a line every 100 ms for `lines`
// lines (a poll every 500 ms writes fewer), the time from its write until
// the file reports it synced.
bool RunSyncLag(int lines) {
  QTemporaryDir dir;
  TFileProblem why;
  auto file = OpenJournalFile(dir.filePath("lag.csv").toStdString(), JournalCsvHeader(), &why);
  if (!file) {
    Note("no file for the sync figures: " + why.system);
    return false;
  }
  std::vector<Clock::time_point> written;
  std::vector<double> lag(static_cast<size_t>(lines), -1);
  const std::string line = std::string(120, 'x') + "\n";
  const auto t0 = Clock::now();
  size_t seen = 0;
  while (seen < static_cast<size_t>(lines)) {
    const auto now = Clock::now();
    if (written.size() < static_cast<size_t>(lines) && now >= t0 + std::chrono::milliseconds(100 * written.size())) {
      file->Append(line, &why);
      written.push_back(Clock::now());
    }
    const uint64_t synced = file->LinesSynced();
    for (; seen < synced && seen < written.size(); ++seen)
      lag[seen] = std::chrono::duration<double, std::milli>(Clock::now() - written[seen]).count();
    if (MsSince(t0) > 100.0 * lines + 10000) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  lag.resize(seen);
  Figure("journal_sync_lag_p50", Median(lag), "ms");
  Figure("journal_sync_lag_max", MaxOf(lag), "ms");
  return seen == static_cast<size_t>(lines);
}

// Runs the event loop until `w` has been painted once more.
class PaintWatch : public QObject {
 public:
  explicit PaintWatch(QWidget* w) : w_(w) { w_->installEventFilter(this); }
  ~PaintWatch() override { w_->removeEventFilter(this); }
  // From now until the next paint of the widget has returned.
  double Wait(const Clock::time_point& from) {
    painted_ = false;
    for (int i = 0; i < 100000 && !painted_; ++i) QApplication::processEvents(QEventLoop::AllEvents, 5);
    return MsSince(from);
  }
  // The paint goes on as usual after this; Wait's processEvents returns
  // once it has.
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o == w_ && e->type() == QEvent::Paint) painted_ = true;
    return false;
  }

 private:
  QWidget* w_;
  bool painted_ = false;
};

bool RunWindow(uint64_t exchanges, int runs) {
  int64_t mono = 0;
  TJournalClocks clocks;
  clocks.MonoUs = [&mono] { return mono; };
  clocks.Wall = [&mono] { return TWallTime{1767225600000 + mono / 1000, 180}; };
  TJournal journal(clocks, static_cast<size_t>(exchanges));
  RunNight(&journal, exchanges, false, &mono);
  std::vector<double> open, filter, all, middle, pages;
  for (int run = 0; run < runs; ++run) {
    auto t0 = Clock::now();
    auto* w = new TJournalWindow(journal, nullptr);
    {
      PaintWatch watch(w->Table->viewport());
      w->show();
      open.push_back(watch.Wait(t0));
      t0 = Clock::now();
      w->Filter->setCurrentIndex(w->Filter->findText("timeout"));
      filter.push_back(watch.Wait(t0));
      t0 = Clock::now();
      w->Filter->setCurrentIndex(0);
      all.push_back(watch.Wait(t0));
      t0 = Clock::now();
      w->Table->verticalScrollBar()->setValue(w->Table->verticalScrollBar()->maximum() / 2);
      middle.push_back(watch.Wait(t0));
      t0 = Clock::now();
      for (int p = 0; p < 10; ++p) {
        QTest::keyClick(w->Table, Qt::Key_PageDown);
        watch.Wait(Clock::now());
      }
      pages.push_back(MsSince(t0) / 10);
    }
    delete w;
    QApplication::processEvents();
  }
  Note("journal window over " + std::to_string(journal.Store().Count()) + " exchanges, " + std::to_string(runs) +
       " runs");
  Figure("journal_window_open_p50", Median(open), "ms");
  Figure("journal_window_open_max", MaxOf(open), "ms");
  Figure("journal_window_filter_p50", Median(filter), "ms");
  Figure("journal_window_unfilter_p50", Median(all), "ms");
  Figure("journal_window_jump_p50", Median(middle), "ms");
  Figure("journal_window_page_p50", Median(pages), "ms");
  return true;
}

bool RunExchanges(int reads) {
  SimProcess sim;
  if (!sim.Start({"--turnaround", "2"})) {
    Note("no simulator: " + sim.Error());
    return false;
  }
  TForm1* form = CreateSystemWindow();
  RebuildPortList();
  bool chosen = false;
  for (int i = 0; i < PortItemCount(); ++i)
    if (PortItems[i]->text() == QString::fromStdString(sim.PortName())) {
      form->My(PortItems[i]);
      chosen = true;
    }
  if (!chosen) {
    Note("the simulator's port is not listed");
    DestroyMainWindow();
    return false;
  }
  QTemporaryDir dir;
  TFileProblem why;
  auto file = OpenJournalFile(dir.filePath("bench.csv").toStdString(), JournalCsvHeader(), &why);
  if (!file) {
    Note("no journal file: " + why.system);
    DestroyMainWindow();
    return false;
  }
  std::vector<double> ms[2], cpu[2];
  for (int block = 0; block < 8; ++block) {
    const int with = block % 2;
    form->Journal().SetFile(with ? file.get() : nullptr);
    for (int r = 0; r < reads; ++r) {
      const double c0 = CpuMs();
      const auto t0 = Clock::now();
      const size_t before = form->Journal().Store().Count();
      form->TeButton5Click();
      if (!QTest::qWaitFor([&] { return form->Journal().Store().Count() > before; }, 5000)) {
        Note("a read did not complete");
        continue;
      }
      ms[with].push_back(MsSince(t0));
      cpu[with].push_back(CpuMs() - c0);
      // The same pause after each read: the next one starts on a quiet line.
      QTest::qWait(20);
    }
  }
  form->Journal().SetFile(nullptr);
  DestroyMainWindow();
  Note(std::to_string(4 * reads) + " single reads at 9600 each way, blocks of " + std::to_string(reads) +
       " alternating");
  Figure("journal_exchange_without_p50", Median(ms[0]), "ms");
  Figure("journal_exchange_with_p50", Median(ms[1]), "ms");
  Figure("journal_exchange_cpu_without_mean", Mean(cpu[0]), "ms");
  Figure("journal_exchange_cpu_with_mean", Mean(cpu[1]), "ms");
  Figure("journal_exchange_cpu_without_p50", Median(cpu[0]), "ms");
  Figure("journal_exchange_cpu_with_p50", Median(cpu[1]), "ms");
  return true;
}
}  // namespace

int main(int argc, char** argv) {
  uint64_t exchanges = JournalMaxRecords;
  int runs = 10, reads = 50;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--memory-run") && i + 2 < argc) {
      QCoreApplication app(argc, argv);
      return MemoryRun(argv[i + 1], std::strtoull(argv[i + 2], nullptr, 10));
    } else if (!std::strcmp(argv[i], "--exchanges") && i + 1 < argc) {
      exchanges = std::strtoull(argv[++i], nullptr, 10);
    } else if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "--reads") && i + 1 < argc) {
      reads = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: %s [--exchanges N] [--runs N] [--reads N]\n", argv[0]);
      return 2;
    }
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  bool ok = RunMemory(exchanges);
  ok &= RunSyncLag(50);
  QApplication app(argc, argv);
  ok &= RunWindow(exchanges, runs);
  if (SimProcess::ExecutablePath().empty() || !SimProcess::PtyAvailable())
    Note("no simulator or no pseudo-terminals: no exchange figures");
  else
    ok &= RunExchanges(reads);
  return ok ? 0 : 1;
}
