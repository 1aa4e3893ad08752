"""The options of scripts/publish and every check that needs only the inputs: they all run
before anything is built, and each fault is one line naming the input as the publisher gave
it."""
import datetime
import os
import re
import resource
import stat
import subprocess
import sys
import unicodedata
from dataclasses import dataclass, field

import names
import published
import snapshot
from runner import Fault, UsageFault, one_line, output, shown

USAGE = """\
usage: scripts/publish --collection DIR --url https://... --out DIR [--name NAME]
                       [--medium cd|dvd|usb] [--publisher NAME] [--strict] [--force]
                       [--allow-mixed-script]
                       [--sign-cert CERT.pem --sign-key KEY.pem [--sign-pass-file FILE]]
Makes NAME.iso and NAME.zip (NAME: proceedings) in --out from the collection's folder.
Files app/catalogue.tsv does not name ship with a warning each; --strict refuses them.
Images of those names in --out that publishing did not make are replaced only with --force."""

OPTIONS = ("collection", "url", "out", "name", "medium", "publisher", "sign-cert", "sign-key",
           "sign-pass-file")
FLAGS = ("strict", "force", "allow-mixed-script")
REQUIRED = ("collection", "url", "out")

# Sizes in 2048-byte blocks: 80 minutes of a CD, a single-layer DVD±R; a stick has no limit.
MEDIA = {"cd": 360000, "dvd": 2295104, "usb": None}

# Files that operating systems, desktops, editors and version control leave in folders, which
# a publisher does not mean to ship: trash and system folders, repositories, lock and backup
# files.
CLUTTER = re.compile(r"^(Thumbs\.db|ehthumbs\.db|desktop\.ini|\.DS_Store|\._.*|__MACOSX|~\$.*"
                     r"|\.Spotlight-V100|\.Trashes|\.fseventsd|\.directory"
                     r"|\.Trash(-\d+)?|\$RECYCLE\.BIN|RECYCLER|System Volume Information"
                     r"|\.git|\.svn|\.hg|\.~lock\..*#|.*~|\.fuse_hidden.*)$", re.I)


@dataclass
class Inputs:
    collection: str  # as given
    url: str
    out: str  # as given
    name: str = "proceedings"
    medium: str = "cd"
    publisher: str = ""
    cert: str = ""
    key: str = ""
    pass_file: str = ""
    strict: bool = False
    force: bool = False
    allow_mixed_script: bool = False
    # Found by the checks
    collection_real: str = ""  # the collection's folder, resolved once
    collection_path: str = ""  # its sealed copy, which everything after the first walk reads
    sealed: object = None  # the snapshot.Snapshot
    out_path: str = ""  # absolute, symlinks resolved where it exists
    url_note: str = ""
    files: list = field(default_factory=list)  # (path relative to the collection, size)
    folders: list = field(default_factory=list)

    def shown_in_collection(self, relative):
        return shown(os.path.join(self.collection, relative))


def parse(argv):
    """The options, or UsageFault naming the one at fault. --help prints the usage and exits."""
    given = {}
    i = 0
    while i < len(argv):
        arg = argv[i]
        if arg in ("-h", "--help"):
            print(USAGE)
            sys.exit(0)
        option, eq, value = arg.partition("=")
        if option.startswith("--") and option[2:] in FLAGS:
            if eq:
                raise UsageFault(f"{option}: takes no value")
            if option[2:] in given:
                raise UsageFault(f"{option}: given twice")
            given[option[2:]] = True
            i += 1
            continue
        if not option.startswith("--") or option[2:] not in OPTIONS:
            raise UsageFault(f"{shown(arg)}: not an option (scripts/publish --help)")
        if not eq:
            if i + 1 >= len(argv):
                raise UsageFault(f"{option}: needs a value")
            value = argv[i + 1]
            i += 1
        i += 1
        if option[2:] in given:
            raise UsageFault(f"{option}: given twice")
        given[option[2:]] = value
    for option in REQUIRED:
        if not given.get(option):
            raise UsageFault(f"--{option}: missing (scripts/publish --help)")
    inputs = Inputs(collection=given["collection"], url=given["url"], out=given["out"],
                    name=given.get("name", "proceedings"), medium=given.get("medium", "cd"),
                    publisher=given.get("publisher", ""), cert=given.get("sign-cert", ""),
                    key=given.get("sign-key", ""), pass_file=given.get("sign-pass-file", ""),
                    strict=given.get("strict", False), force=given.get("force", False),
                    allow_mixed_script=given.get("allow-mixed-script", False))
    if inputs.medium not in MEDIA:
        raise UsageFault(f"--medium: '{shown(inputs.medium)}' is not one of cd, dvd, usb")
    if bool(inputs.cert) != bool(inputs.key):
        missing = "--sign-key" if inputs.cert else "--sign-cert"
        raise UsageFault(f"--sign-cert and --sign-key go together: {missing} is missing")
    if inputs.pass_file and not inputs.key:
        raise UsageFault("--sign-pass-file: only with --sign-cert and --sign-key")
    return inputs


# --- the options' values


def check_name(inputs):
    problem = names.fault(inputs.name)
    if problem:
        raise Fault(f"--name: '{shown(inputs.name)}' {problem}")


def check_publisher(inputs):
    if any(ord(c) < 32 or c == '"' or ord(c) == 127 for c in inputs.publisher):
        raise Fault(f"--publisher: '{shown(inputs.publisher)}' holds quotes or control characters")


# --- the address

# The characters CMakeLists.txt lets through after the host.
URL_REST = re.compile(r"^(/[A-Za-z0-9._~!$&'()*+,;=:@%/?#-]*)?$")
DNS_LABEL = re.compile(r"^(?!-)[a-z0-9-]{1,63}(?<!-)$")
URL = re.compile(r"^(?P<scheme>[A-Za-z][A-Za-z0-9+.-]*)://(?P<host>[^/:?#]*)"
                 r"(?::(?P<port>[^/?#]*))?(?P<rest>[/?#].*)?$", re.S)


def split_url(url):
    """(scheme, host, port or None, rest) with the scheme and the host in lower case, or None."""
    found = URL.match(url)
    if not found:
        return None
    port = found.group("port")
    return (found.group("scheme").lower(), found.group("host").lower(), port,
            found.group("rest") or "")


def same_site(url, placeholder):
    """Whether `url` names the placeholder's site, whatever the case, the default port or the
    trailing slash."""
    a, b = split_url(url), split_url(placeholder)
    return a is not None and b is not None and a[1].rstrip(".") == b[1].rstrip(".")


def idna_host(host, what, allow_mixed):
    """The host's ASCII form by IDNA 2008 with UTS 46's non-transitional mapping (as browsers
    map it: faß.example is xn--fa-hia.example), each label in one script unless allowed."""
    encoded = any(label.startswith("xn--") for label in host.lower().split("."))
    if host.isascii() and not encoded:
        return host
    try:
        import idna  # pylint: disable=import-outside-toplevel
    except ImportError:
        raise Fault(f"{what}: checking a host in another script needs Python's idna (the "
                    "package python3-idna; scripts/setup publish installs it)") from None
    if host.isascii():
        try:
            host = idna.decode(host)  # its labels checked as the other script's below
        except idna.IDNAError as error:
            raise Fault(f"{what}: the host '{shown(host)}' is not a valid international name "
                        f"({one_line(str(error))})") from None
    for label in host.split("."):
        scripts = {script_of(c) for c in label if c.isalpha()}
        if len(scripts) > 1 and not allow_mixed:
            raise Fault(f"{what}: the host's label '{shown(label)}' mixes scripts "
                        f"({', '.join(sorted(scripts))}), as a look-alike of another site's "
                        "would; give --allow-mixed-script if it is meant")
    try:
        return idna.encode(host, uts46=True, transitional=False).decode("ascii")
    except idna.IDNAError as error:
        raise Fault(f"{what}: the host '{shown(host)}' is not a valid international name "
                    f"({one_line(str(error))})") from None


def script_of(char):
    """A letter's script, as its Unicode name begins (LATIN, CYRILLIC, GREEK...)."""
    return unicodedata.name(char, "UNKNOWN").split(" ", 1)[0]


# Hosts that are no public site.
LOCAL_NAMES = ("localhost", "local", "localdomain", "internal", "home.arpa", "test", "invalid",
               "example")


def check_url(inputs, placeholder):
    given = inputs.url
    what = f"--url: '{shown(given)}'"
    authority = given.split("://", 1)[1] if "://" in given else ""
    if "@" in re.split(r"[/?#]", authority, maxsplit=1)[0]:
        # Never echoed: it may hold a password.
        raise Fault("--url: the address holds a user name or password (before an '@'): give "
                    "the site's address alone")
    if authority.startswith("["):
        raise Fault(f"{what}: the host is an IP address: give the site's name")
    parts = split_url(given)
    if any(not c.isprintable() or c.isspace() for c in given) or parts is None:
        raise Fault(f"{what} is not an absolute https:// address with a host")
    scheme, host, port, rest = parts
    if scheme != "https":
        raise Fault(f"{what} is not an https:// address")
    if port is not None and not (port.isdigit() and 0 < int(port) < 65536):
        raise Fault(f"{what} has no valid port")
    if not URL_REST.match(rest):
        raise Fault(f"{what} holds characters an address cannot hold unescaped (use %XX)")
    ascii_host = idna_host(host.rstrip("."), what, inputs.allow_mixed_script)
    labels = ascii_host.split(".")
    if not ascii_host or len(ascii_host) > 253 or not all(DNS_LABEL.match(l) for l in labels):
        raise Fault(f"{what}: the host '{shown(host)}' is not a valid DNS name")
    if all(l.isdigit() for l in labels) or labels[-1].isdigit():
        raise Fault(f"{what}: the host is an IP address: give the site's name")
    if len(labels) < 2:
        raise Fault(f"{what}: the host '{shown(host)}' has no dot: give the site's full name "
                    "(such as conference.example.org)")
    if labels[-1] in LOCAL_NAMES or ".".join(labels[-2:]) in LOCAL_NAMES:
        raise Fault(f"{what}: the host '{shown(host)}' is no public site's name")
    if same_site(f"https://{ascii_host}/", placeholder):
        raise Fault(f"{what} is the build's placeholder, not the conference's site")
    port_part = f":{port}" if port and int(port) != 443 else ""
    url = f"https://{ascii_host}{port_part}{rest or '/'}"
    if ascii_host != host:
        inputs.url_note = (f"--url: the host '{host}' is held by the programs as '{ascii_host}': "
                           f"{url}")
    inputs.url = url


# --- the collection


def check_collection(inputs, documents, work):
    """The folder holds only regular files and folders and no clutter; then it is sealed
    (scripts/lib/snapshot.py, into `work`) and the copy has sound names and the documents as
    sound PDFs; returns the warnings of what they hold."""
    given = inputs.collection
    path = os.path.realpath(given)
    if not os.path.isdir(path):
        raise Fault(f"--collection: {shown(given)}: "
                    f"{'not a folder' if os.path.exists(path) else 'no such folder'}")
    inputs.collection_real = path
    odd, clutter = [], []
    for relative, entry in walk(path):
        mode = entry.stat(follow_symlinks=False).st_mode
        if CLUTTER.match(entry.name):
            clutter.append(relative + ("/" if stat.S_ISDIR(mode) else ""))
        elif stat.S_ISLNK(mode):
            odd.append((relative, f"a symbolic link (to {shown(os.readlink(entry.path))})"))
        elif stat.S_ISDIR(mode):
            inputs.folders.append(relative)
        elif stat.S_ISREG(mode):
            inputs.files.append((relative, entry.stat(follow_symlinks=False).st_size))
        else:
            odd.append((relative, snapshot.what_is(mode)))
    if odd:
        relative, what = odd[0]
        more = f" (and {len(odd) - 1} more such)" if len(odd) > 1 else ""
        raise Fault(f"{inputs.shown_in_collection(relative)}: {what}; only regular files and "
                    f"folders are published{more}")
    if clutter:
        listed = ", ".join(shown(c) for c in clutter[:5]) + (", …" if len(clutter) > 5 else "")
        raise Fault(f"--collection: {shown(given)} holds system files that would ship: "
                    f"{listed} (remove them)")
    inputs.sealed = snapshot.take(given, path, work)
    path = inputs.collection_path = inputs.sealed.path
    problem = names.check_tree(path, given, inputs.name)
    if problem:
        raise Fault(problem)
    missing = [d for d in documents if not os.path.isfile(os.path.join(path, d))]
    if missing:
        raise Fault("\n".join(f"{inputs.shown_in_collection(d)}: missing (the launcher opens it)"
                              for d in missing))
    warnings = []
    for document in documents:
        warnings += check_pdf(inputs, document)
    return warnings


def check_other_pdfs(inputs, documents):
    """Every other file named .pdf is a sound PDF too: the warnings of what they hold."""
    warnings = []
    for name, _ in inputs.files:
        if name.lower().endswith(".pdf") and name not in documents:
            warnings += check_pdf(inputs, name)
    return warnings


def walk(top, relative=""):
    """(path relative to `top`, DirEntry) of everything under it, symlinks not followed."""
    with os.scandir(os.path.join(top, relative)) as entries:
        for entry in sorted(entries, key=lambda e: e.name):
            rel = os.path.join(relative, entry.name)
            yield rel, entry
            if entry.is_dir(follow_symlinks=False) and not CLUTTER.match(entry.name):
                yield from walk(top, rel)


# qpdf's bounds for one document, at the least: a small file can inflate without end (a
# decompression bomb). A large one gets a second for each further 4 MB and four times its size
# in memory.
QPDF_SECONDS = 30
QPDF_MEMORY = 2 << 30

# What a PDF can hold that does more than show pages: scripts, programs started, embedded
# files, forms sent away, data fetched, media players.
ACTIVE = ("JavaScript", "Launch", "EmbeddedFile", "SubmitForm", "ImportData", "RichMedia")
# Another format's signature inside a PDF: a file that is also a ZIP, a web page or a program.
POLYGLOT = ((rb"PK\x03\x04", "a ZIP archive"), (rb"(?i)<html|<script", "HTML"),
            (rb"\x7fELF", "a Linux program"),
            (rb"This program cannot be run in DOS mode", "a Windows program"))


def qpdf_bounds(path):
    """(seconds, bytes) qpdf may take for the file at `path`."""
    size = os.path.getsize(path)
    return QPDF_SECONDS + size // (4 << 20), max(QPDF_MEMORY, 4 * size)


def bounded(argv, bounds):
    """(status, stdout, stderr) of qpdf within `bounds` (seconds, bytes); None past them."""
    seconds, memory = bounds

    def limits():
        resource.setrlimit(resource.RLIMIT_AS, (memory, memory))
        resource.setrlimit(resource.RLIMIT_CPU, (seconds, seconds))
    try:
        done = subprocess.run(argv, capture_output=True, timeout=seconds, check=False,
                              preexec_fn=limits)  # pylint: disable=subprocess-popen-preexec-fn
    except subprocess.TimeoutExpired:
        return None
    if done.returncode < 0 or b"std::bad_alloc" in done.stderr:
        return None
    return done.returncode, done.stdout, done.stderr.decode(errors="replace")


def check_pdf(inputs, document):
    """A sound PDF, or a fault; the warnings it gives: active content or another format
    inside."""
    path = os.path.join(inputs.collection_path, document)
    shown_path = inputs.shown_in_collection(document)
    if not os.path.isfile(path):
        raise Fault(f"{shown_path}: missing (the launcher opens it)")
    bounds = qpdf_bounds(path)
    bound = (f"{shown_path}: qpdf cannot check it within {bounds[0]} s and "
             f"{bounds[1] >> 20} MiB (a decompression bomb?); it is not published")
    checked = bounded(["qpdf", "--check", path], bounds)
    if checked is None:
        raise Fault(bound)
    status, out, err = checked
    if status != 0:
        text = out.decode(errors="replace") + err
        if "invalid password" in text or run_status(["qpdf", "--requires-password", path]) == 0:
            raise Fault(f"{shown_path}: encrypted, it needs a password to open: publish a copy "
                        f"without one (qpdf --decrypt --password=... IN.pdf OUT.pdf)")
        reason = next((line.strip() for line in text.splitlines()
                       if re.search(r"error|warning|damaged|not a pdf", line, re.I)),
                      f"qpdf --check status {status}")
        # qpdf names the file itself ("WARNING: PATH: file is damaged"); the line names it once.
        reason = reason.split(f"{path}: ", 1)[-1]
        raise Fault(f"{shown_path}: not a sound PDF ({one_line(reason)}; "
                    f"qpdf IN.pdf OUT.pdf may repair it)")
    # Its objects uncompressed, their streams as they are: the names of what it holds.
    expanded = bounded(["qpdf", "--qdf", "--object-streams=disable", "--decode-level=none",
                        "--no-original-object-ids", path, "-"], bounds)
    if expanded is None:
        raise Fault(bound)
    # A name, or its plural (/EmbeddedFiles, the name tree of embedded files).
    holds = [name for name in ACTIVE
             if re.search(rb"/" + name.encode() + rb"s?(?![A-Za-z0-9])", expanded[1])]
    with open(path, "rb") as f:
        raw = f.read()
    holds += [what for signature, what in POLYGLOT if re.search(signature, raw)]
    if not holds:
        return []
    what = ", ".join(holds)
    if inputs.strict:
        raise Fault(f"{shown_path}: holds {what}, which a reader's viewer may run or open "
                    "(--strict refuses it): publish a copy without it")
    return [f"warning: {shown_path}: holds {what}, which a reader's viewer may run or open "
            "(--strict refuses it)"]


def run_status(argv):
    return subprocess.run(argv, capture_output=True, check=False).returncode


# --- where the images go


def check_out(inputs, root, in_sources):
    """--out is a folder that can be written, outside the collection and outside what the
    builds read of the source tree `root` (`in_sources(relative)`), and the images there are
    earlier ones of publishing's, or --force is given."""
    given = inputs.out
    path = os.path.realpath(given)
    if os.path.exists(path) and not os.path.isdir(path):
        raise Fault(f"--out: {shown(given)} is a file, not a folder")
    collection = inputs.collection_real
    if path == collection or path.startswith(collection.rstrip("/") + "/"):
        raise Fault(f"--out: {shown(given)} lies in --collection {shown(inputs.collection)}: "
                    f"the images would publish themselves")
    tree = os.path.realpath(root)
    if path == tree or (path.startswith(tree + "/") and in_sources(os.path.relpath(path, tree))):
        raise Fault(f"--out: {shown(given)} lies in the source tree {shown(tree)}: the next run "
                    "would count the images among the sources (choose a folder outside it, or "
                    "one the build ignores such as build/)")
    existing = path
    while not os.path.isdir(existing):
        parent = os.path.dirname(existing)
        if os.path.lexists(existing) or parent == existing:
            raise Fault(f"--out: {shown(given)}: {shown(existing)} is not a folder")
        existing = parent
    if not os.access(existing, os.W_OK | os.X_OK) or os.statvfs(existing).f_flag & os.ST_RDONLY:
        raise Fault(f"--out: {shown(given)}: cannot write in {shown(existing)}")
    for image in (f"{inputs.name}.iso", f"{inputs.name}.zip"):
        target = os.path.join(path, image)
        if os.path.isdir(target) and not os.path.islink(target):
            raise Fault(f"--out: {shown(os.path.join(given, image))} is a folder")
    unknown = published.foreign(path, inputs.name) if os.path.isdir(path) else []
    if unknown and not inputs.force:
        raise Fault(f"--out: {shown(os.path.join(given, unknown[0]))} was not made by publishing "
                    "(or was changed since): move it away, or give --force to replace it")
    inputs.out_path = path


# --- the signing pair


def check_signing(inputs, epoch):
    if not inputs.cert:
        return
    for option, path in (("--sign-cert", inputs.cert), ("--sign-key", inputs.key),
                         ("--sign-pass-file", inputs.pass_file)):
        if path and not os.path.isfile(path):
            raise Fault(f"{option}: {shown(path)}: no such file")
    cert = f"--sign-cert: {shown(inputs.cert)}"
    key = f"--sign-key: {shown(inputs.key)}"
    status, text, err = output(["openssl", "x509", "-in", inputs.cert, "-noout", "-pubkey",
                                "-startdate", "-enddate", "-ext", "extendedKeyUsage"])
    if status != 0:
        raise Fault(f"{cert}: not a PEM certificate ({openssl_reason(err)})")
    cert_public = text[text.index("-----BEGIN"):text.index("-----END")] if "-----BEGIN" in text \
        else ""
    with open(inputs.key, "rb") as data:
        encrypted = b"ENCRYPTED" in data.read()
    if encrypted and not inputs.pass_file:
        raise Fault(f"{key}: protected by a pass phrase: give it with --sign-pass-file FILE")
    argv = ["openssl", "pkey", "-in", inputs.key, "-pubout"]
    argv += ["-passin", f"file:{inputs.pass_file}"] if inputs.pass_file else ["-passin", "pass:"]
    status, key_public, err = output(argv)
    if status != 0:
        what = "the pass phrase does not open it" if encrypted else "not a PEM private key"
        raise Fault(f"{key}: {what} ({openssl_reason(err)})")
    if key_public[key_public.index("-----BEGIN"):key_public.index("-----END")] != cert_public:
        raise Fault(f"{key}: not the key of the certificate {shown(inputs.cert)}")
    if "Code Signing" not in text:
        raise Fault(f"{cert}: not a code-signing certificate (its extended key usage lacks "
                    f"codeSigning)")
    dates = dict(re.findall(r"^(notBefore|notAfter)=(.*)$", text, re.M))
    start, end = (cert_date(dates.get(k, "")) for k in ("notBefore", "notAfter"))
    if start is None or end is None:
        raise Fault(f"{cert}: its dates cannot be read")
    now = datetime.datetime.now(datetime.timezone.utc)
    dated = datetime.datetime.fromtimestamp(epoch, datetime.timezone.utc)
    for when, what in ((now, "now"), (dated, "at SOURCE_DATE_EPOCH (the signing time)")):
        if not start <= when <= end:
            raise Fault(f"{cert}: not valid {what}, {when:%Y-%m-%d %H:%M} UTC: it is valid from "
                        f"{start:%Y-%m-%d %H:%M} to {end:%Y-%m-%d %H:%M} UTC")


def cert_date(text):
    try:
        return datetime.datetime.strptime(text.strip(), "%b %d %H:%M:%S %Y GMT").replace(
            tzinfo=datetime.timezone.utc)
    except ValueError:
        return None


def openssl_reason(err):
    """openssl's own reason: that of its first telling error line (PID:error:CODE:LIBRARY:
    FUNCTION:REASON:FILE:LINE:DATA), else its first line."""
    reasons = [parts[5] for parts in (line.split(":") for line in err.splitlines())
               if len(parts) > 5 and parts[1] == "error"]
    telling = [r for r in reasons if r and r != "unsupported"]
    if telling or reasons:
        return shown((telling or reasons)[0])
    return one_line(err.splitlines()[0] if err.strip() else "") or "openssl cannot read it"


# --- sizes


def iso_blocks(*graft_points):
    """The size of an ISO 9660 image of the trees, in 2048-byte blocks."""
    status, out, err = output(["xorriso", "-as", "mkisofs", "-quiet", "-print-size", "-J",
                               "-joliet-long", "-r", "-graft-points", *graft_points])
    lines = out.split()
    if status != 0 or not lines or not lines[-1].isdigit():
        raise Fault(f"xorriso cannot measure the tree: {one_line(err)}")
    return int(lines[-1])


def check_fits(inputs, blocks, what):
    limit = MEDIA[inputs.medium]
    if limit is not None and blocks > limit:
        raise Fault(f"{what}: {blocks * 2048} bytes do not fit a {inputs.medium} "
                    f"({limit * 2048} bytes)")


def unnamed(inputs, documents):
    """The collection's files that app/catalogue.tsv does not name: with --strict a fault that
    lists them, one a line; else a warning line for each (they ship; no tile opens them)."""
    others = [f for f, _ in inputs.files if f not in documents]
    if inputs.strict and others:
        raise Fault("\n".join(f"{inputs.shown_in_collection(f)}: not in app/catalogue.tsv, so no "
                              "tile opens it (--strict publishes only what it names)"
                              for f in others))
    return [f"warning: {inputs.shown_in_collection(f)}: not in app/catalogue.tsv: it ships, but "
            "no tile opens it (--strict refuses it)" for f in others]


def summary(inputs, documents):
    """One line on what will be published."""
    others = [f for f, _ in inputs.files if f not in documents]
    total = sum(size for _, size in inputs.files)
    parts = [f"{len(documents)} documents"]
    if others:
        listed = ", ".join(shown(f) for f in others[:4]) + (", …" if len(others) > 4 else "")
        parts.append(f"{len(others)} further file{'s' if len(others) != 1 else ''} ({listed})")
    if inputs.folders:
        parts.append(f"{len(inputs.folders)} folder{'s' if len(inputs.folders) != 1 else ''}")
    return f"publishing {shown(inputs.collection)}: {', '.join(parts)}; {total} bytes in all"
