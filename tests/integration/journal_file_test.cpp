// The journal's file on the disk, as a user meets it: the system's file
// layer alone (new and existing files, the files it refuses and why, a
// second process's lock, a line cut by the size limit), the window
// journalling against the simulator (what the file holds, read back by
// Python's csv module and held against the simulator's own log; a size
// limit reached while polling), and the real program (bad --journal files
// stop its start, a second copy is refused, lines stay whole when it is
// killed with SIGKILL while polling, and a new start goes on numbering).
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/link/journal.h"
#include "engine/link/journal_text.h"
#include "os/journal_file.h"
#include "support/child_process.h"
#include "support/live_window.h"
#include "support/sim_process.h"
#include "texts.h"
#include "ui/form.h"
#include "widgets/memo.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

void WriteAll(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
}

size_t LineCount(const std::string& path) {
  const std::string s = ReadAll(path);
  return static_cast<size_t>(std::count(s.begin(), s.end(), '\n'));
}

// A private folder that others may pass through (a test run as root hands
// files in it to an unprivileged user).
struct Folder {
  QTemporaryDir dir;
  Folder() { chmod(dir.path().toLocal8Bit().constData(), 0755); }
  std::string Path(const std::string& name) const { return dir.filePath(QString::fromStdString(name)).toStdString(); }
};

bool WaitFor(const std::function<bool()>& done, int ms) {
  const auto deadline = ChildClock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (LeftMs(deadline) == 0) return false;
    QTest::qWait(10);
  }
  return true;
}

// ---- Python's csv module reads the file back ----

const char* kCsvCheck = R"PY(
import csv, datetime, re, sys
HEADER = ["seq", "time", "mono_ms", "port", "baud", "request", "reply", "verdict", "duration_ms", "note"]
VERDICTS = {"ok", "timeout", "crc", "length", "device-id", "exception", "rejected", "unknown", "open-failed"}
HEX = re.compile(r"^([0-9A-F]{2}( [0-9A-F]{2})*)?$")
with open(sys.argv[1], newline="", encoding="utf-8") as f:
    rows = list(csv.reader(f))
assert rows and rows[0] == HEADER, "header: %r" % (rows[:1],)
seqs, verdicts = [], []
for row in rows[1:]:
    assert len(row) == 10, "a row of %d fields: %r" % (len(row), row)
    assert row != HEADER, "a second header"
    seq, time, mono, port, baud, request, reply, verdict, duration, note = row
    datetime.datetime.fromisoformat(time)
    assert float(mono) >= 0 and float(duration) >= 0 and int(baud) > 0 and port
    assert HEX.match(request), request
    assert HEX.match(re.sub(r"\[(stale|echo) ([0-9A-F ]+)\] ?", "", reply).strip()), reply
    assert verdict in VERDICTS, verdict
    seqs.append(int(seq))
    verdicts.append(verdict)
assert seqs == list(range(seqs[0], seqs[0] + len(seqs))) if seqs else True, "numbers out of order: %r" % seqs
print("rows=%d first=%d last=%d verdicts=%s" % (len(seqs), seqs[0] if seqs else 0, seqs[-1] if seqs else 0,
                                               ",".join(verdicts)))
)PY";

struct CsvCheck {
  bool ran = false;
  bool ok = false;
  std::string output;
  size_t rows = 0;
  uint64_t first = 0, last = 0;
  std::vector<std::string> verdicts;
};

CsvCheck CheckWithPython(const std::string& csvPath) {
  CsvCheck c;
  if (access("/usr/bin/python3", X_OK) != 0) return c;
  const std::string script = csvPath + ".check.py";
  WriteAll(script, kCsvCheck);
  const SimRunResult r = RunWithDeadline({"/usr/bin/python3", script, csvPath}, SimMs(30000));
  unlink(script.c_str());
  c.ran = r.started && !r.timedOut;
  c.ok = r.exitCode == 0;
  c.output = r.output;
  std::istringstream s(r.output);
  std::string word;
  while (s >> word) {
    const size_t eq = word.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = word.substr(0, eq), value = word.substr(eq + 1);
    if (key == "rows") c.rows = std::stoul(value);
    if (key == "first") c.first = std::stoull(value);
    if (key == "last") c.last = std::stoull(value);
    if (key == "verdicts") {
      std::istringstream v(value);
      std::string one;
      while (std::getline(v, one, ',')) c.verdicts.push_back(one);
    }
  }
  return c;
}

#define EXPECT_CSV_OK(c)                                               \
  do {                                                                 \
    if (!(c).ran) GTEST_SKIP() << "no /usr/bin/python3 to read the file"; \
    ASSERT_TRUE((c).ok) << (c).output;                                 \
  } while (0)

std::string Line(uint64_t seq) {
  TJournalRecord r;
  r.Seq = seq;
  r.Port = "ttyS0";
  r.Baud = 9600;
  r.Request = HexBytes("F7 03 00 00 00 0C 51 59");
  r.Verdict = TJournalVerdict::Timeout;
  return JournalCsvLine(r);
}

// ---- the system's file layer ----

TEST(JournalFile, ANewFileGetsTheHeaderThenWholeLinesPutOnTheDisk) {
  Folder dir;
  const std::string path = dir.Path("bus.csv");
  TFileProblem why;
  auto file = OpenJournalFile(path, JournalCsvHeader(), &why);
  ASSERT_TRUE(file) << why.system;
  EXPECT_TRUE(file->LinesBefore().empty());
  EXPECT_EQ(ReadAll(path), JournalCsvHeader());
  for (uint64_t seq = 1; seq <= 3; ++seq) ASSERT_TRUE(file->Append(Line(seq), &why)) << why.system;
  EXPECT_EQ(ReadAll(path), JournalCsvHeader() + Line(1) + Line(2) + Line(3));
  // The file's own thread reports them on the disk (well within a second
  // of their writing; the deadline is for a loaded machine).
  EXPECT_TRUE(WaitFor([&] { return file->LinesSynced() == 3; }, 10000)) << file->LinesSynced();
  EXPECT_FALSE(file->TakeSyncProblem(&why));
  EXPECT_TRUE(file->IsFile(path));
  EXPECT_TRUE(file->IsFile(dir.Path("./bus.csv")));
  EXPECT_FALSE(file->IsFile(dir.Path("other.csv")));
}

// An existing journal: no second header; a line left unfinished (a power
// loss) is finished before the next; the last lines are read for the
// numbering, and a journal then goes on from there.
TEST(JournalFile, AnExistingJournalIsAppendedToAfterItsLastLine) {
  Folder dir;
  const std::string path = dir.Path("bus.csv");
  const std::string cut = Line(8).substr(0, 20);
  WriteAll(path, JournalCsvHeader() + Line(7) + cut);
  TFileProblem why;
  auto file = OpenJournalFile(path, JournalCsvHeader(), &why);
  ASSERT_TRUE(file) << why.system;
  ASSERT_FALSE(file->LinesBefore().empty());
  EXPECT_EQ(file->LinesBefore().back(), cut);
  TJournal journal;
  journal.SetFile(file.get());
  journal.Begin("ttyS0", 9600, nullptr, 0);
  EXPECT_EQ(journal.End(TJournalVerdict::Timeout, nullptr, nullptr, &why), TJournalWrite::Written);
  EXPECT_EQ(journal.Store().At(0).Seq, 9u) << "after the cut line's 8";
  EXPECT_EQ(ReadAll(path), JournalCsvHeader() + Line(7) + cut + "\n" + JournalCsvLine(journal.Store().At(0)));
}

// What cannot be journalled to is refused at the open, with its reason,
// and left as it was.
TEST(JournalFile, FilesThatCannotBeUsedAreRefusedWithTheirReasons) {
  Folder dir;
  WriteAll(dir.Path("notes.txt"), "my notes\n");
  struct Row {
    std::string path;
    TFileFailure kind;
    const char* reason;
  };
  std::vector<Row> rows = {
      {dir.Path(""), TFileFailure::IsFolder, "folder"},
      {dir.Path("no/such/folder/bus.csv"), TFileFailure::NoFolder, "No such file or directory"},
      {dir.Path("notes.txt"), TFileFailure::NotAJournal, "not the journal's header"},
  };
  if (access("/dev/full", W_OK) == 0) rows.push_back({"/dev/full", TFileFailure::NoSpace, "No space left on device"});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    TFileProblem why;
    EXPECT_EQ(OpenJournalFile(row.path, JournalCsvHeader(), &why), nullptr);
    EXPECT_EQ(why.kind, row.kind);
    EXPECT_NE(why.system.find(row.path), std::string::npos) << why.system;
    EXPECT_NE(why.system.find(row.reason), std::string::npos) << why.system;
  }
  EXPECT_EQ(ReadAll(dir.Path("notes.txt")), "my notes\n");
}

TEST(JournalFile, AFileTheUserMayNotWriteIsRefused) {
  if (geteuid() == 0)
    GTEST_SKIP() << "run as root, to whom a read-only file is writable (ToolJournal tries it as another user)";
  Folder dir;
  const std::string path = dir.Path("readonly.csv");
  WriteAll(path, "");
  chmod(path.c_str(), 0444);
  TFileProblem why;
  EXPECT_EQ(OpenJournalFile(path, JournalCsvHeader(), &why), nullptr);
  EXPECT_EQ(why.kind, TFileFailure::NoPermission);
  EXPECT_NE(why.system.find("Permission denied"), std::string::npos) << why.system;
  EXPECT_EQ(ReadAll(path), "");
}

// The lock: a file another process holds is refused, naming it; this
// process's own second open is refused too; it is free once they let go.
TEST(JournalFile, AFileAnotherProcessJournalsToIsRefusedNamingIt) {
  if (!OnPath("flock")) GTEST_SKIP() << "no flock(1)";
  Folder dir;
  const std::string path = dir.Path("bus.csv");
  const std::string said = dir.Path("flock.txt");
  // flock(1) holds the lock itself (-o: not its command, which says it
  // holds it and gives its own number, to be ended too).
  Child holder;
  ASSERT_TRUE(
      holder.Start({"/bin/sh", "-c", "exec flock -o \"$0\" sh -c 'echo held $$; exec sleep 60'", path}, {}, said));
  ASSERT_TRUE(WaitFor([&] { return ReadAll(said).find("held ") != std::string::npos; }, 10000)) << ReadAll(said);
  const pid_t sleeper = static_cast<pid_t>(std::stol(ReadAll(said).substr(ReadAll(said).find("held ") + 5)));
  TFileProblem why;
  EXPECT_EQ(OpenJournalFile(path, JournalCsvHeader(), &why), nullptr);
  EXPECT_EQ(why.kind, TFileFailure::Locked);
  EXPECT_NE(why.system.find("another running program journals to it"), std::string::npos) << why.system;
  EXPECT_NE(why.system.find("flock (process " + std::to_string(holder.pid) + ")"), std::string::npos) << why.system;
  holder.Kill();
  kill(sleeper, SIGKILL);

  auto first = OpenJournalFile(path, JournalCsvHeader(), &why);
  ASSERT_TRUE(first) << why.system;
  EXPECT_EQ(OpenJournalFile(path, JournalCsvHeader(), &why), nullptr);
  EXPECT_EQ(why.kind, TFileFailure::Locked);
  first.reset();
  EXPECT_TRUE(OpenJournalFile(path, JournalCsvHeader(), &why)) << why.system;
}

// A file at the size the system allows the process: the part of a line
// that went in is taken back out, the failure says why, and the file takes
// lines again when the limit goes.
TEST(JournalFile, ALineCutByTheSizeLimitIsTakenBackOut) {
  Folder dir;
  const std::string path = dir.Path("bus.csv");
  TFileProblem why;
  auto file = OpenJournalFile(path, JournalCsvHeader(), &why);
  ASSERT_TRUE(file) << why.system;
  ASSERT_TRUE(file->Append(Line(1), &why));
  const std::string before = ReadAll(path);
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit low = old;
  low.rlim_cur = before.size() + 10;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
  const bool appended = file->Append(Line(2), &why);
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_FALSE(appended);
  EXPECT_EQ(why.kind, TFileFailure::TooLarge) << why.system;
  EXPECT_EQ(ReadAll(path), before) << "no part of the line is left";
  ASSERT_TRUE(file->Append(Line(3), &why)) << why.system;
  EXPECT_EQ(ReadAll(path), before + Line(3));
}

// ---- the window against the simulator ----

class JournalLive : public LiveWindow {
 protected:
  void SetUp() override {
    LiveWindow::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    path_ = dir_.Path("bus.csv");
    TFileProblem why;
    file_ = OpenJournalFile(path_, JournalCsvHeader(), &why);
    ASSERT_TRUE(file_) << why.system;
    Form().Journal().SetFile(file_.get());
  }
  void TearDown() override {
    if (Form1) Form().Journal().SetFile(nullptr);
    LiveWindow::TearDown();
  }
  // One read, with the simulator told `fault` first (empty: none).
  void ReadWith(const std::string& fault) {
    if (!fault.empty()) ASSERT_TRUE(Sim().Send("fault next " + fault));
    const size_t before = Form().Journal().Store().Count();
    Form().TeButton5Click();
    ASSERT_TRUE(WaitUntil([&] { return Form().Journal().Store().Count() == before + 1; }, 5000));
  }

  Folder dir_;
  std::string path_;
  std::unique_ptr<TJournalFile> file_;
};

// Each read's line: what the simulator heard and sent, the verdict its
// fault leads to; Python's csv module reads the file back.
TEST_F(JournalLive, ExchangesAreJournalledAsTheSimulatorSawThem) {
  const std::vector<std::pair<std::string, std::string>> reads = {
      {"", "ok"},           {"no-reply", "timeout"},       {"bad-crc", "crc"},      {"exception", "exception"},
      {"unknown-type", "device-id"}, {"wrong-count", "length"}, {"", "ok"},
  };
  for (const auto& read : reads) ASSERT_NO_FATAL_FAILURE(ReadWith(read.first)) << read.first;
  const CsvCheck csv = CheckWithPython(path_);
  EXPECT_CSV_OK(csv);
  std::vector<std::string> expected;
  for (const auto& read : reads) expected.push_back(read.second);
  EXPECT_EQ(csv.verdicts, expected);
  EXPECT_EQ(csv.first, 1u);

  const std::vector<SimLogEntry> heard = SimEntries(Sim().Log(), "request");
  ASSERT_EQ(heard.size(), reads.size());
  const TJournalStore& store = Form().Journal().Store();
  std::vector<std::string> lines;
  std::istringstream in(ReadAll(path_));
  for (std::string l; std::getline(in, l);) lines.push_back(l + "\n");
  ASSERT_EQ(lines.size(), reads.size() + 1);
  for (size_t i = 0; i < reads.size(); ++i) {
    SCOPED_TRACE(i);
    const TJournalRecord r = store.At(i);
    EXPECT_EQ(lines[i + 1], JournalCsvLine(r)) << "the file holds what memory does";
    EXPECT_EQ(HexText(r.Request), HexText(heard[i].rx));
    EXPECT_EQ(HexText(r.Received), HexText(heard[i].tx));
    EXPECT_EQ(r.Port, Sim().PortName());
    EXPECT_EQ(r.Baud, 9600u);
    if (i > 0) EXPECT_GT(r.MonoUs, store.At(i - 1).MonoUs);
    // A reply's exchange lasts at least its wire time and the settle; a
    // time-out its 350 ms.
    const double wireMs = static_cast<double>(heard[i].tx.size() + heard[i].rx.size()) * 10.0 / 9.6;
    EXPECT_GE(r.DurationUs / 1000.0, r.Verdict == TJournalVerdict::Timeout ? 350.0 : wireMs + 5.0);
  }
}

// The size limit reached while polling: the log says so under the
// verdicts, the polls go on, the file holds whole lines only.
TEST_F(JournalLive, ASizeLimitReachedWhilePollingIsToldAndPollingGoesOn) {
  ASSERT_NO_FATAL_FAILURE(ReadWith(""));
  const off_t size = static_cast<off_t>(ReadAll(path_).size());
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit low = old;
  low.rlim_cur = static_cast<rlim_t>(size) + 40;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
  Form().TeCheckBox1->setChecked(true);
  Form().TeButton5Click();
  const bool polled = WaitUntil([&] { return Form().Journal().Store().Count() >= 4; }, 10000);
  const QString last = Log().isEmpty() ? QString() : Log().last();
  Form().TeButton5Click();  // СТОП
  WaitIdle();
  setrlimit(RLIMIT_FSIZE, &old);
  ASSERT_TRUE(polled) << "polling stopped";
  EXPECT_EQ(last, QString::fromUtf8(txt::JournalTooLarge));
  EXPECT_EQ(ReadAll(path_).size(), static_cast<size_t>(size)) << "no part of a line is left";
  const CsvCheck csv = CheckWithPython(path_);
  EXPECT_CSV_OK(csv);
  EXPECT_EQ(csv.rows, 1u);
}

// ---- the real program ----

class ToolJournal : public ::testing::Test {
 protected:
  // The program with `args`; its output and status. No display and the
  // X11 platform: a start that wrongly went on to the window fails
  // otherwise. As root, runs as `uid` when given.
  struct Run {
    bool ended = false;
    int status = 0;
    std::string said;
  };
  Run Start(const std::vector<std::string>& args, uid_t uid = static_cast<uid_t>(-1)) {
    std::vector<std::string> argv = {TORV_APP_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    Child c;
    c.runAsUid = uid;
    c.runAsGid = uid;
    const std::string out = dir_.Path("said.txt");
    Run r;
    if (!c.Start(argv, {"QT_QPA_PLATFORM=xcb", "DISPLAY="}, out)) return r;
    r.ended = c.Wait(20000);
    r.status = c.status;
    r.said = ReadAll(out);
    return r;
  }
  Folder dir_;
};

// A bad --journal file stops the start, before any window, with its reason
// on standard error and status 2.
TEST_F(ToolJournal, ABadJournalFileStopsTheStartWithItsReason) {
  WriteAll(dir_.Path("notes.txt"), "my notes\n");
  WriteAll(dir_.Path("readonly.csv"), "");
  chmod(dir_.Path("readonly.csv").c_str(), 0444);
  // As root the read-only file is tried as an ordinary user, as users meet it.
  const uid_t nobody = 65534;
  const struct {
    std::string path;
    const char* reason;
    uid_t uid;
  } rows[] = {
      {dir_.Path(""), "it is a folder", static_cast<uid_t>(-1)},
      {dir_.Path("missing/bus.csv"), "No such file or directory", static_cast<uid_t>(-1)},
      {dir_.Path("notes.txt"), "its first line is not the journal's header", static_cast<uid_t>(-1)},
      {"/dev/full", "No space left on device", static_cast<uid_t>(-1)},
      {dir_.Path("readonly.csv"), "Permission denied", geteuid() == 0 ? nobody : static_cast<uid_t>(-1)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    if (row.path == "/dev/full" && access("/dev/full", W_OK) != 0) continue;
    const Run r = Start({"--journal", row.path}, row.uid);
    ASSERT_TRUE(r.ended);
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 2) << r.status << ": " << r.said;
    EXPECT_EQ(r.said.rfind("torv: journal: ", 0), 0u) << r.said;
    EXPECT_NE(r.said.find(row.path), std::string::npos) << r.said;
    EXPECT_NE(r.said.find(row.reason), std::string::npos) << r.said;
  }
  EXPECT_EQ(ReadAll(dir_.Path("notes.txt")), "my notes\n");
}

// A second copy of the program is refused the file the first journals to,
// naming it; once the first has ended, the file is free.
TEST_F(ToolJournal, ASecondCopyIsRefusedTheFileTheFirstJournalsTo) {
  const std::string path = dir_.Path("bus.csv");
  Child first;
  ASSERT_TRUE(first.Start({TORV_APP_PATH, "--journal", path}, {"QT_QPA_PLATFORM=offscreen"}, dir_.Path("first.txt")));
  // The header is written under the lock.
  ASSERT_TRUE(WaitFor([&] { return ReadAll(path) == JournalCsvHeader(); }, 20000)) << ReadAll(dir_.Path("first.txt"));
  const Run second = Start({"--journal", path});
  ASSERT_TRUE(second.ended);
  EXPECT_TRUE(WIFEXITED(second.status) && WEXITSTATUS(second.status) == 2) << second.said;
  EXPECT_NE(second.said.find("another running program journals to it (torv (process " + std::to_string(first.pid) +
                             "))"),
            std::string::npos)
      << second.said;
  ASSERT_EQ(kill(first.pid, SIGTERM), 0);
  ASSERT_TRUE(first.Wait(20000));
  EXPECT_TRUE(WIFSIGNALED(first.status) && WTERMSIG(first.status) == SIGTERM) << first.status;
  TFileProblem why;
  EXPECT_TRUE(OpenJournalFile(path, JournalCsvHeader(), &why)) << why.system;
  EXPECT_EQ(ReadAll(path), JournalCsvHeader());
}

// The program polling on a private display is killed with SIGKILL, twice,
// the second run appending to the first's file: every line is whole, the
// numbers go on, and Python's csv module reads it all.
class ToolJournalKilled : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the program under X11 is run in the plain build";
#endif
    if (SimProcess::ExecutablePath().empty()) GTEST_SKIP() << "no simulator in this build";
    if (!SimProcess::PtyAvailable()) GTEST_SKIP() << "no pseudo-terminal on this machine";
    if (access(PrivateDisplay::XvfbPath().c_str(), X_OK) != 0 && !OnPath("Xvfb")) GTEST_SKIP() << "no Xvfb";
    if (!OnPath("xdotool")) GTEST_SKIP() << "no xdotool";
  }
  void TearDown() override { display_.Stop(); }

  bool XDoTool(const std::vector<std::string>& args, std::string* out = nullptr) {
    std::vector<std::string> argv = {"env", "DISPLAY=" + display_.display, "xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    const SimRunResult r = RunWithDeadline(argv, SimMs(20000));
    if (out) *out = r.output;
    return r.exitCode == 0;
  }

  // Starts the program on the simulator's port with the journal, checks
  // "В ЦИКЛЕ" and clicks "ЗАПРОС ПАРАМЕТРОВ" as a user does, lets `lines`
  // more lines come, and kills it with SIGKILL.
  void PollAndKill(Child& tool, size_t lines) {
    const size_t before = Rows();
    ASSERT_TRUE(tool.Start({TORV_APP_PATH, "--port", sim_.PortName(), "--journal", path_},
                           {"DISPLAY=" + display_.display, "QT_QPA_PLATFORM=xcb"}, dir_.Path("torv.txt")));
    std::string found;
    ASSERT_TRUE(XDoTool({"search", "--sync", "--onlyvisible", "--pid", std::to_string(tool.pid), "--name",
                         "MODBUS-RTU"},
                        &found))
        << ReadAll(dir_.Path("torv.txt"));
    const std::string window = found.substr(0, found.find('\n'));
    // В ЦИКЛЕ at (38, 268) 74 x 20 and the button at (38, 290) 234 x 30,
    // in the window's own pixels at scale 1.
    ASSERT_TRUE(XDoTool({"mousemove", "--window", window, "50", "278", "click", "1"}));
    ASSERT_TRUE(XDoTool({"mousemove", "--window", window, "150", "305", "click", "1"}));
    ASSERT_TRUE(WaitFor([&] { return Rows() >= before + lines; }, 30000))
        << "the journal has " << Rows() << " rows; the program said: " << ReadAll(dir_.Path("torv.txt"));
    // While an exchange is under way: just after the simulator has heard
    // one more request.
    const size_t heard = SimEntries(sim_.Log(), "request").size();
    sim_.WaitForLog(heard + 1, nullptr, SimMs(5000));
    ASSERT_EQ(kill(tool.pid, SIGKILL), 0);
    ASSERT_TRUE(tool.Wait(20000));
    // SIGKILL leaves the pseudo-terminal's exclusive mode on; the
    // simulator lets it go for the next start.
    ASSERT_TRUE(sim_.Send("unlock"));
  }

  // The file's lines but its header.
  size_t Rows() const {
    const size_t n = LineCount(path_);
    return n > 0 ? n - 1 : 0;
  }

  Folder dir_;
  std::string path_ = dir_.Path("night.csv");
  SimProcess sim_;
  PrivateDisplay display_;
};

TEST_F(ToolJournalKilled, LinesStayWholeAndTheNumbersGoOn) {
  // Faults now and then, so that the lines are not all alike.
  ASSERT_TRUE(sim_.Start({"--fault-random", "0.3", "--seed", "27",
                          "--fault-kinds", "no-reply,bad-crc,exception,unknown-type"}))
      << sim_.Error();
  std::string error;
  ASSERT_TRUE(display_.Start(dir_.Path(""), &error)) << error;
  {
    Child tool;
    ASSERT_NO_FATAL_FAILURE(PollAndKill(tool, 6));
  }
  const std::string afterFirst = ReadAll(path_);
  ASSERT_FALSE(afterFirst.empty());
  EXPECT_EQ(afterFirst.back(), '\n');
  const CsvCheck first = CheckWithPython(path_);
  EXPECT_CSV_OK(first);
  EXPECT_GE(first.rows, 6u);
  EXPECT_EQ(first.first, 1u);
  {
    Child tool;
    ASSERT_NO_FATAL_FAILURE(PollAndKill(tool, 4));
  }
  const std::string afterSecond = ReadAll(path_);
  EXPECT_EQ(afterSecond.compare(0, afterFirst.size(), afterFirst), 0) << "the first run's lines stay as they were";
  EXPECT_EQ(afterSecond.back(), '\n');
  const CsvCheck both = CheckWithPython(path_);
  EXPECT_CSV_OK(both);
  EXPECT_GE(both.rows, first.rows + 4);
  EXPECT_EQ(both.first, 1u);
  EXPECT_EQ(both.last, both.rows) << "numbered on from the first run's last line";
}

}  // namespace
