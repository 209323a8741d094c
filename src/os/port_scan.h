// The machine's own serial ports as the port list shows them. Private to
// linux/port_registry.cpp and its tests (which point it at a made-up tree).
#pragma once
#include <string>
#include <vector>

struct PortEntry {
  std::string device;  // value name: the device's name under /dev ("ttyUSB0", "pts/3")
  std::string port;    // value data: the port name the user picks
};

// Reads `ttyClassDir` (/sys/class/tty): on-board UARTs (ttyS<N>) that have
// a UART behind them, in numeric order, then USB (ttyUSB<N>) and ACM
// (ttyACM<N>) adapters in numeric order; only those whose node exists in
// `devDir` (/dev). An on-board port counts when its "type" attribute is not
// 0 (the kernel lists ttyS0..ttyS31 whether or not there is a UART; the
// phantoms have type 0), or, lacking that attribute, when it has a device
// behind it. Then Bluetooth serial links bound to a device (rfcomm<N>), in
// numeric order. False when `ttyClassDir` cannot be read.
bool ScanMachinePorts(const std::string& ttyClassDir, const std::string& devDir, std::vector<PortEntry>* out);
