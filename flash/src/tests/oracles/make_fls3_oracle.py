#!/usr/bin/env python3
"""Writes FLS3 containers made by Python's tarfile into fls3/, for the tests
that run where Python does not (Wine) and as fuzz seeds:
    simple.fls3     USTAR archive: meta.json, boot/psi.bin (a folder part),
                    a sec pack of 600 bytes and a region of 32 bytes
    gnu_magic.fls3  the same members in GNU format ("ustar" and a space)
    simple.json     the meta.json member alone

Run from this folder: python3 make_fls3_oracle.py
"""
import io
import json
import tarfile

META = {
    "corvane_fls": {
        "json_version": "1.0",
        "tool_version": "python oracle",
        "created": "2021-03-04 05:06:07 +0000",
        "last_modified": "2021-03-04 05:06:08 +0000",
        "platform": {"chip_name": "VEKT7360", "chip_version": "B0", "technology": "NAND"},
        "memory_map": [
            {"addr": "0x60000000", "length": "0x00100000", "class": "Code", "tag": "CODE",
             "options": ["ALLOW_SEC_BOOT_UPDATE"]}
        ],
        "partition_config": {"partition_marker": "0x00001234"},
        "boot_files": [{"name": "psi.bin", "type": "PSI", "size": "0x00000010"}],
        "download_files": [
            {
                "orig_file_name": "code.fls",
                "orig_file_type": "Code",
                "orig_file_timestamp": "2021-03-04 05:06:07",
                "sec_pack": "code_SecureBlock.bin",
                "region": [
                    {"name": "code_LoadMap0.bin", "addr": "0x60000000", "used_length": "0x00000020",
                     "total_length": "0x00100000", "flags": ["ALLOW_SEC_BOOT_UPDATE"]}
                ],
            }
        ],
    }
}

MEMBERS = [
    ("meta.json", json.dumps(META, indent=2).encode("ascii")),
    ("boot/psi.bin", bytes(range(16))),
    ("code_SecureBlock.bin", bytes((i * 7) & 0xFF for i in range(600))),
    ("code_LoadMap0.bin", b"R" * 32),
]


def write(path, fmt):
    with tarfile.open(path, "w", format=fmt) as tar:
        for name, data in MEMBERS:
            info = tarfile.TarInfo(name)
            info.size = len(data)
            info.mtime = 1614834367
            info.uname = "builder"
            info.gname = "builder"
            tar.addfile(info, io.BytesIO(data))


write("fls3/simple.fls3", tarfile.USTAR_FORMAT)
write("fls3/gnu_magic.fls3", tarfile.GNU_FORMAT)
with open("fls3/simple.json", "wb") as out:
    out.write(MEMBERS[0][1])
