// The program told to end from outside, and ends that skip the normal way.
//
// The port must never outlive the program in a state that locks the user
// out: on Linux a terminal's exclusive mode stays after its holder is gone
// wherever the other side stays open (a pseudo-terminal, a network serial
// bridge), and every later open by an ordinary user fails as busy.
#pragma once
#include <functional>

// From now on a request from outside to end the program runs `end` on the
// window's thread: SIGTERM, SIGINT, SIGHUP or SIGQUIT on Linux (through a
// self-pipe into the event loop), the end of the session (log-off or
// shut-down, WM_ENDSESSION) on Windows, where a windowed program gets no
// console events. `end` closes the port and leaves the event loop, so that
// the rest ends the normal way (a signal the program was started with
// ignored, as nohup's SIGHUP, stays ignored); on Windows it must have closed the port
// when it returns, since the system may end the process at any moment
// after that. A second signal before the program has ended ends it at once
// (after the exclusive modes are left).
//
// Also the last resort on Linux, for ends that close no port: a crash
// (SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL; an async-signal-safe handler,
// on a stack of its own) and an exit() that does not return through main
// (the display library ends the program that way when the connection to
// the display is lost; SIGPIPE is ignored for that, so that a write to a
// display that has gone fails rather than ending the program) leave the
// exclusive mode of every open port (serial_line::ClearExclusiveModes); the
// crash then takes its default course. Only SIGKILL is beyond reach.
//
// Once, on the window's thread, with the application object made.
void WatchEndRequests(std::function<void()> end);

// The signal that asked for the end; 0 when none did (always on Windows).
int EndRequestSignal();

// Ends the process by `signal` with its default action, so that whoever
// started the program sees how it ended (a shell: 128 + the number).
// Returns at once for 0.
void EndBySignal(int signal);
