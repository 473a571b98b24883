#!/usr/bin/env python3
"""Writes seeds of hostile inputs into corpus/: archives whose records share
data or declare sizes far beyond their content, FLS3 images whose description
and members disagree (copied from ../tests/oracles/fls3/agreement), names that
would leave their folder, links to "Not Used" areas, deep JSON nesting.

Run from this folder: python3 make_hostile_seeds.py
"""
import io
import json
import os
import random
import shutil
import struct
import tarfile
import zlib


def raw_deflate(data):
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    return packer.compress(data) + packer.flush()


def local(name, method, data, extra=0):
    return struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, method, 0, 0, 0, 0, 0, len(name), extra) + \
        name + b"\0" * extra + data


def central(name, method, crc, compressed, uncompressed, offset):
    return struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, method, 0, 0, crc, compressed, uncompressed,
                       len(name), 0, 0, 0, 0, 0, offset) + name


def archive(body, records):
    directory = b"".join(records)
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(records), len(records), len(directory), len(body), 0)
    return body + directory + end


def write(path, data):
    with open(path, "wb") as out:
        out.write(data)


# 100 records, one 40 KiB stream that unpacks to 40 MiB.
zeros = bytes(40 << 20)
stream = raw_deflate(zeros)
crc = zlib.crc32(zeros)
write("corpus/zip_reader_fuzz/overlapping_records.zip",
      archive(local(b"f0", 8, stream),
              [central(b"f%d" % i, 8, crc, len(stream), len(zeros), 0) for i in range(100)]))

# 16 KiB of content that declares 16 MiB (within deflate's ratio).
rng = random.Random(7)
content = bytes(rng.getrandbits(8) for _ in range(16 << 10))
stream = raw_deflate(content)
write("corpus/zip_reader_fuzz/declared_large.zip",
      archive(local(b"big.bin", 8, stream), [central(b"big.bin", 8, zlib.crc32(content), len(stream), 16 << 20, 0)]))

# The second record's header inside the first one's stored data.
outer = b"o" * 101
inner = b"x" * 40
write("corpus/zip_reader_fuzz/header_in_data.zip",
      archive(local(b"a", 0, outer), [central(b"a", 0, zlib.crc32(outer), 101, 101, 0),
                                      central(b"b", 0, zlib.crc32(inner), 40, 40, 40)]))

# Only the local header's extra length pushes a's data onto b's header.
data = b"a" * 10
first = bytearray(local(b"a", 0, data))
first[28] = 20
second = local(b"b", 0, data)
write("corpus/zip_reader_fuzz/local_extra_overlap.zip",
      archive(bytes(first) + second, [central(b"a", 0, zlib.crc32(data), 10, 10, 0),
                                      central(b"b", 0, zlib.crc32(data), 10, 10, len(first))]))


def tar(members):
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w", format=tarfile.USTAR_FORMAT) as archive_file:
        for name, payload in members:
            info = tarfile.TarInfo(name)
            info.size = len(payload)
            info.mtime = 1614834367
            archive_file.addfile(info, io.BytesIO(payload))
    return out.getvalue()


def description(root):
    return json.dumps({"corvane_fls": dict({"json_version": "1.0"}, **root)}, indent=2).encode("ascii")


orig_name = description({"download_files": [{"orig_file_name": "../../x", "orig_file_type": "Code",
                                             "sec_pack": "x_SecureBlock.bin"}]})
not_used = description({
    "memory_map": [{"addr": "0x00003000", "length": "0x00000040", "class": "Not Used", "tag": "", "options": []}],
    "download_files": [{"orig_file_name": "code.fls", "orig_file_type": "Code", "sec_pack": "code_SecureBlock.bin",
                        "region": [{"name": "code_LoadMap0.bin", "addr": "0x00003000", "used_length": "0x00000010",
                                    "total_length": "0x00000040", "flags": ["ALLOW_SEC_BOOT_UPDATE"]}]}]})
deep = b'{"corvane_fls": ' + b"[" * 300 + b"x" + b" " * 4000 + b"}"

for target in ("corpus/fls3_loader_fuzz", "corpus/fls_file_load_fuzz"):
    write(target + "/orig_name_path.json", orig_name)
    write(target + "/deep_nesting.json", deep)
    write(target + "/not_used_link.fls3",
          tar([("meta.json", not_used), ("code_SecureBlock.bin", bytes(2048)), ("code_LoadMap0.bin", b"R" * 16)]))
    agreement = "../tests/oracles/fls3/agreement"
    for name in sorted(os.listdir(agreement)):
        shutil.copyfile(os.path.join(agreement, name), os.path.join(target, "agreement_" + name))
write("corpus/json_parser_fuzz/deep_nesting.json", deep)
