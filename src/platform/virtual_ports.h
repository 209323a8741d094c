// Virtual serial ports that programs register for themselves (a simulator on
// a pseudo-terminal, for instance), per user. They appear in the port list
// next to the machine's own ports, and TComPort opens them by name.
// Where and how they are kept: see the comment at the top of
// posix/virtual_ports.cpp.
#pragma once
#include <string>
#include <vector>

// The folder where this user's registrations live (created 0700 on first
// use, refused when another user owns it, when it is a symbolic link or
// when others may write to it). Empty when it cannot be used; the overload
// says why.
std::string VirtualPortDir();
std::string VirtualPortDir(std::string* error);

// Registers `name` (a short port name, letters, digits, '-', '_', '.', not
// starting with '.') for the device at `devicePath` (an absolute path of a
// terminal device under /dev, or this user's symbolic link to one), replacing
// an earlier registration of the same name. False with *error set on
// failure.
bool RegisterVirtualPort(const std::string& name, const std::string& devicePath, std::string* error);
void UnregisterVirtualPort(const std::string& name);

struct VirtualPort {
  std::string name;    // the registered port name
  std::string device;  // the device it stands for, resolved (/dev/pts/3)
};
// This user's usable registrations in name order; those whose device no
// longer exists, or that fail the checks, are left out.
std::vector<VirtualPort> ListVirtualPorts();

// False when `name` is not registered. True when it is: *devicePath is then
// the device to open, or empty with *error saying why the registration
// cannot be used (its device is gone, for instance).
bool FindVirtualPort(const std::string& name, std::string* devicePath, std::string* error);
