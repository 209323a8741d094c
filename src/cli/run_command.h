// The command line's commands (read, poll, search, set-address, set-baud,
// set-resistance, set-logic, reset-alarm): each drives the exchange engine's
// own procedures, as the window's handlers do, with the command line's
// front end (cli_front_end.h) in place of the window, on an event loop
// without a display.
#pragma once
#include <cstdio>

#include "app/command_line.h"

// Exit statuses, as --help and torv(1) give them.
inline constexpr int kExitDone = 0;
inline constexpr int kExitModuleRefused = 1;  // an error or exception reply, or a search found nothing
inline constexpr int kExitBadUsage = 2;
inline constexpr int kExitNoValidReply = 3;   // time-out, CRC, wrong length or id
inline constexpr int kExitPortFailed = 4;     // the port cannot be opened (reason on stderr)
inline constexpr int kExitOutputClosed = 141; // poll's readers went away (128 + SIGPIPE, as a shell shows that)

// Runs `cl`'s command (action Command) to its end and returns its exit
// status: poll's is its worst exchange's; told to end from outside
// (Ctrl+C, SIGTERM) it closes the port, and so releases its lock, and
// returns 128 + the signal (130 for Ctrl+C; the caller then ends by that
// signal, as a shell expects, EndBySignal). Results go to `out`, messages
// and the -v log to `err`. Makes a QCoreApplication when there is none:
// the window's libraries are never started. For the program and, on
// Windows, its console companion.
int RunToolCommand(const CommandLine& cl, std::FILE* out, std::FILE* err);
