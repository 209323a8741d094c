#!/usr/bin/python3
"""Records every program file executed in this process's mount namespace
(and in those of the processes given), for the installs check
(scripts/check-installs.py).

    record-execs.py OUT READY [--also-pid PID]...

The kernel reports each file opened for execution (fanotify FAN_OPEN_EXEC:
programs, their loader, scripts and their interpreters) on the mounts
marked here: those of this process's mount namespace, and of the mount
namespace of each --also-pid (the test user's, scripts/test-user.sh).
Mounts of other namespaces are not marked, so a shared machine's other
users' programs stay out of the record. Each file is written once to OUT,
as "path<TAB>the program that started it", when first seen. READY is
written once the marks are in place. Ends on SIGTERM or SIGINT. Needs
CAP_SYS_ADMIN (root).
"""

import ctypes
import os
import signal
import struct
import sys

FAN_CLOEXEC = 0x1
FAN_CLASS_NOTIF = 0x0
FAN_UNLIMITED_QUEUE = 0x10
FAN_MARK_ADD = 0x1
FAN_MARK_MOUNT = 0x10
FAN_OPEN_EXEC = 0x1000
FAN_Q_OVERFLOW = 0x4000
FAN_NOFD = -1
AT_FDCWD = -100
EVENT = struct.Struct("IBBHQii")
# File systems that hold no programs.
PSEUDO = {"proc", "sysfs", "devpts", "devtmpfs", "cgroup", "cgroup2", "mqueue", "debugfs", "tracefs",
          "securityfs", "pstore", "bpf", "fusectl", "configfs", "hugetlbfs", "autofs", "binfmt_misc",
          "efivarfs", "nsfs", "rpc_pipefs"}

libc = ctypes.CDLL(None, use_errno=True)
libc.fanotify_init.argtypes = [ctypes.c_uint, ctypes.c_uint]
libc.fanotify_mark.argtypes = [ctypes.c_int, ctypes.c_uint, ctypes.c_uint64, ctypes.c_int, ctypes.c_char_p]


def unescape(field):
    """Mount points in mountinfo escape space, tab, newline and backslash in octal."""
    out, i = [], 0
    while i < len(field):
        if field[i] == "\\" and field[i + 1:i + 4].isdigit():
            out.append(chr(int(field[i + 1:i + 4], 8)))
            i += 4
        else:
            out.append(field[i])
            i += 1
    return "".join(out)


def mount_points(pid):
    points = []
    with open("/proc/%s/mountinfo" % pid) as f:
        for line in f:
            fields = line.split()
            fstype = fields[fields.index("-") + 1]
            if fstype not in PSEUDO:
                points.append(unescape(fields[4]))
    return points


def mark(fd, path):
    if libc.fanotify_mark(fd, FAN_MARK_ADD | FAN_MARK_MOUNT, FAN_OPEN_EXEC, AT_FDCWD, path.encode()) != 0:
        return ctypes.get_errno()
    return 0


def read_text(path):
    try:
        with open(path) as f:
            return f.read()
    except OSError:
        return ""


def starter(pid, path):
    """The name of the program that started this one, as far as it can still
    be read: the process keeps its starter's name (it forked from it) until
    the exec is done, its parent's name after; '?' once it has ended."""
    comm = read_text("/proc/%d/comm" % pid).strip()
    if comm and comm != os.path.basename(path)[:15]:
        return comm
    stat = read_text("/proc/%d/stat" % pid)
    if not stat:
        return "?"
    ppid = int(stat.rsplit(")", 1)[1].split()[1])
    return read_text("/proc/%d/comm" % ppid).strip() or "?"


def main(argv):
    out_path, ready_path = argv[0], argv[1]
    pids = [argv[i + 1] for i, a in enumerate(argv) if a == "--also-pid"]
    fd = libc.fanotify_init(FAN_CLASS_NOTIF | FAN_CLOEXEC | FAN_UNLIMITED_QUEUE,
                            os.O_RDONLY | os.O_LARGEFILE | os.O_CLOEXEC)
    if fd < 0:
        print("record-execs: fanotify_init: %s" % os.strerror(ctypes.get_errno()), file=sys.stderr)
        return 1
    marked = 0
    for pid in ["self"] + pids:
        prefix = "" if pid == "self" else "/proc/%s/root" % pid
        for point in mount_points(pid):
            err = mark(fd, prefix + point)
            if err == 0:
                marked += 1
            else:
                print("record-execs: cannot watch %s%s: %s" % (prefix, point, os.strerror(err)), file=sys.stderr)
    if marked == 0:
        return 1

    class Stop(Exception):
        pass

    def on_signal(*_):
        raise Stop()

    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGINT, on_signal)
    seen = set()
    me = os.getpid()
    with open(out_path, "a", buffering=1) as out:
        with open(ready_path, "w") as ready:
            ready.write("%d mounts\n" % marked)
        try:
            while True:
                data = os.read(fd, 4096 * EVENT.size)
                off = 0
                while off + EVENT.size <= len(data):
                    length, _, _, _, mask, efd, pid = EVENT.unpack_from(data, off)
                    off += length or EVENT.size
                    if mask & FAN_Q_OVERFLOW:
                        out.write("!overflow\t-\n")
                        continue
                    if efd == FAN_NOFD:
                        continue
                    try:
                        path = os.readlink("/proc/self/fd/%d" % efd)
                    except OSError:
                        path = None
                    os.close(efd)
                    if path and path not in seen and pid != me:
                        seen.add(path)
                        out.write("%s\t%s\n" % (path, starter(pid, path)))
        except Stop:
            pass
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
