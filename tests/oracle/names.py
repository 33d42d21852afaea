"""The names users type, from the three sources that define them, and a
check by behaviour that a name opens the same encoding here as there.

Sources:
  * WHATWG: the labels of the Encoding Standard (tests/data/whatwg-labels.tsv),
    each checked through an oracle that implements the WHATWG encoding it
    names (WHATWG_ORACLES);
  * Python: every alias of encodings.aliases.aliases, every codec module of
    the encodings package and the name its CodecInfo gives, checked against
    Python's codec;
  * ICU: every converter name and alias that ucnv_getAvailableName and
    ucnv_getAliases give, checked against the converter ICU opens for it
    (through tools/icu_oracle).

"Names the same encoding" means: the oracle's codec and ours agree on
decoding every byte sequence of a test set (every single byte; for
multibyte encodings also every two-byte sequence and every sequence either
side encodes a code point to) and on encoding every code point of the
test set (the characters either side decodes to; for multibyte encodings
also the whole BMP and each plane that either side maps a code point of),
each from the initial state.  The names that are rightly different here are
listed, with their reasons, in name_exceptions.py.
"""
import codecs
import collections
import concurrent.futures
import encodings
import encodings.aliases
import functools
import os
import pkgutil
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
WHATWG_LABELS = os.path.join(HERE, "..", "data", "whatwg-labels.tsv")

# The oracle of each WHATWG encoding: the codec that implements the same
# encoding, since the standard's own index files are not at hand.  Each is
# ("py", codec), ("icu", converter) or ("builtin", name).  "replacement"
# has none: WHATWG maps those labels to an encoding that refuses all input.
WHATWG_ORACLES = {
    "UTF-8": ("py", "utf-8"),
    "UTF-16BE": ("py", "utf-16-be"),
    "UTF-16LE": ("py", "utf-16-le"),
    "IBM866": ("py", "cp866"),
    "ISO-8859-2": ("py", "iso8859-2"),
    "ISO-8859-3": ("py", "iso8859-3"),
    "ISO-8859-4": ("py", "iso8859-4"),
    "ISO-8859-5": ("py", "iso8859-5"),
    "ISO-8859-6": ("py", "iso8859-6"),
    "ISO-8859-7": ("py", "iso8859-7"),
    "ISO-8859-8": ("py", "iso8859-8"),
    # The same bytes and characters as ISO-8859-8; only the order in which
    # a browser displays them differs.
    "ISO-8859-8-I": ("py", "iso8859-8"),
    "ISO-8859-10": ("py", "iso8859-10"),
    "ISO-8859-13": ("py", "iso8859-13"),
    "ISO-8859-14": ("py", "iso8859-14"),
    "ISO-8859-15": ("py", "iso8859-15"),
    "ISO-8859-16": ("py", "iso8859-16"),
    "KOI8-R": ("py", "koi8-r"),
    "KOI8-U": ("py", "koi8-u"),
    "macintosh": ("py", "mac-roman"),
    "x-mac-cyrillic": ("icu", "x-mac-cyrillic"),
    "windows-874": ("py", "cp874"),
    "windows-1250": ("py", "cp1250"),
    "windows-1251": ("py", "cp1251"),
    "windows-1252": ("py", "cp1252"),
    "windows-1253": ("py", "cp1253"),
    "windows-1254": ("py", "cp1254"),
    "windows-1255": ("py", "cp1255"),
    "windows-1256": ("py", "cp1256"),
    "windows-1257": ("py", "cp1257"),
    "windows-1258": ("py", "cp1258"),
    "GBK": ("py", "gbk"),
    "gb18030": ("py", "gb18030"),
    "Big5": ("py", "big5hkscs"),
    "EUC-JP": ("py", "euc_jp"),
    # Python's decoder with WHATWG's rule that SO and SI are errors.
    "ISO-2022-JP": ("py-no-shifts", "iso2022_jp"),
    "Shift_JIS": ("py", "cp932"),
    "EUC-KR": ("py", "cp949"),
    "x-user-defined": ("builtin", "x-user-defined"),
}


# ---------------------------------------------------------------------------
# The names.

class Name:
    """One name of one source and the oracle that defines what it means."""

    def __init__(self, source, name, oracle):
        self.source = source  # "whatwg", "python" or "icu"
        self.name = name
        self.oracle = oracle  # ("py", codec), ("icu", converter), ("builtin", x), or None

    def __repr__(self):
        return f"{self.source}:{self.name}"


def whatwg_names(path=WHATWG_LABELS):
    res = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            label, encoding = line.rstrip("\n").split("\t")
            res.append(Name("whatwg", label, WHATWG_ORACLES.get(encoding)))
    return res


def python_names():
    """Every alias and codec module name of Python's encodings package, and
    the names their CodecInfo objects give; the oracle is None where Python
    has no codec under the name on this platform (mbcs, oem)."""
    res, seen = [], set()

    def add(name, target):
        if name in seen:
            return
        seen.add(name)
        try:
            info = codecs.lookup(target)
        except LookupError:
            res.append(Name("python", name, None))
            return
        res.append(Name("python", name, ("py", info.name)))

    modules = sorted(m.name for m in pkgutil.iter_modules(encodings.__path__) if m.name != "aliases")
    for m in modules:
        add(m, m)
        try:
            add(codecs.lookup(m).name, m)
        except LookupError:
            pass
    for alias, module in sorted(encodings.aliases.aliases.items()):
        add(alias, module)
    return res


def icu_names(oracle):
    """Every converter name and alias ICU lists, with the converter that ICU
    opens for it (an alias that several converters list opens one of them)."""
    listing = subprocess.run([oracle, "list"], capture_output=True, text=True, check=True).stdout
    names = []
    for line in listing.splitlines():
        for n in line.split():
            if n not in names:
                names.append(n)
    resolved = subprocess.run([oracle, "resolve"], input="".join(n + "\n" for n in names),
                              capture_output=True, text=True, check=True).stdout.splitlines()
    res = []
    for n, r in zip(names, resolved):
        res.append(Name("icu", n, None if r == "!" else ("icu", r.split()[0])))
    return res


# ---------------------------------------------------------------------------
# Codecs seen from outside, one line protocol for all: decode(list of bytes)
# -> list of (code points tuple) or None; encode(list of code point tuples)
# -> list of bytes or None.

def _parse_decoded(line):
    if line == "!":
        return None
    if line == "-":
        return ()
    return tuple(int(x, 16) for x in line.split())


def _parse_encoded(line):
    if line in ("!",):
        return None
    if line == "-":
        return b""
    return bytes.fromhex(line)


class LineTool:
    """tools/icu_oracle or tests/oracle/kestrel_oracle for one codec."""

    def __init__(self, tool, name, skip_is_unencodable=False):
        self.tool = tool
        self.name = name
        # icu_oracle prints "-" for default-ignorable characters it skips.
        self.skip_is_unencodable = skip_is_unencodable

    def _run(self, verb, lines):
        text = "".join(x + "\n" for x in lines)
        out = subprocess.run([self.tool, verb, self.name], input=text, capture_output=True, text=True)
        if out.returncode != 0:
            raise RuntimeError(f"{self.tool} {verb} {self.name}: {out.stderr.strip()}")
        res = out.stdout.split("\n")
        if len(res) < len(lines):
            raise RuntimeError(f"{self.tool} {verb} {self.name}: short output")
        return res[:len(lines)]

    def decode(self, seqs):
        return [_parse_decoded(x) for x in self._run("decode", [s.hex() for s in seqs])]

    def decodes_to(self, seqs, texts):
        """Whether each of seqs decodes to the text beside it (the lines
        compared as they come, which is cheaper than reading them)."""
        return [line == _hex_line(t) for t, line in zip(texts, self._run("decode", [s.hex() for s in seqs]))]

    def encode(self, texts):
        res = []
        for t, line in zip(texts, self._run("encode", [_hex_line(t) for t in texts])):
            if line == "-" and self.skip_is_unencodable and t:
                res.append(None)
            else:
                res.append(_parse_encoded(line))
        return res


_HEX_LINES = {}


def _hex_line(t):
    """Code points as the line protocol writes them; the long ones (blocks of
    a test set, which every pair asks for) are kept."""
    if len(t) < 64:
        return " ".join(f"{u:x}" for u in t) if t else "-"
    line = _HEX_LINES.get(t)
    if line is None:
        line = _HEX_LINES[t] = " ".join(f"{u:x}" for u in t)
    return line


class PythonCodec:
    def __init__(self, codec):
        self.codec = codec

    def decodes_to(self, seqs, texts):
        res = []
        for s, t in zip(seqs, texts):
            try:
                res.append(s.decode(self.codec) == "".join(map(chr, t)))
            except (UnicodeDecodeError, ValueError):
                res.append(False)
        return res

    def decode(self, seqs):
        res = []
        c = self.codec
        for s in seqs:
            try:
                res.append(tuple(map(ord, s.decode(c))))
            except (UnicodeDecodeError, ValueError):
                res.append(None)
        return res

    def encode(self, texts):
        res = []
        c = self.codec
        for t in texts:
            try:
                res.append("".join(map(chr, t)).encode(c))
            except (UnicodeEncodeError, ValueError):
                res.append(None)
        return res


class PythonNoShifts(PythonCodec):
    """Python's ISO-2022-JP codec with WHATWG's rules: SO, SI and ESC are
    no characters of it (Python decodes SO and SI, and an ESC that begins
    no escape sequence, as themselves, and encodes them)."""

    CONTROLS = (0x0E, 0x0F, 0x1B)

    def decode(self, seqs):
        res = super().decode(seqs)
        return [None if r is None or b"\x0e" in s or b"\x0f" in s or 0x1B in r else r for s, r in zip(seqs, res)]

    def encode(self, texts):
        res = super().encode(texts)
        return [None if any(u in self.CONTROLS for u in t) else r for t, r in zip(texts, res)]


class UserDefined:
    """WHATWG's x-user-defined: ASCII, and bytes 0x80..0xFF <-> U+F780..U+F7FF."""

    def decodes_to(self, seqs, texts):
        return [d == tuple(t) for d, t in zip(self.decode(seqs), texts)]

    def decode(self, seqs):
        return [tuple(b if b < 0x80 else 0xF700 + b for b in s) for s in seqs]

    def encode(self, texts):
        res = []
        for t in texts:
            if all(u < 0x80 or 0xF780 <= u <= 0xF7FF for u in t):
                res.append(bytes(u if u < 0x80 else u - 0xF700 for u in t))
            else:
                res.append(None)
        return res


def python_single_byte(codec):
    """Whether Python's codec is a table of 256 bytes."""
    name = codecs.lookup(codec).name
    if name in ("ascii", "iso8859-1"):
        return True
    try:
        module = __import__("encodings." + name.replace("-", "_"), fromlist=["decoding_table"])
    except ImportError:
        return False
    return hasattr(module, "decoding_table")


# ---------------------------------------------------------------------------
# The behavioural comparison.

BLOCK = 2048


@functools.lru_cache(maxsize=None)
def _plane_points(plane):
    lo = plane << 16
    return tuple(u for u in range(lo, lo + 0x10000) if not 0xD800 <= u < 0xE000)


SINGLES = [bytes([x]) for x in range(256)]
PAIRS = [bytes([x, y]) for x in range(256) for y in range(256)]


class _Pair:
    """Our codec and the oracle's, with what each has said so far."""

    def __init__(self, ours, oracle):
        self.sides = (ours, oracle)
        self.dec = ({}, {})  # sequence -> code points or None

    def decode(self, seqs):
        seqs = [s for s in dict.fromkeys(seqs) if s not in self.dec[0]]
        for side, d in zip(self.sides, self.dec):
            d.update(zip(seqs, side.decode(seqs)))

    def encode(self, texts):
        return [side.encode(texts) for side in self.sides]


def _stateful(pair, image):
    """Whether either encoder writes a character's bytes depending on what
    came before it (shift states, a mark at the start): then two encoders
    may both be right with different bytes."""
    wide = [u for u in sorted(image) if u >= 0x80]
    samples = wide[::max(1, len(wide) // 32)] + [0x41]
    texts = [(u,) for u in samples] + [(u, u) for u in samples]
    for res in pair.encode(texts):
        one, two = res[:len(samples)], res[len(samples):]
        for a, b in zip(one, two):
            if a is not None and b is not None and b != a + a:
                return True
    return False


def _marks(pair):
    """The marks that the encoders write at the start of their output (a
    byte-order mark, a signature): what encoding one character and the
    same character twice have in front of the character's own bytes."""
    marks = set()
    samples = [(0x41,), (0x41, 0x41), (0xE9,), (0xE9, 0xE9), (0x4E00,), (0x4E00, 0x4E00)]
    for res in pair.encode(samples):
        for one, two in zip(res[::2], res[1::2]):
            if not one or not two:
                continue
            for k in range(1, len(one)):
                if two == one[:k] + one[k:] + one[k:]:
                    marks.add(one[:k])
                    break
    return marks


def compare(ours, oracle, single_byte, limit=8):
    """Differences between our codec and the oracle's on the test set: a
    list of strings, empty when they agree."""
    pair = _Pair(ours, oracle)
    diffs = []

    def decode_diffs(seqs):
        for s in seqs:
            x, y = pair.dec[0][s], pair.dec[1][s]
            if x != y:
                diffs.append("decode %s: %s here, %s there" % (s.hex(), _cps(x), _cps(y)))

    seqs = SINGLES if single_byte else SINGLES + PAIRS
    pair.decode(seqs)
    decode_diffs(seqs)
    if len(diffs) >= limit:
        return diffs[:limit]
    image = set()
    for d in pair.dec:
        for cps in d.values():
            if cps:
                image.update(cps)
    image = {u for u in image if not 0xD800 <= u < 0xE000}
    if single_byte:
        points = sorted(image | set(range(0x80)))
    else:
        planes = {u >> 16 for u in image} | {0}
        probes = [(u,) for p in range(1, 17) for u in range(p << 16, (p << 16) + 0x10000, 64)]
        for x, y, (u,) in zip(*pair.encode(probes), probes):
            if x is not None or y is not None:
                planes.add(u >> 16)
        # (The planes hold every code point of the image.)
        points = [u for p in sorted(planes) for u in _plane_points(p)]
    stateful = _stateful(pair, image)
    marks = _marks(pair)

    def same(text, x, y):
        """Whether the two encodings of text agree: the same bytes, or, for
        encoders with state, bytes that each side reads as text."""
        if x is None or y is None:
            return x is y
        if x == y:
            return True
        return stateful and pair.dec[0][y] == text and pair.dec[1][x] == text

    # Whole blocks first: where both sides encode a block the same (or, with
    # state, each side reads both encodings back as the block), its
    # characters need no look one at a time.  The others are taken apart.
    blocks = [tuple(points[i:i + BLOCK]) for i in range(0, len(points), BLOCK)]
    ea, eb = pair.encode(blocks)
    both = [(bl, x, y) for bl, x, y in zip(blocks, ea, eb) if x is not None and y is not None and
            (x == y or stateful)]
    reads = []
    for side in pair.sides:
        seqs_ = [x for _, x, _ in both] + [y for _, x, y in both if y != x]
        texts_ = [bl for bl, _, _ in both] + [bl for bl, x, y in both if y != x]
        got = side.decodes_to(seqs_, texts_)
        k = len(both)
        other = iter(got[k:])
        reads.append([(a, next(other) if y != x else a) for a, (_, x, y) in zip(got[:k], both)])
    agreed = set()
    for i, (bl, x, y) in enumerate(both):
        (ax, ay), (bx, by) = reads[0][i], reads[1][i]
        if x == y and ax == bx:
            agreed.add(bl)  # the same bytes, read the same way on both sides
        elif ax and ay and bx and by:
            agreed.add(bl)
    single = [u for bl in blocks if bl not in agreed for u in bl]
    texts = [(u,) for u in single]
    ea, eb = pair.encode(texts)
    # Every sequence either side encodes a code point to is decoded on both,
    # and without the mark that an encoder writes first.
    more = [x for x in ea + eb if x]
    more += [x[len(m):] for x in more for m in marks if x.startswith(m) and len(x) > len(m)]
    pair.decode(more)
    tested = set(seqs)
    decode_diffs(dict.fromkeys(s for s in more if s not in tested))
    for t, x, y in zip(texts, ea, eb):
        if not same(t, x, y):
            diffs.append("encode U+%04X: %s here, %s there" % (t[0], _hex(x), _hex(y)))
            if len(diffs) >= limit:
                break
    return diffs[:limit]


def _cps(x):
    return "invalid" if x is None else " ".join("U+%04X" % u for u in x) or "nothing"


def _hex(x):
    return "unencodable" if x is None else x.hex() or "nothing"


# ---------------------------------------------------------------------------
# Every name of the sources against ours.

def oracle_codec(oracle, icu_tool):
    """The codec that an oracle's (kind, name) pair stands for, and whether it is single-byte."""
    kind, name = oracle
    if kind == "py":
        return PythonCodec(name), python_single_byte(name)
    if kind == "py-no-shifts":
        return PythonNoShifts(name), False
    if kind == "icu":
        info = subprocess.run([icu_tool, "resolve"], input=name + "\n", capture_output=True, text=True,
                              check=True).stdout.split()
        return LineTool(icu_tool, name, skip_is_unencodable=True), info[2] == "1"
    if kind == "builtin" and name == "x-user-defined":
        return UserDefined(), True
    raise ValueError(oracle)


class Report:
    """What checking a list of names found."""

    def __init__(self):
        self.rejected = []    # names that open nothing here
        self.no_oracle = []   # names that open nothing at their source, and no exception says why
        self.differ = []      # (names, ours, oracle, differences)
        self.exceptions_wrong = []  # (name, the exception's outcome, what happens)
        self.agree = 0        # names checked by behaviour and found the same
        self.excepted = 0

    def problems(self):
        lines = [f"{n}: not supported here" for n in self.rejected]
        lines += [f"{n}: no codec at its source" for n in self.no_oracle]
        for names, ours, oracle, diffs in self.differ:
            lines.append(f"{', '.join(map(str, names))}: {ours} here differs from {oracle[0]}:{oracle[1]}:")
            lines += ["    " + d for d in diffs]
        for n, want, got in self.exceptions_wrong:
            lines.append(f"{n}: listed as an exception that opens {want or 'nothing'}, opens {got or 'nothing'}")
        return lines


def _compare_job(args):
    ours, oracle, kestrel_tool, icu_tool = args
    codec, single_byte = oracle_codec(oracle, icu_tool)
    return compare(LineTool(kestrel_tool, ours), codec, single_byte)


def measure(names, lookup, exceptions, kestrel_tool, icu_tool=None, jobs=None):
    """Checks names (Name objects): each opens here the encoding its source
    defines, by behaviour, or is an exception (a dict (source, name) ->
    canonical name here or None) with the outcome the exception states.
    lookup(name) gives our canonical name or None."""
    report = Report()
    pairs = collections.defaultdict(list)
    for n in names:
        here = lookup(n.name)
        key = (n.source, n.name)
        if key in exceptions:
            report.excepted += 1
            if exceptions[key] != here:
                report.exceptions_wrong.append((n, exceptions[key], here))
            continue
        if here is None:
            report.rejected.append(n)
        elif n.oracle is None:
            report.no_oracle.append(n)
        else:
            pairs[(here, n.oracle)].append(n)
    keys = sorted(pairs, key=str)
    with concurrent.futures.ProcessPoolExecutor(jobs or os.cpu_count() or 2) as pool:
        results = pool.map(_compare_job, [(ours, oracle, kestrel_tool, icu_tool) for ours, oracle in keys])
        for (ours, oracle), diffs in zip(keys, results):
            if diffs:
                report.differ.append((pairs[(ours, oracle)], ours, oracle, diffs))
            else:
                report.agree += len(pairs[(ours, oracle)])
    return report
