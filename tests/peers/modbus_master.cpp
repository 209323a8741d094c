// A MODBUS-RTU master built on libmodbus, an implementation independent of
// ours, for the simulator's peer tests. Runs the operations given on the
// command line in order and prints one line per operation:
//
//   torv_modbus_peer PORT BAUD SLAVE OP...
//     read START COUNT      -> "ok V1 V2 ..." (decimal register values)
//     write REG VALUE       -> "ok"             (function 06)
//     writef REG FLOAT      -> "ok"             (function 16, 2 registers, MSB first)
//     slave N               -> "ok"             (address of the following operations)
//   a failed operation      -> "error ERRNO TEXT"
//
// Exit status 0 when every operation was carried out (failed or not), 2 on
// bad arguments or when the port cannot be opened.
#include <modbus/modbus.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
void PrintError() { std::printf("error %d %s\n", errno, modbus_strerror(errno)); }
}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s PORT BAUD SLAVE OP...\n", argv[0]);
    return 2;
  }
  modbus_t* ctx = modbus_new_rtu(argv[1], std::atoi(argv[2]), 'N', 8, 1);
  if (!ctx || modbus_set_slave(ctx, std::atoi(argv[3])) != 0 || modbus_connect(ctx) != 0) {
    std::fprintf(stderr, "cannot open %s: %s\n", argv[1], modbus_strerror(errno));
    return 2;
  }
  modbus_set_response_timeout(ctx, 1, 0);
  modbus_flush(ctx);  // libmodbus does not discard what waits at open
  for (int i = 4; i < argc;) {
    const std::string op = argv[i];
    if (op == "read" && i + 2 < argc) {
      const int count = std::atoi(argv[i + 2]);
      uint16_t regs[125];
      const int n = count >= 0 && count <= 125 ? modbus_read_registers(ctx, std::atoi(argv[i + 1]), count, regs) : -1;
      if (n < 0) {
        PrintError();
      } else {
        std::printf("ok");
        for (int r = 0; r < n; ++r) std::printf(" %u", regs[r]);
        std::printf("\n");
      }
      i += 3;
    } else if (op == "write" && i + 2 < argc) {
      if (modbus_write_register(ctx, std::atoi(argv[i + 1]), std::strtol(argv[i + 2], nullptr, 0)) < 0)
        PrintError();
      else
        std::printf("ok\n");
      i += 3;
    } else if (op == "writef" && i + 2 < argc) {
      // Most significant byte first, built by hand: libmodbus 3.1.6's
      // modbus_set_float_abcd swaps the bytes within each register.
      const float value = std::strtof(argv[i + 2], nullptr);
      uint32_t bits;
      std::memcpy(&bits, &value, sizeof bits);
      uint16_t regs[2] = {static_cast<uint16_t>(bits >> 16), static_cast<uint16_t>(bits & 0xFFFF)};
      if (modbus_write_registers(ctx, std::atoi(argv[i + 1]), 2, regs) < 0)
        PrintError();
      else
        std::printf("ok\n");
      i += 3;
    } else if (op == "slave" && i + 1 < argc) {
      modbus_set_slave(ctx, std::atoi(argv[i + 1]));
      std::printf("ok\n");
      i += 2;
    } else {
      std::fprintf(stderr, "bad operation %s\n", argv[i]);
      modbus_close(ctx);
      modbus_free(ctx);
      return 2;
    }
    std::fflush(stdout);
  }
  modbus_close(ctx);
  modbus_free(ctx);
  return 0;
}
