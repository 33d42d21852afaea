#!/usr/bin/env python3
"""verov against the converters a user would pick instead, side by side.

    bench/compare.py [--verov build/verov] [--runs 5] [--size 50] [--only REGEX]
                     [--levels default,avx2,none] [--cpus 2,3] [--skip-clean]
                     [--skip-errors] [--skip-text] [--skip-memory] [--skip-latency]
                     [--out FILE.md]

Makes deterministic corpora of at least --size MB each (mostly-ASCII
English, Latin-1-heavy European text, text of the Latin-script European
languages composed and decomposed, Cyrillic, Japanese, simplified and
traditional Chinese, Korean, emoji-heavy), cached under build/bench-corpora
in every source encoding the pairs need, and times each conversion with

  verov     the Release build, positions tracked as always
  uconv     ICU's converter (installed with apt-get when missing and root)
  python    Python's codecs streaming 64 KiB blocks (bench/pyconv.py)
  cat       the I/O ceiling: the input copied through the same pipe
  dd 4k     the input copied 4096 bytes per read and write
  floor     verov's I/O without its conversion (build/bench/io_floor):
            4096-byte reads of the input, after each one write of as many
            bytes as verov makes of them; the throughput verov would have
            if converting cost nothing

The second table is of normalization and transliteration (the target
suffixes //NFC, //NFD and //TRANSLIT) against uconv's transforms doing the
same (-x nfc, -x nfd, -x Latin-ASCII) and Python's unicodedata (through
pyconv.py) where it has the form: ASCII//TRANSLIT of European text (with
uconv substituting what its Latin-ASCII leaves, such as the euro sign,
which verov writes as EUR), UTF-8//NFC of the same text decomposed and of
it as it is, UTF-8//NFD of it, and ISO-8859-1//TRANSLIT of Latin-1 text,
which needs no transliteration, beside verov without the suffix: what the
option costs where it has nothing to do.

--levels runs verov once for each block level named (`default`, what the
processor has; `avx2` and `none`, KESTREL_BLOCKS set so), each its own
column.

Every tool reads the corpus file on standard input and writes into a pipe
drained by `cat > /dev/null`.  Runs are interleaved (every tool of a pair,
then the next pair, --runs times over) after one untimed warm-up run per
tool whose output is hashed, so that verov's output is checked against
Python's: where they differ the benchmark stops, with no timings.  The table shows median MB/s (10^6 input bytes per second of
wall time), verov's ratio to each peer, the floor's ratio to uconv (the
most that any conversion cost lets verov reach), and verov's peak resident memory
(GNU time's maximum resident set size).  Then peak memory of verov on a 1 MB and a
1 GB input generated on the fly and streamed through a pipe, and the
latency of a one-line conversion (process start to exit) against uconv's,
with hyperfine when it is installed.

The second table is of input full of errors, what a user meets who guessed
the wrong source encoding: nothing but bytes that cannot be decoded (0xFF),
English with one byte in ten replaced by 0xFF, and Japanese into
ISO-8859-1, which can encode none of it (as UTF-8 and as wchar_t), each
discarded (-c, //IGNORE) or substituted (--byte-subst, --unicode-subst,
--widechar-subst) against uconv's options that do the same (-i or -c,
--from-callback escape-c, --to-callback escape-unicode; the templates
are those of uconv's escapes, so that the outputs are the same bytes).
Besides MB/s of input it gives verov's time per byte of input or output,
whichever it has more of, against the same of clean input of that pair
(English, or Latin-1 text into ISO-8859-1): how much slower a byte gets
when it is an error.  verov's output is checked against what Python makes
of the input; a wrong output stops the benchmark.
"""
import argparse
import hashlib
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PYCONV = os.path.join(ROOT, "bench", "pyconv.py")
CORPUS_VERSION = 1

# ---------------------------------------------------------------------------
# Corpora: words drawn from a fixed vocabulary with Zipf-like weights,
# joined into lines of about 70 columns.


def syllable_words(rng, letters, count, min_len, max_len):
    return ["".join(rng.choice(letters) for _ in range(rng.randint(min_len, max_len)))
            for _ in range(count)]


def build_text(rng, vocab, target_chars, sep=" ", line_words=(6, 14)):
    weights = [1.0 / (i + 1) for i in range(len(vocab))]
    out, total = [], 0
    while total < target_chars:
        words = rng.choices(vocab, weights=weights, k=200000)
        pos = 0
        lines = []
        while pos < len(words):
            n = rng.randint(*line_words)
            lines.append(sep.join(words[pos:pos + n]))
            pos += n
        block = "\n".join(lines) + "\n"
        out.append(block)
        total += len(block)
    return "".join(out)


def decode_range(codec, leads, trails):
    chars = []
    for lead in leads:
        for trail in trails:
            try:
                c = bytes([lead, trail]).decode(codec)
            except UnicodeDecodeError:
                continue
            if len(c) == 1:
                chars.append(c)
    return chars


def english_vocab(rng):
    lower = "etaoinshrdlucmfwypvbgkjqxz"
    letters = lower * 3 + "eeettaaooiinnss"
    words = syllable_words(rng, letters, 6000, 1, 10)
    words += [w.capitalize() for w in words[:800]]
    words += [w + "," for w in words[:600]] + [w + "." for w in words[:600]]
    words += [str(rng.randint(0, 9999)) for _ in range(300)]
    # a little typography and a few borrowed words
    words += ["caf\u00e9", "na\u00efve", "r\u00e9sum\u00e9", "\u2014", "\u201cquote\u201d",
              "it\u2019s", "\u00bd", "co\u00f6perate", "Z\u00fcrich", "\u2026"] * 4
    rng.shuffle(words)
    return words


def latin1_vocab(rng):
    accented = "\u00e0\u00e1\u00e2\u00e3\u00e4\u00e5\u00e6\u00e7\u00e8\u00e9\u00ea\u00eb" \
               "\u00ec\u00ed\u00ee\u00ef\u00f1\u00f2\u00f3\u00f4\u00f5\u00f6\u00f8\u00f9" \
               "\u00fa\u00fb\u00fc\u00fd\u00ff\u00df\u00c4\u00d6\u00dc\u00c9\u00c7"
    letters = "etaoinsrdlucmpbgvhfq" * 2 + accented
    words = syllable_words(rng, letters, 6000, 1, 11)
    words += ["\u00ab" + w + "\u00bb" for w in words[:200]] + ["\u00a7", "\u00b0C", "\u00a3"]
    return words


def european_vocab(rng):
    """Words of the Latin-script European languages, with their letters
    beyond Latin-1 and the typography of edited text: what transliteration
    to ASCII meets."""
    accented = "\u00e0\u00e1\u00e2\u00e4\u00e7\u00e8\u00e9\u00ea\u00eb\u00ed\u00ee\u00ef\u00f1" \
               "\u00f3\u00f4\u00f6\u00f9\u00fa\u00fb\u00fc\u00df\u00e6\u00f8\u00e5\u0153" \
               "\u0105\u0107\u0119\u0142\u0144\u015b\u017a\u017c\u010d\u010f\u011b\u0148" \
               "\u0159\u0161\u0165\u016f\u017e\u0151\u0171\u00c9\u00c0\u00d6\u00dc\u0141\u0160"
    letters = "etaoinsrdlucmpbgvhfkzjw" * 3 + accented
    words = syllable_words(rng, letters, 6000, 1, 11)
    words += [w.capitalize() for w in words[:600]]
    words += ["\u201e" + w + "\u201c" for w in words[:150]] + ["\u201c" + w + "\u201d" for w in words[:150]]
    words += ["\u00ab" + w + "\u00bb" for w in words[:150]] + [w + "\u2019s" for w in words[:100]]
    words += ["\u2014", "\u2013", "\u2026", "\u20ac", "12\u00a0\u20ac", "\u00bd", "1\u00ba",
              "\u00a3", "\u00a9", "\u2122"] * 20
    return words


def nfd_vocab(vocab_fn):
    """The words of vocab_fn decomposed (as macOS file names and some
    editors write them)."""
    import unicodedata
    return lambda rng: [unicodedata.normalize("NFD", w) for w in vocab_fn(rng)]


def cyrillic_vocab(rng):
    lower = "".join(chr(c) for c in range(0x430, 0x450)) + "\u0451"
    words = syllable_words(rng, lower * 2 + "\u043e\u0435\u0430\u0438\u043d\u0442", 6000, 1, 11)
    words += [w.capitalize() for w in words[:600]] + [w + "," for w in words[:600]]
    words += [str(rng.randint(0, 999)) for _ in range(100)]
    return words


def japanese_vocab(rng):
    kanji = decode_range("euc_jp", range(0xB0, 0xD0), range(0xA1, 0xFF))
    hira = [chr(c) for c in range(0x3041, 0x3094)]
    kata = [chr(c) for c in range(0x30A1, 0x30F7)]
    words = []
    for _ in range(8000):
        kind = rng.random()
        pool = kanji if kind < 0.5 else hira if kind < 0.85 else kata
        words.append("".join(rng.choice(pool) for _ in range(rng.randint(1, 4))))
    words += ["\u3001", "\u3002", "\u300c", "\u300d"] * 200 + ["2024", "ABC", "(", ")"] * 20
    return words


def hanzi_vocab(rng, codec, leads):
    hanzi = decode_range(codec, leads, list(range(0x40, 0x7F)) + list(range(0xA1, 0xFF)))
    words = ["".join(rng.choice(hanzi) for _ in range(rng.randint(1, 3))) for _ in range(8000)]
    words += ["\uff0c", "\u3002"] * 400 + ["2024", "(", ")"] * 20
    return words


def korean_vocab(rng):
    hangul = decode_range("euc_kr", range(0xB0, 0xC9), range(0xA1, 0xFF))
    words = ["".join(rng.choice(hangul) for _ in range(rng.randint(1, 4))) for _ in range(8000)]
    words += [w + "." for w in words[:500]] + ["2024", "(", ")"] * 20
    return words


def emoji_vocab(rng):
    emoji = [chr(c) for c in list(range(0x1F300, 0x1F650)) + list(range(0x1F680, 0x1F6C6))]
    ascii_words = syllable_words(rng, "etaoinshrdlucmfwypvbgk", 3000, 1, 8)
    words = ascii_words + ["".join(rng.choice(emoji) for _ in range(rng.randint(1, 3)))
                           for _ in range(3000)]
    words += ["\u2764\ufe0f", "\u2665", "\u2728"] * 50
    return words


# name: (vocabulary, Python codecs whose files are needed)
CORPORA = {
    "english": (english_vocab, ["utf-8", "utf-16-le"]),
    "latin1": (latin1_vocab, ["utf-8", "latin-1"]),
    "european": (european_vocab, ["utf-8"]),
    "european-nfd": (nfd_vocab(european_vocab), ["utf-8"]),
    "cyrillic": (cyrillic_vocab, ["utf-8", "koi8_r"]),
    "japanese": (japanese_vocab, ["utf-8", "shift_jis", "euc_jp"]),
    "chinese": (lambda r: hanzi_vocab(r, "gb2312", range(0xB0, 0xD8)), ["utf-8", "gb18030"]),
    "chinese-big5": (lambda r: hanzi_vocab(r, "big5", range(0xA4, 0xC6)), ["utf-8", "big5"]),
    "korean": (korean_vocab, ["utf-8", "euc_kr"]),
    "emoji": (emoji_vocab, ["utf-8", "utf-16-le"]),
}


def corpus_path(cache, name, codec):
    return os.path.join(cache, f"{name}.v{CORPUS_VERSION}.{codec}")


def ensure_corpus(cache, name, size_mb):
    vocab_fn, codecs_needed = CORPORA[name]
    paths = {c: corpus_path(cache, name, c) for c in codecs_needed}
    target = size_mb * 1000 * 1000
    if all(os.path.exists(p) and os.path.getsize(p) >= target for p in paths.values()):
        return paths
    rng = random.Random(f"kestrel-bench-{name}")
    vocab = vocab_fn(rng)
    sample = build_text(random.Random(1), vocab, 200000)
    # characters per byte of the most compact form
    per_byte = max(len(sample) / len(sample.encode(c)) for c in codecs_needed)
    text = build_text(rng, vocab, int(target * per_byte * 1.02) + 1)
    os.makedirs(cache, exist_ok=True)
    for c, p in paths.items():
        data = text.encode(c)
        assert len(data) >= target, (name, c, len(data))
        with open(p + ".tmp", "wb") as f:
            f.write(data)
        os.replace(p + ".tmp", p)
    return paths


# ---------------------------------------------------------------------------
# Pairs: (verov from, verov to, corpus, corpus codec, uconv from, uconv to,
# python from, python to).  Several Unicode pairs run on more than one corpus.

PAIRS = [
    ("UTF-8", "UTF-16LE", "english", "utf-8", "UTF-8", "UTF-16LE", "utf-8", "utf-16-le"),
    ("UTF-8", "UTF-16LE", "japanese", "utf-8", "UTF-8", "UTF-16LE", "utf-8", "utf-16-le"),
    ("UTF-8", "UTF-16LE", "emoji", "utf-8", "UTF-8", "UTF-16LE", "utf-8", "utf-16-le"),
    ("UTF-16LE", "UTF-8", "english", "utf-16-le", "UTF-16LE", "UTF-8", "utf-16-le", "utf-8"),
    ("UTF-16LE", "UTF-8", "emoji", "utf-16-le", "UTF-16LE", "UTF-8", "utf-16-le", "utf-8"),
    ("UTF-8", "UTF-8", "english", "utf-8", "UTF-8", "UTF-8", "utf-8", "utf-8"),
    ("UTF-8", "UTF-8", "japanese", "utf-8", "UTF-8", "UTF-8", "utf-8", "utf-8"),
    ("ISO-8859-1", "UTF-8", "latin1", "latin-1", "ISO-8859-1", "UTF-8", "latin-1", "utf-8"),
    ("UTF-8", "ISO-8859-1", "latin1", "utf-8", "UTF-8", "ISO-8859-1", "utf-8", "latin-1"),
    ("CP1252", "UTF-8", "latin1", "latin-1", "windows-1252", "UTF-8", "cp1252", "utf-8"),
    ("KOI8-R", "UTF-8", "cyrillic", "koi8_r", "KOI8-R", "UTF-8", "koi8_r", "utf-8"),
    ("SHIFT_JIS", "UTF-8", "japanese", "shift_jis", "Shift_JIS", "UTF-8", "shift_jis", "utf-8"),
    ("UTF-8", "SHIFT_JIS", "japanese", "utf-8", "UTF-8", "Shift_JIS", "utf-8", "shift_jis"),
    ("EUC-JP", "UTF-8", "japanese", "euc_jp", "EUC-JP", "UTF-8", "euc_jp", "utf-8"),
    ("GB18030", "UTF-8", "chinese", "gb18030", "GB18030", "UTF-8", "gb18030", "utf-8"),
    ("UTF-8", "GB18030", "chinese", "utf-8", "UTF-8", "GB18030", "utf-8", "gb18030"),
    ("BIG5", "UTF-8", "chinese-big5", "big5", "Big5", "UTF-8", "big5", "utf-8"),
    ("EUC-KR", "UTF-8", "korean", "euc_kr", "EUC-KR", "UTF-8", "euc_kr", "utf-8"),
    ("UTF-8", "UTF-32", "english", "utf-8", "UTF-8", "UTF-32", "utf-8", "utf-32-be+bom"),
    ("UTF-8", "UTF-32", "emoji", "utf-8", "UTF-8", "UTF-32", "utf-8", "utf-32-be+bom"),
]

# Normalization and transliteration: (verov from, verov to, corpus, corpus
# codec, uconv's arguments, Python's from and to for pyconv.py or None,
# verov's target without the suffix or None, the ratio to uconv asked for,
# 0 for none).
TEXT_PAIRS = [
    ("UTF-8", "ASCII//TRANSLIT", "european", "utf-8",
     ["-f", "UTF-8", "-t", "US-ASCII", "--to-callback", "substitute", "-x", "Latin-ASCII"], None, None, 3),
    ("UTF-8", "ASCII//TRANSLIT", "english", "utf-8",
     ["-f", "UTF-8", "-t", "US-ASCII", "--to-callback", "substitute", "-x", "Latin-ASCII"], None, None, 0),
    ("UTF-8", "UTF-8//NFC", "european-nfd", "utf-8", ["-f", "UTF-8", "-t", "UTF-8", "-x", "nfc"],
     ("utf-8", "utf-8+NFC"), "UTF-8", 3),
    ("UTF-8", "UTF-8//NFC", "european", "utf-8", ["-f", "UTF-8", "-t", "UTF-8", "-x", "nfc"],
     ("utf-8", "utf-8+NFC"), "UTF-8", 0),
    ("UTF-8", "UTF-8//NFD", "european", "utf-8", ["-f", "UTF-8", "-t", "UTF-8", "-x", "nfd"],
     ("utf-8", "utf-8+NFD"), "UTF-8", 0),
    ("UTF-8", "ISO-8859-1//TRANSLIT", "latin1", "utf-8", ["-f", "UTF-8", "-t", "ISO-8859-1"],
     ("utf-8", "latin-1"), "ISO-8859-1", 0),
]

UNICODE_OR_SINGLE_BYTE = {"UTF-8", "UTF-16LE", "UTF-32", "ISO-8859-1", "CP1252", "KOI8-R"}

PEERS = ["uconv", "python", "cat", "dd 4k", "floor"]
LEVELS = ("default", "avx2", "none")


def verov_tool(level):
    """The tool name of verov at a block level."""
    return "verov" if level == "default" else f"verov {level}"


def level_of(tool):
    return tool.split(" ", 1)[1] if tool.startswith("verov ") else "default"


def tools(levels):
    return [verov_tool(level) for level in levels] + PEERS


def commands(verov, pair, floor, out_bytes, levels=("default",)):
    vf, vt, _, _, uf, ut, pf, pt = pair
    cmds = {
        "uconv": ["uconv", "-f", uf, "-t", ut],
        "python": [sys.executable, PYCONV, pf, pt],
        "cat": ["cat"],
        "dd 4k": ["dd", "bs=4096", "status=none"],
        "floor": [floor, str(out_bytes)],
    }
    for level in levels:
        cmds[verov_tool(level)] = [verov, "-f", vf, "-t", vt]
    return cmds


def tool_env(tool):
    """The environment of a tool: verov's block level and locale (the
    substitution templates are converted from the locale's encoding)."""
    if not tool.startswith("verov"):
        return None
    env = {k: v for k, v in os.environ.items() if k != "KESTREL_BLOCKS" and not k.startswith("LC_")}
    env["LC_ALL"] = "C.UTF-8"
    if level_of(tool) != "default":
        env["KESTREL_BLOCKS"] = level_of(tool)
    return env


# ---------------------------------------------------------------------------
# Running.


class pinned:
    """Runs the block with this process pinned to cpus (None: unchanged), so
    that the children it spawns inherit the pinning; spawning stays a vfork."""

    def __init__(self, cpus):
        self.cpus = cpus

    def __enter__(self):
        if self.cpus:
            self.saved = os.sched_getaffinity(0)
            os.sched_setaffinity(0, self.cpus)

    def __exit__(self, *exc):
        if self.cpus:
            os.sched_setaffinity(0, self.saved)


def run_once(cmd, stdin, sink_cmd, cpus_tool, cpus_sink, env=None, statuses=(0,)):
    """Runs cmd < stdin | sink_cmd.  Returns (seconds, sink's standard output).
    An exit status not in STATUSES is an error (verov -c exits with 1)."""
    r, w = os.pipe()
    with pinned(cpus_sink):
        sink = subprocess.Popen(sink_cmd, stdin=r, stdout=subprocess.PIPE)
    os.close(r)
    with pinned(cpus_tool):
        t0 = time.perf_counter()
        tool = subprocess.Popen(cmd, stdin=stdin, stdout=w, env=env)
    os.close(w)
    tool.wait()
    out = sink.communicate()[0]
    t1 = time.perf_counter()
    if tool.returncode not in statuses:
        raise RuntimeError(f"{' '.join(cmd)} exited with {tool.returncode}")
    return t1 - t0, out


def timed(cmd, path, cpus, env=None, statuses=(0,)):
    with open(path, "rb") as f:
        return run_once(cmd, f, ["sh", "-c", "cat > /dev/null"], cpus[0], cpus[1], env, statuses)[0]


def hashed(cmd, path, cpus, env=None, statuses=(0,)):
    with open(path, "rb") as f:
        return run_once(cmd, f, ["sha256sum"], cpus[0], cpus[1], env, statuses)[1].split()[0].decode()


def hashed_and_counted(cmd, path, cpus, env=None, statuses=(0,)):
    """Runs cmd < path; returns its output's hash and length."""
    h, n = hashlib.sha256(), 0
    with open(path, "rb") as f, pinned(cpus[0]):
        tool = subprocess.Popen(cmd, stdin=f, stdout=subprocess.PIPE, env=env)
    for piece in iter(lambda: tool.stdout.read(1 << 20), b""):
        h.update(piece)
        n += len(piece)
    if tool.wait() not in statuses:
        raise RuntimeError(f"{' '.join(cmd)} exited with {tool.returncode}")
    return h.hexdigest(), n


# ru_maxrss of a process started straight from this (large) Python process
# would include what the parent had mapped at the fork, so peak memory is
# measured by GNU time, a small parent.
TIME = "/usr/bin/time"


def peak_kib(cmd, stdin, cpus):
    import tempfile
    with tempfile.NamedTemporaryFile("r") as rep, pinned(cpus):
        subprocess.run([TIME, "-f", "%M", "-o", rep.name] + cmd, stdin=stdin,
                       stdout=subprocess.DEVNULL, check=True)
        return int(rep.read().split()[-1])


def ensure_tools():
    """uconv (Debian's icu-devtools) and GNU time, installed when missing."""
    missing = [pkg for tool, pkg in (("uconv", "icu-devtools"), (TIME, "time"))
               if not shutil.which(tool)]
    if missing and os.geteuid() == 0 and shutil.which("apt-get"):
        subprocess.run(["apt-get", "install", "-y"] + missing, check=True, stdout=subprocess.DEVNULL)
    if not shutil.which("uconv") or not shutil.which(TIME):
        sys.exit("compare.py: needs uconv (icu-devtools) and /usr/bin/time (time)")


def throughput_table(args, cpus):
    pairs = [p for p in PAIRS if not args.only or re.search(args.only, "%s -> %s %s" % (p[0], p[1], p[2]))]
    all_tools = tools(args.levels)
    verovs = [verov_tool(level) for level in args.levels]
    paths = {}
    for p in pairs:
        key = (p[2], p[3])
        if key not in paths:
            print(f"corpus {p[2]} ({p[3]})...", file=sys.stderr, flush=True)
            paths[key] = ensure_corpus(args.cache, p[2], args.size)[p[3]]
    times = {(i, t): [] for i in range(len(pairs)) for t in all_tools}
    rss = {}
    checks = {}
    out_bytes = {}
    for i, p in enumerate(pairs):
        path = paths[(p[2], p[3])]
        cmds = commands(args.verov, p, args.floor, 0, args.levels)
        h = {t: hashed(cmds[t], path, cpus) for t in ("python", "uconv")}
        h["verov"], out_bytes[i] = hashed_and_counted(cmds[verovs[0]], path, cpus, tool_env(verovs[0]))
        if h["verov"] != h["python"]:
            # A wrong output has no speed worth reporting.
            sys.exit(f"compare.py: verov's output of {p[0]} -> {p[1]} ({p[2]}, {path}) differs from "
                     f"Python's (sha256 {h['verov']} against {h['python']}); stopping without timings")
        for t in verovs[1:]:
            if hashed(cmds[t], path, cpus, tool_env(t)) != h["verov"]:
                sys.exit(f"compare.py: {t} -f {p[0]} -t {p[1]} differs from {verovs[0]} on {p[2]}")
        checks[i] = "same as python" + ("" if h["verov"] == h["uconv"] else "; not uconv's bytes")
        with open(path, "rb") as f:
            rss[i] = peak_kib(cmds[verovs[0]], f, cpus[0])
    for run in range(args.runs):
        print(f"run {run + 1}/{args.runs}", file=sys.stderr, flush=True)
        for i, p in enumerate(pairs):
            cmds = commands(args.verov, p, args.floor, out_bytes[i], args.levels)
            path = paths[(p[2], p[3])]
            order = all_tools[run % len(all_tools):] + all_tools[:run % len(all_tools)]
            for t in order:
                times[(i, t)].append(timed(cmds[t], path, cpus, tool_env(t)))
    rows = []
    per_level = [(v[len("verov"):], v) for v in verovs]
    header = ("| pair | corpus | MB | " + "".join(f"{v} MB/s | " for _, v in per_level) +
              "uconv MB/s | python MB/s | cat MB/s | dd 4k MB/s | floor MB/s | " +
              "".join(f"{v}/uconv | {v}/floor | " for _, v in per_level) +
              "floor/uconv | verov/python | verov/cat | verov peak KiB | output |")
    rows.append(header)
    rows.append("|" + "---|" * (header.count("|") - 1))
    for i, p in enumerate(pairs):
        size = os.path.getsize(paths[(p[2], p[3])])
        mbs = {t: size / 1e6 / statistics.median(times[(i, t)]) for t in all_tools}
        need = 5 if p[0] in UNICODE_OR_SINGLE_BYTE and p[1] in UNICODE_OR_SINGLE_BYTE else 3
        ratios = ""
        for _, v in per_level:
            ratio_u = mbs[v] / mbs["uconv"]
            mark = "" if ratio_u >= need else f" (< {need}x)"
            ratios += f"{ratio_u:.2f}{mark} | {mbs[v] / mbs['floor']:.2f} | "
        first = verovs[0]
        rows.append(f"| {p[0]} -> {p[1]} | {p[2]} | {size / 1e6:.0f} | " +
                    "".join(f"{mbs[v]:.0f} | " for _, v in per_level) +
                    f"{mbs['uconv']:.0f} | {mbs['python']:.0f} | {mbs['cat']:.0f} | {mbs['dd 4k']:.0f} | "
                    f"{mbs['floor']:.0f} | {ratios}{mbs['floor'] / mbs['uconv']:.2f} | "
                    f"{mbs[first] / mbs['python']:.2f} | "
                    f"{mbs[first] / mbs['cat']:.2f} | {rss[i]} | {checks[i]} |")
    return rows


TEXT_TOOLS = ["verov", "verov plain", "uconv", "python"]


def text_table(args, cpus):
    """Normalization and transliteration against uconv's transforms."""
    pairs = [p for p in TEXT_PAIRS if not args.only or re.search(args.only, "%s -> %s %s" % (p[0], p[1], p[2]))]
    if not pairs:
        return []
    paths = {}
    for p in pairs:
        if (p[2], p[3]) not in paths:
            print(f"corpus {p[2]} ({p[3]})...", file=sys.stderr, flush=True)
            paths[(p[2], p[3])] = ensure_corpus(args.cache, p[2], args.size)[p[3]]

    def cmds(p):
        c = {"verov": [args.verov, "-f", p[0], "-t", p[1]], "uconv": ["uconv"] + p[4]}
        if p[5]:
            c["python"] = [sys.executable, PYCONV, p[5][0], p[5][1]]
        if p[6]:
            c["verov plain"] = [args.verov, "-f", p[0], "-t", p[6]]
        return c

    times = {}
    checks = {}
    rss = {}
    for i, p in enumerate(pairs):
        path = paths[(p[2], p[3])]
        c = cmds(p)
        h = {t: hashed(c[t], path, cpus) for t in c if t != "verov plain"}
        check = ("same as python" if h["verov"] == h["python"] else "DIFFERS from python") if "python" in h \
            else ""
        check += ("; " if check else "") + ("same as uconv" if h["verov"] == h["uconv"] else "not uconv's bytes")
        checks[i] = check
        with open(path, "rb") as f:
            rss[i] = peak_kib(c["verov"], f, cpus[0])
        for t in c:
            times[(i, t)] = []
    for run in range(args.runs):
        print(f"text run {run + 1}/{args.runs}", file=sys.stderr, flush=True)
        for i, p in enumerate(pairs):
            c = cmds(p)
            tools = [t for t in TEXT_TOOLS if t in c]
            for t in tools[run % len(tools):] + tools[:run % len(tools)]:
                times[(i, t)].append(timed(c[t], paths[(p[2], p[3])], cpus))
    rows = ["| pair | corpus | MB | verov MB/s | verov without the suffix MB/s | uconv MB/s | python MB/s "
            "| verov/uconv | verov/python | verov/without | verov peak KiB | output |"]
    rows.append("|" + "---|" * (rows[0].count("|") - 1))
    for i, p in enumerate(pairs):
        size = os.path.getsize(paths[(p[2], p[3])])
        mbs = {t: size / 1e6 / statistics.median(v) for (j, t), v in times.items() if j == i}

        def cell(t, fmt="{:.0f}"):
            return fmt.format(mbs[t]) if t in mbs else "-"

        ratio_u = mbs["verov"] / mbs["uconv"]
        mark = "" if ratio_u >= p[7] else f" (< {p[7]}x)"
        ratio_p = f"{mbs['verov'] / mbs['python']:.2f}" if "python" in mbs else "-"
        ratio_w = f"{mbs['verov'] / mbs['verov plain']:.2f}" if "verov plain" in mbs else "-"
        rows.append(f"| {p[0]} -> {p[1]} | {p[2]} | {size / 1e6:.0f} | {cell('verov')} | {cell('verov plain')} | "
                    f"{cell('uconv')} | {cell('python')} | {ratio_u:.2f}{mark} | {ratio_p} | {ratio_w} | "
                    f"{rss[i]} | {checks[i]} |")
    return rows


# ---------------------------------------------------------------------------
# Input full of errors.

ESCAPE_C = "\\x%02X"          # uconv --from-callback escape-c, as a byte template
ESCAPE_UNICODE = "{U+%04X}"    # uconv --to-callback escape-unicode


def ensure_error_input(cache, name, size_mb):
    """The input NAME of the error table, made once into the cache."""
    path = os.path.join(cache, f"errors-{name}.{size_mb}MB.v{CORPUS_VERSION}")
    if os.path.exists(path):
        return path
    target = size_mb * 1000 * 1000
    if name == "invalid":
        data = b"\xff" * target
    elif name == "english-10%-invalid":
        # in every ten bytes one, an ASCII one, replaced by 0xFF: the rest
        # stays valid UTF-8
        with open(ensure_corpus(cache, "english", size_mb)["utf-8"], "rb") as f:
            data = bytearray(f.read(target))
        rng = random.Random("kestrel-bench-errors")
        for k in range(0, len(data) - 10, 10):
            i = k + rng.randrange(10)
            while data[i] >= 0x80:
                i += 1
            data[i] = 0xFF
        data = bytes(data)
    else:
        # a corpus as wchar_t (UTF-32LE here), cut after a line at size_mb
        corpus = {"japanese-wchar_t": "japanese", "latin1-wchar_t": "latin1"}[name]
        with open(ensure_corpus(cache, corpus, size_mb)["utf-8"], "rb") as f:
            text = f.read().decode("utf-8")
        data = text[:text.rfind("\n", 0, target // 4) + 1].encode("utf-32-le")
    os.makedirs(cache, exist_ok=True)
    with open(path + ".tmp", "wb") as f:
        f.write(data)
    os.replace(path + ".tmp", path)
    return path


def error_input(args, name):
    """The path of an input of the error table: an error input or a corpus."""
    if name in ("english", "latin1", "japanese"):
        return ensure_corpus(args.cache, name, args.size)["utf-8"]
    return ensure_error_input(args.cache, name, args.size)


def expected_output(data, source, target, mode):
    """What verov must make of DATA (Python's codecs; the escapes put in
    beforehand, as error handlers called for every byte would take minutes
    here).  MODE: "clean", "-c", "//IGNORE" or a substitution option."""
    if source == "UTF-8" and mode in ("-c", "//IGNORE", "--byte-subst"):
        # the only bytes of these inputs that cannot be decoded are 0xFF
        text = data.replace(b"\xff", b"\\xFF" if mode == "--byte-subst" else b"").decode("utf-8")
    else:
        text = data.decode("utf-8" if source == "UTF-8" else "utf-32-le")
    if target == "ISO-8859-1":
        table = {ord(c): ESCAPE_UNICODE % ord(c) if mode.endswith("-subst") else ""
                 for c in set(text) if ord(c) > 0xFF}
        text = text.translate(table)
    return text.encode({"UTF-16LE": "utf-16-le", "ISO-8859-1": "latin-1"}[target])


# (input, verov from, verov to, verov option, uconv from, uconv to, uconv
# options, the clean input of the same pair); the option "//IGNORE" is the
# suffix of the target instead.
ERROR_ROWS = [
    ("invalid", "UTF-8", "UTF-16LE", "-c", "UTF-8", "UTF-16LE", ("-i",), "english"),
    ("invalid", "UTF-8", "UTF-16LE", "//IGNORE", "UTF-8", "UTF-16LE", ("-i",), "english"),
    ("invalid", "UTF-8", "UTF-16LE", "--byte-subst=" + ESCAPE_C, "UTF-8", "UTF-16LE",
     ("--from-callback", "escape-c"), "english"),
    ("english-10%-invalid", "UTF-8", "UTF-16LE", "-c", "UTF-8", "UTF-16LE", ("-i",), "english"),
    ("english-10%-invalid", "UTF-8", "UTF-16LE", "//IGNORE", "UTF-8", "UTF-16LE", ("-i",), "english"),
    ("english-10%-invalid", "UTF-8", "UTF-16LE", "--byte-subst=" + ESCAPE_C, "UTF-8", "UTF-16LE",
     ("--from-callback", "escape-c"), "english"),
    ("japanese", "UTF-8", "ISO-8859-1", "-c", "UTF-8", "ISO-8859-1", ("-c",), "latin1"),
    ("japanese", "UTF-8", "ISO-8859-1", "//IGNORE", "UTF-8", "ISO-8859-1", ("-c",), "latin1"),
    ("japanese", "UTF-8", "ISO-8859-1", "--unicode-subst=" + ESCAPE_UNICODE, "UTF-8", "ISO-8859-1",
     ("--to-callback", "escape-unicode"), "latin1"),
    ("japanese-wchar_t", "wchar_t", "ISO-8859-1", "-c", "UTF-32LE", "ISO-8859-1", ("-c",), "latin1-wchar_t"),
    ("japanese-wchar_t", "wchar_t", "ISO-8859-1", "//IGNORE", "UTF-32LE", "ISO-8859-1", ("-c",), "latin1-wchar_t"),
    ("japanese-wchar_t", "wchar_t", "ISO-8859-1", "--widechar-subst=" + ESCAPE_UNICODE, "UTF-32LE",
     "ISO-8859-1", ("--to-callback", "escape-unicode"), "latin1-wchar_t"),
]


class ErrorRun:
    """One input of the error table through verov and uconv."""

    def __init__(self, args, name, source, target, option, ucmd):
        self.name, self.source, self.target = name, source, target
        self.mode = option.split("=")[0] if option else "clean"
        self.path = error_input(args, name)
        opts = [option] if option and option != "//IGNORE" else []
        self.vcmd = [args.verov] + opts + ["-f", source, "-t", target + ("//IGNORE" if option == "//IGNORE" else "")]
        self.ucmd = ucmd
        self.statuses = (0, 1) if option == "-c" else (0,)
        self.times = {}


def error_table(args, cpus):
    rows = [r for r in ERROR_ROWS if not args.only or
            re.search(args.only, "%s -> %s %s %s" % (r[1], r[2], r[0], r[3].split("=")[0]))]
    verovs = [verov_tool(level) for level in args.levels]
    runs = {}  # every row's run, and each clean input of a pair once
    for r in rows:
        name, vf, vt, option, uf, ut, uopts, clean = r
        runs[r] = ErrorRun(args, name, vf, vt, option, ["uconv", *uopts, "-f", uf, "-t", ut])
        if (clean, vf, vt) not in runs:
            runs[(clean, vf, vt)] = ErrorRun(args, clean, vf, vt, "", ["uconv", "-f", uf, "-t", ut])
    for x in runs.values():
        print(f"checking {x.name}, {x.mode}...", file=sys.stderr, flush=True)
        with open(x.path, "rb") as f:
            want = expected_output(f.read(), "UTF-8" if x.source == "UTF-8" else "wchar_t", x.target, x.mode)
        x.bytes_in, x.bytes_out = os.path.getsize(x.path), len(want)
        want = hashlib.sha256(want).hexdigest()
        for v in verovs:
            got, n = hashed_and_counted(x.vcmd, x.path, cpus, tool_env(v), x.statuses)
            if got != want:
                sys.exit(f"compare.py: {v} {' '.join(x.vcmd[1:])} < {x.path}: the output is wrong "
                         f"({n} bytes, {x.bytes_out} expected)")
        x.same_as_uconv = hashed(x.ucmd, x.path, cpus) == want
        x.times = {t: [] for t in verovs + ["uconv", "floor"]}
    for run in range(args.runs):
        print(f"errors: run {run + 1}/{args.runs}", file=sys.stderr, flush=True)
        for x in runs.values():
            cmds = {v: x.vcmd for v in verovs}
            cmds["uconv"] = x.ucmd
            cmds["floor"] = [args.floor, str(x.bytes_out)]
            order = list(cmds)
            order = order[run % len(order):] + order[:run % len(order)]
            for t in order:
                x.times[t].append(timed(cmds[t], x.path, cpus, tool_env(t),
                                        x.statuses if t.startswith("verov") else (0,)))

    def ns_per_byte(x, t):
        return statistics.median(x.times[t]) * 1e9 / max(x.bytes_in, x.bytes_out)

    per_level = [(v[len("verov"):], v) for v in verovs]
    header = ("| input | pair | verov | uconv | MB in | MB out | " +
              "".join(f"{v} MB/s | " for _, v in per_level) + "uconv MB/s | floor MB/s | " +
              "".join(f"{v}/uconv | {v}/floor | {v} ns/byte | clean{n} ns/byte | error/clean{n} | "
                      for n, v in per_level) + "output |")
    lines = [header, "|" + "---|" * (header.count("|") - 1)]
    for r in rows:
        x, c = runs[r], runs[(r[7], r[1], r[2])]
        mbs = {t: x.bytes_in / 1e6 / statistics.median(x.times[t]) for t in x.times}
        cols = ""
        for _, v in per_level:
            ratio = mbs[v] / mbs["uconv"]
            slower = ns_per_byte(x, v) / ns_per_byte(c, v)
            cols += (f"{ratio:.2f}{'' if ratio >= 3 else ' (< 3x)'} | {mbs[v] / mbs['floor']:.2f} | "
                     f"{ns_per_byte(x, v):.2f} | {ns_per_byte(c, v):.2f} | "
                     f"{slower:.2f}{'' if slower <= 3 else ' (> 3x)'} | ")
        lines.append(f"| {r[0]} | {r[1]} -> {r[2]} | `{r[3]}` | `{' '.join(r[6])}` | "
                     f"{x.bytes_in / 1e6:.0f} | {x.bytes_out / 1e6:.0f} | " +
                     "".join(f"{mbs[v]:.0f} | " for _, v in per_level) +
                     f"{mbs['uconv']:.0f} | {mbs['floor']:.0f} | {cols}"
                     f"{'same as uconv' if x.same_as_uconv else 'not uconv bytes'} |")
    lines.append("")
    lines.append("ns/byte: wall time per byte of input or of output, whichever there is more of; clean: "
                 "the same pair on clean text (English, or Latin-1 text into ISO-8859-1)")
    return lines


def streamed_memory(args, cpus, nbytes):
    """verov's peak RSS converting nbytes of generated UTF-8 fed through a pipe."""
    block = ("The quick brown fox jumps over the lazy dog; "
             "\u65e5\u672c\u8a9e\u306e\u6587\u7ae0\u3002\n").encode("utf-8") * 4096
    results = {}
    for to in ("UTF-16LE", "SHIFT_JIS", "GB18030"):
        r, w = os.pipe()

        def feed():
            left = nbytes
            with os.fdopen(w, "wb") as f:
                while left > 0:
                    piece = block[:left]
                    f.write(piece)
                    left -= len(piece)

        th = threading.Thread(target=feed)
        th.start()
        with os.fdopen(r, "rb") as rf:
            results[to] = peak_kib([args.verov, "-f", "UTF-8", "-t", to], rf, cpus[0])
        th.join()
    return results


def latency(args):
    line = "Gr\u00fc\u00dfe aus K\u00f6ln, \u65e5\u672c\n"
    cmds = {"verov": [args.verov, "-f", "UTF-8", "-t", "UTF-16LE"],
            "uconv": ["uconv", "-f", "UTF-8", "-t", "UTF-16LE"]}
    out = {}
    if shutil.which("hyperfine"):
        import json
        import tempfile
        with tempfile.TemporaryDirectory() as d:
            inp = os.path.join(d, "line.txt")
            with open(inp, "w", encoding="utf-8") as f:
                f.write(line)
            js = os.path.join(d, "h.json")
            subprocess.run(["hyperfine", "-N", "--warmup", "20", "--runs", "300", "--export-json", js,
                            " ".join(cmds["verov"] + [inp]), " ".join(cmds["uconv"] + [inp])],
                           check=True, stdout=subprocess.DEVNULL)
            with open(js) as f:
                res = json.load(f)["results"]
            for name, r in zip(cmds, res):
                out[name] = (r["median"] * 1e3, r["min"] * 1e3, "hyperfine")
        return out
    samples = {k: [] for k in cmds}
    for _ in range(300):
        for k, c in cmds.items():
            t0 = time.perf_counter()
            subprocess.run(c, input=line.encode(), stdout=subprocess.DEVNULL, check=True)
            samples[k].append(time.perf_counter() - t0)
    return {k: (statistics.median(v) * 1e3, min(v) * 1e3, "repeated timing") for k, v in samples.items()}


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--verov", default=os.path.join(ROOT, "build", "verov"))
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--size", type=int, default=50, help="corpus size in MB (10^6 bytes)")
    ap.add_argument("--cache", default=os.path.join(ROOT, "build", "bench-corpora"))
    ap.add_argument("--only", help="regular expression over 'FROM -> TO corpus'")
    ap.add_argument("--cpus", help="CPUs for the tool and the sink, e.g. 2,3")
    ap.add_argument("--levels", default="default",
                    help="block levels of verov, comma-separated: default, avx2, none")
    ap.add_argument("--skip-clean", action="store_true", help="no table of the clean corpora")
    ap.add_argument("--skip-errors", action="store_true", help="no table of the inputs full of errors")
    ap.add_argument("--skip-text", action="store_true", help="no table of normalization and transliteration")
    ap.add_argument("--skip-memory", action="store_true")
    ap.add_argument("--skip-latency", action="store_true")
    ap.add_argument("--out", help="also write the tables to this Markdown file")
    args = ap.parse_args()
    args.verov = os.path.abspath(args.verov)
    if not os.access(args.verov, os.X_OK):
        sys.exit(f"compare.py: no verov at {args.verov}; build first (./build.sh)")
    args.floor = os.path.join(os.path.dirname(args.verov), "bench", "io_floor")
    if not os.access(args.floor, os.X_OK):
        args.floor = os.path.join(ROOT, "build", "bench", "io_floor")
    if not os.access(args.floor, os.X_OK):
        sys.exit(f"compare.py: no io_floor beside {args.verov} nor in build/bench; build first (./build.sh)")
    args.levels = args.levels.split(",")
    if any(level not in LEVELS for level in args.levels) or len(set(args.levels)) != len(args.levels):
        sys.exit(f"compare.py: --levels takes some of {', '.join(LEVELS)}")
    ensure_tools()
    cpus = (None, None)
    if args.cpus:
        a, b = args.cpus.split(",")
        cpus = ({int(a)}, {int(b)})

    lines = [f"runs: {args.runs} (median), corpora {args.size} MB, "
             f"{'tool on CPU %s, sink on CPU %s' % tuple(args.cpus.split(',')) if args.cpus else 'no CPU pinning'}",
             f"verov at block level {', '.join(args.levels)}", ""]
    if not args.skip_clean:
        lines += throughput_table(args, cpus)
    if not args.skip_errors:
        lines.append("")
        lines += error_table(args, cpus)
    if not args.skip_text:
        text = text_table(args, cpus)
        if text:
            lines.append("")
            lines += text
    if not args.skip_memory:
        lines.append("")
        lines.append("| verov peak memory, UTF-8 input streamed through a pipe | 1 MB | 1 GB |")
        lines.append("|---|---|---|")
        small = streamed_memory(args, cpus, 1000 * 1000)
        big = streamed_memory(args, cpus, 1000 * 1000 * 1000)
        for to in small:
            lines.append(f"| UTF-8 -> {to} | {small[to]} KiB | {big[to]} KiB |")
    if not args.skip_latency:
        lat = latency(args)
        lines.append("")
        lines.append(f"| one-line conversion, process start to exit ({next(iter(lat.values()))[2]}) "
                     "| median ms | min ms |")
        lines.append("|---|---|---|")
        for k, (med, mn, _) in lat.items():
            lines.append(f"| {k} | {med:.3f} | {mn:.3f} |")
    text = "\n".join(lines)
    print(text)
    if args.out:
        with open(args.out, "w") as f:
            f.write(text + "\n")


if __name__ == "__main__":
    main()
