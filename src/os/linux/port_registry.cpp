// The port list on Linux: the machine's serial ports from /sys/class/tty,
// then this user's virtual ports (virtual_ports.cpp). Read only.
//
// Port names are the devices' own short names ("ttyS0", "ttyUSB0",
// "ttyACM0"), which TComPort opens under /dev; a virtual port appears under
// its registered name. "ttyS0" and its kin play the part that COM1 plays
// elsewhere: the first on-board port is the one preferred at start.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <stdexcept>

#include "os/port_registry.h"
#include "os/port_scan.h"
#include "os/virtual_ports.h"

namespace {

constexpr const char* kTtyClassDir = "/sys/class/tty";
constexpr const char* kDevDir = "/dev";
constexpr const char* kFallbackPreferred = "ttyS0";

// "ttyUSB12" with prefix "ttyUSB" gives 12; -1 when the rest is not a number.
long NumberAfter(const std::string& name, const std::string& prefix) {
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return -1;
  const std::string digits = name.substr(prefix.size());
  if (digits.size() > 6 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return -1;
  return std::strtol(digits.c_str(), nullptr, 10);
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool HasUart(const std::string& entry) {
  std::ifstream type(entry + "/type");
  if (type) {
    long t = 0;
    if (!(type >> t)) return false;
    return t != 0;
  }
  return Exists(entry + "/device");
}

// Refusals and problems go to stderr once each per run: the list is built
// again at every press on the menu bar.
std::mutex reportedMutex;
std::set<std::string> reported;

void ReportOnce(const std::string& text) {
  {
    std::lock_guard<std::mutex> l(reportedMutex);
    if (!reported.insert(text).second) return;
  }
  std::fprintf(stderr, "torv: %s\n", text.c_str());
}

class SystemPortRegistry : public TPortRegistry {
 public:
  bool OpenKey() override {
    entries_.clear();
    problems_.clear();
    PortListing listing = ListSystemPorts();
    open_ = listing.readable;
    if (!open_) return false;
    for (const std::string& r : listing.refused) ReportOnce("virtual port " + r);
    for (const PortListProblem& p : listing.problems) ReportOnce(p.text);
    problems_ = std::move(listing.problems);
    std::set<std::string> used;
    for (const ListedPort& p : listing.ports) {
      // Value name: the device's name under /dev; a device listed twice
      // (two registrations of one pty) gets the port name after it.
      std::string device = p.device.substr(5);
      if (used.count(device)) device += ":" + p.name;
      used.insert(device);
      entries_.push_back({device, p.name});
    }
    return true;
  }

  std::vector<std::string> GetValueNames() override {
    std::vector<std::string> names;
    if (!open_) return names;
    for (const PortEntry& e : entries_) names.push_back(e.device);
    return names;
  }

  std::string ReadString(const std::string& name) override {
    for (const PortEntry& e : entries_)
      if (open_ && e.device == name) return e.port;
    throw std::runtime_error("no serial port " + name + " in the list");
  }

  std::vector<PortListProblem> Problems() const override { return problems_; }

 private:
  bool open_ = false;
  std::vector<PortEntry> entries_;
  std::vector<PortListProblem> problems_;
};

}  // namespace

bool ScanMachinePorts(const std::string& ttyClassDir, const std::string& devDir, std::vector<PortEntry>* out) {
  DIR* d = ::opendir(ttyClassDir.c_str());
  if (!d) return false;
  struct Found {
    int kind;  // 0 on-board, 1 USB, 2 ACM, 3 Bluetooth (rfcomm)
    long number;
    std::string name;
  };
  std::vector<Found> found;
  static const char* const kPrefixes[4] = {"ttyS", "ttyUSB", "ttyACM", "rfcomm"};
  while (dirent* e = ::readdir(d)) {
    const std::string name(e->d_name);
    for (int kind = 0; kind < 4; ++kind) {
      const long n = NumberAfter(name, kPrefixes[kind]);
      if (n < 0) continue;
      if (kind == 0 && !HasUart(ttyClassDir + "/" + name)) break;
      if (!Exists(devDir + "/" + name)) break;
      found.push_back({kind, n, name});
      break;
    }
  }
  ::closedir(d);
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    return a.kind != b.kind ? a.kind < b.kind : a.number < b.number;
  });
  for (const Found& f : found) out->push_back({f.name, f.name});
  return true;
}

PortListing ListSystemPorts() {
  PortListing listing;
  std::vector<PortEntry> machine;
  listing.source = kTtyClassDir;
  listing.readable = ScanMachinePorts(kTtyClassDir, kDevDir, &machine);
  if (!listing.readable) return listing;
  std::set<std::string> names;
  for (const PortEntry& e : machine) {
    listing.ports.push_back({e.port, std::string(kDevDir) + "/" + e.device, false, IsBluetoothDevice(e.device)});
    names.insert(e.port);
  }
  const VirtualPortScan scan = ScanVirtualPorts();
  if (!scan.folderNote.empty()) listing.problems.push_back("virtual ports: " + scan.folderNote);
  if (!scan.folderProblem.empty()) {
    const PortListProblem::Kind kind = scan.folderFault == VirtualFolderFault::NotOurs ? PortListProblem::Kind::FolderNotOurs
                                       : scan.folderFault == VirtualFolderFault::Unusable
                                           ? PortListProblem::Kind::FolderUnusable
                                           : PortListProblem::Kind::Other;
    listing.problems.push_back({kind, "virtual ports: " + scan.folderProblem, scan.folder});
  }
  for (const VirtualPortRefusal& r : scan.refused) listing.refused.push_back(r.name + ": " + r.reason);
  for (const VirtualPort& v : scan.ports) {
    if (!names.insert(v.name).second) {
      listing.refused.push_back(v.name + ": the name of a machine port; the machine's port keeps it");
      continue;
    }
    listing.ports.push_back({v.name, v.device, true});
  }
  if (scan.leftOut > 0)
    listing.problems.push_back("virtual ports: only the first " + std::to_string(kMaxVirtualPortsExamined) +
                               " registrations in name order are looked at; " + std::to_string(scan.leftOut) +
                               " more left out");
  return listing;
}

std::unique_ptr<TPortRegistry> CreateSystemPortRegistry() { return std::make_unique<SystemPortRegistry>(); }

std::string PreferredPortName() {
  std::vector<PortEntry> ports;
  if (ScanMachinePorts(kTtyClassDir, kDevDir, &ports))
    for (const PortEntry& p : ports)
      if (NumberAfter(p.device, "ttyS") >= 0) return p.port;
  return kFallbackPreferred;
}

bool IsDevicePath(const std::string& name) { return !name.empty() && name[0] == '/'; }

bool CheckPortPath(const std::string& path, std::string* why) {
  VirtualDevice device;
  std::string error;
  if (CheckDevicePath(path, &device, &error)) return true;
  if (why) *why = error;
  return false;
}

std::string PortDevicePath(const std::string& nameOrPath) {
  std::string path = nameOrPath;
  if (!IsDevicePath(nameOrPath)) {
    std::string error;
    if (!FindVirtualPort(nameOrPath, &path, &error)) path = std::string(kDevDir) + "/" + nameOrPath;
    if (path.empty()) return {};
  }
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

bool IsListedPort(const std::string& name) {
  // A usable registration is listed unless a machine port has its name,
  // which a registration never takes.
  std::string device, error;
  if (FindVirtualPort(name, &device, &error) && !device.empty()) return true;
  std::vector<PortEntry> machine;
  if (!ScanMachinePorts(kTtyClassDir, kDevDir, &machine)) return false;
  for (const PortEntry& e : machine)
    if (e.port == name) return true;
  return false;
}

bool IsBluetoothDevice(const std::string& device) { return device.rfind("rfcomm", 0) == 0; }
