// A MODBUS-RTU slave built on libmodbus, independent of our code, for the
// tool's peer tests:
//
//   torv_modbus_slave PORT BAUD SLAVE R0 R1 ... Rn
//
// Serves holding registers 0..n with the given values (decimal or 0x..) as
// slave SLAVE; a register past Rn is an illegal address (exception 02).
// Prints "ready" once the port is open, then serves until killed.
// Exit status 2 on bad arguments or when the port cannot be opened.
#include <modbus/modbus.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s PORT BAUD SLAVE R0 ...\n", argv[0]);
    return 2;
  }
  const int count = argc - 4;
  modbus_t* ctx = modbus_new_rtu(argv[1], std::atoi(argv[2]), 'N', 8, 1);
  if (!ctx || modbus_set_slave(ctx, std::atoi(argv[3])) != 0 || modbus_connect(ctx) != 0) {
    std::fprintf(stderr, "cannot open %s: %s\n", argv[1], modbus_strerror(errno));
    return 2;
  }
  // Without a short response timeout the slave, after a request for another
  // id, swallows the following frame and answers illegal values 500 ms late.
  modbus_set_response_timeout(ctx, 0, 20000);
  modbus_flush(ctx);  // libmodbus does not discard what waits at open
  modbus_mapping_t* map = modbus_mapping_new(0, 0, count, 0);
  if (!map) {
    std::fprintf(stderr, "no register map: %s\n", modbus_strerror(errno));
    return 2;
  }
  for (int i = 0; i < count; ++i)
    map->tab_registers[i] = static_cast<uint16_t>(std::strtoul(argv[4 + i], nullptr, 0));
  std::printf("ready\n");
  std::fflush(stdout);

  uint8_t request[MODBUS_RTU_MAX_ADU_LENGTH];
  for (;;) {
    const int n = modbus_receive(ctx, request);
    if (n > 0) {
      modbus_reply(ctx, request, n, map);
    } else if (n < 0 && errno != ETIMEDOUT && errno != EMBBADCRC && errno != EMBBADDATA) {
      // A read error other than a bad frame: the line is gone.
      if (errno == EIO || errno == EBADF || errno == ENXIO) break;
      modbus_flush(ctx);
    }
  }
  modbus_mapping_free(map);
  modbus_close(ctx);
  modbus_free(ctx);
  return 0;
}
