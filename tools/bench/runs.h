// The measurements. Each prints its figures (report.h) and returns false
// only when it could not be carried out at all (a broken set-up, not a slow
// machine): benchmarks report, they do not judge.
#pragma once
#include <string>

class LiveTool;

// Wire time of `chars` characters of 10 bits at `rate`, in ms.
double CharsMs(int chars, int rate);
// CPU time of this process so far (all threads, getrusage), in seconds.
double CpuSeconds();

// Single parameter reads, one after the other, `count` at `rate`: the
// tool's (reply-to-verdict overhead, time beyond the wire, CPU) and
// libmodbus's (the same read), taking turns read by read when both.
bool RunExchanges(LiveTool& tool, int rate, int count, bool toolReads, bool libmodbusReads);
// Cyclic polling for `polls` polls at `rate`: period error, drift, overhead
// and the process's CPU while polling; with `libmodbusReads`, libmodbus
// reads once in each of the tool's pauses (its CPU per poll).
bool RunPolling(LiveTool& tool, int rate, int polls, bool libmodbusReads);
// A search of an empty line with `delayMs`, over the last `probes`
// addresses (247: the whole line).
bool RunSearch(LiveTool& tool, int rate, int delayMs, int probes);
// The process's CPU with the window idle for `seconds`.
bool RunIdleCpu(LiveTool& tool, int seconds);
// Resident memory of this process now.
void ReportMemory(const std::string& prefix);
// Separate process starts of the program until its window's first paint,
// each followed by a start of the bare window (torv_bench_minimal), both
// in `dir`: `runs` pairs offscreen and `runs` pairs on Xvfb (when present).
bool RunStartup(const std::string& dir, int runs);
// Lateness of the window's timers (5 ms settle, period, restart from an
// instant), `samples` fires of each (runs_timer.cpp).
bool RunTimerPrecision(int samples);
// A log box alone, `blocks` × `perBlock` lines added one per turn of the
// event loop: the time per line in the first and the last block, and the
// resident memory per block (runs_memo.cpp).
bool RunMemoGrowth(int blocks, int perBlock);
// The echo's timing rule (a write's single copy is the echo when its first
// byte came before the request's wire time and one character after the
// write began): through the simulator's echoing adapter at `rate`, `count`
// writes, where the echo's and the module's first bytes come (runs_echo.cpp).
bool RunEchoTiming(int rate, int count);
// `torv read` as a whole process (`tool`, the program) against `mbpoll -1`
// on the same simulator at `rate`: three runs of `perRun` pairs each.
bool RunCommandLine(const std::string& tool, int rate, int perRun);
