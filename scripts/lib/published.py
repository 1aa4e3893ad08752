"""Which images in --out publishing made: a record beside them (.NAME.published) holds each
one's SHA-256, written when they are put in place. An image of the same name that the record
does not match is someone else's file, which publishing replaces only with --force."""
import hashlib
import os

CHUNK = 1 << 20


def images(name):
    return (f"{name}.iso", f"{name}.zip")


def record_path(out, name):
    return os.path.join(out, f".{name}.published")


def digest(path):
    sha = hashlib.sha256()
    with open(path, "rb") as f:
        while chunk := f.read(CHUNK):
            sha.update(chunk)
    return sha.hexdigest()


def recorded(out, name):
    """{image: SHA-256} as the record has them (empty where there is none)."""
    try:
        with open(record_path(out, name), encoding="utf-8") as text:
            lines = text.read().splitlines()
    except (OSError, UnicodeError):
        return {}
    found = {}
    for line in lines:
        sha, _, image = line.partition("  ")
        if image:
            found[image] = sha
    return found


def foreign(out, name):
    """The images of `name` in `out` that publishing did not make, or changed since."""
    known = recorded(out, name)
    return [image for image in images(name)
            if os.path.lexists(os.path.join(out, image)) and
            (os.path.islink(os.path.join(out, image)) or
             known.get(image) != digest(os.path.join(out, image)))]


def record_text(paths):
    """The record's text for the images at `paths` (image name: its path)."""
    return "".join(f"{digest(path)}  {image}\n" for image, path in paths.items())
