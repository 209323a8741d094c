// What the program does with its command line, shared by the windowed
// program and, on Windows, its console companion.
#pragma once
#include <QString>
#include <cstdio>

#include "app/command_line.h"

inline constexpr const char* kProgramName = "torv";

// Starts the window the command line asks for and returns the exit status.
using WindowStart = int (*)(const CommandLine& cl, int argc, char** argv);

// Answers the command line (help, version, the port list, a refusal, a
// command: cli/run_command.h) in the console and returns the exit status; a
// line that asks for the window gets `startWindow`'s status instead.
int RunCommandLine(int argc, char** argv, WindowStart startWindow);

// One of the command line's texts (texts.h), %1 the program's name and %2
// `arg2`, to one of ParentConsole's streams.
void PrintCommandLineText(std::FILE* to, const char* text, const QString& arg2 = QString());
