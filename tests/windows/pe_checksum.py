#!/usr/bin/env python3
"""What a Windows program's header should say, worked out from the file itself:

    pe_checksum.py EXE

prints three hexadecimal numbers on one line: the file header's Characteristics, the optional
header's CheckSum as stored, and the checksum of the file as Windows computes it (16-bit words
added with end-around carry, the CheckSum field left out, plus the file's length). Standard
library only, so that the check does not share its code with the tool that set them.
"""
import struct
import sys


def header(data):
    """(Characteristics, stored CheckSum, computed checksum) of a PE image, or a reason."""
    if len(data) < 0x40 or data[:2] != b"MZ":
        return "no MZ header"
    nt = struct.unpack_from("<I", data, 0x3C)[0]
    if nt + 24 + 68 > len(data) or data[nt:nt + 4] != b"PE\0\0":
        return "no PE header"
    characteristics = struct.unpack_from("<H", data, nt + 22)[0]
    at = nt + 24 + 64  # CheckSum, at the same place in PE32 and PE32+
    stored = struct.unpack_from("<I", data, at)[0]
    words = data[:at] + b"\0\0\0\0" + data[at + 4:]
    if len(words) % 2:
        words += b"\0"
    total = sum(struct.unpack(f"<{len(words) // 2}H", words))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return characteristics, stored, total + len(data)


def main(argv):
    if len(argv) != 2:
        print("usage: pe_checksum.py EXE", file=sys.stderr)
        return 2
    try:
        with open(argv[1], "rb") as program:
            found = header(program.read())
    except OSError as error:
        print(f"pe_checksum.py: cannot read {argv[1]}: {error.strerror}", file=sys.stderr)
        return 1
    if isinstance(found, str):
        print(f"pe_checksum.py: {argv[1]} is not a Windows program: {found}", file=sys.stderr)
        return 1
    print("%04x %08x %08x" % found)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
