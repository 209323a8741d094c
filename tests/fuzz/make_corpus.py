#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets from the frames the tests and
the protocol's worked examples use (replies for torv_fuzz_reply, requests for
torv_fuzz_sim_request). Run from anywhere; the files are kept in the repo."""
import hashlib
import os

HERE = os.path.dirname(os.path.abspath(__file__))


def crc16(data):
    crc = 0xFFFF
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def with_crc(b):
    c = crc16(b)
    return b + bytes([c & 0xFF, c >> 8])


def crc_ok(b):
    return len(b) >= 4 and crc16(b[:-2]) == b[-2] | b[-1] << 8


def h(s):
    return bytes(int(x, 16) for x in s.split())


# Frames as they stand in the tests (some with, some without their CRC).
FRAMES = [h(s) for s in """
00 03 00 00 00 01|00 06 00 01 00 0C|01 03 00 00 00 0A|01 10 00 01 00 02 04 00 0A 01 02
05 03 00 00 00 01|05 03 00 00 00 0C|05 03 00 01 00 01|05 03 02 00 05
05 03 18 00 04 00 05 00 04 00 02 00 0C 00 00 00 00 87 16 19 3F 00 00 00 00 02 01 37 1B
05 06 00 0B 00 00|09 03 00 00 00 01|09 03 00 00 00 0C|0C 03 00 00 00 01|0C 03 00 00 00 0C
0C 03 02 00 03 D5 84|0C 03 02 00 03|11 03 00 6B 00 03|F7 03 00 00 00 00
F7 03 00 00 00 01 90 9C|F7 03 00 00 00 0C 51 58|F7 03 00 00 00 0C 51 59|F7 03 00 00 00 7E
F7 03 00 03 00 03|F7 03 00 05 00 01|F7 03 00 0B 00 02|F7 03 00 0C 00 01|F7 03 00 28 00 01
F7 03 02 00 03|F7 03 02 00 04|F7 03 02 00 05|F7 03 02 00 7D|F7 03 02 01 03
F7 03 06 02 04 00 00 00 7D|F7 03 06 04 02 00 1E 00 00|F7 03 06 04 04 00 00 00 00
F7 03 18 00 03 00 F7 00 04 02 04 00 00 00 7D 00 00 87 16 19 3F 2F DD 24 3E 01 00 C9 44
F7 04 00 00 00 01 25 5C|F7 04 02 00 03|F7 06 00 00 00 04|F7 06 00 01 00 00
F7 06 00 01 00 05 0C 9F|F7 06 00 01 01 05|F7 06 00 01 00 09|F7 06 00 01 00 F8|F7 06 00 02 00 00
F7 06 00 02 00 01|F7 06 00 02 00 04 3D 5E|F7 06 00 02 00 04 3D 5F|F7 06 00 02 00 06 BC 9E
F7 06 00 02 00 07|F7 06 00 02 00 09|F7 06 00 07 3F 19|F7 06 00 0B 00 00 EC 9E
F7 06 00 0B 01 00 ED 0E|F7 06 00 0B 02 00|F7 06 00 0B 03 00 EC 6E|F7 06 00 0C 00 AA
F7 06 00 0C 12 34|F7 06 00 0D 00 01|F7 10 00 07 00 01 02 3F 19|F7 10 00 07 00 02 02 3F 19
F7 10 00 07 00 02 04 3F 19 16 87 3C 13|F7 10 00 07 00 02 04 3F C0 00 00 A3 EA
F7 10 00 07 00 02 E4 9F|F7 10 00 07 00 02|F7 10 00 08 00 02 04 3F 19 16 87
F7 10 00 09 00 02 04 3E 99 99 9A|F7 10 00 09 00 02 04 3E A0 00 00|F7 2B 0E 01 00
F7 83 02 20 C3|F7 86 03|F7 90 02|F7 FF 02 00 03
FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF
F7 03 18 00 03 00 F7 00 04 02 04 00 00 00 7D 00 00 00 00 C0 7F 00 00 80 FF 01 02
F7 03 18 00 04 00 F7 00 04 00 02 27 10 00 00 00 00 FF FF 7F 7F 00 00 80 7F FD 00
""".replace("\n", "|").split("|") if s.strip()]

# torv_fuzz_reply: op index, mode index, flags (see reply_fuzz.cpp).
OP = {"none": 0, "address": 1, "baud": 2, "params": 3, "write": 4, "resistance": 5, "probe": 6, "failed": 7}
IDLE, SEARCH, CYCLIC = 0, 1, 2
FIX_CRC, YES, VIA_PORT, STALE_FF, ADDR_247 = 1, 2, 4, 0x40, 0x80


def reply_seeds():
    seeds = []
    for f in FRAMES:
        frame = f if crc_ok(f) else with_crc(f)
        fc = frame[1]
        ops = {0x03: ["params", "probe"], 0x06: ["address", "baud", "write"], 0x10: ["resistance"]}.get(
            fc, ["params", "failed"])
        for op in ops:
            mode = SEARCH if op == "probe" else IDLE
            addr = frame[0] if 2 <= frame[0] <= 65 else 247
            mode_byte = mode | ((addr - 2) << 2 if addr != 247 else 0)
            flags = ADDR_247 if addr == 247 else 0
            seeds.append(frame + bytes([OP[op], mode_byte, flags | 3 << 3]))
            seeds.append(frame + bytes([OP[op], mode_byte, flags | YES | VIA_PORT | STALE_FF | 3 << 3]))
        if not crc_ok(f):  # without a CRC, fixed up by the target
            seeds.append(f + b"\0\0" + bytes([OP[ops[0]], IDLE, FIX_CRC | 3 << 3]))
    seeds.append(bytes([OP["params"], CYCLIC, 3 << 3]))  # no reply at all
    seeds.append(bytes([OP["probe"], SEARCH, ADDR_247 | 3 << 3]))  # last probe unanswered
    seeds.append(with_crc(bytes([0xF7, 0x03, 0x10]) + bytes(range(16))) + bytes([OP["params"], CYCLIC, 0]))
    seeds.append(with_crc(bytes([0xF7, 0x03, 0xF8]) + bytes(248)) + bytes([OP["params"], IDLE, 0]))
    return seeds


# torv_fuzz_sim_request: burst config, module address, model/fault, stream.
def sim_seeds():
    requests = []
    for f in FRAMES:
        if f[1] not in (0x03, 0x06, 0x10) or len(f) > 13:
            continue
        requests.append(f if crc_ok(f) else with_crc(f))
    seeds = []
    for r in requests:
        addr = r[0] if 1 <= r[0] <= 247 else 247
        seeds.append(bytes([0x00, addr, 0x00]) + r)            # one burst, no fault
        seeds.append(bytes([0x13, addr, 0x80 | 0x01]) + r)     # 3-byte bursts, silent, one-loop, bad CRC
    seeds.append(bytes([0x00, 247, 0x00]) + b"".join(requests[:6]))          # back to back
    seeds.append(bytes([0x05, 247, 0x02]) + b"\x31\x32\x33" + requests[0])   # garbage in front
    seeds.append(bytes([0x10, 247, 0x0A]) + with_crc(h("F7 2B 0E 01 00")))   # unknown function
    return seeds


# torv_fuzz_sim_control: command lines as the tests send them.
COMMANDS = """clear 1|clear 2|clear L|fault clear|fault next bad-crc 2|fault next late 2|fault next no-reply 3
fault next split|fault next unknown-type|fault next nonsense|fault next|fault random 0.1 kinds none
fault random 0.1 seed 42|fault random 0.2 seed 7 kinds bad-crc,split|fault random 1.5|fault random
garbage -1|garbage 150|garbage 60000|garbage stop|garbage MS|get|help|quit|die|set addr 0|set addr 12
set addr 248|set addr 999|set addr|set alarm 1 125|set alarm 2 77|set alarm|set bad-type 5|set baud 19200
set baud 5|set baud 9|set baud 9601|set exception-code 4|set gap 250|set latch off|set latch on|set late 600
set logic 3|set model 1|set model 3|set rate 1200|set res 1 0.598|set res 1 abc|set res 2 1e39|set state 1 weird
set state 2 7|set state 2 short|set state 3 normal|set turnaround 0.5|set type 3|set type 0x0103""".replace(
    "\n", "|").split("|")


def control_seeds():
    seeds = [c.encode() for c in COMMANDS]
    seeds.append("\n".join(COMMANDS).encode())
    seeds.append(b"set addr 5\nset baud 6\nfault next wrong-count\nget")
    seeds.append(b"fault random 1 seed 3 kinds garbage,extra\nset state 1 alarm\nset alarm 1 30\nclear 1")
    return seeds


def write(name, seeds):
    d = os.path.join(HERE, "corpus", name)
    os.makedirs(d, exist_ok=True)
    for old in os.listdir(d):
        os.remove(os.path.join(d, old))
    for s in seeds:
        with open(os.path.join(d, hashlib.sha1(s).hexdigest()[:16]), "wb") as out:
            out.write(s)
    print(name, len(set(seeds)), "seeds")


if __name__ == "__main__":
    write("reply", reply_seeds())
    write("sim_request", sim_seeds())
    write("sim_control", control_seeds())
