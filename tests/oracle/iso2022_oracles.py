"""Shared pieces of the ISO 2022 oracle tests (iso2022_python_test.py,
iso2022_icu_test.py): which oracle has which encoding and component set,
kestrel's views of them, and the differences between the oracles' tables and
ours that are known and chosen.

Our encoders follow ICU where ICU has the encoding and Python's codecs
otherwise ("follows"); our component sets are the standards' mappings, which
are Python's (lib/cjk/charsets.h)."""
import functools
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kestrel  # noqa: E402
from streaming import ICU, icu  # noqa: E402,F401  (for the test modules)

ESC = b"\x1b"
SO, SI = b"\x0e", b"\x0f"


class Set:
    """A component set as an encoding reaches it: `prefix` designates it (and
    shifts), `intro` comes before each character (a single shift), `suffix`
    ends the text; `codes` are the byte strings of its positions."""

    def __init__(self, name, prefix, codes, intro=b"", suffix=b""):
        self.name, self.prefix, self.codes, self.intro, self.suffix = name, prefix, codes, intro, suffix

    def text(self, code):
        return self.prefix + self.intro + code + self.suffix


DOUBLE = [bytes([r, c]) for r in range(0x21, 0x7F) for c in range(0x21, 0x7F)]
SINGLE94 = [bytes([b]) for b in range(0x21, 0x7F)]
SINGLE96 = [bytes([b]) for b in range(0x20, 0x80)]
GR_KANA = [bytes([b]) for b in range(0xA1, 0xE0)]


def g0(name, esc, codes=DOUBLE):
    return Set(name, ESC + esc, codes)


JIS0208 = g0("JIS X 0208", b"$B")
JIS0208_1978 = g0("JIS X 0208 (ESC $ @)", b"$@")
ROMAN = g0("JIS X 0201 Roman", b"(J", SINGLE94)
KANA = g0("JIS X 0201 katakana", b"(I", SINGLE94)
JIS0212 = g0("JIS X 0212", b"$(D")
GB_G0 = g0("GB 2312", b"$A")
KSC_G0 = g0("KS X 1001", b"$(C")
LATIN1 = Set("ISO-8859-1 (G2)", ESC + b".A", SINGLE96, intro=ESC + b"N")
GREEK = Set("ISO-8859-7 (G2)", ESC + b".F", SINGLE96, intro=ESC + b"N")
KANA_SO = Set("JIS X 0201 katakana (SO)", SO, SINGLE94, suffix=SI)
KANA_GR = Set("JIS X 0201 katakana (GR)", b"", GR_KANA)
P1_2000 = g0("JIS X 0213:2000 plane 1", b"$(O")
P1_2004 = g0("JIS X 0213:2004 plane 1", b"$(Q")
P2 = g0("JIS X 0213 plane 2", b"$(P")
KSC_G1 = Set("KS X 1001", ESC + b"$)C" + SO, DOUBLE, suffix=SI)
GB_G1 = Set("GB 2312", ESC + b"$)A" + SO, DOUBLE, suffix=SI)
CNS1 = Set("CNS 11643 plane 1", ESC + b"$)G" + SO, DOUBLE, suffix=SI)
CNS2 = Set("CNS 11643 plane 2", ESC + b"$*H", DOUBLE, intro=ESC + b"N")
IR165 = Set("ISO-IR-165", ESC + b"$)E" + SO, DOUBLE, suffix=SI)
CNS_HIGH = [Set(f"CNS 11643 plane {p}", ESC + b"$+" + bytes([0x46 + p]), DOUBLE, intro=ESC + b"O")
            for p in range(3, 8)]
# HZ's "~" is never a first byte.
GB_HZ = Set("GB 2312", b"~{", [c for c in DOUBLE if c[0] != 0x7E], suffix=b"~}")

JP = [JIS0208, JIS0208_1978, ROMAN, KANA]
JP1 = JP + [JIS0212]
JP2 = JP1 + [GB_G0, KSC_G0, LATIN1, GREEK]


class Encoding:
    def __init__(self, name, python, icu_name, follows, sets, python_lacks=(), icu_lacks=()):
        self.name, self.python, self.icu, self.follows = name, python, icu_name, follows
        self.sets = sets
        # Sets that our decoder reads and the oracle's does not.
        self.python_lacks, self.icu_lacks = set(python_lacks), set(icu_lacks)


ENCODINGS = [
    Encoding("ISO-2022-JP", "iso2022_jp", "ISO_2022,locale=ja,version=0", "icu", JP,
             python_lacks=[KANA.name]),
    Encoding("ISO-2022-JP-1", "iso2022_jp_1", "ISO_2022,locale=ja,version=1", "icu", JP1,
             python_lacks=[KANA.name]),
    Encoding("ISO-2022-JP-2", "iso2022_jp_2", "ISO_2022,locale=ja,version=2", "icu", JP2,
             python_lacks=[KANA.name]),
    Encoding("JIS7", None, "ISO_2022,locale=ja,version=3", "icu", JP2 + [KANA_SO]),
    Encoding("JIS8", None, "ISO_2022,locale=ja,version=4", "icu", JP2 + [KANA_GR]),
    Encoding("ISO-2022-JP-3", "iso2022_jp_3", None, "python", [JIS0208, P1_2000, P2]),
    Encoding("ISO-2022-JP-2004", "iso2022_jp_2004", None, "python", [JIS0208, P1_2004, P2]),
    Encoding("ISO-2022-JP-EXT", "iso2022_jp_ext", None, "python", JP1),
    # ICU's version 1 of ISO-2022-KR; version 0 differs in three controls
    # (see ICU_KR0_CONTROLS).
    Encoding("ISO-2022-KR", "iso2022_kr", "ISO_2022,locale=ko,version=1", "icu", [KSC_G1]),
    Encoding("ISO-2022-CN", None, "ISO_2022,locale=zh,version=0", "icu", [GB_G1, CNS1, CNS2]),
    Encoding("ISO-2022-CN-EXT", None, "ISO_2022,locale=zh,version=1", "icu",
             [GB_G1, CNS1, CNS2, IR165] + CNS_HIGH, icu_lacks=[s.name for s in CNS_HIGH]),
    Encoding("HZ", "hz", "HZ", "python", [GB_HZ]),
]
BY_NAME = {e.name: e for e in ENCODINGS}

# Known differences of Python's codecs: {(encoding, set): {code: (ours, theirs)}}.
# Python's iso2022_jp_3 reads plane 2's 0x7D3B as JIS X 0213:2004's U+9B1C,
# although its encoder writes U+9B1D (the 2000 edition's character) there.
PYTHON_DIFFERENCES = {("ISO-2022-JP-3", P2.name): {b"\x7d\x3b": ("\u9b1d", "\u9b1c")}}

# ICU's tables are vendor variants where they differ from the standards':
# {(encoding, set name): {code: (ours, ICU's)}} for codes both assign.
ICU_0208 = {b"\x21\x41": ("\u301c", "\uff5e"), b"\x21\x42": ("\u2016", "\u2225"),
            b"\x21\x5d": ("\u2212", "\uff0d"), b"\x21\x71": ("\u00a2", "\uffe0"),
            b"\x21\x72": ("\u00a3", "\uffe1"), b"\x22\x4c": ("\u00ac", "\uffe2")}
ICU_GB = {b"\x23\x27": ("\uff07", "\u00b4")}
ICU_DIFFERENCES = {}
for _e in ["ISO-2022-JP", "ISO-2022-JP-1", "ISO-2022-JP-2", "JIS7", "JIS8"]:
    ICU_DIFFERENCES[(_e, JIS0208.name)] = ICU_0208
    ICU_DIFFERENCES[(_e, JIS0208_1978.name)] = ICU_0208
    ICU_DIFFERENCES[(_e, GB_G0.name)] = ICU_GB
ICU_DIFFERENCES[("ISO-2022-CN", GB_G1.name)] = ICU_GB
ICU_DIFFERENCES[("ISO-2022-CN-EXT", GB_G1.name)] = ICU_GB
# ICU's ISO-2022-KR has KS X 1001 as Microsoft's code page 949 maps it, and
# without KS X 1001:1998's euro and registered signs.
ICU_DIFFERENCES[("ISO-2022-KR", KSC_G1.name)] = {
    b"\x21\x24": ("\u00b7", "\u30fb"), b"\x21\x29": ("\u00ad", "\u2010"),
    b"\x21\x2a": ("\u2015", "\u2014"), b"\x21\x2d": ("\u223c", "\u301c"),
    b"\x22\x26": ("\uff5e", "\u02dc"), b"\x22\x41": ("\u2299", "\u25c9"),
    b"\x22\x66": ("\u20ac", None), b"\x22\x67": ("\u00ae", None)}
# ICU's HZ reads GB 2312 with GBK's changes.
ICU_DIFFERENCES[("HZ", GB_HZ.name)] = {b"\x21\x24": ("\u30fb", "\u00b7"),
                                       b"\x21\x2a": ("\u2015", "\u2014")}
# Version 0 of ICU's ISO-2022-KR (the one its "ISO-2022-KR" names) swaps
# these controls, as IBM's code pages do: {ours: ICU's}.
ICU_KR0_CONTROLS = {"\x1a": "\x7f", "\x1c": "\x1a", "\x7f": "\x1c"}

def differing_chars(differences, enc):
    """The characters on either side of the known differences (one of the
    dicts above) of encoding enc."""
    chars = set()
    for (name, _), diffs in differences.items():
        if name == enc.name:
            for ours, theirs in diffs.values():
                chars |= {ours, theirs} - {None}
    return chars


# The Python codecs of the sets, for telling ICU's additions (codes that the
# standard set leaves empty) from differences.
PYTHON_SET = {JIS0208.name: ("iso2022_jp", JIS0208), JIS0208_1978.name: ("iso2022_jp", JIS0208_1978),
              GB_G0.name: ("iso2022_jp_2", GB_G0), KSC_G0.name: ("iso2022_jp_2", KSC_G0),
              GB_G1.name: ("hz", GB_HZ), KSC_G1.name: ("iso2022_kr", KSC_G1), GB_HZ.name: ("hz", GB_HZ),
              JIS0212.name: ("iso2022_jp_1", JIS0212)}

def python_decode(codec, data):
    try:
        return data.decode(codec)
    except UnicodeDecodeError:
        return None


def run_flushed(raw, data):
    """The output of raw (a kestrel.Raw) for data converted and flushed, or
    None when the conversion fails."""
    out, err, _ = raw.run(data, flush=True)
    return None if err else out


def kestrel_decode_codes(enc, s):
    """Our reading of each code of set s: its characters, or None.  One
    conversion that drops what it cannot decode: each code in its own text
    (which ends in the initial state) and a line feed after it."""
    data = b"".join(s.text(c) + b"\n" for c in s.codes)
    dec = kestrel.Raw("UTF-32LE", enc.name, 1 << 22)
    dec.conv.discard()
    text = run_flushed(dec, data).decode("utf-32-le")
    result = text.split("\n")[:-1]
    assert len(result) == len(s.codes), (enc.name, s.name)
    return [r or None for r in result]


def kestrel_decode_each(name, datas):
    """Our reading of each of datas, None where it does not decode."""
    return [kestrel_decode(name, d) for d in datas]


# Every code point that any of these sets could have.
CANDIDATES = [chr(u) for u in range(0x30000) if not 0xD800 <= u < 0xE000]
SEPARATOR = "\u0e01"  # in none of the sets


@functools.lru_cache(maxsize=None)
def kestrel_repertoire(name):
    """The characters our encoder of `name` takes."""
    enc = kestrel.Raw(name, "UTF-32LE", 1 << 22)
    enc.conv.discard()
    data = run_flushed(enc, "".join(CANDIDATES).encode("utf-32-le"))
    return set(kestrel_decode(name, data))


def kestrel_singles(name, chars):
    """Our bytes for each character from the initial state, flushed: one
    conversion, the characters separated by one that no set has, whose
    fallback writes a byte that no output has (the fallback comes after a
    return to the initial state)."""
    enc = kestrel.Raw(name, "UTF-32LE", 1 << 22)
    enc.conv.fallbacks(unencodable=lambda u: b"\xff")
    data = run_flushed(enc, (SEPARATOR.join(chars) + SEPARATOR).encode("utf-32-le"))
    pieces = data.split(b"\xff")[:-1]
    assert len(pieces) == len(chars), name
    return dict(zip(chars, pieces))


def icu_singles(converter, chars):
    return dict(zip(chars, icu("encode", converter, chars)))


@functools.lru_cache(maxsize=None)
def raw(tocode, fromcode):
    return kestrel.Raw(tocode, fromcode, 1 << 22)


def kestrel_encode(name, text):
    """Our bytes for text, None when it does not encode."""
    return run_flushed(raw(name, "UTF-32LE"), text.encode("utf-32-le"))


def kestrel_decode(name, data):
    """Our reading of data, None when it does not decode."""
    out = run_flushed(raw("UTF-32LE", name), data)
    return None if out is None else out.decode("utf-32-le")


def shuffled(chars, seed):
    chars = list(chars)
    random.Random(seed).shuffle(chars)
    return chars


def mixed_texts(groups, seed, count=40, length=400):
    """Texts that switch between the groups often: runs of one to three
    characters from a random group, with spaces and line ends between."""
    rng = random.Random(seed)
    names = sorted(groups)
    texts = []
    for _ in range(count):
        out = []
        while len(out) < length:
            g = groups[rng.choice(names)]
            out += rng.choices(g, k=rng.randint(1, 3))
            r = rng.random()
            if r < 0.1:
                out.append("\n")
            elif r < 0.15:
                out.append("\r\n")
            elif r < 0.3:
                out.append(" ")
        texts.append("".join(out))
    return texts


def pieces(chars, size=3000):
    chars = list(chars)
    return ["".join(chars[i:i + size]) for i in range(0, len(chars), size)]
