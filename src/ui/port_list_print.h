// `torv --list-ports`: the Port menu's list on standard output.
#pragma once
#include <cstdio>

// Prints the ports the Port menu would show, one per line: the port name,
// a tab, the device it opens, for a virtual port a tab and "virtual", and
// for a Bluetooth port a tab and "bluetooth".
// Registrations that are refused, and problems of the list, go to `err`
// with their reasons. Returns the exit status: 0, or 1 when the machine's
// list cannot be read.
int PrintPortList(std::FILE* out, std::FILE* err);
