// The journal's file on Windows (the Win32 twin, run under wine): a new
// file's header and whole lines flushed to the disk, an existing journal
// appended to, the lock against a second journal while others may read,
// the files refused and why, a name in Cyrillic.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/link/journal_text.h"
#include "os/journal_file.h"
#include "os/win32/win_text.h"

namespace {

// A folder of the test's own under the user's temporary folder.
class WinJournalFile : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t tmp[MAX_PATH];
    ASSERT_GT(::GetTempPathW(MAX_PATH, tmp), 0u);
    // GetTempPathW ends its result with a backslash, so the name follows directly. The process id
    // and the test's name keep runs and tests apart, and a folder left by an earlier process with
    // the same id is accepted below.
    dir_ = WideToUtf8(tmp) + "torv-journal-" + std::to_string(::GetCurrentProcessId()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    ASSERT_TRUE(::CreateDirectoryW(Utf8ToWide(dir_).c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS);
  }
  // Files go first, since RemoveDirectoryW only removes an empty folder. Results are ignored:
  // `made_` may name files that were not created, and "sub" exists in one test only. The test's
  // own locals, open journals included, are gone by now.
  void TearDown() override {
    for (const std::string& f : made_) ::DeleteFileW(Utf8ToWide(f).c_str());
    ::RemoveDirectoryW(Utf8ToWide(dir_ + "\\sub").c_str());
    ::RemoveDirectoryW(Utf8ToWide(dir_).c_str());
  }
  // Creates nothing: it only builds the name and notes it for TearDown. A file made under a name
  // not taken from here would stay behind and keep the folder from being removed.
  std::string Path(const std::string& name) {
    made_.push_back(dir_ + "\\" + name);
    return made_.back();
  }
  static std::string Read(const std::string& path) {
    // Sharing for writing is what lets this open succeed while a journal still holds the file open
    // for writing.
    HANDLE h = ::CreateFileW(Utf8ToWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // The reason is returned as the text, so a failed comparison shows it.
    if (h == INVALID_HANDLE_VALUE) return "<cannot read: " + SystemMessage(::GetLastError()) + ">";
    std::string out;
    char buf[4096];
    DWORD n = 0;
    while (::ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
    ::CloseHandle(h);
    return out;
  }
  static void Write(const std::string& path, const std::string& text) {
    // Replaces what the file held and shares it with nobody, so the handle has to be closed before
    // a journal opens the file.
    HANDLE h = ::CreateFileW(Utf8ToWide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD n = 0;
    ::WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
    ::CloseHandle(h);
  }
  // A whole line with its newline; only the number at its start varies.
  static std::string Line(int seq) { return std::to_string(seq) + ",2026-01-01T03:00:00.000+03:00,0.000,COM5,9600,F7 03,,timeout,350.000,TIME OUT.\n"; }

  // UTF-8, without a backslash at the end.
  std::string dir_;
  std::vector<std::string> made_;
};

TEST_F(WinJournalFile, ANewFileGetsTheHeaderThenWholeLinesFlushedToTheDisk) {
  const std::string path = Path("bus.csv");
  TFileProblem why;
  auto file = OpenJournalFile(path, JournalCsvHeader(), &why);
  ASSERT_TRUE(file) << why.system;
  EXPECT_EQ(Read(path), JournalCsvHeader());
  for (int seq = 1; seq <= 3; ++seq) ASSERT_TRUE(file->Append(Line(seq), &why)) << why.system;
  // Read by another while it is locked and written.
  EXPECT_EQ(Read(path), JournalCsvHeader() + Line(1) + Line(2) + Line(3));
  // Lines reach the disk apart from Append's return, so the count is polled for up to ten seconds.
  // It reaches 3 for the three lines; the header is not counted.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (file->LinesSynced() < 3 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(file->LinesSynced(), 3u);
  EXPECT_FALSE(file->TakeSyncProblem(&why)) << why.system;
  EXPECT_TRUE(file->IsFile(path));
  EXPECT_FALSE(file->IsFile(dir_ + "\\other.csv"));
}

TEST_F(WinJournalFile, AnExistingJournalIsAppendedToAfterItsLastLine) {
  const std::string path = Path("bus.csv");
  // The first 20 characters, "8,2026-01-01T03:00:0", with no newline: a line broken off while
  // being written.
  const std::string cut = Line(8).substr(0, 20);
  Write(path, JournalCsvHeader() + Line(7) + cut);
  TFileProblem why;
  auto file = OpenJournalFile(path, JournalCsvHeader(), &why);
  ASSERT_TRUE(file) << why.system;
  ASSERT_EQ(file->LinesBefore().size(), 3u);
  EXPECT_EQ(file->LinesBefore().back(), cut);
  ASSERT_TRUE(file->Append(Line(9), &why)) << why.system;
  EXPECT_EQ(Read(path), JournalCsvHeader() + Line(7) + cut + "\n" + Line(9));
}

TEST_F(WinJournalFile, ASecondJournalOfTheFileIsRefusedUntilTheFirstLetsGo) {
  const std::string path = Path("bus.csv");
  TFileProblem why;
  auto first = OpenJournalFile(path, JournalCsvHeader(), &why);
  ASSERT_TRUE(first) << why.system;
  // The lock holds within one process too: both journals are opened here.
  EXPECT_EQ(OpenJournalFile(path, JournalCsvHeader(), &why), nullptr);
  EXPECT_EQ(why.kind, TFileFailure::Locked) << why.system;
  EXPECT_NE(why.system.find("another running program journals to it"), std::string::npos) << why.system;
  // Destroying the journal releases its lock, which the next open depends on.
  first.reset();
  auto again = OpenJournalFile(path, JournalCsvHeader(), &why);
  ASSERT_TRUE(again) << why.system;
  EXPECT_EQ(Read(path), JournalCsvHeader()) << "no second header";
}

TEST_F(WinJournalFile, FilesThatCannotBeUsedAreRefusedWithTheirReasons) {
  const std::string notes = Path("notes.txt");
  Write(notes, "my notes\r\n");
  ASSERT_TRUE(::CreateDirectoryW(Utf8ToWide(dir_ + "\\sub").c_str(), nullptr));
  // One row for each reason: the path is itself a folder, its parent folders do not exist, or the
  // file holds text that is not a journal's.
  const struct {
    std::string path;
    TFileFailure kind;
  } rows[] = {
      {dir_ + "\\sub", TFileFailure::IsFolder},
      {dir_ + "\\no\\such\\bus.csv", TFileFailure::NoFolder},
      {notes, TFileFailure::NotAJournal},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    TFileProblem why;
    EXPECT_EQ(OpenJournalFile(row.path, JournalCsvHeader(), &why), nullptr);
    EXPECT_EQ(why.kind, row.kind) << why.system;
    EXPECT_NE(why.system.find(row.path), std::string::npos) << why.system;
  }
  // A refused file keeps its bytes: no header is added and nothing is cut.
  EXPECT_EQ(Read(notes), "my notes\r\n");
}

// The tool's names are UTF-8; the file's is the system's UTF-16.
TEST_F(WinJournalFile, ANameInCyrillicIsTheFilesOwn) {
  const std::string path = Path("\xD0\xB6\xD1\x83\xD1\x80\xD0\xBD\xD0\xB0\xD0\xBB.csv");  // журнал.csv
  TFileProblem why;
  auto file = OpenJournalFile(path, JournalCsvHeader(), &why);
  ASSERT_TRUE(file) << why.system;
  ASSERT_TRUE(file->Append(Line(1), &why));
  // The folder lists it under its own name.
  WIN32_FIND_DATAW found{};
  // The folder is this test's own, so the first match is the journal.
  HANDLE list = ::FindFirstFileW(Utf8ToWide(dir_ + "\\*.csv").c_str(), &found);
  ASSERT_NE(list, INVALID_HANDLE_VALUE);
  ::FindClose(list);
  // Compared as UTF-16: UTF-8 bytes taken for the ANSI code page would have given other letters
  // here, even if the same path still opened the file.
  EXPECT_EQ(std::wstring(found.cFileName), std::wstring(L"\u0436\u0443\u0440\u043d\u0430\u043b.csv"));
  EXPECT_EQ(Read(path), JournalCsvHeader() + Line(1));
  EXPECT_TRUE(file->IsFile(path));
}

}  // namespace
