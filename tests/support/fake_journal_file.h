// A journal file for logic tests: keeps the lines it is given, and fails
// them while told to (a full disk, a file at its size limit, ...).
#pragma once
#include <string>
#include <vector>

#include "os/journal_file.h"

class FakeJournalFile : public TJournalFile {
 public:
  std::vector<std::string> lines;
  bool fail = false;  // Append fails with `problem`
  TFileProblem problem{TFileFailure::NoSpace, "cannot write to j.csv: No space left on device"};
  bool syncFails = false;  // the next TakeSyncProblem reports `problem`

  bool Append(const std::string& line, TFileProblem* why) override {
    if (fail) {
      *why = problem;
      return false;
    }
    lines.push_back(line);
    return true;
  }
  uint64_t LinesSynced() const override { return lines.size(); }
  bool TakeSyncProblem(TFileProblem* why) override {
    if (!syncFails) return false;
    syncFails = false;
    *why = problem;
    return true;
  }
  const std::string& Path() const override { return path_; }
  bool IsFile(const std::string& path) const override { return path == path_; }
  const std::vector<std::string>& LinesBefore() const override { return before; }
  std::vector<std::string> before;  // as if the file held these lines

 private:
  std::string path_ = "j.csv";
};
