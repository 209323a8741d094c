#!/usr/bin/env python3
"""Tests of run_gtest.py, the runner of the Windows suites under wine, on
Linux: a small GoogleTest binary (harness_fixture.cpp) whose second test
passes, fails, crashes or hangs, started through fake_launcher.sh, which
fails as many launches as asked the way a wine process that cannot start
does.

    run_gtest_test.py FIXTURE_BINARY
"""

import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
RUNNER = os.path.join(HERE, "run_gtest.py")
LAUNCHER = os.path.join(HERE, "fake_launcher.sh")
FIXTURE = None

# name, failed launches ("hang": the first launch hangs instead), the second
# test's mode, extra arguments, timeout,
# exit status, launches in all (a cut-short run lists the binary's tests
# once more), lines that must be in the report, patterns that must not be.
CASES = [
    ("all pass", 0, "", [], 60, 0, 1,
     [r"^  ok +Fixture\.First ", r"^  skipped +Fixture\.Skipped ", r"^harness_fixture: 4 tests: 3 ok, 1 skipped"],
     [r"launch \d", r"FAILED"]),
    ("one failed launch is started again", 1, "", [], 60, 0, 2,
     [r"launch 1 ended before its first test \(status 53", r"^      launcher: start 1 failed as asked$",
      r"after 1 failed launch\)"],
     [r"HARNESS"]),
    ("two failed launches are started again", 2, "", [], 60, 0, 3,
     [r"launch 2 ended before its first test", r"1 skipped \(one process, .* after 2 failed launches\)"],
     [r"HARNESS"]),
    ("a third failed launch is a harness failure", 3, "", [], 60, 3, 3,
     [r"^HARNESS FAILURE: harness_fixture ended before GoogleTest reported its first test, 3 launches",
      r"^  launch 1: status 53 after", r"start 1 failed", r"start 2 failed", r"start 3 failed"],
     [r"^  ok "]),
    ("a failed test is not run again", 0, "fail", [], 60, 1, 1,
     [r"^  FAILED +Fixture\.Second ", r"the second test failed as asked", r"^  ok +Fixture\.Third "],
     [r"launch \d", r"HARNESS"]),
    ("a crash fails the running test and leaves the rest not run", 0, "crash", [], 60, 1, 2,
     [r"ended \(killed by signal 6\) in the middle of the run", r"^  ok +Fixture\.First ",
      r"^  CRASHED +Fixture\.Second ", r"^  NOT RUN +Fixture\.Third$", r"^  NOT RUN +Fixture\.Skipped$"],
     [r"launch \d", r"HARNESS", r"Fixture\.Third +\d"]),
    ("a crash in the first test is no failed launch", 0, "first_crash", [], 60, 1, 2,
     [r"^  CRASHED +Fixture\.First ", r"^  NOT RUN +Fixture\.Second$"],
     [r"launch \d", r"HARNESS"]),
    ("a crash after a failed launch", 1, "crash", ["--gtest_filter=-Fixture.Skipped"], 60, 1, 3,
     [r"launch 1 ended before its first test", r"^  CRASHED +Fixture\.Second ", r"^  NOT RUN +Fixture\.Third$"],
     [r"Fixture\.Skipped", r"HARNESS"]),
    ("the time limit ends a hanging test", 0, "hang", [], 5, 1, 2,
     [r"ended at the time limit of 5 s in the middle of the run", r"^  TIMEOUT +Fixture\.Second ",
      r"^  NOT RUN +Fixture\.Third$"],
     [r"HARNESS"]),
    ("a launch that hangs is ended at the time limit, not started again", "hang", "", [], 3, 1, 2,
     [r"did not reach its first test within the time limit of 3 s", r"^  NOT RUN +Fixture\.First$"],
     [r"HARNESS", r"launch \d"]),
    ("a filter that selects nothing fails", 0, "", ["--gtest_filter=Nothing.*"], 60, 1, 1,
     [r"no test ran"], [r"launch \d"]),
]


class RunnerTest(unittest.TestCase):
    def test_cases(self):
        for name, fails, mode, extra, timeout, status, launches, present, absent in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as tmp:
                hangs = "1" if fails == "hang" else "0"
                fails = 0 if fails == "hang" else fails
                env = dict(os.environ, TORV_FIXTURE=mode, TORV_FAKE_FAILS=str(fails), TORV_FAKE_HANGS=hangs,
                           TORV_FAKE_COUNT=os.path.join(tmp, "count"))
                run = subprocess.run(
                    [sys.executable, RUNNER, "--emulator", "sh " + LAUNCHER, "--native-paths",
                     "--timeout", str(timeout), "--results", tmp, "--name", "harness_fixture", FIXTURE] + extra,
                    env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=120)
                out = run.stdout
                with open(os.path.join(tmp, "count")) as f:
                    counted = int(f.read())
                with open(os.path.join(tmp, "harness_fixture.txt")) as f:
                    report = f.read()
                context = "\n--- runner output:\n" + out
                self.assertEqual(run.returncode, status, context)
                self.assertEqual(counted, launches, context)
                for pattern in present:
                    self.assertRegex(out, re.compile(pattern, re.M), context)
                    self.assertRegex(report, re.compile(pattern, re.M), "the report file" + context)
                for pattern in absent:
                    self.assertNotRegex(out, re.compile(pattern, re.M), context)


    def test_a_hang_reports_the_programs_stacks(self):
        # The stacks are taken while the hanging test still runs; only the
        # program's own threads are kept.
        with tempfile.TemporaryDirectory() as tmp:
            env = dict(os.environ, TORV_FIXTURE="hang", TORV_FAKE_COUNT=os.path.join(tmp, "count"),
                       TORV_FAKE_PROGRAM=os.path.basename(FIXTURE))
            run = subprocess.run(
                [sys.executable, RUNNER, "--emulator", "sh " + LAUNCHER, "--native-paths", "--timeout", "5",
                 "--stacks", "sh " + os.path.join(HERE, "fake_stacks.sh"), "--results", tmp,
                 "--name", "harness_fixture", FIXTURE],
                env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=120)
            context = "\n--- runner output:\n" + run.stdout
            self.assertEqual(run.returncode, 1, context)
            self.assertRegex(run.stdout, re.compile(r"^  TIMEOUT +Fixture\.Second ", re.M), context)
            self.assertRegex(run.stdout, re.compile(
                r"the stacks of the program's threads at the time limit:\n"
                r"        Backtracing for thread 0104 .*\n        Backtrace:\n.*the_hanging_frame", re.M), context)
            self.assertNotIn("services_own_frame", run.stdout, context)
            # Without a stacks command (another emulator) nothing is tried.
            run = subprocess.run(
                [sys.executable, RUNNER, "--emulator", "sh " + LAUNCHER, "--native-paths", "--timeout", "5",
                 "--results", tmp, "--name", "harness_fixture", FIXTURE],
                env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=120)
            self.assertNotIn("stacks", run.stdout, run.stdout)

    def test_ended_runner_ends_its_test_process(self):
        with tempfile.TemporaryDirectory() as tmp:
            pidfile = os.path.join(tmp, "pid")
            env = dict(os.environ, TORV_FIXTURE="hang", TORV_FIXTURE_PIDFILE=pidfile,
                       TORV_FAKE_COUNT=os.path.join(tmp, "count"))
            runner = subprocess.Popen(
                [sys.executable, RUNNER, "--emulator", "sh " + LAUNCHER, "--native-paths", "--timeout", "60",
                 "--results", tmp, FIXTURE], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            deadline = time.monotonic() + 30
            while not os.path.exists(pidfile) and time.monotonic() < deadline:
                time.sleep(0.05)
            with open(pidfile) as f:
                pid = int(f.read())
            runner.terminate()
            self.assertNotEqual(runner.wait(timeout=30), 0)
            while time.monotonic() < deadline and os.path.exists("/proc/%d" % pid):
                time.sleep(0.05)
            outlived = os.path.exists("/proc/%d" % pid)
            if outlived:
                os.kill(pid, signal.SIGKILL)
            self.assertFalse(outlived, "the hanging test process outlived its runner")


if __name__ == "__main__":
    FIXTURE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
