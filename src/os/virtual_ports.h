// Virtual serial ports that programs register for themselves (a simulator on
// a pseudo-terminal, for instance), per user. They appear in the port list
// next to the machine's own ports, and TComPort opens them by name.
// Where and how they are kept, and the rules a registration must meet: see
// the comment at the top of linux/virtual_ports.cpp.
#pragma once
#include <sys/types.h>

#include <ctime>
#include <string>
#include <vector>

// The folder where this user's registrations live (created 0700 on first
// use, refused when another user owns it, when it is no folder or a
// symbolic link, or when others may write to it). Empty when it cannot be
// used; the overload says why.
std::string VirtualPortDir();
std::string VirtualPortDir(std::string* error);

// What RegisterVirtualPort does with a registration of the same name that
// stands for a device still in use (this user's pty still open, a serial
// port that is there): replace it, or refuse the name. One whose device has
// gone is replaced either way, and so is one for the same device.
enum class IfRegistered { Replace, RefuseLive };

// Registers `name` (a short port name, letters, digits, '-', '_', '.', not
// starting with '.', and not the name of a machine port) for the device at
// `devicePath` (an absolute path of this user's pseudo-terminal or of a
// serial port under /dev, or this user's symbolic link to one). False with
// *error set on failure, and with RefuseLive when `name` is in use (then
// *inUse is set).
bool RegisterVirtualPort(const std::string& name, const std::string& devicePath, std::string* error,
                         IfRegistered ifRegistered = IfRegistered::Replace, bool* inUse = nullptr);
void UnregisterVirtualPort(const std::string& name);
// Removes the registration of `name` only while it still names
// `devicePath`: a program ending removes its own registration, never one
// made since under the same name.
void UnregisterVirtualPort(const std::string& name, const std::string& devicePath);

// True for a name the machine's own ports own: an entry of /dev ("ttyS0",
// "tty", "null") or one of the machine ports' patterns (ttyS<N>,
// ttyUSB<N>, ttyACM<N>). No registration is taken under such a name.
bool IsMachinePortName(const std::string& name);

// The device a registration stands for, as checked: the node to open (no
// symbolic link on its path) and what the descriptor opened on it must show.
struct VirtualDevice {
  std::string path;  // /dev/pts/3
  dev_t rdev = 0;
  uid_t owner = 0;
  timespec changed{};  // the node's change time at the check
  // The registration file it was found through, when it names the device
  // itself (no symbolic link on the way): the file's identity at the
  // check, for StillRegistered. Empty otherwise.
  std::string registration;
  dev_t registrationDev = 0;
  ino_t registrationIno = 0;
  timespec registrationChanged{};
};

struct VirtualPort {
  std::string name;    // the registered port name
  std::string device;  // the device it stands for, resolved (/dev/pts/3)
};
struct VirtualPortRefusal {
  std::string name;    // the registration's file name
  std::string reason;  // why it is not listed
};
// Why the folder cannot be used, as far as it tells the user what to do.
enum class VirtualFolderFault {
  None,
  Unusable,  // the user's own link, file or open folder in its place: theirs to remove
  NotOurs,   // another user's: not theirs to remove
};

struct VirtualPortScan {
  std::vector<VirtualPort> ports;  // usable, in name order
  std::vector<VirtualPortRefusal> refused;
  std::string folderProblem;  // why the folder cannot be used; empty when it can (or does not exist yet)
  std::string folderNote;     // a remark on the choice of the folder (XDG_RUNTIME_DIR not usable)
  VirtualFolderFault folderFault = VirtualFolderFault::None;  // with folderProblem
  std::string folder;         // the folder looked at
  // Names and reasons above are printable (PrintableText): a registration's
  // file name and content come from outside.
  size_t leftOut = 0;         // registrations not looked at (beyond kMaxVirtualPortsExamined)
};
// At most this many registrations (the first in name order) are looked at
// per listing; the port menu has fewer places than that anyway.
inline constexpr size_t kMaxVirtualPortsExamined = 32;

// This user's registrations, checked.
VirtualPortScan ScanVirtualPorts();
// The usable ones of ScanVirtualPorts.
std::vector<VirtualPort> ListVirtualPorts();

// False when `name` is not registered (or is a machine port's name). True
// when it is: *device is then the device to open, or its path is empty with
// *error saying why the registration cannot be used (its device is gone,
// for instance).
bool FindVirtualPort(const std::string& name, VirtualDevice* device, std::string* error);
// The same, with the device's path only.
bool FindVirtualPort(const std::string& name, std::string* devicePath, std::string* error);

// A device path the user names directly (a --port PATH), held to the rules
// a registration's path meets (linux/virtual_ports.cpp): a device under
// /dev or the user's or root's link to one, leading to a pseudo-terminal of
// the user's or to a real serial port; /dev/tty, consoles, /dev/null and
// the like are refused. *device is then what to open and check again
// (CheckOpenedDevice). False with *error (printable) otherwise, and with
// *missing set when nothing is at the path.
bool CheckDevicePath(const std::string& path, VirtualDevice* device, std::string* error, bool* missing = nullptr);

// The check on a descriptor just opened on `device.path`: still the device
// that FindVirtualPort checked (a character device with the same number,
// owner and change time). False with *error otherwise.
bool CheckOpenedDevice(int fd, const VirtualDevice& device, std::string* error);

// Whether a look-up of `name` now would find `device` again, without doing
// it: the registration that FindVirtualPort read for it is the same file in
// the same folder, both unchanged since (a registration made anew is a new
// file; the folder still passes its checks), and no machine port has taken
// the name. The device itself is not looked at: the open
// checks the descriptor (CheckOpenedDevice), and a device that fails that
// check calls for the full look-up. False for a device found through a
// link, whose target may change without the registration changing.
bool StillRegistered(const std::string& name, const VirtualDevice& device);
