// Read-only list of the serial ports the system has: one value per port,
// value name = the system's device name, value data = the port name the
// user picks and TComPort opens.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// A problem of the list that the user should hear of.
struct PortListProblem {
  enum class Kind {
    Other,               // `text` says it all
    FolderUnusable,      // the user's own link, file or open folder is where the
                         // virtual-port folder `folder` goes: theirs to remove
    FolderNotOurs,       // another user's is there: not theirs to remove
  };
  Kind kind = Kind::Other;
  std::string text;    // the whole text, for standard error
  std::string folder;  // the folder, for the folder kinds

  PortListProblem() = default;
  PortListProblem(std::string t) : text(std::move(t)) {}  // NOLINT: a plain text is Other
  PortListProblem(const char* t) : text(t) {}             // NOLINT
  PortListProblem(Kind k, std::string t, std::string f) : kind(k), text(std::move(t)), folder(std::move(f)) {}
};

class TPortRegistry {
 public:
  virtual ~TPortRegistry() = default;
  // Opens the list without creating anything; false when it cannot be read.
  virtual bool OpenKey() = 0;
  // Value names in enumeration order (open list only).
  virtual std::vector<std::string> GetValueNames() = 0;
  // A value's data; throws std::runtime_error when the value is gone.
  virtual std::string ReadString(const std::string& name) = 0;
  // What the last OpenKey found wrong with the list that the user should
  // hear of (the virtual-port folder cannot be used, registrations left
  // out); none by default.
  virtual std::vector<PortListProblem> Problems() const { return {}; }
};

// The list as this machine has it: real on-board UARTs, USB and ACM
// adapters, and virtual ports registered for this user (see
// RegisterVirtualPort).
std::unique_ptr<TPortRegistry> CreateSystemPortRegistry();

// The list as the Port menu shows it, with the device each port opens, for
// `torv --list-ports`: machine ports, then virtual ports; registrations
// that are refused (with their reasons) and the problems of the list.
struct ListedPort {
  std::string name;    // the port name in the menu
  std::string device;  // what opening it opens (/dev/ttyS0, /dev/pts/3)
  bool isVirtual = false;
  bool isBluetooth = false;  // IsBluetoothDevice(device)
};
struct PortListing {
  std::string source;     // where the machine's list is read from, for messages
  bool readable = false;  // false: the machine's list cannot be read at all
  std::vector<ListedPort> ports;
  std::vector<std::string> refused;   // "name: reason", one per registration left out
  std::vector<PortListProblem> problems;  // as TPortRegistry::Problems
};
PortListing ListSystemPorts();

// A port chosen by --port (the window's and the command line's): a name the
// list holds, or a device named by its path. IsDevicePath tells the second
// kind: an absolute path on Linux ("/dev/ttyUSB0", a pseudo-terminal such
// as the simulator's "/dev/pts/3"); "COM10" or "\\.\COM10" on Windows.
bool IsDevicePath(const std::string& name);
// Whether `name` is one of the ports the list holds (ListSystemPorts), with
// no more of the list looked at than it takes to tell.
bool IsListedPort(const std::string& name);
// Such a path checked by the rules a registered path meets (on Linux
// virtual_ports.h's: a serial port or a pseudo-terminal of the user's, never
// a console, /dev/tty or a file; Windows takes the name, and its open says
// what else is wrong). False with *why, printable, when it is refused.
bool CheckPortPath(const std::string& path, std::string* why);

// The device a port name or path opens, in one form for each device (a
// path with its links resolved on Linux, "\\.\COM10" on Windows), so that
// a path can be matched with the listed port that opens the same device.
// Empty when it cannot be told.
std::string PortDevicePath(const std::string& nameOrPath);

// Whether a port's device (a value name of the list: "\Device\BthModem0"
// on Windows, "rfcomm0" on Linux) is a Bluetooth serial link, whose open
// first tries to reach the remote device and can take seconds.
bool IsBluetoothDevice(const std::string& device);

// The port preferred at start (the first on-board port, "ttyS0" when there
// is none), also the name the form starts with.
std::string PreferredPortName();

// What a window reads its port list with (the system's list when empty).
using PortRegistryFactory = std::function<std::unique_ptr<TPortRegistry>()>;
