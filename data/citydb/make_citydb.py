#!/usr/bin/env python3
"""Writes citydb.dat from cities.txt: one table of zone keys, then one city list per language."""
import struct
import sys


def counted(text):
    units = text.encode('utf-16-le')
    return struct.pack('<i', len(units) // 2) + units


def main(source, target):
    keys, lists = [], {}
    with open(source, encoding='utf-8') as f:
        for line in f:
            line = line.rstrip('\n')
            if not line or line.startswith('#'):
                continue
            language, key, city = line.split('\t')
            if key not in keys:
                keys.append(key)
            lists.setdefault(int(language), []).append((keys.index(key), city))
    out = struct.pack('<I', 0xFEABABEF) + struct.pack('<i', len(keys))
    out += b''.join(counted(k) for k in keys)
    out += struct.pack('<i', len(lists))
    for language, cities in lists.items():
        out += struct.pack('<ii', language, len(cities))
        out += b''.join(struct.pack('<i', index) + counted(city) for index, city in cities)
    with open(target, 'wb') as f:
        f.write(out)


if __name__ == '__main__':
    main(sys.argv[1], sys.argv[2])
