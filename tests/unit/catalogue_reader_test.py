"""Publishing reads app/catalogue.tsv as the build does: for each file of the table,
scripts/lib/catalogue.py finds the documents that `lfmc --catalogue` compiles into the program,
or fails with the line lfmc prints.
  catalogue_reader_test.py SOURCE_DIR LFMC
"""
import os
import re
import subprocess
import sys
import tempfile
import unittest

SOURCE_DIR, LFMC = (sys.argv[1:3] + ["", ""])[:2]
sys.path.insert(0, os.path.join(SOURCE_DIR, "scripts", "lib"))

import catalogue  # noqa: E402
from runner import Fault  # noqa: E402

FILES = {
    "UTF-8": "Panel1\tДве|строки\tОбложка «2024».pdf\nPanel2\tСайт\t@CONFERENCE_URL@\n",
    "BOM and CRLF": "\ufeffPanel1\tA\ta.pdf\r\nPanel2\tB\thttps://example.org/\r\n",
    "comments and blank lines": "# tile\tcaption\ttarget\n\nPanel1\tA\ta.pdf\n\n",
    "a line separator in a caption": "Panel1\tA\u2028B\ta.pdf\nPanel2\tC\tc.pdf\n",
    "Windows-1251": "Panel1\tA\ta.pdf\nPanel2\tОбложка\tb.pdf\n".encode("cp1251"),
    "a stray tab": "Panel1\tA\ta.pdf\t\n",
    "one field": "Panel1 A a.pdf\n",
}


def compiled(root):
    """(documents, fault) as lfmc --catalogue gives them for the tree `root`."""
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "catalogue.inc")
        done = subprocess.run([LFMC, "--catalogue", "app/catalogue.tsv", out],
                              stderr=subprocess.PIPE, cwd=root)
        if done.returncode != 0:
            return None, done.stderr.decode().removeprefix("lfmc: ").strip()
        with open(out, encoding="utf-8") as rows:
            text = rows.read()
    return re.findall(r'^\{TTargetKind::kDocument, [^,]+, "[^"]*", "([^"]*)"\},$', text, re.M), None


class CatalogueReaderTest(unittest.TestCase):
    def test_publishing_reads_what_the_build_compiles(self):
        for name, content in FILES.items():
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                os.makedirs(os.path.join(root, "app"))
                path = os.path.join(root, "app", "catalogue.tsv")
                with open(path, "wb") as out:
                    out.write(content if isinstance(content, bytes) else content.encode())
                documents, fault = compiled(root)
                try:
                    self.assertEqual(catalogue.documents(root), documents)
                    self.assertIsNone(fault)
                except Fault as error:
                    self.assertEqual(str(error), fault)


if __name__ == "__main__":
    if not LFMC:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    unittest.main(argv=sys.argv[:1], verbosity=1)
