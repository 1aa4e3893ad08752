#!/usr/bin/python3
"""Marks a Windows program to run from swap, from removable and from network drives, and sets
its header checksum:

    pe-flags.py EXE

With IMAGE_FILE_REMOVABLE_RUN_FROM_SWAP and IMAGE_FILE_NET_RUN_FROM_SWAP in the file header's
Characteristics, Windows copies the whole image into memory at start instead of paging it in
from the medium. GNU ld has no option for them, and strip clears them: the build sets them
after the link (cmake/windows.cmake), scripts/publish again after stripping. The checksum is
computed once the flags are set. The file is rewritten only there, so the same input gives the
same bytes; running it twice changes nothing.
"""
import os
import sys
import tempfile

try:
    import pefile
except ImportError:
    sys.exit("pe-flags.py: no pefile module for this Python (scripts/setup installs "
             "python3-pefile)")

RUN_FROM_SWAP = 0x0400 | 0x0800  # IMAGE_FILE_REMOVABLE_RUN_FROM_SWAP, IMAGE_FILE_NET_RUN_FROM_SWAP


def main(argv):
    if len(argv) != 2:
        print("usage: pe-flags.py EXE", file=sys.stderr)
        return 2
    path = argv[1]
    try:
        with open(path, "rb") as program:
            data = program.read()
    except OSError as error:
        print(f"pe-flags.py: cannot read {path}: {error.strerror}", file=sys.stderr)
        return 1
    try:
        # The headers alone: nothing else is parsed, so nothing else is written back.
        pe = pefile.PE(data=data, fast_load=True)
    except pefile.PEFormatError as error:
        print(f"pe-flags.py: {path} is not a Windows program: {error.value}", file=sys.stderr)
        return 1
    pe.FILE_HEADER.Characteristics |= RUN_FROM_SWAP
    pe.OPTIONAL_HEADER.CheckSum = pe.generate_checksum()
    out = bytes(pe.write())
    if out == data:
        return 0
    # Whole or not at all: a new file beside it, with its mode, put in its place.
    folder = os.path.dirname(os.path.abspath(path))
    try:
        fd, temporary = tempfile.mkstemp(prefix=".pe-flags.", dir=folder)
        try:
            with os.fdopen(fd, "wb") as program:
                program.write(out)
            os.chmod(temporary, os.stat(path).st_mode & 0o7777)
            os.replace(temporary, path)
        except BaseException:
            os.unlink(temporary)
            raise
    except OSError as error:
        print(f"pe-flags.py: cannot write {path}: {error.strerror}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
