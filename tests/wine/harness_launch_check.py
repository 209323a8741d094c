#!/usr/bin/env python3
"""Under wine: a test binary copied away from its DLLs cannot start (wine
ends it before main, as a launch that fails on a loaded machine ends).
run_gtest.py must start it three times, then fail with its harness status
and a report that holds each launch and what wine said about it.

    harness_launch_check.py [--emulator CMD] BINARY.exe
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--emulator", default="wine")
    ap.add_argument("binary")
    opts = ap.parse_args()
    problems = []
    with tempfile.TemporaryDirectory() as tmp:
        lonely = os.path.join(tmp, os.path.basename(opts.binary))
        shutil.copy(opts.binary, lonely)
        run = subprocess.run([sys.executable, os.path.join(HERE, "run_gtest.py"), "--emulator", opts.emulator,
                              "--timeout", "90", "--results", tmp, "--name", "lonely", lonely],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=110)
        print(run.stdout)
        if run.returncode != 3:
            problems.append("exit status %d, not 3 (harness failure)" % run.returncode)
        expected = [
            "HARNESS FAILURE: lonely ended before GoogleTest reported its first test, 3 launches in a row",
            "  launch 1: ", "  launch 2: ", "  launch 3: ",
            # A relaunch runs with wine's error channels on: wine names the DLL.
            "Qt6Core.dll",
        ]
        for text in expected:
            if text not in run.stdout:
                problems.append("the report lacks %r" % text)
        with open(os.path.join(tmp, "lonely.txt"), encoding="utf-8") as f:
            if "HARNESS FAILURE" not in f.read():
                problems.append("the report file lacks the harness failure")
    for p in problems:
        print("FAILED: " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
