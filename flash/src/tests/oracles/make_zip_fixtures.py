#!/usr/bin/env python3
"""Writes ZIP fixtures and their oracle into a folder.

Good archives are made by Python's zipfile (and by the zip tool when it is
installed); for each one the manifest lists the members in directory order
and where the bytes Python reads for it lie in <archive>.members. Damaged
archives are Python-made ones with single fields patched.

Usage: python3 make_zip_fixtures.py <folder>
The committed copy in zip/ was made by: python3 make_zip_fixtures.py zip
"""
import io
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import warnings
import zipfile
import zlib

STAMP = (2020, 1, 2, 3, 4, 6)
rng = random.Random(270)


def text_bytes(n):
    words = [b"psi", b"ebl", b"flash", b"region", b"0x0000", b"boot", b"nvm"]
    out = bytearray()
    while len(out) < n:
        out += rng.choice(words) + b" "
    return bytes(out[:n])


def random_bytes(n):
    return bytes(rng.getrandbits(8) for _ in range(n))


def make(members, comment=b""):
    """members: (name, data, method, file comment)."""
    buffer = io.BytesIO()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        with zipfile.ZipFile(buffer, "w") as archive:
            for name, data, method, file_comment in members:
                info = zipfile.ZipInfo(name, STAMP)
                info.compress_type = method
                info.comment = file_comment
                archive.writestr(info, data)
            archive.comment = comment
    return buffer.getvalue()


def central_records(blob, base=0):
    """Offsets (in blob) of the central directory records."""
    end = blob.rindex(b"PK\x05\x06")
    total, _, cd_offset = struct.unpack_from("<HII", blob, end + 10)
    offsets, position = [], base + cd_offset
    for _ in range(total):
        offsets.append(position)
        nlen, elen, clen = struct.unpack_from("<HHH", blob, position + 28)
        position += 46 + nlen + elen + clen
    return offsets


def patch_central(blob, index, fmt, field_offset, value):
    blob = bytearray(blob)
    struct.pack_into(fmt, blob, central_records(blob)[index] + field_offset, value)
    return bytes(blob)


def data_start(blob, index):
    record = central_records(blob)[index]
    local = struct.unpack_from("<I", blob, record + 42)[0]
    nlen, elen = struct.unpack_from("<HH", blob, local + 26)
    return local + 30 + nlen + elen


def equal_size_deflate():
    """Data whose raw deflate stream is exactly as long as the data."""
    tail = random_bytes(300)
    for k in range(1, 4000):
        data = b"A" * k + tail
        packer = zlib.compressobj(zlib.Z_DEFAULT_COMPRESSION, zlib.DEFLATED, -15)
        if len(packer.compress(data) + packer.flush()) == len(data):
            return data
    raise SystemExit("no equal-size deflate data found")


class Manifest:
    def __init__(self, folder):
        self.folder = folder
        self.lines = []

    def archive(self, file_name, blob, offset=0, size=0, prefix=b"", suffix=b"", readable=None):
        """readable: the same members in an archive that Python itself can
        read, where blob is one it misreads."""
        path = os.path.join(self.folder, file_name)
        with open(path, "wb") as out:
            out.write(prefix + blob + suffix)
        # The oracle: what Python reads, member by member, in directory order.
        with zipfile.ZipFile(io.BytesIO(readable or blob)) as archive:
            infos = archive.infolist()
            members = b""
            self.lines.append("archive %s %d %d %d" % (file_name, offset, size, len(infos)))
            for info in infos:
                data = archive.open(info).read()
                self.lines.append("entry %s %d %d %d" % (info.filename.encode("utf-8").hex() or "-",
                                                          info.compress_type, len(members), len(data)))
                members += data
        with open(os.path.join(self.folder, file_name + ".members"), "wb") as out:
            out.write(members)

    def write(self):
        with open(os.path.join(self.folder, "manifest.txt"), "w") as out:
            out.write("\n".join(self.lines) + "\n")


def write(folder, name, blob):
    with open(os.path.join(folder, name), "wb") as out:
        out.write(blob)


def zip_tool_archive(folder, manifest):
    tool = shutil.which("zip")
    if tool is None:
        return
    with tempfile.TemporaryDirectory() as work:
        files = {"notes.txt": text_bytes(20000), "noise.bin": random_bytes(3000),
                 "empty.txt": b"", "plain.txt": text_bytes(700)}
        for name, data in files.items():
            with open(os.path.join(work, name), "wb") as out:
                out.write(data)
        target = os.path.join(work, "tool.zip")
        run = lambda *args, **kw: subprocess.run([tool, "-q", "-X"] + list(args), cwd=work, check=True, **kw)
        run("-9", target, "notes.txt", "noise.bin", "empty.txt")
        run("-0", target, "plain.txt")
        # Read from a pipe: sizes follow the data in a descriptor.
        run(target, "-", input=text_bytes(5000))
        with open(target, "rb") as f:
            manifest.archive("zip_tool.zip", f.read())


def main(folder):
    os.makedirs(folder, exist_ok=True)
    manifest = Manifest(folder)
    S, D = zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED

    mixed = make([("psi_ram.fls", text_bytes(5000), D, b""),
                  ("ebl.fls", random_bytes(4000), D, b""),
                  ("stored.txt", text_bytes(300), S, b""),
                  ("empty_stored", b"", S, b""),
                  ("empty_deflated", b"", D, b""),
                  ("boot/nested.bin", random_bytes(1000), S, b"")])
    manifest.archive("mixed.zip", mixed)
    small = [("a.txt", text_bytes(200), D, b""), ("b.bin", random_bytes(150), S, b"")]
    manifest.archive("comment_100.zip", make(small, b"c" * 100))
    manifest.archive("comment_65535.zip", make(small, bytes(rng.randrange(32, 127) for _ in range(65535))))
    # An end-record look-alike inside the comment must not be taken.
    manifest.archive("comment_signature.zip", make(small, b"note PK\x05\x06" + b"\x00" * 18 + b" tail"),
                     readable=make(small, b"note"))
    manifest.archive("duplicates.zip", make([("same.txt", b"first copy", D, b""), ("other.txt", b"x", S, b""),
                                             ("same.txt", b"second copy", S, b"")]))
    manifest.archive("file_comments.zip", make([("one.txt", text_bytes(100), D, b"first file's comment"),
                                                ("two.txt", text_bytes(120), S, b"x" * 300),
                                                ("three.txt", text_bytes(140), D, b"")]))
    manifest.archive("case.zip", make([("Data.bin", b"mixed case", S, b""), ("DATA.BIN", b"upper case", D, b"")]))
    manifest.archive("empty.zip", make([]))
    manifest.archive("equal_sizes.zip", make([("tricky.bin", equal_size_deflate(), D, b"")]))
    inner = make([("inner.txt", text_bytes(900), D, b""), ("inner.bin", random_bytes(64), S, b"")])
    prefix, suffix = random_bytes(1000).replace(b"PK", b"pk"), random_bytes(700).replace(b"PK", b"pk")
    manifest.archive("embedded.bin", inner, offset=1000, size=len(inner), prefix=prefix, suffix=suffix)
    manifest.archive("prefixed.bin", inner, offset=1000, size=0, prefix=prefix)
    zip_tool_archive(folder, manifest)
    manifest.write()

    # Damaged archives; the tests name the error each must give.
    three = make([("first.txt", text_bytes(4000), D, b""), ("member.txt", text_bytes(3000), D, b""),
                  ("plain.bin", random_bytes(100), S, b"")])
    write(folder, "bad_dir_signature.zip", patch_central(three, 1, "<I", 0, 0x03014B50))
    member = central_records(three)[1]
    csize = struct.unpack_from("<I", three, member + 20)[0]
    usize = struct.unpack_from("<I", three, member + 24)[0]
    crc = struct.unpack_from("<I", three, member + 16)[0]
    write(folder, "truncated_deflate.zip", patch_central(three, 1, "<I", 20, csize // 2))
    damaged = bytearray(three)
    damaged[data_start(three, 1)] = 0x07  # last block, reserved block type
    write(folder, "damaged_deflate.zip", bytes(damaged))
    write(folder, "bad_crc.zip", patch_central(three, 1, "<I", 16, crc ^ 0x10))
    write(folder, "unsupported_method.zip", patch_central(three, 1, "<H", 10, 12))
    write(folder, "stored_size_mismatch.zip", patch_central(three, 2, "<I", 24, 101))
    write(folder, "size_beyond_ratio.zip", patch_central(three, 1, "<I", 24, csize * 1032 + 1))
    write(folder, "data_beyond_end.zip", patch_central(three, 2, "<I", 20, len(three)))
    write(folder, "declared_too_small.zip", patch_central(three, 1, "<I", 24, usize - 1))
    write(folder, "declared_too_large.zip", patch_central(three, 1, "<I", 24, usize + 1))
    end = three.rindex(b"PK\x05\x06")
    too_many = bytearray(three)
    struct.pack_into("<HH", too_many, end + 8, 4, 4)
    write(folder, "too_many_records.zip", bytes(too_many))
    write(folder, "not_a_zip.bin", random_bytes(5000).replace(b"PK", b"pk"))
    write(folder, "end_too_far.bin", three + b"\x00" * 65600)


if __name__ == "__main__":
    main(sys.argv[1])
