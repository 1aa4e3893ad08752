"""The names every reader's system opens unchanged (scripts/lib/names.py): a table of names and
the fault each gives, the path's length under D:\\ and the ZIP's top folder, and the same rules
for app/catalogue.tsv's document names at build time.
  names_test.py SOURCE_DIR
"""
import os
import subprocess
import sys
import tempfile
import unittest

SOURCE_DIR = (sys.argv[1:2] + [""])[0]
sys.path.insert(0, os.path.join(SOURCE_DIR, "scripts", "lib"))

import names  # noqa: E402

# name: what its fault must hold (None: a sound name)
NAMES = {
    "Обложка.pdf": None,
    "Новое название «Велдора-2024» — том 2, материалы секции цифрового обучения.pdf": None,
    "Раздел 1; тезисы.pdf": "the character ';'",
    "Итоги: 2023.pdf": "the character ':'",
    "Обложка 📘.pdf": "U+1F4D8",
    "a\u202eb.pdf": "invisible control character U+202E",
    "zero\u200bwidth.pdf": "invisible control character U+200B",
    "e\u0301te.pdf": "composed form (NFC)",
    "COM1.pdf": "reserved device name COM1",
    "com¹.txt": "reserved device name COM¹",
    "lpt3": "reserved device name LPT3",
    "Обложка.pdf.": "ends in a dot or a space",
    "x" * 104: "104 UTF-16 code units",
    "tab\there": "control character U+0009",
    "next\u0085line": "control character U+0085",
}


class NamesTest(unittest.TestCase):
    def test_each_name(self):
        for name, wanted in NAMES.items():
            with self.subTest(name=name):
                found = names.fault(name)
                if wanted is None:
                    self.assertIsNone(found)
                else:
                    self.assertIsNotNone(found)
                    self.assertIn(wanted, found)

    def test_the_path_under_the_disc_and_the_zips_folder(self):
        # "D:\collection\" is 14 characters: 226 more are the most; the ZIP's top folder
        # "proceedings\collection\" 23, so 217.
        self.assertIsNone(names.too_long("a" * 226, "x"))
        self.assertIn("241 characters long under D:\\", names.too_long("a" * 227, "x"))
        self.assertIsNone(names.too_long("a" * 217, "proceedings"))
        self.assertIn("241 characters long under proceedings\\",
                      names.too_long("a" * 218, "proceedings"))
        folder = "Сборник трудов конференции «Велдора-2023»"
        self.assertIn(f"under {folder}\\", names.too_long("a" * 200, folder))
        with tempfile.TemporaryDirectory() as top:
            deep = os.path.join(top, "b" * 100, "c" * 100)
            os.makedirs(deep)
            open(os.path.join(deep, "d" * 30 + ".pdf"), "w").close()
            found = names.check_tree(top, "collection")
            self.assertIn("the path is 250 characters long under D:\\", found)
            self.assertIn("d" * 30 + ".pdf", found)

    def test_twins_differing_in_case_or_composition(self):
        with tempfile.TemporaryDirectory() as top:
            for name in ("Программа.pdf", "ПРОГРАММА.pdf"):
                open(os.path.join(top, name), "w").close()
            self.assertIn("equals", names.check_tree(top, "c"))
        with tempfile.TemporaryDirectory() as top:
            for name in ("\u00e9.pdf", "e\u0301.pdf"):
                open(os.path.join(top, name), "w").close()
            self.assertIn("composed form", names.check_tree(top, "c"))

    def test_the_catalogues_document_names(self):
        rows = [
            ("Panel1\tA\tОбложка.pdf\nPanel2\tB\t@CONFERENCE_URL@\n", None),
            ("# comment; a\tb\tc;d\nPanel1\tA\ta.pdf\n", None),
            ("Panel1\tA\ta.pdf\nPanel2\tB\tРаздел 1; тезисы.pdf\n",
             ":2: the document name 'Раздел 1; тезисы.pdf' holds the character ';'"),
            ("\ufeffPanel1\tA\tОбложка 📘.pdf\r\n", ":1: the document name 'Обложка 📘.pdf'"),
            ("Panel1\tA\thttps://example.org/a;b\n", None),
        ]
        for text, wanted in rows:
            with self.subTest(text=text), tempfile.TemporaryDirectory() as folder:
                path = os.path.join(folder, "catalogue.tsv")
                with open(path, "w", encoding="utf-8", newline="") as f:
                    f.write(text)
                done = subprocess.run([sys.executable, "-B", os.path.join(
                    SOURCE_DIR, "scripts", "lib", "names.py"), "--catalogue", path],
                    capture_output=True, text=True, check=False)
                if wanted is None:
                    self.assertEqual((done.returncode, done.stderr), (0, ""))
                else:
                    self.assertEqual(done.returncode, 1)
                    self.assertEqual(done.stderr.count("\n"), 1, done.stderr)
                    self.assertTrue(done.stderr.startswith(f"catalogue: {path}{wanted}"),
                                    done.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
