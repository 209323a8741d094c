// The operating-system calls behind the serial port, on one descriptor of a
// terminal device. Private to the serial layer (linux/com_port.cpp and its
// tests); nothing here knows about threads or events.
//
// Every call returns at once except WaitReadable, PauseUnlessWoken and
// WriteAll, which wait at most for the time they are given. Failures come
// back as false / -1 with a text naming the device and the system's reason
// (and, from the open and the writes, the kind of failure for the user).
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "os/port_failure.h"

namespace serial_line {

// Opens `path` for reading and writing without making it the controlling
// terminal, non-blocking, and locked for as long as it stays open (below),
// and sets it up: raw bytes, 8 data bits, no parity, 1 stop bit, no flow
// control in either direction, modem lines ignored (CLOCAL), receiver on,
// DTR and RTS dropped, both buffers flushed. Returns the descriptor, or -1
// with *error (the full text) and *why (the kind, for the user) set; the
// device is then not left open, nor locked.
//
// The lock, two-fold:
//  - an exclusive advisory lock on the open device (flock LOCK_EX, not
//    waiting), which privileged users do not pass either: a second instance
//    of the tool, or any program that takes the same lock, is refused with
//    "busy", and a device that one of them holds is refused to us;
//  - the terminal's exclusive mode (TIOCEXCL): any further open() of the
//    device by an unprivileged user fails with EBUSY, whatever that program
//    does. A device found in exclusive mode already is refused as busy, so
//    that a privileged user does not slip past its holder either.
// CloseLine leaves exclusive mode before it closes: the mode belongs to the
// terminal, not to our descriptor, and would outlive our close wherever the
// other side stays open (a pseudo-terminal, a network serial bridge),
// locking every unprivileged user out, this tool included. For the same
// reason every descriptor in exclusive mode is recorded (a fixed table, no
// lock), so that ClearExclusiveModes can leave the mode when the program
// ends without closing its ports (a crash, an exit() that does not unwind).
// Only a mode that OpenLine set is ever cleared: the mode is one flag of
// the terminal with no owner, so whether another program (a privileged
// one, or one that had the device open before us) also set it while we
// held it cannot be told; it was ours when we took it, and ours is what
// we leave.
//
// With `check`: `path` is the node that was checked, so a symbolic link
// there is not followed, and `check` runs on the new descriptor before
// anything is done to the device; false (with its text in *error) fails
// the open, as a device that is gone.
using OpenedCheck = std::function<bool(int fd, std::string* error)>;
int OpenLine(const std::string& path, int baud, std::string* error, PortFailureInfo* why,
             const OpenedCheck& check = nullptr);

// Sets the line rate (input and output alike); any positive rate the
// driver accepts, standard or not (14400). False with *error on failure.
bool SetLineRate(int fd, int baud, std::string* error);

// A terminal's settings as ReadLineSettings read them (the kernel's own
// form, which carries any rate as a number; opaque here, as the kernel's
// header cannot share a file with the C library's <termios.h>).
struct LineSettings {
  alignas(8) unsigned char raw[64];
};
// Reads the settings: 0, or the errno of the failed read (ENOTTY: no
// terminal).
int ReadLineSettings(int fd, LineSettings* settings);
// Writes `settings` made raw (8 data bits, no parity, 1 stop bit, no flow
// control in either direction, modem lines ignored, receiver on, a read
// returning whatever waits) at `baud`, in one call, so that the driver sets
// the line up once; nothing when `settings` already are that. False with
// *error on failure.
bool SetRawLine(int fd, const LineSettings& settings, int baud, std::string* error);

// The output rate the terminal's settings hold, or -1. Works on either side
// of a pseudo-terminal (tests read the rate from the master).
int LineRate(int fd);

// Bytes waiting in the input buffer (FIONREAD), or -1.
int BytesWaiting(int fd);

// Discards what waits in the input buffer.
void FlushInput(int fd);

enum class ReadResult { Data, NoData, Failed };
// One non-blocking read of up to `count` bytes; *got is the number read.
// NoData: nothing waits now. Failed: the line is gone (hang-up, I/O error,
// end of file).
ReadResult ReadSome(int fd, uint8_t* buffer, int count, int* got);

// Writes all `count` bytes, waiting for room while the output buffer is
// full, for at most `timeoutMs` in all. False with *error and *why on
// failure or time-out (bytes may then have been written in part).
bool WriteAll(int fd, const uint8_t* data, int count, int timeoutMs, std::string* error, PortFailureInfo* why);

// Waits until everything written has left the line (tcdrain), then lets
// other work runnable on this CPU go first (the driver's). With flow
// control off this takes at most the wire time of what is queued; on a
// pseudo-terminal it returns at once. False with *error and *why when the
// line fails.
bool WaitSent(int fd, std::string* error, PortFailureInfo* why);

// Leaves the exclusive mode that OpenLine set and closes (the advisory
// lock goes with the close). Only for descriptors from OpenLine; nothing
// for -1.
void CloseLine(int fd);

// Leaves the exclusive mode of every descriptor OpenLine set it on and
// CloseLine has not closed yet; closes nothing (the descriptors, and their
// advisory locks, go when the process ends). Async-signal-safe: for a
// crash handler, and for an exit that does not close the ports.
void ClearExclusiveModes();

// Fills the NoPermission details of *why for `path`: the user, the
// device's owner, group and mode, and whether joining the group would help.
void DescribeAccess(const std::string& path, PortFailureInfo* why);

// A self-pipe that wakes a thread waiting in poll(). Wake is safe from any
// thread and never blocks; Drain empties it.
struct WakePipe {
  int readFd = -1;
  int writeFd = -1;
};
bool MakeWakePipe(WakePipe* pipe, std::string* error);
void Wake(const WakePipe& pipe);
void Drain(const WakePipe& pipe);
void CloseWakePipe(WakePipe* pipe);

// Waits until input waits on `fd` (pass -1 to watch only the pipe), the pipe
// is woken, or `timeoutMs` passes (-1: no limit). Several may hold at once.
struct WaitResult {
  bool readable = false;  // input waits on fd
  bool lost = false;      // fd reports hang-up or error
  bool woken = false;     // the pipe was woken
  bool failed = false;    // poll itself failed (not EINTR)
};
WaitResult WaitReadable(int fd, const WakePipe& pipe, int timeoutMs);
// Waits `timeoutUs` (to the microsecond, not rounded to milliseconds) or
// until the pipe is woken. True when woken; false on the time-out, and when
// the wait itself failed (which the caller's loop then sees as one without
// a wake-up).
bool PauseUnlessWoken(const WakePipe& pipe, int64_t timeoutUs);

// A set of descriptors watched for input at once (epoll), each with a tag
// that comes back with its readiness. Descriptors may be added and removed
// from any thread while another waits on the set, without waking it.
int MakeWatchSet(std::string* error);  // -1 with *error on failure
bool WatchAdd(int set, int fd, uint64_t tag, std::string* error);
void WatchRemove(int set, int fd);  // nothing when not in the set
void CloseWatchSet(int set);
struct WatchEvent {
  uint64_t tag = 0;
  bool readable = false;  // input waits
  bool lost = false;      // hang-up or error
};
// Waits until a watched descriptor is ready or `timeoutMs` passes (-1: no
// limit). Returns the number of events stored (0 on time-out), -1 on failure.
int WaitWatched(int set, WatchEvent* events, int max, int timeoutMs);

}  // namespace serial_line
