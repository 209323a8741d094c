#!/usr/bin/python3
"""A MODBUS-RTU slave built on pymodbus, independent of our code, for the
tool's peer tests.

    pymodbus_slave.py PORT BAUD SLAVE R0 R1 ... Rn

Serves holding registers 0..n with the given values (decimal or 0x..) for
slave address SLAVE only, and nothing else: a register past Rn is an
illegal address (exception 02). Prints "ready" once the port is open.
Exit status 3 when pymodbus is missing, 2 on bad arguments.
Runs until killed.
"""
import asyncio
import sys

try:
    from pymodbus.datastore import (ModbusSequentialDataBlock, ModbusServerContext,
                                    ModbusSlaveContext)
    from pymodbus.server import StartAsyncSerialServer
    from pymodbus.transaction import ModbusRtuFramer
except ImportError:
    print("pymodbus missing", flush=True)
    sys.exit(3)


def main():
    if len(sys.argv) < 5:
        print("usage: pymodbus_slave.py PORT BAUD SLAVE R0 ...", file=sys.stderr)
        sys.exit(2)
    port, baud, slave = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    regs = [int(v, 0) for v in sys.argv[4:]]
    # zero_mode: register 0 is element 0 (without it pymodbus reads one on).
    store = ModbusSlaveContext(hr=ModbusSequentialDataBlock(0, regs), zero_mode=True)
    # single=False: only SLAVE answers (single=True answers every id, even 0).
    context = ModbusServerContext(slaves={slave: store}, single=False)

    async def serve():
        loop = asyncio.get_running_loop()
        # The server opens the port as it starts; "ready" once it runs.
        loop.call_later(0.2, lambda: print("ready", flush=True))
        await StartAsyncSerialServer(context=context, framer=ModbusRtuFramer, port=port,
                                     baudrate=baud, bytesize=8, parity="N", stopbits=1)

    asyncio.run(serve())


if __name__ == "__main__":
    main()
