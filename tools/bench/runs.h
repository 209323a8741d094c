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

// Single parameter reads, one after the other: reply-to-verdict overhead
// and the time beyond the wire for `count` exchanges at `rate`.
bool RunOverhead(LiveTool& tool, int rate, int count);
// Cyclic polling for `polls` polls at `rate`: period error, drift, overhead
// and the process's CPU while polling.
bool RunPolling(LiveTool& tool, int rate, int polls);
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
// A libmodbus master doing the same read against the same simulator,
// `count` reads with the pauses of the single reads, and its CPU per read.
bool RunLibmodbus(LiveTool& tool, int rate, int count);
// The same read by libmodbus `count` times, each 505 ms after the last
// returned (the poll's 5 ms settle and 500 ms gap): its CPU per poll.
bool RunLibmodbusPolling(LiveTool& tool, int rate, int count);
