// The window as the program makes it on this machine: the real clock, the
// system's serial port and port list; message boxes answered by `responder`
// (nullptr: every question No); the port made by `makePort` when given (a
// test's wrapper around the system's). Shared by the live tests and the
// benchmark.
#pragma once
#include <QString>
#include <functional>

#include "os/com_port.h"

class TForm1;

TForm1* CreateSystemWindow(std::function<bool(const QString&, bool)> responder = nullptr,
                           ComPortFactory makePort = nullptr);
