#!/usr/bin/env python3
"""What a Windows program file tells the system about itself, checked.

  pe_check.py subsystem FILE gui|console
      the PE header's subsystem field: 2 (Windows GUI) or 3 (Windows CUI)
  pe_check.py resources FILE VERSION
      the application manifest (resource type 24, id 1): per-monitor DPI
      awareness, the common controls of version 6, Windows 10 among the
      supported systems, no elevation asked for; the version resource
      (type 16): VERSION as file and product version (fixed and text),
      the company, product and file description, the original file name.

Exit status 0 when all holds; otherwise each failure on stderr and 1.
Reads the file itself (no Windows tools needed).
"""
import os
import re
import struct
import sys

RT_VERSION = 16
RT_MANIFEST = 24


class Pe:
    def __init__(self, path):
        with open(path, 'rb') as f:
            self.data = f.read()
        d = self.data
        if d[:2] != b'MZ':
            raise ValueError('no MZ header')
        pe = struct.unpack_from('<I', d, 0x3C)[0]
        if d[pe:pe + 4] != b'PE\0\0':
            raise ValueError('no PE header')
        self.sections_count = struct.unpack_from('<H', d, pe + 6)[0]
        opt_size = struct.unpack_from('<H', d, pe + 20)[0]
        opt = pe + 24
        magic = struct.unpack_from('<H', d, opt)[0]
        if magic != 0x20B:
            raise ValueError('not a 64-bit program (optional header magic %#x)' % magic)
        self.subsystem = struct.unpack_from('<H', d, opt + 68)[0]
        dirs = opt + 112
        self.res_rva, self.res_size = struct.unpack_from('<II', d, dirs + 2 * 8)
        self.sections = []
        sec = opt + opt_size
        for i in range(self.sections_count):
            s = sec + 40 * i
            vsize, va, rawsize, rawptr = struct.unpack_from('<IIII', d, s + 8)
            self.sections.append((va, max(vsize, rawsize), rawptr))

    def offset(self, rva):
        for va, size, raw in self.sections:
            if va <= rva < va + size:
                return raw + rva - va
        raise ValueError('address %#x in no section' % rva)

    def resources(self):
        """{(type, id): bytes} of the first language of each resource."""
        out = {}
        if not self.res_rva:
            return out
        base = self.offset(self.res_rva)
        d = self.data

        def entries(at):
            named, ids = struct.unpack_from('<HH', d, base + at + 12)
            for i in range(named + ids):
                name, target = struct.unpack_from('<II', d, base + at + 16 + 8 * i)
                yield name, target

        for type_id, t in entries(0):
            if not t & 0x80000000:
                continue
            for res_id, r in entries(t & 0x7FFFFFFF):
                node = r
                while node & 0x80000000:  # language level
                    node = next(entries(node & 0x7FFFFFFF))[1]
                rva, size = struct.unpack_from('<II', d, base + node)
                if type_id & 0x80000000 or res_id & 0x80000000:
                    continue  # named types or resources: none of ours
                start = self.offset(rva)
                out[(type_id, res_id)] = d[start:start + size]
        return out


def version_strings(block):
    """(fixed file version, fixed product version, {key: value}) of a
    VS_VERSIONINFO resource."""
    strings = {}
    fixed = [None, None]

    def node(at, end, depth):
        while at + 6 <= end:
            length, value_length, kind = struct.unpack_from('<HHH', block, at)
            if length == 0:
                break
            key_end = at + 6
            while block[key_end:key_end + 2] != b'\0\0':
                key_end += 2
            key = block[at + 6:key_end].decode('utf-16-le')
            value_at = (key_end + 2 + 3) & ~3
            if key == 'VS_VERSION_INFO':
                ms, ls, pms, pls = struct.unpack_from('<IIII', block, value_at + 8)
                fixed[0] = '%d.%d.%d.%d' % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
                fixed[1] = '%d.%d.%d.%d' % (pms >> 16, pms & 0xFFFF, pls >> 16, pls & 0xFFFF)
                children = (value_at + value_length + 3) & ~3
            elif kind == 1 and depth == 3:
                raw = block[value_at:value_at + 2 * value_length]
                strings[key] = raw.decode('utf-16-le').rstrip('\0')
                children = at + length
            else:
                children = (value_at + (value_length * (2 if kind == 1 else 1)) + 3) & ~3
            if children < at + length:
                node(children, at + length, depth + 1)
            at = (at + length + 3) & ~3

    node(0, len(block), 0)
    return fixed[0], fixed[1], strings


def check_subsystem(path, want):
    number = {'gui': 2, 'console': 3}[want]
    got = Pe(path).subsystem
    if got != number:
        return ['%s: subsystem %d, not %d (%s)' % (path, got, number, want)]
    return []


def check_resources(path, version):
    problems = []
    res = Pe(path).resources()
    manifest = res.get((RT_MANIFEST, 1))
    if manifest is None:
        problems.append('no application manifest (resource 24/1)')
    else:
        text = manifest.decode('utf-8', 'replace')
        for what, pattern in [
            ('per-monitor DPI awareness', r'<dpiAwareness[^>]*>\s*PerMonitorV2'),
            ('per-monitor DPI awareness for older systems', r'<dpiAware[^>]*>\s*true/pm\s*<'),
            ('common controls 6', r'name="Microsoft\.Windows\.Common-Controls"\s+version="6\.0\.0\.0"'),
            ('Windows 10 supported', r'supportedOS Id="\{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a\}"'),
            ('no elevation', r'requestedExecutionLevel level="asInvoker"'),
            ('its version', r'<assemblyIdentity type="win32" name="[^"]+" version="%s\.0"' % re.escape(version)),
        ]:
            if not re.search(pattern, text, re.I):
                problems.append('manifest: no %s' % what)
    block = res.get((RT_VERSION, 1))
    if block is None:
        problems.append('no version resource (resource 16/1)')
    else:
        file_version, product_version, strings = version_strings(block)
        if file_version != version + '.0':
            problems.append('fixed file version %s, not %s.0' % (file_version, version))
        if product_version != version + '.0':
            problems.append('fixed product version %s, not %s.0' % (product_version, version))
        want = {
            'FileVersion': version,
            'ProductVersion': version,
            'CompanyName': 'torv project',
            'ProductName': 'ТОРВ-И (MODBUS-RTU)',
            'OriginalFilename': os.path.basename(path),
        }
        for key, value in want.items():
            if strings.get(key) != value:
                problems.append('version resource: %s is %r, not %r' % (key, strings.get(key), value))
        if not strings.get('FileDescription', '').startswith('ТОРВ-И'):
            problems.append('version resource: FileDescription %r' % strings.get('FileDescription'))
    return ['%s: %s' % (path, p) for p in problems]


def main(argv):
    if len(argv) != 4 or argv[1] not in ('subsystem', 'resources'):
        print(__doc__, file=sys.stderr)
        return 2
    problems = (check_subsystem if argv[1] == 'subsystem' else check_resources)(argv[2], argv[3])
    for p in problems:
        print(p, file=sys.stderr)
    if not problems:
        print('%s: %s as asked' % (argv[2], argv[1]))
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
