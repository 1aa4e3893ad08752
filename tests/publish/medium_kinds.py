#!/usr/bin/env python3
"""What scripts/lib/medium.py puts on each kind of medium, without building anything:

    medium_kinds.py SOURCE_DIR

For cd, dvd and usb, `fill` of a small stage (a collection and a built page): autorun.inf
goes into the ISO alone and only for cd and dvd, naming the square icon group and the title in
its AutoPlay line; README.txt gives the contents, index.html for when nothing starts, sh autorun,
and speaks of USB sticks on a stick only, of discs on discs only; the ZIP's own README.txt says
to extract the download first, and speaks of neither.
"""
import os
import sys
import tempfile

ENTRIES = [{"tile": "Panel1", "caption": "Цифровое\rобучение", "kind": "document",
            "target": "collection/Цифровое обучение.pdf"},
           {"tile": "Panel6", "caption": "На сайт", "kind": "address",
            "target": "https://conference.example.org/"}]

failures = []


def check(ok, message):
    if not ok:
        failures.append(message)
        print(f"FAIL: {message}", file=sys.stderr)


def main(argv):
    root = argv[1]
    sys.path.insert(0, os.path.join(root, "scripts", "lib"))
    import medium  # noqa: E402

    for kind in ("cd", "dvd", "usb"):
        with tempfile.TemporaryDirectory(prefix="medium-kinds.") as work:
            collection = os.path.join(work, "in")
            os.makedirs(collection)
            with open(os.path.join(collection, "Цифровое обучение.pdf"), "wb") as pdf:
                pdf.write(b"%PDF-1.4\n")
            built = os.path.join(work, "built")
            os.makedirs(os.path.join(built, "page"))
            for name in ("index.html", "cover.png"):
                with open(os.path.join(built, "page", name), "wb") as page:
                    page.write(name.encode())
            stage = os.path.join(work, "tree")
            os.mkdir(stage)
            iso_only, zip_only = medium.fill(stage, root, collection, "Заглавие", ENTRIES, built,
                                             kind)
            names = set(os.listdir(stage))
            check(names == {"collection", "autorun", "index.html", "cover.png", "README.txt"},
                  f"{kind}: the tree holds {sorted(names)}")
            if kind == "usb":
                check(iso_only == {}, f"{kind}: the ISO alone gets {iso_only}")
            else:
                inf = open(iso_only.get("autorun.inf", os.devnull), "rb").read()
                text = inf[2:].decode("utf-16-le", errors="replace")
                check(inf.startswith(b"\xff\xfe") and
                      f"icon=launcher.exe,{medium.SQUARE_ICON_INDEX}\r\n" in text and
                      "open=launcher.exe\r\n" in text and "label=Заглавие\r\n" in text and
                      "action=Открыть «Заглавие»\r\n" in text,
                      f"{kind}: autorun.inf reads {text!r}")
            readme = open(os.path.join(stage, "README.txt"), "rb").read().decode("utf-8-sig")
            for needed in ("Заглавие\r\n", "- Цифровое обучение: collection/Цифровое обучение.pdf",
                           "- На сайт: https://conference.example.org/", "index.html",
                           "sh autorun", "launcher.exe"):
                check(needed in readme, f"{kind}: README.txt lacks {needed!r}")
            stick, disc = ("USB", "флеш", "FAT"), ("диск", "disc")
            for word in disc if kind == "usb" else stick:
                check(word not in readme, f"{kind}: README.txt speaks of {word!r}")
            for word in stick if kind == "usb" else disc:
                check(word in readme, f"{kind}: README.txt does not speak of {word!r}")
            check("|" not in readme, f"{kind}: README.txt keeps a template marker")
            check("распакуйте" not in readme and "extract" not in readme,
                  f"{kind}: the ISO's README.txt speaks of extracting")
            check(set(zip_only) == {"README.txt"}, f"{kind}: the ZIP alone gets {zip_only}")
            download = open(zip_only.get("README.txt", os.devnull), "rb").read().decode("utf-8-sig")
            for needed in ("Заглавие\r\n", "- На сайт: https://conference.example.org/",
                           "распакуйте архив целиком", "extract the whole archive", "sh autorun",
                           "launcher.exe", "index.html"):
                check(needed in download, f"{kind}: the ZIP's README.txt lacks {needed!r}")
            for word in stick + ("вставлен диск", "disc is inserted", "|"):
                check(word not in download, f"{kind}: the ZIP's README.txt speaks of {word!r}")
    if not failures:
        print("medium_kinds.py: cd, dvd and usb trees as they should be")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
