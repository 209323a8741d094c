// A small GoogleTest binary for the tests of run_gtest.py (the per-binary
// runner of the Windows suites): TORV_FIXTURE chooses what its second test
// does -- pass (unset), fail, crash the process or hang -- or crashes the
// process in the first test (first_crash).
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

std::string Mode() {
  const char* m = std::getenv("TORV_FIXTURE");
  return m ? m : "";
}

TEST(Fixture, First) {
  if (Mode() == "first_crash") std::abort();
  EXPECT_EQ(2, 1 + 1);
}

TEST(Fixture, Second) {
  const std::string mode = Mode();
  if (mode == "fail") FAIL() << "the second test failed as asked";
  if (mode == "crash") std::abort();
  if (mode == "hang") {
    // Where a test waits for the hang to begin.
    if (const char* file = std::getenv("TORV_FIXTURE_PIDFILE")) std::ofstream(file) << getpid() << "\n";
    std::this_thread::sleep_for(std::chrono::hours(1));
  }
}

TEST(Fixture, Third) { SUCCEED(); }

TEST(Fixture, Skipped) { GTEST_SKIP() << "skipped as written"; }

}  // namespace
