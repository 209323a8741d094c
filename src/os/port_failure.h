// Why the serial port could not be opened or written: what the user is told
// (the traffic log's reason line) beside the full system text (what()).
#pragma once
#include <string>

enum class PortFailure {
  Other,         // none of the below; `system` holds the system's reason
  NoPermission,  // the user may not read and write the device
  Busy,          // another program (or another instance of the tool) holds it
  NoDevice,      // no such device: pulled, never there, a closed virtual port
  NotSerial,     // the name leads to something that is no serial device
  SetupFailed,   // opened, but the line settings were refused
  WriteFailed,   // open, but the request could not be written
};

struct PortFailureInfo {
  PortFailure kind = PortFailure::Other;
  std::string system;  // the system's short reason (strerror), may be empty
  // NoPermission: who asks, and the device's owner, group and mode.
  std::string user;
  std::string owner;
  std::string group;          // empty when the group has no name
  unsigned mode = 0;          // permission bits, e.g. 0660
  bool groupGrants = false;   // joining `group` would give read and write access
  bool alreadyMember = false; // the user is in `group`, but this login is not yet
};

inline PortFailureInfo FailureOf(PortFailure kind) {
  PortFailureInfo why;
  why.kind = kind;
  return why;
}
