"""An --out with the images of an earlier publishing run, for the tests that must leave it as
it was: two small stand-ins and the record publishing keeps of what it made
(scripts/lib/published.py), so that a run takes them for its own."""
import hashlib
import os

EARLIER = {"proceedings.iso": b"earlier iso", "proceedings.zip": b"earlier zip"}
RECORD = ".proceedings.published"


def contents():
    """Every file --out holds after an earlier run: the images and the record."""
    record = "".join(f"{hashlib.sha256(data).hexdigest()}  {image}\n"
                     for image, data in EARLIER.items())
    return dict(EARLIER, **{RECORD: record.encode()})


def put(out):
    """Writes the earlier run's files into `out` (which exists)."""
    for name, data in contents().items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


def problems(out):
    """[] where `out` holds the earlier run's files and nothing else."""
    kept = {}
    for name in sorted(os.listdir(out)):
        with open(os.path.join(out, name), "rb") as f:
            kept[name] = f.read()
    if kept == contents():
        return []
    return [f"--out holds {sorted(kept)}, not the earlier images as they were"]
