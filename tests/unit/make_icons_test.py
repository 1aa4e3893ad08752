"""tools/make-icons.py makes the icon files from one square PNG: the sizes each file holds,
32 bits a pixel, the largest stored as PNG, the picture scaled, the same bytes every run; and a
picture it cannot use fails with one line.
  make_icons_test.py SOURCE_DIR
"""
import io
import os
import struct
import subprocess
import sys
import tempfile
import unittest

from PIL import Image

SOURCE_DIR = (sys.argv[1:2] + [""])[0]
MAKE_ICONS = os.path.join(SOURCE_DIR, "tools", "make-icons.py")
FILES = {"launcher.ico": (16, 24, 32, 48, 256), "window.ico": (16, 24, 32, 48)}

# Quadrants of four colours on a transparent frame an eighth of the side wide.
COLOURS = ((200, 30, 30, 255), (30, 160, 40, 255), (20, 40, 210, 255), (240, 220, 60, 255))


def fixture(side, mode="RGBA"):
    picture = Image.new("RGBA", (side, side), (0, 0, 0, 0))
    frame, half = side // 8, side // 2
    for i, colour in enumerate(COLOURS):
        x, y = (i % 2) * half, (i // 2) * half
        picture.paste(colour, (max(x, frame), max(y, frame), min(x + half, side - frame),
                               min(y + half, side - frame)))
    return picture if mode == "RGBA" else picture.convert(mode)


def make(source, out):
    return subprocess.run([sys.executable, MAKE_ICONS, source, out], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True, check=False)


def entries(data):
    """(width, height, bit depth, image bytes) of each image of an .ico file, in its order."""
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    assert (reserved, kind) == (0, 1), "not an icon file"
    out = []
    for i in range(count):
        w, h, _, _, _, bits, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        out.append((w or 256, h or 256, bits, data[offset:offset + size]))
    return out


def decoded(image):
    """An image of an icon file as RGBA: PNG as it is, a DIB through Pillow's reader."""
    if image.startswith(b"\x89PNG"):
        return Image.open(io.BytesIO(image)).convert("RGBA")
    width = struct.unpack_from("<i", image, 4)[0]
    header = struct.pack("<HHHBBBBHHII", 0, 1, 1, width % 256, width % 256, 0, 0, 1, 32,
                         len(image), 22)
    return Image.open(io.BytesIO(header + image)).convert("RGBA")


class MadeIcons(unittest.TestCase):
    """The icons made from pictures other than the shipped one."""

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory()
        cls.pictures = {"RGBA 320": fixture(320), "RGB 256": fixture(256, "RGB"),
                        "palette 512": fixture(512, "P")}
        cls.made = {}
        for name, picture in cls.pictures.items():
            source = os.path.join(cls.work.name, name + ".png")
            picture.save(source)
            for run in ("first", "second"):
                out = os.path.join(cls.work.name, name, run)
                done = make(source, out)
                assert done.returncode == 0, done.stderr
                for file in FILES:
                    with open(os.path.join(out, file), "rb") as f:
                        cls.made[name, run, file] = f.read()

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def test_sizes_are_32_bit_and_only_the_largest_png(self):
        for name in self.pictures:
            for file, sizes in FILES.items():
                with self.subTest(picture=name, file=file):
                    images = entries(self.made[name, "first", file])
                    self.assertEqual([(w, h) for w, h, _, _ in images], [(s, s) for s in sizes])
                    self.assertEqual({bits for _, _, bits, _ in images}, {32})
                    png = [w for w, _, _, image in images if image.startswith(b"\x89PNG")]
                    self.assertEqual(png, [256] if 256 in sizes else [])
                    for w, _, _, image in images:
                        self.assertEqual(decoded(image).size, (w, w))

    def test_the_same_picture_gives_the_same_bytes(self):
        for name in self.pictures:
            for file in FILES:
                with self.subTest(picture=name, file=file):
                    self.assertEqual(self.made[name, "first", file],
                                     self.made[name, "second", file])

    def test_each_image_is_the_picture_scaled(self):
        for name, picture in self.pictures.items():
            for file in FILES:
                for w, _, _, image in entries(self.made[name, "first", file]):
                    with self.subTest(picture=name, file=file, size=w):
                        self.assert_scaled(decoded(image), picture.convert("RGBA"))

    def assert_scaled(self, image, picture):
        # Where the picture is of one colour around a point (each quadrant's middle, the frame's
        # corners), the image has that colour; clear where it is clear.
        side, scale = image.size[0], picture.size[0] / image.size[0]
        quarter, last = side // 4, side - 1
        for x, y in ((quarter, quarter), (last - quarter, quarter), (quarter, last - quarter),
                     (last - quarter, last - quarter), (0, 0), (last, 0), (0, last), (last, last)):
            want = picture.getpixel((int((x + 0.5) * scale), int((y + 0.5) * scale)))
            got = image.getpixel((x, y))
            self.assertEqual(got[3], want[3], f"alpha at {(x, y)}")
            if want[3] == 255:
                for a, b in zip(want[:3], got[:3]):
                    self.assertLessEqual(abs(a - b), 4, f"{got} at {(x, y)}, not {want}")


class UnusablePictures(unittest.TestCase):
    """One line naming the file and what is wrong, status 1, no icon file written."""

    def test_one_line_each(self):
        with tempfile.TemporaryDirectory() as work:
            def saved(name, picture, kind="PNG"):
                path = os.path.join(work, name)
                picture.save(path, kind)
                return path

            def written(name, data):
                path = os.path.join(work, name)
                with open(path, "wb") as f:
                    f.write(data)
                return path

            with open(saved("good.png", fixture(256)), "rb") as f:
                good = f.read()
            rows = [
                (saved("wide.png", fixture(256).resize((300, 256))),
                 "300 x 256 pixels, not square"),
                (saved("small.png", fixture(128)), "128 x 128 pixels, too small"),
                (saved("photo.jpg", fixture(256, "RGB"), "JPEG"), "not a PNG file"),
                (saved("old.ico", fixture(256), "ICO"), "not a PNG file"),
                (written("cut.png", good[:len(good) // 2]), "a damaged PNG file"),
                (os.path.join(work, "missing.png"), "cannot read it"),
            ]
            for path, why in rows:
                with self.subTest(picture=os.path.basename(path)):
                    out = os.path.join(work, "out-" + os.path.basename(path))
                    done = make(path, out)
                    self.assertEqual(done.returncode, 1)
                    self.assertEqual(done.stdout, "")
                    self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
                    self.assertTrue(done.stderr.startswith(f"make-icons: {path}: {why}"),
                                    done.stderr)
                    if "pixels" in why or why == "not a PNG file":
                        self.assertIn("a square PNG of at least 256 x 256 pixels", done.stderr)
                    self.assertFalse(os.path.exists(out))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
