// The Windows port list (src/os/win32/port_registry.cpp, compiled for this
// test with its registry reads sent to win32_faults.h): a machine without
// any serial port driver has no SERIALCOMM key at all, which is a list
// without ports, not a failure; Bluetooth ports are told apart by their
// device names.
#include <gtest/gtest.h>

#include "os/port_registry.h"
#include "wine/win32_faults.h"

namespace {
namespace wf = win32_faults;

// ERROR_FILE_NOT_FOUND from the key's open has to come out as success with nothing in it, both
// from the registry object and from ListSystemPorts, which opens the key again for itself.
TEST(Win32PortList, AMissingKeyIsAListWithoutPorts) {
  wf::InstallSerialComm({ERROR_FILE_NOT_FOUND, {}});
  const std::unique_ptr<TPortRegistry> registry = CreateSystemPortRegistry();
  EXPECT_TRUE(registry->OpenKey());
  EXPECT_TRUE(registry->GetValueNames().empty());
  EXPECT_TRUE(registry->Problems().empty());
  const PortListing listing = ListSystemPorts();
  EXPECT_TRUE(listing.readable);
  EXPECT_TRUE(listing.ports.empty());
  EXPECT_TRUE(listing.problems.empty());
}

TEST(Win32PortList, AKeyThatCannotBeReadIsTheError) {
  // Any error here other than the missing key makes the list unreadable, so a caller can tell "no
  // ports" from "could not look".
  for (LSTATUS error : {ERROR_ACCESS_DENIED, ERROR_INVALID_PARAMETER}) {
    wf::InstallSerialComm({error, {}});
    EXPECT_FALSE(CreateSystemPortRegistry()->OpenKey()) << error;
    const PortListing listing = ListSystemPorts();
    EXPECT_FALSE(listing.readable) << error;
    // The source has to name the key, so that a message built from it says what could not be read.
    EXPECT_NE(listing.source.find("SERIALCOMM"), std::string::npos);
  }
}

TEST(Win32PortList, PortsComeInTheKeysOrderWithTheirKinds) {
  // The values are sorted neither by device nor by port: a sort by text would put COM1 and COM12
  // before COM4, and the comparison by index below would fail.
  wf::InstallSerialComm({ERROR_SUCCESS,
                         {{L"\\Device\\BthModem0", L"COM4"},
                          {L"\\Device\\Serial0", L"COM1"},
                          {L"\\Device\\VCP0", L"COM7"},
                          {L"\\Device\\BtPort2", L"COM9"},
                          {L"\\Device\\Silabser0", L"COM12"}}});
  const std::unique_ptr<TPortRegistry> registry = CreateSystemPortRegistry();
  ASSERT_TRUE(registry->OpenKey());
  const std::vector<std::string> names = registry->GetValueNames();
  // An ASSERT, since names[0] and names[1] are read next and a shorter list would be indexed past
  // its end.
  ASSERT_EQ(names.size(), 5u);
  EXPECT_EQ(names[0], "\\Device\\BthModem0");
  // ReadString takes a value's name as GetValueNames gave it and returns that value's data, here
  // the port.
  EXPECT_EQ(registry->ReadString(names[1]), "COM1");
  const PortListing listing = ListSystemPorts();
  ASSERT_EQ(listing.ports.size(), 5u);
  const std::vector<std::pair<std::string, bool>> want = {
      {"COM4", true}, {"COM1", false}, {"COM7", false}, {"COM9", true}, {"COM12", false}};
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(listing.ports[i].name, want[i].first);
    EXPECT_EQ(listing.ports[i].isBluetooth, want[i].second) << want[i].first;
    EXPECT_FALSE(listing.ports[i].isVirtual);
  }
  // COM4 is first in the key but is a Bluetooth port, so the preferred port is COM1, the first
  // that is not.
  EXPECT_EQ(PreferredPortName(), "COM1");
}

TEST(Win32PortList, BluetoothDevicesByName) {
  for (const char* name : {"\\Device\\BthModem0", "\\Device\\BthModem12", "\\Device\\BTHMODEM3", "\\Device\\BtPort0",
                           "\\Device\\BtModem1"})
    EXPECT_TRUE(IsBluetoothDevice(name)) << name;
  for (const char* name : {"\\Device\\Serial0", "\\Device\\VCP0", "\\Device\\ProlificSerial0", "\\Device\\Silabser0",
                           "\\Device\\USBSER000", "\\Device\\com0com10", "BthModem", ""})
    EXPECT_EQ(IsBluetoothDevice(name), std::string(name) == "BthModem") << name;
}

}  // namespace
