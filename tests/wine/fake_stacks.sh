#!/bin/sh
# Stands in for winedbg's "bt all" in the tests of run_gtest.py: the stacks
# of a process of wine's own and of the program $TORV_FAKE_PROGRAM, in
# winedbg's form.
cat <<STACKS
Backtracing for thread 003c in process 0038 (C:\\windows\\system32\\services.exe):
Backtrace:
=>0 0x0000017000ebe4 in ntdll (+0xebe4) services_own_frame

Backtracing for thread 0104 in process 00d0 (Z:\\some\\folder\\$TORV_FAKE_PROGRAM):
Backtrace:
=>0 0x0000017000ebe4 in ntdll (+0xebe4) the_hanging_frame
  1 0x0000007b075550 WaitForSingleObject+0x26() in kernelbase
STACKS
