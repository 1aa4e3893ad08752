"""What a medium holds and the two images made of it.

`fill` is the one place that says what goes into the tree beside the programs: add a file
there and both images carry it (autorun.inf, for CDs and DVDs, goes into the ISO alone).
`write_images` makes NAME.iso and NAME.zip under temporary names in --out and renames them
into place only when both are complete.
"""
import os
import re
import shutil
import tempfile

import labels
import programs
import published
from runner import Fault, one_line, output, shown
from zip import write as write_zip

# The icon group autorun.inf names: launcher.exe's groups in resource order are MAINICON (0),
# the program file's icons, and WINDOWICON (1), the window's (16 to 48 pixels), both made from
# resources/icon.png.
SQUARE_ICON_INDEX = 1
# Media that Windows starts from autorun.inf: it ignores open= on USB sticks, where antivirus
# heuristics flag the file, and a download has no use for it.
AUTORUN_MEDIA = ("cd", "dvd")
# What a start reads, in the order it reads it: on Linux autorun, the starter, the packed program
# (or, started through the dynamic loader or where the packed one cannot run, the program) and
# (with a screen reader) its module; on Windows autorun.inf and launcher.exe. The ISO holds their
# data first, each start's files one after another, so that a drive reads them in one run after
# the directories, which come before all file data.
START_ORDER = ("autorun", programs.STARTER, programs.PACKED, programs.PROGRAM, programs.MODULE,
               "autorun.inf", "launcher.exe")


def sort_weights(names):
    """xorriso's weights that put START_ORDER's files of `names` first, in that order."""
    weights = []
    for rank, name in enumerate(START_ORDER):
        if name in names:
            weights += ["--sort-weight", str(len(START_ORDER) - rank), f"/{name}"]
    return weights


def write_text(path, text, mode=0o644, encoding="utf-8", bom=b"", crlf=False):
    if crlf:
        text = text.replace("\n", "\r\n")
    with open(path, "wb") as out:
        out.write(bom + text.encode(encoding))
    os.chmod(path, mode)


def contents(entries):
    """The medium's contents for README.txt: each tile's caption and what it opens."""
    lines = []
    for entry in entries:
        caption = " ".join(entry["caption"].split("\r"))
        lines.append(f"- {caption}: {entry['target']}")
    return "\n".join(lines)


def readme(template, title, entries, kind):
    """README.txt from its template for `kind` of image: "disc" (the ISO of a CD or DVD), "usb"
    (the ISO of a stick) or "zip" (the download). A line marked "KIND,...|" is for those kinds
    alone."""
    kept = []
    for line in template.splitlines():
        kinds, bar, rest = line.partition("|")
        marked = bar and set(kinds.split(",")) <= {"disc", "usb", "zip"}
        if not marked:
            kept.append(line)
        elif kind in kinds.split(","):
            kept.append(rest)
    text = "\n".join(kept) + "\n"
    return text.replace("@TITLE@", title).replace("@CONTENTS@", contents(entries))


def fill(stage, root, collection, title, entries, built, medium):
    """The medium's tree beside the programs already in `stage`; `entries` what the programs'
    tiles open (scripts/lib/catalogue.py), `built` the Windows build with the web page. Returns
    the files that go into the ISO alone, by their names there."""
    # The collection's sealed copy (scripts/lib/snapshot.py), linked rather than copied again.
    shutil.copytree(collection, os.path.join(stage, "collection"), copy_function=os.link)
    # Linux desktops' start.
    shutil.copyfile(os.path.join(root, "resources", "autorun"), os.path.join(stage, "autorun"))
    os.chmod(os.path.join(stage, "autorun"), 0o755)
    # The window as a web page, for systems where neither program starts (tools/page.h).
    for name in ("index.html", "cover.png"):
        source = os.path.join(built, "page", name)
        if not os.path.isfile(source):
            raise Fault(f"the Windows build made no page/{name} (formcheck --page)")
        shutil.copy(source, os.path.join(stage, name))
        os.chmod(os.path.join(stage, name), 0o644)
    # How to start it by hand, in Russian and English: the ISO's for its medium, the download's
    # in the ZIP alone.
    with open(os.path.join(root, "resources", "README.txt.in"), encoding="utf-8") as template:
        template = template.read()
    kind = "disc" if medium in AUTORUN_MEDIA else "usb"
    write_text(os.path.join(stage, "README.txt"), readme(template, title, entries, kind),
               bom=b"\xef\xbb\xbf", crlf=True)
    zip_only = stage + ".zip-only"
    os.mkdir(zip_only)
    zip_readme = os.path.join(zip_only, "README.txt")
    write_text(zip_readme, readme(template, title, entries, "zip"), bom=b"\xef\xbb\xbf", crlf=True)
    if medium not in AUTORUN_MEDIA:
        return {}, {"README.txt": zip_readme}
    # Windows' disc start: UTF-16 with a byte-order mark, the window's title as the label and
    # in the AutoPlay dialog's line.
    iso_only = stage + ".iso-only"
    os.mkdir(iso_only)
    inf = os.path.join(iso_only, "autorun.inf")
    write_text(inf, f"[autorun]\nopen=launcher.exe\nicon=launcher.exe,{SQUARE_ICON_INDEX}\n"
               f"label={title}\naction=Открыть «{title}»\n", encoding="utf-16-le", bom=b"\xff\xfe",
               crlf=True)
    return {"autorun.inf": inf}, {"README.txt": zip_readme}


def date_tree(stage, epoch):
    for folder, dirs, files in os.walk(stage):
        for name in dirs + files:
            os.utime(os.path.join(folder, name), (epoch, epoch), follow_symlinks=False)
    os.utime(stage, (epoch, epoch))


# The primary volume descriptor is the first in sector 16; its volume identifier is 32
# bytes at offset 40, padded with spaces.
PVD_OFFSET = 16 * 2048
VOLUME_ID = PVD_OFFSET + 40


def set_iso_label(iso, label):
    """Puts `label` (A-Z 0-9 _) as the primary volume descriptor's identifier; the Joliet
    one keeps the name xorriso was given."""
    with open(iso, "r+b") as image:
        image.seek(PVD_OFFSET)
        head = image.read(6)
        if head != b"\x01CD001":
            raise Fault(f"xorriso wrote no primary volume descriptor in {shown(iso)}")
        image.seek(VOLUME_ID)
        image.write(label.encode("ascii").ljust(32, b" "))


def write_images(stage, inputs, epoch, out_path, say, iso_only=None, zip_only=None):
    """NAME.iso and NAME.zip of `stage` in `out_path`, made first in a private folder there
    (mkdtemp: only this user writes in it, so no name in it can be a link laid for us; and in
    the same file system) and then put in place together: where either cannot be, neither
    replaces what was there. The ISO also holds `iso_only` (name there: file), the ZIP has
    `zip_only`'s files in place of the tree's of those names. Returns the two paths."""
    name = inputs.name
    made = make_folders(out_path)
    say(f"writing {name}.iso and {name}.zip")
    private = None
    try:
        private = tempfile.mkdtemp(dir=out_path, prefix=f".{name}.")
        iso, archive = os.path.join(private, f"{name}.iso"), os.path.join(private, f"{name}.zip")
        names = set(os.listdir(stage)) | set(iso_only or {})
        status, _, err = output(["xorriso", "-as", "mkisofs", "-quiet", "-o", iso,
                                 "-V", labels.joliet_label(name), "-J", "-joliet-long", "-r",
                                 "-input-charset", "utf-8"] + sort_weights(names)
                                + ["-graft-points", stage]
                                + [f"{name}={path}" for name, path in
                                   sorted((iso_only or {}).items())])
        if status != 0:
            raise Fault(f"xorriso cannot write {shown(inputs.out)}/{name}.iso: "
                        f"{xorriso_reason(err)}")
        set_iso_label(iso, labels.iso_label(name))
        try:
            write_zip(archive, name, stage, epoch, zip_only)
        except (OSError, ValueError) as error:
            reason = error.strerror if isinstance(error, OSError) and error.strerror else error
            raise Fault(f"cannot write {shown(inputs.out)}/{name}.zip: {shown(reason)}") \
                from None
        for temp in (iso, archive):
            os.chmod(temp, 0o644)
        record = os.path.join(private, "record")
        write_text(record, published.record_text({f"{name}.iso": iso, f"{name}.zip": archive}))
        finals = [os.path.join(out_path, f"{name}.iso"), os.path.join(out_path, f"{name}.zip")]
        put_in_place([(iso, finals[0]), (archive, finals[1]),
                      (record, published.record_path(out_path, name))], private, inputs)
        return finals
    except OSError as error:
        raise Fault(f"--out: cannot write in {shown(inputs.out)}: {error.strerror}") from None
    finally:
        if private:
            shutil.rmtree(private, ignore_errors=True)
        remove_folders(made)


def put_in_place(moves, private, inputs):
    """Renames each (new, final) in turn; the finals there before are first linked into
    `private`, which also tells that each can be replaced (an immutable file can be neither
    linked nor replaced), and put back where a later rename fails."""
    kept = []
    for number, (_, final) in enumerate(moves):
        if os.path.lexists(final):
            keep = os.path.join(private, f"earlier-{number}")
            try:
                os.link(final, keep, follow_symlinks=False)
            except OSError as error:
                raise Fault(f"--out: {shown(os.path.join(inputs.out, os.path.basename(final)))} "
                            f"cannot be replaced ({error.strerror}): nothing was replaced") \
                    from None
            kept.append((keep, final))
    done = []
    try:
        for new, final in moves:
            os.replace(new, final)
            done.append(final)
    except OSError as error:
        for final in done:
            earlier = next((keep for keep, f in kept if f == final), None)
            if earlier:
                os.replace(earlier, final)
            else:
                os.remove(final)
        raise Fault(f"--out: {shown(os.path.join(inputs.out, os.path.basename(new)))} cannot "
                    f"be replaced ({error.strerror}): nothing was replaced") from None


def xorriso_reason(err):
    """xorriso's own reason: its first FAILURE or SORRY line, else its last line."""
    for line in err.splitlines():
        if re.search(r": (FAILURE|SORRY|FATAL) : ", line):
            return one_line(line.split(" : ", 2)[-1])
    return one_line(err)


def make_folders(path):
    """Makes `path` and its missing parents; returns those it made, deepest first."""
    made = []
    while not os.path.isdir(path):
        made.append(path)
        path = os.path.dirname(path)
    for folder in reversed(made):
        os.mkdir(folder)
    return made


def remove_folders(made):
    for folder in made:
        try:
            os.rmdir(folder)
        except OSError:
            pass
