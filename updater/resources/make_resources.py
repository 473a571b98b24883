#!/usr/bin/env python3
"""Makes Firmhand's resource files: the default package description, two
stand-in firmware packages (the real packages cannot be reproduced here) and
the program icon. Run once; the output is kept in the tree."""
import struct
import zipfile

COMMENT = "Default description of the firmware base"
CARRIER = "Generic"


def description(comment, package_ver):
    lines = [
        '<?xml version="1.0" encoding="utf-8"?>',
        "<!-- %s -->" % comment,
        "<Package>",
        "\t<PackageVer>%s</PackageVer>" % package_ver,
        "\t<PackageType>FULL</PackageType>",
        "\t<CarrierList>",
        '\t\t<Carrier id="101" ver="18500.5001.00.01.08.39_.101.004">',
        '\t\t\t<FWImage file="18500.5001.00.01.08.39_.001.000_Secureboot.fls" ver="18500.5001.00.00.00.00" />',
        '\t\t\t<CustPack file="%s_cust.101.004_signed.fls" ver="000.000" />' % CARRIER,
        "\t\t</Carrier>",
        "\t</CarrierList>",
        "</Package>",
    ]
    return ("\r\n".join(lines) + "\r\n").encode("utf-8")


def package(path, flavour):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        def add(name, data):
            info = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, data)
        add("package_info.xml", description("stand-in %s firmware package" % flavour, "18500.5001.00.01.08.39"))
        add("18500.5001.00.01.08.39_.001.000_Secureboot.fls",
            ("Stand-in %s firmware image: not a flashable file.\n" % flavour).encode() * 8)
        add("%s_cust.101.004_signed.fls" % CARRIER, ("Stand-in %s carrier pack.\n" % flavour).encode() * 4)


def icon(path):
    size = 16
    pixels = b"".join(struct.pack("<BBBB", 0x30, 0x80, 0xC0, 0xFF) for _ in range(size * size))
    mask = b"\x00" * (4 * size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    image = header + pixels + mask
    with open(path, "wb") as out:
        out.write(struct.pack("<HHH", 0, 1, 1))
        out.write(struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), 6 + 16))
        out.write(image)


if __name__ == "__main__":
    data = description(COMMENT, "18500.5001.99.00.00.00")
    assert len(data) == 474, len(data)
    with open("package_info.xml", "wb") as out:
        out.write(data)
    package("FirmwarePacket.flz", "plain")
    package("FirmwarePacket_sec.flz", "secure")
    icon("Firmhand.ico")
