#!/usr/bin/env python3
"""Writes the ZIP files of the unpacking tests that Python's zipfile makes,
plus the damaged ones, whose records are written by hand. Run from any folder;
the files land beside this script. The output is the same on every run."""
import os
import struct
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
STAMP = (2021, 6, 15, 10, 20, 30)


def pseudo_random(size, seed=7):
    state = seed
    out = bytearray()
    while len(out) < size:
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        out.append((state >> 16) & 0xFF)
    return bytes(out)


def entry(name, mode=0o100644, method=zipfile.ZIP_DEFLATED, extra=b""):
    info = zipfile.ZipInfo(name, STAMP)
    info.create_system = 3
    info.external_attr = (mode << 16) | (0x10 if name.endswith("/") else 0)
    info.compress_type = method
    info.extra = extra
    return info


def write(name, members):
    with zipfile.ZipFile(os.path.join(HERE, name), "w") as archive:
        for info, data in members:
            archive.writestr(info, data)


def tree():
    write("python_tree.zip", [
        (entry("a/", 0o040755), b""),
        (entry("a/b/c.bin"), b"deep file\n"),
        (entry("top.txt", method=zipfile.ZIP_STORED), b"stored text\n"),
        (entry("readonly.txt", 0o100444), b"do not write\n"),
        # Bigger than one 16 KiB piece and not compressible.
        (entry("big.bin"), pseudo_random(100 * 1024 + 123)),
    ])


def hostile():
    write("python_hostile.zip", [
        (entry("..\\..\\x.txt"), b"x"),
        (entry("C:\\y.txt"), b"y"),
        (entry("/abs.txt"), b"abs"),
        (entry("a/../../b.txt"), b"b"),
        (entry("nested/deeper/still/z.txt"), b"z"),
    ])


def empty():
    write("python_empty.zip", [])


def timestamps():
    # Flags announce modify, access and create; the first block holds all
    # three, the second only the modify time.
    full = struct.pack("<HHBiii", 0x5455, 13, 7, 1600000000, 1600000100, 1600000200)
    short = struct.pack("<HHBi", 0x5455, 5, 7, 1600000000)
    write("python_times.zip", [
        (entry("full.txt", extra=full), b"full"),
        (entry("short.txt", extra=short), b"short"),
    ])


def crc_mismatch():
    # One data byte changed after the CRC was computed: the structure is
    # intact, only the CRC check can catch it.
    path = os.path.join(HERE, "crc_mismatch.zip")
    data = b"the quick brown fox jumps over the lazy dog\n"
    write("crc_mismatch.zip", [(entry("fox.txt", method=zipfile.ZIP_STORED), data)])
    raw = bytearray(open(path, "rb").read())
    at = raw.index(data)
    raw[at] ^= 0x20
    open(path, "wb").write(bytes(raw))


def hand_written(name, member_name, crc, compressed, uncompressed_size, method,
                 made_by=(3 << 8) | 20, external=0o100644 << 16):
    """One member with the given sizes, the records written field by field."""
    name_bytes = member_name.encode()
    dos_time = (10 << 11) | (20 << 5) | 15
    dos_date = ((2021 - 1980) << 9) | (6 << 5) | 15
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, method, dos_time, dos_date, crc,
                        len(compressed), uncompressed_size, len(name_bytes), 0) + name_bytes
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, made_by, 20, 0, method, dos_time,
                          dos_date, crc, len(compressed), uncompressed_size, len(name_bytes), 0, 0, 0,
                          0, external, 0) + name_bytes
    body = local + compressed
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), len(body), 0)
    open(os.path.join(HERE, name), "wb").write(body + central + end)


def truncated_member():
    # The deflate stream is cut in half and the record announces the cut
    # size: the member ends before its uncompressed size is reached.
    data = pseudo_random(40000, seed=3) + b"tail" * 2000
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    stream = packer.compress(data) + packer.flush()
    hand_written("truncated_member.zip", "cut.bin", zlib.crc32(data), stream[: len(stream) // 2],
                 len(data), 8)


def short_stored():
    # A stored member whose record gives it fewer bytes than its uncompressed
    # size: minizip stops at the end of the bytes and skips the CRC check.
    data = b"twenty bytes of text"
    hand_written("short_stored.zip", "short.txt", zlib.crc32(data), data[:10], len(data), 0)


def names():
    # UTF-8 names (zipfile sets the UTF-8 flag), and a name with a zero byte
    # in it, which ends there.
    write("python_names.zip", [(entry("gr\u00fc\u00dfe/\u00fc.txt"), b"umlaut")])
    data = b"cut"
    hand_written("zero_in_name.zip", "x.txt\0/../../evil.txt", zlib.crc32(data), data, len(data), 0)


def parent_folder_entry():
    # A folder entry named "..": cleaning leaves it, since no separator follows.
    hand_written("parent_folder_entry.zip", "..", 0, b"", 0, 0, made_by=20, external=0x10)


def main():
    tree()
    hostile()
    empty()
    timestamps()
    crc_mismatch()
    truncated_member()
    short_stored()
    names()
    parent_folder_entry()


if __name__ == "__main__":
    main()
