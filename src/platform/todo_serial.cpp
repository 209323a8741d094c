// TEMPORARY placeholders so the tree links while the serial layer is written.
#include "platform/com_port.h"
#include "platform/port_registry.h"

namespace {
// A port that never connects: name and baud rate can be set and read back, while Open and Write
// report failure by throwing EComPort.
class NullPort : public TComPort {
 public:
  void SetPort(const std::string& n) override { name_ = n; }
  std::string Port() const override { return name_; }
  void SetBaudRate(int b) override { baud_ = b; }
  int BaudRate() const override { return baud_; }
  void Open() override { throw EComPort("not available"); }
  void Close() override {}
  bool Connected() const override { return false; }
  int Write(const uint8_t*, int) override { throw EComPort("not open"); }
  // Zero bytes, with the buffer left untouched, and no exception, unlike Write.
  int Read(uint8_t*, int) override { return 0; }
  void ClearInput() override {}
  void CancelRead() override {}
  std::string name_;
  int baud_ = 9600;
};
}  // namespace
std::unique_ptr<TComPort> CreateSystemComPort() { return std::make_unique<NullPort>(); }
void SetComPortFactory(ComPortFactory) {}
// Each call makes a new NullPort owned by the caller; a factory passed to SetComPortFactory is not
// kept.
std::unique_ptr<TComPort> MakeComPort() { return CreateSystemComPort(); }
std::unique_ptr<TPortRegistry> CreateSystemPortRegistry() { return nullptr; }
std::string PreferredPortName() { return "ttyS0"; }
void SetPortRegistryFactory(PortRegistryFactory) {}
// Callers must test for null before using the registry.
std::unique_ptr<TPortRegistry> MakePortRegistry() { return nullptr; }
#include "platform/virtual_ports.h"
std::string VirtualPortDir() { return {}; }
// The error text is optional: a null e is skipped, and false alone tells of the failure.
bool RegisterVirtualPort(const std::string&, const std::string&, std::string* e) { if (e) *e = "n/a"; return false; }
void UnregisterVirtualPort(const std::string&) {}
