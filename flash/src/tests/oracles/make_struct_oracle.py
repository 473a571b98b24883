#!/usr/bin/env python3
"""Writes struct_layouts.txt: packed little-endian layouts, sizes, field
offsets and element values computed with Python's struct module.

Run from this folder: python3 make_struct_oracle.py > struct_layouts.txt
"""
import json
import random
import struct

CODES = {"uint8": "B", "int8": "b", "uint16": "H", "int16": "h",
         "uint32": "I", "int32": "i", "uint64": "Q", "int64": "q"}

# Each case: structures in definition order; a field is
# (name, type, count or None, offset or None). Offsets only point forwards.
CASES = {
    "tar_header": [
        ("tar_header", [
            ("name", "uint8", 100, None), ("mode", "uint8", 8, None),
            ("uid", "uint8", 8, None), ("gid", "uint8", 8, None),
            ("size", "uint8", 12, None), ("mtime", "uint8", 12, None),
            ("chksum", "uint8", 8, None), ("typeflag", "uint8", None, None),
            ("linkname", "uint8", 100, None), ("magic", "uint8", 6, 257),
            ("version", "uint8", 2, None), ("uname", "uint8", 32, None),
            ("gname", "uint8", 32, None), ("devmajor", "uint8", 8, None),
            ("devminor", "uint8", 8, None), ("prefix", "uint8", 155, None),
            ("pad", "uint8", 12, None)]),
    ],
    "all_scalars": [
        ("mixed", [
            ("a", "uint8", None, None), ("b", "int16", 3, None),
            ("c", "uint32", 2, None), ("d", "int8", None, None),
            ("e", "uint64", 2, None), ("f", "int32", None, None),
            ("g", "uint16", 5, None), ("h", "int64", None, None),
            ("i", "uint8", 3, 64), ("j", "uint32", None, None)]),
    ],
    "sec_pack": [
        ("load_map_entry", [
            ("StartAddr", "uint32", None, None), ("TotalLength", "uint32", None, None),
            ("UsedLength", "uint32", None, None), ("ImageFlags", "uint32", None, None)]),
        ("sec_pack", [
            ("Type", "uint32", None, None), ("Version", "uint16", 2, None),
            ("LoadMap", "load_map_entry", 8, None), ("Signature", "uint8", 33, None),
            ("Hash", "uint64", 3, 0x120), ("Tail", "uint8", None, None)]),
    ],
    "three_levels": [
        ("leaf", [("x", "uint16", None, None), ("y", "uint8", 3, None)]),
        ("middle", [("tag", "uint8", None, None), ("leaves", "leaf", 3, None),
                    ("word", "uint32", None, 20)]),
        ("top", [("head", "uint64", None, None), ("mids", "middle", 2, 9),
                 ("after", "uint16", 2, None)]),
    ],
}


def field_line(name, kind, count, offset):
    words = [name, kind]
    if count is not None or offset is not None:
        words.append(str(1 if count is None else count))
    if offset is not None:
        words.append(hex(offset))
    return " ".join(words)


def formats(structures):
    """Format string per structure, built field by field; returns
    {structure: (format, [(field, type, count, offset)])}."""
    result = {}
    for name, fields in structures:
        fmt = ""
        laid = []
        for field, kind, count, offset in fields:
            count = 1 if count is None else count
            here = struct.calcsize("<" + fmt)
            if offset is not None:
                assert offset >= here
                fmt += "%dx" % (offset - here)
                here = offset
            laid.append((field, kind, count, here))
            element = CODES[kind] if kind in CODES else result[kind][0]
            fmt += element * count
        result[name] = (fmt, laid)
    return result


def values(layouts, structure, data, base, path, out):
    fmt, laid = layouts[structure]
    for field, kind, count, offset in laid:
        for index in range(count):
            if kind in CODES:
                size = struct.calcsize("<" + CODES[kind])
                if kind.startswith("uint"):
                    (value,) = struct.unpack_from("<" + CODES[kind], data, base + offset + index * size)
                    out.append("value %s %d %s %s %d" % (kind, value, structure_path(path), field, index))
            else:
                size = struct.calcsize("<" + layouts[kind][0])
                values(layouts, kind, data, base + offset + index * size, path + [(field, index)], out)


def structure_path(path):
    return " ".join("%s %d" % step for step in path) if path else "-"


def main():
    rng = random.Random(270)
    for case, structures in CASES.items():
        template = {name: [field_line(*f) for f in fields] for name, fields in structures}
        layouts = formats(structures)
        top = structures[-1][0]
        data = bytes(rng.randrange(256) for _ in range(struct.calcsize("<" + layouts[top][0])))
        print("case", case)
        print("template", json.dumps(template))
        print("select", top)
        print("bytes", data.hex())
        for name, _ in structures:
            print("size", name, struct.calcsize("<" + layouts[name][0]))
            for field, kind, count, offset in layouts[name][1]:
                print("offset", name, field, offset)
        out = []
        values(layouts, top, data, 0, [], out)
        print("\n".join(out))
        print("end")


main()
