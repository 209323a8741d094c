#!/usr/bin/env python3
"""Runs one GoogleTest binary under wine as one process and reports each case.

    run_gtest.py [--emulator CMD] [--timeout S] [--results DIR] [--name NAME]
                 [--native-paths] -- PROGRAM [ARGS...]

The binary runs once, with GoogleTest's XML report written beside the
results (DIR/NAME.xml); each case's result comes from that report and is
printed, one line per case, to standard output and to DIR/NAME.txt.

Starting a Windows process under wine can fail on a loaded machine before
the program itself runs (the process ends at once, often with no output).
Such a launch -- one that ends before GoogleTest has reported its first test
-- is started again, at most twice; the output of every failed launch is
kept, and a third such end is a harness failure (exit status 3) reported
with all of it. Relaunches run with wine's error channels on, so that they
say what wine saw. A test that ran is never run again:
  - a test that failed is reported failed (exit status 1);
  - a process that ends, or is ended at the time limit, in the middle of the
    run fails the test that was running and reports the rest as not run
    (their names from the binary's own listing).
Every test passed (or was skipped) and the process ended with status 0:
exit status 0. A run in which no test ran is a failure too.

--emulator: the command that runs PROGRAM (default: wine). --native-paths:
PROGRAM sees the host's paths (no Z: drive), as with an emulator that is not
wine. --timeout: the limit for the whole binary, in seconds (default 300).
--stacks: a command that prints every thread's stack of the processes it
can see, run when the time limit ends a test that hangs, before the process
is ended; the stacks of PROGRAM's own threads go into the report, so that a
hang seen once says where it hung. Default with wine: winedbg's "bt all"
(in the same prefix); none with another emulator.
"""

import argparse
import os
import re
import select
import shlex
import signal
import subprocess
import sys
import time
import xml.etree.ElementTree as ET

LAUNCHES = 3
HARNESS_FAILURE = 3
# What GoogleTest prints as it goes (flushed line by line).
RUN = re.compile(r"^\[ RUN      \] (\S+)")
ENDED = re.compile(r"^\[ +(OK|FAILED|SKIPPED) +\] ([^\s,]+)")
MS = re.compile(r"\((\d+) ms\)$")
HEADER = re.compile(r"^\[==========\] Running (\d+) tests?")
# The tail of a failed launch or a crashed test kept in the report.
TAIL_LINES = 60
# winedbg's "bt all": one block per thread, headed by its process.
STACK_HEAD = re.compile(r"^Backtracing for thread \S+ in process \S+ \((.*)\):\s*$")
STACK_LINES = 600
STACK_SECONDS = 60


def host_to_program_path(path, native):
    if native:
        return path
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Launch:
    """One process of the binary: its output, what GoogleTest said, how it ended."""

    def __init__(self):
        self.lines = []
        self.started = []      # tests in the order they started
        self.ended = {}        # name -> (status, ms)
        self.announced = None  # "Running N tests"
        self.status = None
        self.timed_out = False
        self.seconds = 0.0
        self.stacks = None     # the program's stacks at the time limit (lines)

    def running(self):
        """The test that had started and not ended when the process ended."""
        if self.started and self.started[-1] not in self.ended:
            return self.started[-1]
        return None

    def take(self, line):
        self.lines.append(line)
        m = RUN.match(line)
        if m:
            self.started.append(m.group(1))
            return
        m = ENDED.match(line)
        if m and m.group(2) in self.started:
            ms = MS.search(line)
            self.ended[m.group(2)] = (m.group(1), int(ms.group(1)) if ms else 0)
            return
        m = HEADER.match(line)
        if m:
            self.announced = int(m.group(1))


# The process group of the launch under way: the runner ended by a signal
# ends it too (it runs in a session of its own, out of reach of the
# terminal's and the caller's signals).
RUNNING = []


def end_running(signum, _frame):
    for pgid in RUNNING:
        try:
            os.killpg(pgid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    sys.exit(128 + signum)


def program_stacks(stacks_cmd, env, program):
    """The lines of the stack blocks of `program`'s threads in the output of
    stacks_cmd (winedbg's form), or a line that says why there are none."""
    want = re.split(r"[\\/]", program)[-1].lower()
    try:
        run = subprocess.run(shlex.split(stacks_cmd), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, env=env, timeout=STACK_SECONDS, start_new_session=True)
    except (OSError, subprocess.SubprocessError) as e:
        return ["(no stacks: %s)" % e]
    kept, keep = [], False
    for line in run.stdout.decode("utf-8", "replace").splitlines():
        line = line.rstrip("\r")
        head = STACK_HEAD.match(line)
        if head:
            keep = re.split(r"[\\/]", head.group(1))[-1].lower() == want
        if keep:
            kept.append(line)
    if not kept:
        return ["(no stacks of %s in the output of '%s', status %d)" % (want, stacks_cmd, run.returncode)]
    kept = named_frames(kept, program, env)
    if len(kept) > STACK_LINES:
        kept = kept[:STACK_LINES] + ["(%d more lines)" % (len(kept) - STACK_LINES)]
    return kept


# A frame of the program that winedbg could not name: "N 0xADDRESS in stem (+0x...)".
UNNAMED_FRAME = re.compile(r"^\s*\d+ (0x[0-9a-fA-F]+) in (\S+) \(\+0x[0-9a-fA-F]+\)")
ADDR2LINE = "x86_64-w64-mingw32-addr2line"


def named_frames(lines, program, env):
    """The stack lines with the program's unnamed frames followed by the
    function and file that the program's own debug information gives them
    (mingw's addr2line, where it is installed and the build has any)."""
    stem = os.path.splitext(os.path.basename(program))[0].lower()
    addresses = sorted({m.group(1) for m in map(UNNAMED_FRAME.match, lines) if m and m.group(2).lower() == stem})
    if not addresses or not os.path.isfile(program):
        return lines
    try:
        run = subprocess.run([ADDR2LINE, "-f", "-C", "-e", program] + addresses, stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env, timeout=STACK_SECONDS)
    except (OSError, subprocess.SubprocessError):
        return lines
    out = run.stdout.decode("utf-8", "replace").splitlines()
    if run.returncode != 0 or len(out) != 2 * len(addresses):
        return lines
    # Without a function's name the file is only a guess (no line table).
    where = {a: "%s at %s" % (out[2 * i], out[2 * i + 1]) for i, a in enumerate(addresses) if out[2 * i] != "??"}
    named = []
    for line in lines:
        m = UNNAMED_FRAME.match(line)
        named.append(line + "  [" + where[m.group(1)] + "]" if m and m.group(1) in where else line)
    return named


def launch(cmd, env, deadline, stacks=None):
    """Runs cmd until it ends or until deadline (time.monotonic()). At the
    deadline, with a test under way and a stacks command given, the stacks
    of the program (cmd's PROGRAM) are taken before it is ended."""
    result = Launch()
    start = time.monotonic()
    proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            env=env, start_new_session=True)
    RUNNING.append(proc.pid)
    fd = proc.stdout.fileno()
    pending = b""
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            result.timed_out = True
            if stacks and stacks[0] and result.running():
                result.stacks = program_stacks(stacks[0], env, stacks[1])
            # The whole group: wine's loader and whatever the test started.
            try:
                os.killpg(proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            break
        ready, _, _ = select.select([fd], [], [], min(left, 1.0))
        if not ready:
            continue
        chunk = os.read(fd, 65536)
        if not chunk:
            break
        pending += chunk
        *whole, pending = pending.split(b"\n")
        for raw in whole:
            result.take(raw.decode("utf-8", "replace").rstrip("\r"))
    if pending:
        result.take(pending.decode("utf-8", "replace").rstrip("\r"))
    proc.stdout.close()
    result.status = proc.wait()
    RUNNING.remove(proc.pid)
    result.seconds = time.monotonic() - start
    return result


def describe_status(status):
    if status is None:
        return "no status"
    if status < 0:
        return "killed by signal %d" % -status
    if status > 255:
        return "status 0x%08X" % status
    return "status %d" % status


def xml_cases(path):
    """[(name, verdict, seconds, [messages])] from GoogleTest's XML report."""
    cases = []
    root = ET.parse(path).getroot()
    for suite in root.iter("testsuite"):
        for case in suite.iter("testcase"):
            name = "%s.%s" % (case.get("classname"), case.get("name"))
            failures = [f.get("message") or f.text or "" for f in case.findall("failure")]
            if failures:
                verdict = "FAILED"
            elif case.get("result") == "skipped" or case.find("skipped") is not None:
                verdict = "skipped"
            elif case.get("status") == "notrun":
                verdict = "not run"
            else:
                verdict = "ok"
            cases.append((name, verdict, float(case.get("time") or 0), failures))
    return cases


def listed_tests(cmd, env, filter_args, deadline):
    """The names the binary lists for the same filter, or None."""
    listing = launch(cmd + ["--gtest_list_tests"] + filter_args, env, deadline)
    if listing.status != 0 or listing.timed_out:
        return None
    names, suite = [], None
    for line in listing.lines:
        if not line.strip() or line.startswith("#"):
            continue
        if not line.startswith(" "):
            suite = line.split("#")[0].strip()
        elif suite:
            names.append(suite + line.split("#")[0].strip())
    return names


def indent(lines, prefix="      "):
    return [prefix + line for line in lines]


def section(launch_result, name):
    """The output lines from the start of test `name` to its end."""
    lines = launch_result.lines
    begin = next((i for i, l in enumerate(lines) if RUN.match(l) and RUN.match(l).group(1) == name), 0)
    return lines[begin:][-TAIL_LINES:]


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--emulator", default="wine")
    ap.add_argument("--timeout", type=float, default=300)
    ap.add_argument("--results", default=".")
    ap.add_argument("--name")
    ap.add_argument("--native-paths", action="store_true")
    ap.add_argument("--stacks")
    ap.add_argument("program")
    ap.add_argument("args", nargs=argparse.REMAINDER)
    opts = ap.parse_args(argv)
    for signum in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(signum, end_running)

    name = opts.name or os.path.splitext(os.path.basename(opts.program))[0]
    os.makedirs(opts.results, exist_ok=True)
    xml_path = os.path.join(opts.results, name + ".xml")
    report_path = os.path.join(opts.results, name + ".txt")
    base = shlex.split(opts.emulator) + [opts.program] + opts.args
    filter_args = [a for a in opts.args if a.startswith("--gtest_filter")]
    deadline = time.monotonic() + opts.timeout
    report = []
    stacks_cmd = opts.stacks
    if stacks_cmd is None:
        emulator = shlex.split(opts.emulator)
        stacks_cmd = "winedbg --command 'bt all'" if emulator and os.path.basename(emulator[0]) == "wine" else ""

    def say(line=""):
        report.append(line)
        print(line, flush=True)

    def finish(code):
        with open(report_path, "w", encoding="utf-8") as f:
            f.write("\n".join(report) + "\n")
        return code

    failed_launches = []
    result = None
    for attempt in range(1, LAUNCHES + 1):
        if os.path.exists(xml_path):
            os.remove(xml_path)
        env = dict(os.environ)
        if attempt > 1 and env.get("WINEDEBUG", "-all") == "-all":
            env["WINEDEBUG"] = "err+all,fixme-all"
        cmd = base + ["--gtest_output=xml:" + host_to_program_path(xml_path, opts.native_paths)]
        result = launch(cmd, env, deadline, (stacks_cmd, opts.program))
        summary_only = result.announced == 0 and result.status == 0
        if result.started or summary_only or result.timed_out:
            break
        failed_launches.append(result)
        if attempt < LAUNCHES:
            print("%s: launch %d ended before its first test (%s after %.2f s); starting it again"
                  % (name, attempt, describe_status(result.status), result.seconds), flush=True)

    if not result.started and not result.timed_out and len(failed_launches) == LAUNCHES:
        say("HARNESS FAILURE: %s ended before GoogleTest reported its first test, %d launches in a row"
            % (name, LAUNCHES))
        say("  command: %s" % " ".join(shlex.quote(a) for a in base))
        for i, failed in enumerate(failed_launches, 1):
            say("  launch %d: %s after %.2f s, %s" % (i, describe_status(failed.status), failed.seconds,
                                                      "output:" if failed.lines else "no output"))
            for line in indent(failed.lines[-TAIL_LINES:]):
                say(line)
        return finish(HARNESS_FAILURE)

    relaunched = "" if len(failed_launches) == 0 else ", after %d failed launch%s" % (
        len(failed_launches), "" if len(failed_launches) == 1 else "es")
    for i, failed in enumerate(failed_launches, 1):
        say("%s: launch %d ended before its first test (%s after %.2f s), output:"
            % (name, i, describe_status(failed.status), failed.seconds))
        for line in indent(failed.lines[-TAIL_LINES:] or ["(none)"]):
            say(line)

    ok = True
    running = result.running()
    if result.timed_out or running or not os.path.exists(xml_path):
        # The run was cut short: what GoogleTest said as it went, the test
        # that was running, and the rest as not run.
        ok = False
        how = ("ended at the time limit of %.0f s" % opts.timeout) if result.timed_out else (
            "ended (%s)" % describe_status(result.status))
        if result.timed_out and not result.started:
            say("%s: the process did not reach its first test within the time limit of %.0f s%s"
                % (name, opts.timeout, relaunched))
            say("\n".join(indent(result.lines[-TAIL_LINES:])))
        elif result.timed_out or running:
            say("%s: the process %s in the middle of the run%s" % (name, how, relaunched))
        else:
            say("%s: the process %s without writing its XML report%s" % (name, how, relaunched))
        for test in result.started:
            if test in result.ended:
                verdict, ms = result.ended[test]
                say("  %-8s %s  %.3f s" % ({"OK": "ok", "SKIPPED": "skipped"}.get(verdict, verdict), test,
                                           ms / 1000.0))
                if verdict == "FAILED":
                    say("\n".join(indent(section(result, test))))
            else:
                say("  %-8s %s  (the process %s while it ran)" % ("CRASHED" if not result.timed_out else "TIMEOUT",
                                                     test, how))
                say("\n".join(indent(section(result, test))))
                if result.stacks:
                    say("      the stacks of the program's threads at the time limit:")
                    say("\n".join(indent(result.stacks, "        ")))
        names = listed_tests(shlex.split(opts.emulator) + [opts.program], os.environ.copy(), filter_args,
                             time.monotonic() + 60)
        if names is None:
            left = (result.announced or 0) - len(result.started)
            say("  and %s more not run (the binary's list could not be read)" % (left if left > 0 else "?"))
        else:
            for test in names:
                if test not in result.started:
                    say("  %-8s %s" % ("NOT RUN", test))
        return finish(1)

    cases = xml_cases(xml_path)
    counts = {}
    for case_name, verdict, seconds, failures in cases:
        counts[verdict] = counts.get(verdict, 0) + 1
        say("  %-8s %s  %.3f s" % (verdict, case_name, seconds))
        if failures:
            ok = False
            for message in failures:
                say("\n".join(indent(message.splitlines())))
            say("\n".join(indent(section(result, case_name))))
    say("%s: %d tests: %s (one process, %.1f s%s)"
        % (name, len(cases), ", ".join("%d %s" % (n, v) for v, n in sorted(counts.items())), result.seconds,
           relaunched))
    if not cases:
        ok = False
        say("%s: FAILED: no test ran" % name)
    if result.announced is not None and result.announced != len(cases):
        ok = False
        say("%s: FAILED: GoogleTest announced %d tests, its report holds %d" % (name, result.announced, len(cases)))
    missing = [t for t in result.started if t not in {c[0] for c in cases}]
    if missing:
        ok = False
        say("%s: FAILED: started but not in the report: %s" % (name, " ".join(missing)))
    if result.status != 0:
        ok = False
        say("%s: FAILED: the process ended with %s" % (name, describe_status(result.status)))
        say("\n".join(indent(result.lines[-TAIL_LINES:])))
    return finish(0 if ok else 1)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
