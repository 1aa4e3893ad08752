#!/usr/bin/env python3
"""scripts/publish with collections, options and keys it must refuse:

    bad_collections.py SOURCE_DIR DEMO_COLLECTION

Each row spoils a copy of the demo collection, the options or the signing pair. scripts/publish
must exit non-zero with exactly one line "publish: ..." on stderr that holds what the row
names (one line a fault where the row names several: every document missing at once), before anything is built (the build folder it is given stays unmade), with --out as it
was (the images of an earlier run byte for byte, nothing new) and the collection unchanged.
Skipped (77) when not root: scripts/publish needs root before it checks anything.
"""
import hashlib
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import urllib.parse
import zlib

import earlier

GOOD_URL = "https://veldora.example.net/2023/"


class Case:
    """One row's folders: the collection, --out with earlier images, keys."""

    def __init__(self, work, number, demo):
        self.dir = os.path.join(work, str(number))
        self.collection = os.path.join(self.dir, "collection")
        self.out = os.path.join(self.dir, "out")
        self.build = os.path.join(self.dir, "build")
        shutil.copytree(demo, self.collection)
        os.makedirs(self.out)
        earlier.put(self.out)

    def path(self, name):
        return os.path.join(self.collection, name)


# --- what a row does to its case; each returns the options to add


def remove(name):
    def spoil(case):
        os.remove(case.path(name))
    return spoil


def truncate(name):
    def spoil(case):
        with open(case.path(name), "r+b") as pdf:
            pdf.truncate(os.path.getsize(case.path(name)) // 2)
    return spoil


def add(*names, size=0):
    """Adds files (a path with / in a sub-folder); `size` bytes each, sparse."""
    def spoil(case):
        for name in names:
            os.makedirs(os.path.dirname(case.path(name)), exist_ok=True)
            with open(case.path(name), "wb") as f:
                f.truncate(size)
    return spoil


def symlink(target, name):
    def spoil(case):
        os.makedirs(os.path.dirname(case.path(name)), exist_ok=True)
        os.symlink(target.format(c=case.collection, d=case.dir), case.path(name))
    return spoil


def replace_by_link(name):
    """A document that is a link to a sound PDF elsewhere."""
    def spoil(case):
        elsewhere = os.path.join(case.dir, "elsewhere.pdf")
        os.rename(case.path(name), elsewhere)
        os.symlink(elsewhere, case.path(name))
    return spoil


def hard_link_outside(name):
    """A name in the collection for a private file outside it (mode 0600)."""
    def spoil(case):
        private = os.path.join(case.dir, "secrets.txt")
        with open(private, "w", encoding="utf-8") as f:
            f.write("db_password=s3cret\n")
        os.chmod(private, 0o600)
        os.link(private, case.path(name))
    return spoil


def hard_links_inside(first, second):
    """Two names in the collection for one file: nothing outside it, so it ships."""
    def spoil(case):
        os.link(case.path(first), case.path(second))
    return spoil


def fifo(name):
    return lambda case: os.mkfifo(case.path(name))


def unix_socket(name):
    def spoil(case):
        with socket.socket(socket.AF_UNIX) as s:
            s.bind(case.path(name))
    return spoil


def encrypt(name):
    def spoil(case):
        locked = case.path(name) + ".locked"
        subprocess.run(["qpdf", "--encrypt", "reader", "owner", "256", "--", case.path(name),
                        locked], check=True)
        os.replace(locked, case.path(name))
    return spoil


def options(*args):
    """Options alone; {c} the collection, {o} --out, {d} the case's folder."""
    def spoil(case):
        return [a.format(c=case.collection, o=case.out, d=case.dir) for a in args]
    return spoil


def both(*spoils):
    def spoil(case):
        added = []
        for s in spoils:
            added += s(case) or []
        return added
    return spoil


def keys(kind):
    """A signing pair spoilt as `kind` says, in the case's folder."""
    def spoil(case):
        cert, key = os.path.join(case.dir, "cert.pem"), os.path.join(case.dir, "key.pem")
        usage = "codeSigning" if kind != "not for code signing" else "serverAuth"
        argv = ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                "ec_paramgen_curve:P-256", "-days", "7", "-subj", "/CN=Bad pair",
                "-addext", f"extendedKeyUsage={usage}", "-keyout", key, "-out", cert]
        protected = kind in ("pass phrase", "wrong pass phrase")
        argv += ["-passout", "pass:secret"] if protected else ["-nodes"]
        subprocess.run(argv, capture_output=True, check=True)
        if kind == "key of another":
            subprocess.run(["openssl", "genpkey", "-algorithm", "EC", "-pkeyopt",
                            "ec_paramgen_curve:P-256", "-out", key], capture_output=True,
                           check=True)
        if kind == "garbage":
            with open(cert, "w", encoding="utf-8") as f:
                f.write("not a certificate\n")
        extra = []
        if kind == "wrong pass phrase":
            with open(os.path.join(case.dir, "pass"), "w", encoding="utf-8") as f:
                f.write("wrong\n")
            extra = ["--sign-pass-file", os.path.join(case.dir, "pass")]
        return ["--sign-cert", cert, "--sign-key", key] + extra
    return spoil


def keep(_):
    pass


# The rows, on the catalogue's documents (app/catalogue.tsv, as publishing reads it): `one`,
# `two` and `three` of them, the first, second and last.
# name, what is done, the address (None: the build's placeholder; a function: made of it), what
# the line must hold
# ({c}: the collection's folder, {o}: --out, {d}: the case's folder)
def shouted(url):
    """The same site written otherwise: scheme and host in capitals, the port given, the path
    without its final slash."""
    parts = urllib.parse.urlsplit(url)
    return f"{parts.scheme.upper()}://{parts.hostname.upper()}:443{parts.path.rstrip('/')}"


def cases(one, two, three):
    def q(name):  # a name as it stands in a line the row's {c} is filled into
        return name.replace("{", "{{").replace("}", "}}")

    return [
        ("missing document", remove(one), GOOD_URL, ["{c}/" + q(one) + ": missing"]),
        ("two missing documents", both(remove(one), remove(three)), GOOD_URL,
         [["{c}/" + q(one) + ": missing"], ["{c}/" + q(three) + ": missing"]]),
        ("files no tile opens, --strict", both(add("Список участников.pdf", "Фото/зал.jpg"),
                                               options("--strict")), GOOD_URL,
         [["{c}/Список участников.pdf: not in app/catalogue.tsv", "--strict"],
          ["{c}/Фото/зал.jpg: not in app/catalogue.tsv"]]),
        ("--strict with a value", options("--strict=yes"), GOOD_URL, ["--strict: takes no value"]),
        ("a .pdf no tile opens that is no PDF", add("Программа.pdf", size=100), GOOD_URL,
         ["{c}/Программа.pdf: not a sound PDF"]),
        ("truncated PDF", truncate(two), GOOD_URL,
         ["{c}/" + q(two) + ": not a sound PDF"]),
        ("encrypted PDF", encrypt(three), GOOD_URL,
         ["{c}/" + q(three) + ": encrypted", "password"]),
        ("forbidden name", add("Итоги: 2023.pdf"), GOOD_URL, ["{c}/Итоги: 2023.pdf: ", "':'"]),
        ("a name Joliet cannot hold", add("Материалы/Обложка 📘.txt"), GOOD_URL,
         ["{c}/Материалы/Обложка 📘.txt: ", "U+1F4D8", "Joliet"]),
        ("names equal but for case", add("Приложения/Программа.pdf", "Приложения/ПРОГРАММА.pdf"),
         GOOD_URL, ["{c}/Приложения/Программа.pdf: ", "'ПРОГРАММА.pdf'", "case"]),
        ("link to a file outside", symlink("/etc/passwd", "Список участников.pdf"), GOOD_URL,
         ["{c}/Список участников.pdf: a symbolic link (to /etc/passwd)"]),
        ("document that is a link", replace_by_link(one), GOOD_URL,
         ["{c}/" + q(one) + ": a symbolic link"]),
        ("link to a folder inside", symlink("{c}", "Материалы/Копия"), GOOD_URL,
         ["{c}/Материалы/Копия: a symbolic link"]),
        ("named pipe", fifo("Поток"), GOOD_URL, ["{c}/Поток: a named pipe"]),
        ("socket", unix_socket("Гнездо"), GOOD_URL, ["{c}/Гнездо: a socket"]),
        ("system clutter", add("Thumbs.db", "Материалы/.DS_Store", "~$Программа.docx"), GOOD_URL,
         ["{c} holds system files", "Thumbs.db", "Материалы/.DS_Store", "~$Программа.docx"]),
        ("trash, repositories, locks and backups",
         add(".Trash-1000/files/Старое.pdf", "$RECYCLE.BIN/S-1-5-21/desktop.ini",
             "System Volume Information/IndexerVolumeGuid", ".git/HEAD", ".~lock.Программа.odt#",
             "Программа.txt~"), GOOD_URL,
         ["{c} holds system files", ".Trash-1000/", "$RECYCLE.BIN/",
          "System Volume Information/", ".git/", ".~lock.Программа.odt#"]),
        ("hard link to a private file", hard_link_outside("Список участников.pdf"), GOOD_URL,
         ["{c}/Список участников.pdf: a hard link", "outside --collection"]),
        ("placeholder address", keep, None, ["--url: '{url}'", "placeholder"]),
        ("placeholder without its slash, in capitals", keep, shouted,
         ["--url: '{url}'", "placeholder"]),
        ("http address", keep, "http://veldora.example.net/2023/", ["--url: '{url}'", "https://"]),
        ("empty host label", keep, "https://veldora..net/", ["'veldora..net'", "DNS name"]),
        ("address with a newline", keep, "https://veldora.example.net/\nx",
         ["--url: 'https://veldora.example.net/\\nx'"]),
        ("over the medium's size", both(add("Видео.mp4", size=800 * 1000 * 1000),
                                        options("--medium", "cd")), GOOD_URL,
         ["{c}: ", "do not fit a cd"]),
        ("--out inside --collection", options("--out", "{c}/out"), GOOD_URL,
         ["--out: {c}/out lies in --collection {c}"]),
        ("--out the collection itself", options("--out", "{c}"), GOOD_URL,
         ["--out: {c} lies in --collection"]),
        ("--out an existing file", options("--out", "{c}/" + q(one)), GOOD_URL,
         ["--out: {c}/" + q(one) + " is a file"]),
        ("--out below a file", options("--out", "/etc/hostname/images"), GOOD_URL,
         ["--out: /etc/hostname/images: /etc/hostname is not a folder"]),
        ("unknown option", options("--colection", "x"), GOOD_URL, ["--colection: not an option"]),
        ("option without a value", options("--name"), GOOD_URL, ["--name: needs a value"]),
        ("unknown medium", options("--medium", "bd"), GOOD_URL, ["--medium: 'bd'"]),
        ("name with a slash", options("--name", "2023/труды"), GOOD_URL, ["--name: '2023/труды'"]),
        ("certificate without a key", options("--sign-cert", "{d}/cert.pem"), GOOD_URL,
         ["--sign-key is missing"]),
        ("key not matching the certificate", keys("key of another"), GOOD_URL,
         ["--sign-key: {d}/key.pem: not the key of the certificate"]),
        ("key with a pass phrase", keys("pass phrase"), GOOD_URL,
         ["--sign-key: {d}/key.pem: protected by a pass phrase", "--sign-pass-file"]),
        ("wrong pass phrase", keys("wrong pass phrase"), GOOD_URL,
         ["--sign-key: {d}/key.pem: the pass phrase does not open it"]),
        ("certificate that is garbage", keys("garbage"), GOOD_URL,
         ["--sign-cert: {d}/cert.pem: not a PEM certificate"]),
        ("certificate not for code signing", keys("not for code signing"), GOOD_URL,
         ["--sign-cert: {d}/cert.pem: not a code-signing certificate"]),
        # The images' date (SOURCE_DATE_EPOCH, 2023) lies before a certificate made now.
        ("certificate not valid at the images' date", keys("good"), GOOD_URL,
         ["--sign-cert: {d}/cert.pem: not valid at SOURCE_DATE_EPOCH"]),
    ]


# Addresses publish accepts, and the form the programs then hold, with the note it prints.
ACCEPTED = [
    ("HTTPS://Veldora.Example.NET:443/2023/", "https://veldora.example.net/2023/", ""),
    ("https://veldora.example.net:8443", "https://veldora.example.net:8443/", ""),
    ("https://конференция.рф/2023/", "https://xn--e1aajfpcds8ay4h.xn--p1ai/2023/",
     "--url: the host 'конференция.рф' is held by the programs as "
     "'xn--e1aajfpcds8ay4h.xn--p1ai': https://xn--e1aajfpcds8ay4h.xn--p1ai/2023/"),
    # IDNA 2008, non-transitional: ß stays (IDNA 2003 made it "ss", another site).
    ("https://faß.example.net/", "https://xn--fa-hia.example.net/",
     "--url: the host 'faß.example.net' is held by the programs as 'xn--fa-hia.example.net': "
     "https://xn--fa-hia.example.net/"),
]

# Addresses refused, in-process: what the fault must hold, and what it must not (a password).
REFUSED = [
    ("https://user:s3cret@veldora.example.net/", ["user name or password"], ["s3cret", "user:"]),
    ("https://v\u0435ldora.example.net/", ["mixes scripts", "CYRILLIC", "LATIN",
                                         "--allow-mixed-script"], []),
    ("https://localhost/", ["has no dot"], []),
    ("https://intranet:8080/", ["has no dot"], []),
    ("https://conference.localhost/", ["no public site"], []),
    ("https://192.168.1.10/", ["IP address"], []),
    ("https://[2001:db8::1]/", ["IP address"], []),
    ("https://xn--zz.example.net/", ["not a valid international name"], []),
]


def minimal_pdf(extra_catalogue=b"", content=b"", filters=b"", tail=b""):
    """A one-page PDF with a correct cross-reference table: `extra_catalogue` added to its
    catalogue, `content` its page's stream (with `filters`), `tail` after its end."""
    objects = [b"<< /Type /Catalog /Pages 2 0 R " + extra_catalogue + b">>",
               b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
               b"<< /Length %d " % len(content) + (b"/Filter " + filters if filters else b"") +
               b">>\nstream\n" + content + b"\nendstream"]
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (
        len(objects) + 1, xref)
    return bytes(out) + tail


def bomb_pdf(size=1 << 30):
    """A PDF of a few kilobytes whose page stream inflates to `size` zero bytes (deflated
    twice)."""
    inner = zlib.compressobj(9)
    chunk = bytes(1 << 20)
    first = b"".join(inner.compress(chunk) for _ in range(size >> 20)) + inner.flush()
    return minimal_pdf(content=zlib.compress(first, 9),
                       filters=b"[/FlateDecode /FlateDecode]")


# What check_pdf says of one PDF, in-process: (name, the PDF, --strict, the warnings or the
# fault must hold, QPDF bound in seconds or None).
PDF_ROWS = [
    ("plain", lambda: minimal_pdf(), False, [], None),
    ("JavaScript on opening",
     lambda: minimal_pdf(b"/OpenAction << /S /JavaScript /JS (app.alert(1)) >> "), False,
     ["warning: ", "holds JavaScript", "--strict refuses it"], None),
    ("a program launched, --strict",
     lambda: minimal_pdf(b"/OpenAction << /S /Launch /F (cmd.exe) >> "), True,
     ["holds Launch", "--strict refuses it", "publish a copy without it"], None),
    ("an embedded file",
     lambda: minimal_pdf(b"/Names << /EmbeddedFiles << /Names [] >> >> "), False,
     ["holds EmbeddedFile"], None),
    ("a ZIP appended", lambda: minimal_pdf(tail=b"PK\x03\x04" + bytes(26)), False,
     ["holds a ZIP archive"], None),
    ("HTML inside", lambda: minimal_pdf(content=b"% <script>alert(1)</script>"), False,
     ["holds HTML"], None),
    ("a decompression bomb", bomb_pdf, False, ["a decompression bomb", "not published"], 2),
]


def checked_pdfs(work):
    import inputs  # pylint: disable=import-outside-toplevel
    from runner import Fault  # pylint: disable=import-outside-toplevel

    failures = []
    for name, make, strict, words, seconds in PDF_ROWS:
        folder = os.path.join(work, "pdf-" + str(PDF_ROWS.index((name, make, strict, words,
                                                                seconds))))
        os.makedirs(folder)
        with open(os.path.join(folder, "Документ.pdf"), "wb") as f:
            f.write(make())
        given = inputs.Inputs(collection=folder, url="u", out="o", strict=strict)
        given.collection_path = folder
        kept = inputs.QPDF_SECONDS
        if seconds:
            inputs.QPDF_SECONDS = seconds
        try:
            said = "\n".join(inputs.check_pdf(given, "Документ.pdf"))
        except Fault as fault:
            said = "fault: " + str(fault)
        finally:
            inputs.QPDF_SECONDS = kept
        ok = all(w in said for w in words) and (said == "") == (not words) and "\n" not in said
        print(f"{'ok' if ok else 'FAIL'}: PDF {name}: {said}")
        if not ok:
            failures.append(f"PDF {name}: {said!r}")
    return failures


def refused_addresses(source):
    import inputs  # pylint: disable=import-outside-toplevel
    from runner import Fault  # pylint: disable=import-outside-toplevel

    failures = []
    for given, words, never in REFUSED:
        checked = inputs.Inputs(collection="c", url=given, out="o")
        try:
            inputs.check_url(checked, placeholder(source))
            line = ""
        except Fault as fault:
            line = str(fault)
        ok = line and "\n" not in line and all(w in line for w in words) and \
            not any(n in line for n in never)
        print(f"{'ok' if ok else 'FAIL'}: refused address {given!r}: {line}")
        if not ok:
            failures.append(f"{given!r}: the fault is {line!r}")
    # Mixed scripts where the publisher means them.
    checked = inputs.Inputs(collection="c", url=REFUSED[1][0], out="o", allow_mixed_script=True)
    inputs.check_url(checked, placeholder(source))
    print(f"ok: with --allow-mixed-script: {checked.url}")
    return failures


def accepted_addresses(source):
    sys.dont_write_bytecode = True  # the sources stay as they are
    sys.path.insert(0, os.path.join(source, "scripts", "lib"))
    import inputs  # pylint: disable=import-outside-toplevel

    failures = []
    for given, held, note in ACCEPTED:
        checked = inputs.Inputs(collection="c", url=given, out="o")
        inputs.check_url(checked, placeholder(source))
        ok = (checked.url, checked.url_note) == (held, note)
        print(f"{'ok' if ok else 'FAIL'}: accepted address {given}: {checked.url}")
        if not ok:
            failures.append(f"{given}: held as {checked.url!r} with the note "
                            f"{checked.url_note!r}, not {held!r} and {note!r}")
    return failures


def placeholder(source):
    with open(os.path.join(source, "CMakeLists.txt"), encoding="utf-8") as cmake:
        found = re.search(r'^set\(CONFERENCE_URL "([^"]*)"', cmake.read(), re.M)
    if not found:
        sys.exit("no CONFERENCE_URL default in CMakeLists.txt")
    return found.group(1)


def snapshot(top):
    """Every entry under `top`: its type, mode, size and time, a link's target, a file's hash."""
    seen = {}
    for folder, dirs, files in os.walk(top):
        for name in dirs + files:
            path = os.path.join(folder, name)
            st = os.lstat(path)
            entry = (st.st_mode, st.st_size, st.st_mtime_ns)
            if os.path.islink(path):
                entry += (os.readlink(path),)
            elif os.path.isfile(path):
                with open(path, "rb") as data:
                    entry += (hashlib.sha256(data.read()).hexdigest(),)
            seen[os.path.relpath(path, top)] = entry
    return seen


def run_case(source, case, url, extra, wanted):
    before = snapshot(case.collection)
    env = dict(os.environ, LAUNCHER_PUBLISH_BUILD=case.build)
    argv = [os.path.join(source, "scripts", "publish"), "--collection", case.collection,
            "--url", url, "--out", case.out]
    # A row's own --out or --name replaces the default one.
    for option in ("--out",):
        if option in extra:
            i = argv.index(option)
            del argv[i:i + 2]
    done = subprocess.run(argv + extra, capture_output=True, text=True, timeout=120,
                          check=False, env=env)
    lines = done.stderr.splitlines()
    problems = []
    if done.returncode == 0:
        problems.append("exit status 0")
    each = wanted if wanted and isinstance(wanted[0], list) else [wanted]
    if len(lines) != len(each) or not all(line.startswith("publish: ") for line in lines):
        problems.append(f"stderr is not {len(each)} line(s) 'publish: ...': {done.stderr!r}")
    else:
        for line, words in zip(lines, each):
            if any(w not in line for w in words):
                problems.append(f"the line {line!r} does not hold all of {words}")
    problems += earlier.problems(case.out)
    if snapshot(case.collection) != before:
        problems.append("the collection changed")
    if os.path.exists(case.build):
        problems.append("the build began before the refusal")
    return lines, problems


def main(argv):
    if os.geteuid() != 0:
        print("bad_collections.py: not root: scripts/publish needs root")
        return 77
    if len(argv) != 3:
        print("usage: bad_collections.py SOURCE_DIR DEMO_COLLECTION", file=sys.stderr)
        return 2
    source, demo = argv[1:]
    failures = accepted_addresses(source) + refused_addresses(source)
    with tempfile.TemporaryDirectory(prefix="bad-collections-") as work:
        sys.path.insert(0, os.path.join(source, "scripts", "lib"))
        import catalogue  # noqa: E402
        documents = catalogue.documents(source)
        failures += checked_pdfs(work)
        rows = cases(documents[0], documents[1 % len(documents)], documents[-1])
        for number, (name, spoil, url, wanted) in enumerate(rows):
            case = Case(work, number, demo)
            extra = spoil(case) or []
            url = url(placeholder(source)) if callable(url) else url or placeholder(source)
            def fill(w):
                if isinstance(w, list):
                    return [fill(x) for x in w]
                return w.format(c=case.collection, d=case.dir, o=case.out, url=url)
            wanted = fill(wanted)
            lines, problems = run_case(source, case, url, extra, wanted)
            print(f"{'FAIL' if problems else 'ok'}: {name}: {lines[-1] if lines else ''}")
            failures += [f"{name}: {p}" for p in problems]
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
