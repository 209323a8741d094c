#!/usr/bin/python3
"""The installs check: everything the run used from Debian's packages comes
from a package that a fresh Debian 12 machine has after the setup scripts.

    check-installs.py --fresh PACKAGES --tree DIR [--record EXECS] [--deps BUILD]...
                      [--ignore DIR]... [--optional PACKAGES]

PACKAGES: the packages such a machine has, one name a line (what
scripts/test-fresh-build.sh finds in a fresh root: the minimal system and
apt's own resolution of every setup list, --no-install-recommends).
EXECS: the programs the run executed (scripts/record-execs.py).
BUILD: a ninja build folder; the system headers its compiles read
(ninja -t deps) count as used too (a -dev package the lists lack).
--optional: packages that the run uses where present but does not need
(scripts/setup.sh --list-optional, each with its reason there); listed as
notes.

Each used file is mapped to the packages that ship it (dpkg's file lists,
with the merged /usr folded in). A file of a package that the fresh machine
lacks fails the check, naming the file, the package and the program that
started it -- unless the file is one of the choices of an alternative (awk,
python3, c++, ...) that the fresh machine fills from a package it has.
Files under the tree, the temporary folders and --ignore are the run's own;
other files that no package ships (a user's own python, /usr/local) are
listed as notes: a fresh machine has none of them, but a script may have
made them.
"""

import argparse
import collections
import glob
import os
import subprocess
import sys

SYSTEM = ("/usr/", "/bin/", "/sbin/", "/lib/", "/lib32/", "/lib64/", "/libx32/", "/etc/")
OWN = ("/tmp/", "/var/tmp/", "/proc/", "/dev/", "/run/")


def dpkg_owners():
    """Real path -> packages that ship it (from /var/lib/dpkg/info/*.list)."""
    owners = collections.defaultdict(set)
    real_dirs = {}
    for lst in glob.glob("/var/lib/dpkg/info/*.list"):
        pkg = os.path.basename(lst)[:-len(".list")].split(":")[0]
        with open(lst, encoding="utf-8", errors="replace") as f:
            for line in f:
                path = line.rstrip("\n")
                if not path or path == "/.":
                    continue
                d, base = os.path.split(path)
                if d not in real_dirs:
                    real_dirs[d] = os.path.realpath(d)
                owners[os.path.join(real_dirs[d], base)].add(pkg)
    # A diverted file lives under its new name; it is still its package's.
    try:
        with open("/var/lib/dpkg/diversions") as f:
            lines = f.read().splitlines()
        for i in range(0, len(lines) - 2, 3):
            source, target, diverter = lines[i:i + 3]
            shipped = owners.get(os.path.realpath(os.path.dirname(source)) + "/" + os.path.basename(source), set())
            for pkg in shipped - {diverter}:
                owners[os.path.realpath(target)].add(pkg)
    except OSError:
        pass
    return owners


def alternative_groups():
    """Real path -> the real paths of the other choices of its alternatives."""
    groups = collections.defaultdict(set)
    for f in glob.glob("/var/lib/dpkg/alternatives/*"):
        try:
            with open(f) as fh:
                paths = {os.path.realpath(l.strip()) for l in fh if l.startswith("/") and os.path.exists(l.strip())}
        except OSError:
            continue
        for p in paths:
            groups[p] |= paths - {p}
    return groups


def header_deps(build):
    """The absolute paths every compile in a ninja build read."""
    try:
        out = subprocess.run(["ninja", "-C", build, "-t", "deps"], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, text=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return None
    return {line.strip() for line in out.splitlines() if line.startswith("    /")}


def under(path, folders):
    return any(path == f or path.startswith(f.rstrip("/") + "/") for f in folders)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--fresh", required=True)
    ap.add_argument("--tree", required=True)
    ap.add_argument("--record")
    ap.add_argument("--deps", action="append", default=[])
    ap.add_argument("--ignore", action="append", default=[])
    ap.add_argument("--optional")
    opts = ap.parse_args()

    with open(opts.fresh) as f:
        fresh = {line.strip().split(":")[0] for line in f if line.strip()}
    optional = set()
    if opts.optional:
        with open(opts.optional) as f:
            optional = {line.strip() for line in f if line.strip()}
    own = [os.path.realpath(opts.tree)] + [os.path.realpath(d) for d in opts.ignore] + list(OWN)

    used = {}  # path -> how it was used
    lost = False
    programs = 0
    if opts.record:
        with open(opts.record) as f:
            for line in f:
                path, started = (line.rstrip("\n").split("\t") + ["?"])[:2]
                if path == "!overflow":
                    lost = True
                    continue
                path = path[:-len(" (deleted)")] if path.endswith(" (deleted)") else path
                programs += 1
                used.setdefault(path, "started by %s" % started)
    headers = 0
    for build in opts.deps:
        deps = header_deps(build)
        if deps is None:
            print("installs: no compile records in %s" % build)
            continue
        headers += len(deps)
        for path in deps:
            used.setdefault(os.path.realpath(path), "included by the compiles of %s" % os.path.basename(build))

    owners = dpkg_owners()
    alternatives = alternative_groups()
    missing, unowned, outside, chosen, extra = [], [], [], [], []
    packages = set()
    for path, how in sorted(used.items()):
        if under(path, own):
            continue
        if not path.startswith(SYSTEM) or path.startswith("/usr/local/"):
            outside.append((path, how))
            continue
        pkgs = owners.get(path)
        if not pkgs:
            unowned.append((path, how))
            continue
        packages |= pkgs
        if pkgs & fresh:
            continue
        others = {p for other in alternatives.get(path, ()) for p in owners.get(other, ())}
        if others & fresh:
            chosen.append((path, sorted(pkgs), sorted(others & fresh)))
            continue
        if pkgs & optional:
            extra.append((path, sorted(pkgs), how))
            continue
        missing.append((path, sorted(pkgs), how))

    print("installs: %d programs run and %d headers read, from %d packages" % (programs, headers, len(packages)))
    for path, pkgs, fills in chosen:
        print("  note: %s (%s) is an alternative that a fresh machine fills from %s"
              % (path, ", ".join(pkgs), ", ".join(fills)))
    for path, pkgs, how in extra:
        print("  note: %s (%s), %s, is used where present (scripts/setup.sh's optional list)"
              % (path, ", ".join(pkgs), how))
    def by_folder(items):
        folders = collections.OrderedDict()
        for path, how in items:
            folders.setdefault(os.path.dirname(path), []).append((path, how))
        return folders.items()

    for folder, items in by_folder(unowned):
        print("  note: %d file(s) in %s are in no package, e.g. %s, %s" % (len(items), folder, *items[0]))
    for folder, items in by_folder(outside):
        print("  note: %d program(s) in %s are not Debian's (a fresh machine has them only if a script makes "
              "them), e.g. %s, %s" % (len(items), folder, *items[0]))
    failed = False
    if lost:
        failed = True
        print("FAIL installs: the record of programs lost events")
    if missing:
        failed = True
        by_pkg = collections.defaultdict(list)
        for path, pkgs, how in missing:
            by_pkg[" or ".join(pkgs)].append((path, how))
        for pkg, files in sorted(by_pkg.items()):
            print("FAIL installs: package %s is not installed on a fresh machine by the setup scripts "
                  "(scripts/setup.sh, scripts/setup-windows.sh); the run used:" % pkg)
            for path, how in files[:8]:
                print("       %s, %s" % (path, how))
            if len(files) > 8:
                print("       and %d more" % (len(files) - 8))
    if not failed:
        print("installs: OK, all of it from a minimal Debian 12 and the setup scripts' lists (%d packages)"
              % len(fresh))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
