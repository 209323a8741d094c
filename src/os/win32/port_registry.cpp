// The port list on Windows: the values of HKEY_LOCAL_MACHINE
// "HARDWARE\DEVICEMAP\SERIALCOMM", one per serial port the system has
// (value name: the driver's device, "\Device\Serial0"; value data: the port
// name, "COM1"). The key is opened for reading only: asking for more fails
// for users without administrator rights, and nothing here writes. It is
// never created. The system makes the key when the first serial port
// driver loads, so a machine without any serial port (many laptops) has no
// key at all: a missing key reads as a list without ports, silently; a key
// that is there and cannot be read is the error.
#include <cctype>
#include <stdexcept>

#include "os/port_registry.h"
#include "os/win32/win_text.h"

namespace {

constexpr const wchar_t* kSerialComm = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";
constexpr const char* kPreferred = "COM1";

class SystemPortRegistry : public TPortRegistry {
 public:
  ~SystemPortRegistry() override {
    if (key_) ::RegCloseKey(key_);
  }

  bool OpenKey() override {
    if (key_) ::RegCloseKey(key_);
    key_ = nullptr;
    HKEY key = nullptr;
    const LSTATUS r = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSerialComm, 0, KEY_READ, &key);
    if (r == ERROR_FILE_NOT_FOUND) return true;  // no serial port driver has loaded: no ports
    if (r != ERROR_SUCCESS) return false;
    key_ = key;
    return true;
  }

  std::vector<std::string> GetValueNames() override {
    std::vector<std::string> names;
    if (!key_) return names;
    for (DWORD i = 0;; ++i) {
      // Value names are at most 16383 characters.
      wchar_t name[16384];
      DWORD length = 16384;
      const LSTATUS r = ::RegEnumValueW(key_, i, name, &length, nullptr, nullptr, nullptr, nullptr);
      if (r == ERROR_NO_MORE_ITEMS) break;
      if (r != ERROR_SUCCESS) continue;
      names.push_back(WideToUtf8(std::wstring(name, length)));
    }
    return names;
  }

  std::string ReadString(const std::string& name) override {
    if (!key_) throw std::runtime_error("the serial port list is not open");
    const std::wstring value = Utf8ToWide(name);
    DWORD type = 0, bytes = 0;
    LSTATUS r = ::RegQueryValueExW(key_, value.c_str(), nullptr, &type, nullptr, &bytes);
    if (r != ERROR_SUCCESS) throw std::runtime_error("no serial port " + name + " in the list");
    if (type != REG_SZ && type != REG_EXPAND_SZ) throw std::runtime_error("the value " + name + " is not a text");
    std::wstring data(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = static_cast<DWORD>(data.size() * sizeof(wchar_t));
    r = ::RegQueryValueExW(key_, value.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &bytes);
    if (r != ERROR_SUCCESS) throw std::runtime_error("no serial port " + name + " in the list");
    // The stored text need not end in a null, or may end in several.
    data.resize(bytes / sizeof(wchar_t));
    while (!data.empty() && data.back() == L'\0') data.pop_back();
    return WideToUtf8(data);
  }

 private:
  HKEY key_ = nullptr;
};

}  // namespace

PortListing ListSystemPorts() {
  PortListing listing;
  listing.source = "HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM";
  SystemPortRegistry registry;
  listing.readable = registry.OpenKey();
  if (!listing.readable) return listing;
  for (const std::string& value : registry.GetValueNames()) {
    try {
      // Opening COMn opens the driver's device the value is named after.
      ListedPort port{registry.ReadString(value), value, false};
      port.isBluetooth = IsBluetoothDevice(value);
      listing.ports.push_back(port);
    } catch (const std::runtime_error& e) {
      listing.problems.push_back(e.what());
    }
  }
  return listing;
}

std::unique_ptr<TPortRegistry> CreateSystemPortRegistry() { return std::make_unique<SystemPortRegistry>(); }

std::string PreferredPortName() { return kPreferred; }

// The Bluetooth stacks' serial devices: "\Device\BthModem0" (the system's
// own stack) and the like of other stacks ("\Device\BtPort0").
bool IsBluetoothDevice(const std::string& device) {
  const size_t slash = device.find_last_of('\\');
  std::string name = slash == std::string::npos ? device : device.substr(slash + 1);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* prefix : {"bthmodem", "btmodem", "btport"})
    if (name.rfind(prefix, 0) == 0) return true;
  return false;
}

// COM1..COM256 and the system's own device names (\\.\COM10, which names
// above COM9 need in the Win32 calls).
bool IsDevicePath(const std::string& name) {
  if (name.rfind("\\\\.\\", 0) == 0) return name.size() > 4;
  if (name.size() < 4 || (name[0] != 'C' && name[0] != 'c') || (name[1] != 'O' && name[1] != 'o') ||
      (name[2] != 'M' && name[2] != 'm'))
    return false;
  for (size_t i = 3; i < name.size(); ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  return true;
}

bool CheckPortPath(const std::string& /*path*/, std::string* /*why*/) { return true; }

std::string PortDevicePath(const std::string& nameOrPath) {
  std::string name = nameOrPath.rfind("\\\\.\\", 0) == 0 ? nameOrPath.substr(4) : nameOrPath;
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return name.empty() ? std::string() : "\\\\.\\" + name;
}

bool IsListedPort(const std::string& name) {
  for (const ListedPort& p : ListSystemPorts().ports)
    if (p.name == name) return true;
  return false;
}
