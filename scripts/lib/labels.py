"""The volume labels of an image made from a --name.

The Joliet label (what Windows shows) keeps the name: at most 16 UTF-16 code units, cut at a
word boundary where one lies in the second half. The primary ISO 9660 label allows only
A-Z 0-9 _ (at most 32): Cyrillic is transliterated as GOST 7.79 system B (ISO 9 B) does
without its apostrophes, other letters lose their accents, anything else becomes one _.
"""
import re
import unicodedata

JOLIET_UNITS = 16
ISO_CHARS = 32
FALLBACK = "PROCEEDINGS"

# GOST 7.79-2000 system B, for Russian, Ukrainian and Belarusian letters. "ц" is "c" before
# i, e, y, j and "cz" elsewhere; the apostrophes of ъ, ь and ы, э are left out.
CYRILLIC = {
    "а": "a", "б": "b", "в": "v", "г": "g", "д": "d", "е": "e", "ё": "yo", "ж": "zh",
    "з": "z", "и": "i", "й": "j", "к": "k", "л": "l", "м": "m", "н": "n", "о": "o",
    "п": "p", "р": "r", "с": "s", "т": "t", "у": "u", "ф": "f", "х": "x", "ц": "cz",
    "ч": "ch", "ш": "sh", "щ": "shh", "ъ": "", "ы": "y", "ь": "", "э": "e", "ю": "yu",
    "я": "ya", "і": "i", "ї": "yi", "є": "ye", "ґ": "g", "ў": "u",
}


def transliterated(text):
    out = []
    for i, c in enumerate(text):
        low = c.lower()
        if low == "ц" and text[i + 1:i + 2].lower() in ("и", "е", "ы", "й", "і", "є"):
            out.append("c")
        elif low in CYRILLIC:
            out.append(CYRILLIC[low])
        else:
            out.append("".join(d for d in unicodedata.normalize("NFKD", c)
                               if not unicodedata.combining(d)))
    return "".join(out)


def iso_label(name):
    label = re.sub(r"[^A-Z0-9]+", "_", transliterated(name).upper()).strip("_")
    label = label[:ISO_CHARS].rstrip("_")
    return label or FALLBACK


def _units(text):
    return len(text.encode("utf-16-le")) // 2


def joliet_label(name):
    name = " ".join(name.split())
    if _units(name) <= JOLIET_UNITS:
        return name or FALLBACK
    cut = ""
    for c in name:
        if _units(cut + c) > JOLIET_UNITS:
            break
        cut += c
    # A cut in the middle of a word goes back to the word's start when that keeps half.
    rest = name[len(cut):]
    if rest and not rest[0].isspace() and not cut[-1].isspace():
        words = re.match(r"(.*\S)[\s\-_.,]+\S*$", cut)
        if words and _units(words.group(1)) >= JOLIET_UNITS // 2:
            cut = words.group(1)
    return cut.rstrip(" -_.,") or FALLBACK
