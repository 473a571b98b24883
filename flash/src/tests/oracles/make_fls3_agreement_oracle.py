#!/usr/bin/env python3
"""Writes FLS3 containers made by Python's tarfile into fls3/agreement/, whose
meta.json and members agree or disagree on the files' names:
    reordered.fls3      two files, members in another order than described
    other_name.fls3     describes y, holds z
    named_thrice.fls3   describes x three times, holds x, p and q
    member_twice.fls3   describes x and y, holds x twice
    meta_twice.fls3     two meta.json members
    one_more.fls3       describes x, holds x and y
    one_less.fls3       describes x and y, holds x
    names_meta.fls3     describes a boot file named meta.json, holds z
The tests read them where Python does not run (Wine); they are fuzz seeds too.

Run from this folder: python3 make_fls3_agreement_oracle.py
"""
import io
import json
import tarfile


def description(boot=(), meta=()):
    root = {"json_version": "1.0", "tool_version": "python oracle"}
    if meta:
        root["meta_files"] = [{"name": n, "type": "Text", "size": "0x%08X" % s} for n, s in meta]
    if boot:
        root["boot_files"] = [{"name": n, "type": "PSI", "size": "0x%08X" % s} for n, s in boot]
    return json.dumps({"corvane_fls": root}, indent=2).encode("ascii")


def write(name, members):
    with tarfile.open("fls3/agreement/" + name, "w", format=tarfile.USTAR_FORMAT) as tar:
        for member, data in members:
            info = tarfile.TarInfo(member)
            info.size = len(data)
            info.mtime = 1614834367
            info.uname = "builder"
            info.gname = "builder"
            tar.addfile(info, io.BytesIO(data))


write("reordered.fls3", [("b.txt", b"BB"), ("meta.json", description(boot=[("a.bin", 3)], meta=[("b.txt", 2)])),
                         ("a.bin", b"AAA")])
write("other_name.fls3", [("meta.json", description(boot=[("y", 4)])), ("z", b"ZZZZ")])
write("named_thrice.fls3", [("meta.json", description(boot=[("x", 1), ("x", 1), ("x", 1)])), ("x", b"X"),
                            ("p", b"P"), ("q", b"Q")])
write("member_twice.fls3", [("meta.json", description(boot=[("x", 1), ("y", 1)])), ("x", b"1"), ("x", b"2")])
write("meta_twice.fls3", [("meta.json", description(boot=[("x", 1)])), ("x", b"X"),
                          ("meta.json", description())])
write("one_more.fls3", [("meta.json", description(boot=[("x", 1)])), ("x", b"X"), ("y", b"Y")])
write("one_less.fls3", [("meta.json", description(boot=[("x", 1), ("y", 1)])), ("x", b"X")])
write("names_meta.fls3", [("meta.json", description(boot=[("meta.json", 1)])), ("z", b"Z")])
