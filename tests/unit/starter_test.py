"""The starter (app/start.c) with packed programs that are sound and that are not.

Beside the starter, launcher.lz4 packs cat and launcher.bin is echo: started with an argument
ARG, a packed start prints the file ARG (its own bytes for /proc/self/exe), a start from
launcher.bin prints ARG itself. A sound frame must run the packed program, unpacked to the byte,
with LAUNCHER_FOLDER naming the folder (and no other); any malformed one must fall back to
launcher.bin, never crash or run what it unpacked.
  starter_test.py STARTER
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

STARTER = sys.argv[1] if len(sys.argv) > 1 else ""
MAGIC = struct.pack("<I", 0x184D2204)
CAT = shutil.which("cat")
ECHO = shutil.which("echo")


def frame(blocks, size, flags=0x68, end=True):
    """An LZ4 frame: version 1, independent blocks, the content's size; `blocks` as they are."""
    header = MAGIC + bytes([flags, 0x70]) + struct.pack("<Q", size) + b"\0"
    return header + b"".join(blocks) + (b"\0\0\0\0" if end else b"")


def stored(data):
    return struct.pack("<I", len(data) | 0x80000000) + data


def packed(data):
    return struct.pack("<I", len(data)) + data


def lz4(data, *options):
    """`data` packed by the lz4 tool, from a file (from a pipe it leaves the size out)."""
    with tempfile.TemporaryDirectory() as folder:
        name = os.path.join(folder, "program")
        with open(name, "wb") as out:
            out.write(data)
        subprocess.run(["lz4", "-q", "-q", "--content-size", *options, name, name + ".lz4"],
                       check=True)
        with open(name + ".lz4", "rb") as result:
            return result.read()


class StarterTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(CAT, "rb") as program:
            cls.cat = program.read()

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="starter-")
        shutil.copy(STARTER, os.path.join(self.dir, "launcher"))
        shutil.copy(ECHO, os.path.join(self.dir, "launcher.bin"))

    def tearDown(self):
        shutil.rmtree(self.dir)

    def start(self, frame_bytes, argument):
        with open(os.path.join(self.dir, "launcher.lz4"), "wb") as out:
            out.write(frame_bytes)
        env = dict(os.environ, LAUNCHER_FOLDER="/elsewhere/")
        done = subprocess.run([os.path.join(self.dir, "launcher"), argument], env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=20)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout

    def assertPackedRuns(self, frame_bytes, content):
        self.assertEqual(self.start(frame_bytes, "/proc/self/exe"), content)
        variables = self.start(frame_bytes, "/proc/self/environ").split(b"\0")
        folders = [v for v in variables if v.startswith(b"LAUNCHER_FOLDER=")]
        self.assertEqual(folders, [b"LAUNCHER_FOLDER=" + self.dir.encode() + b"/"])

    def assertFallsBack(self, frame_bytes):
        self.assertEqual(self.start(frame_bytes, "/proc/self/exe"), b"/proc/self/exe\n")

    def test_sound_frames_run_the_packed_program(self):
        padded = self.cat + bytes(300_000) + self.cat  # past a 64 KiB block, matches far back
        cases = {
            "the build's options": (lz4(self.cat, "-12", "-B7", "-BD", "--no-frame-crc"), self.cat),
            "linked 64 KiB blocks, checksums": (lz4(padded, "-9", "-B4", "-BD", "-BX"), padded),
            "independent blocks": (lz4(padded, "-1", "-B4", "-BI"), padded),
            "a stored block": (frame([stored(self.cat)], len(self.cat)), self.cat),
            # The second block copies the first one's first 1000 bytes, then ends in a literal.
            "stored, then a match into it": (
                frame([stored(self.cat),
                       packed(bytes([0x0F]) + struct.pack("<H", len(self.cat)) +
                              bytes([255, 255, 255, 216, 0x10]) + b"Z")],
                      len(self.cat) + 1001), self.cat + self.cat[:1000] + b"Z"),
        }
        for name, (frame_bytes, content) in cases.items():
            with self.subTest(name):
                self.assertPackedRuns(frame_bytes, content)

    def test_malformed_frames_fall_back_to_the_plain_program(self):
        size = len(self.cat)
        sound = lz4(self.cat, "-12", "-B7", "-BD", "--no-frame-crc")
        cases = {
            "not LZ4": b"#!/bin/sh\necho packed\n",
            "empty": b"",
            "the magic alone": MAGIC,
            "version 0": frame([stored(self.cat)], size, flags=0x28),
            "no content size": frame([stored(self.cat)], size, flags=0x60)[:6] + b"\0" +
            stored(self.cat) + b"\0\0\0\0",
            "a dictionary": frame([stored(self.cat)], size, flags=0x69),
            "content size 0": frame([stored(self.cat)], 0),
            "content size 1 TiB": frame([stored(self.cat)], 1 << 40),
            "content longer than the blocks": frame([stored(self.cat)], size + 1),
            "blocks longer than the content": frame([stored(self.cat)], size - 1),
            "a block past the file's end": frame([struct.pack("<I", 1 << 20) + self.cat], size),
            "no end mark": frame([stored(self.cat)], size, end=False),
            "a match at offset 0": frame([packed(bytes([0x10]) + b"A" + b"\0\0" + b"\0")], 64),
            "a match before the start": frame([packed(bytes([0x10]) + b"A" + b"\2\0")], 64),
            "a match past the content": frame([packed(bytes([0x1F]) + b"A\1\0" + b"\xff" * 40 +
                                                      b"\0" + bytes([0x00]))], 16),
            "literals past the block": frame([packed(bytes([0x50]) + b"AB")], 5),
            "a literal length off the block's end": frame([packed(bytes([0xF0, 255, 255]))], 600),
            "a block with no bytes after its match": frame([packed(bytes([0x10]) + b"A\1")], 6),
        }
        for cut in range(0, len(sound), max(1, len(sound) // 40)):
            cases[f"cut to {cut} bytes"] = sound[:cut]
        cases["cut by its end mark"] = sound[:-4]
        for name, frame_bytes in cases.items():
            with self.subTest(name):
                self.assertFallsBack(frame_bytes)


if __name__ == "__main__":
    if not STARTER:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    unittest.main(argv=sys.argv[:1], verbosity=1)
