// Virtual serial ports that programs register for themselves (a simulator on
// a pseudo-terminal, for instance), per user. They appear in the port list
// next to the machine's own ports.
#pragma once
#include <string>

// The folder where this user's registrations live (created 0700 on first
// use, refused when another user owns it).
std::string VirtualPortDir();
// Registers `name` (a short port name, letters, digits, '-', '_', '.') for
// the device at `devicePath`. False with *error set on failure.
bool RegisterVirtualPort(const std::string& name, const std::string& devicePath, std::string* error);
void UnregisterVirtualPort(const std::string& name);
