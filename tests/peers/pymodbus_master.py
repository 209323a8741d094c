#!/usr/bin/python3
"""A MODBUS-RTU master built on pymodbus, independent of our code, for the
simulator's peer tests.

    pymodbus_master.py PORT BAUD SLAVE

Reads registers 0..11, writes register 11 with 0x0200 and reads it back,
writes 0.3125 to registers 9..10 (function 16, most significant byte first)
and reads them back, then reads register 40. One line per step:
"ok V1 V2 ..." or "exception CODE" or "error TEXT". Exit status 3 when
pymodbus is missing, 2 when the port cannot be opened.
"""
import struct
import sys

try:
    from pymodbus.client import ModbusSerialClient
except ImportError:
    print("pymodbus missing")
    sys.exit(3)


def show(rr):
    if rr is None:
        print("error no response")
    elif rr.isError():
        code = getattr(rr, "exception_code", None)
        print("exception %d" % code if code is not None else "error %s" % rr)
    elif hasattr(rr, "registers"):
        print("ok " + " ".join(str(v) for v in rr.registers))
    else:
        print("ok")
    sys.stdout.flush()


def main():
    port, baud, slave = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    client = ModbusSerialClient(port=port, baudrate=baud, timeout=1)
    if not client.connect():
        print("cannot open " + port)
        return 2
    try:
        show(client.read_holding_registers(0, 12, slave=slave))
        show(client.write_register(11, 0x0200, slave=slave))
        show(client.read_holding_registers(11, 1, slave=slave))
        hi, lo = struct.unpack(">HH", struct.pack(">f", 0.3125))
        show(client.write_registers(9, [hi, lo], slave=slave))
        show(client.read_holding_registers(9, 2, slave=slave))
        show(client.read_holding_registers(40, 1, slave=slave))
    finally:
        client.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
