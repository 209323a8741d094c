#!/usr/bin/python3
"""Prints the mode, owner, group and ACLs of DIR and of every folder above
it, one line each, so that two listings taken before and after a run show
whether anything changed them.

    parent_modes.py DIR
"""

import os
import stat
import sys

ACLS = ("system.posix_acl_access", "system.posix_acl_default")


def acl(path, name):
    try:
        return os.getxattr(path, name, follow_symlinks=False).hex()
    except OSError:
        return "-"


def main(start):
    d = os.path.abspath(start)
    while True:
        st = os.lstat(d)
        print("%04o %d:%d %s %s %s" % (stat.S_IMODE(st.st_mode), st.st_uid, st.st_gid,
                                       acl(d, ACLS[0]), acl(d, ACLS[1]), d))
        if d == "/":
            return 0
        d = os.path.dirname(d)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
