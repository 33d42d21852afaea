#!/usr/bin/env python3
"""How often detection names the right encoding: kestrel_detect against the
charset detector called directly.

    ./build.sh && python3 bench/detect_bench.py --setup --cpus 2

Builds texts of 200, 1024 and 4096 bytes in each encoding below from
real-language words: Debian's hunspell dictionaries for the alphabetic
languages and Korean, and the phrases of Debian's Japanese and Chinese
manual pages (manpages-ja, manpages-zh) for Japanese and Chinese, whose
hunspell dictionaries do not exist.  Each text is encoded with Python's
codecs (or, for the two sets Python lacks, with the library), cut at a
character boundary to at most its size, and handed to build/bench/
detect_probe, which detects it with kestrel_detect and with the detector
alone (its answer mapped to our names).  A choice counts as correct when it
decodes the bytes to the same text as the true encoding: sets that agree on
every byte of a text are the same answer for it.

--setup installs the dictionaries and manual pages with apt-get (as root);
without it, languages whose word list is missing are left out and named.
--samples sets the texts per encoding and size (default 100), --cpus pins
the probe with taskset.  The table is Markdown, as in bench/RESULTS.md.
"""
import argparse
import glob
import gzip
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import unicodedata

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
SIZES = (200, 1024, 4096)

# language: (Debian package, dictionary base names under /usr/share/hunspell)
HUNSPELL = {
    "fr": ("hunspell-fr-classical", ["fr_FR", "fr"]),
    "de": ("hunspell-de-de", ["de_DE"]),
    "es": ("hunspell-es", ["es_ES", "es"]),
    "pt": ("hunspell-pt-pt", ["pt_PT"]),
    "it": ("hunspell-it", ["it_IT"]),
    "da": ("hunspell-da", ["da_DK"]),
    "sv": ("hunspell-sv", ["sv_SE", "sv"]),
    "nl": ("hunspell-nl", ["nl_NL", "nl"]),
    "is": ("hunspell-is", ["is_IS", "is"]),
    "pl": ("hunspell-pl", ["pl_PL"]),
    "cs": ("hunspell-cs", ["cs_CZ"]),
    "sk": ("hunspell-sk", ["sk_SK"]),
    "hu": ("hunspell-hu", ["hu_HU"]),
    "sl": ("hunspell-sl", ["sl_SI"]),
    "hr": ("hunspell-hr", ["hr_HR"]),
    "ro": ("hunspell-ro", ["ro_RO", "ro"]),
    "lt": ("hunspell-lt", ["lt_LT", "lt"]),
    "lv": ("hunspell-lv", ["lv_LV"]),
    "tr": ("hunspell-tr", ["tr_TR"]),
    "el": ("hunspell-el", ["el_GR"]),
    "ru": ("hunspell-ru", ["ru_RU"]),
    "uk": ("hunspell-uk", ["uk_UA"]),
    "bg": ("hunspell-bg", ["bg_BG"]),
    "ko": ("hunspell-ko", ["ko_KR", "ko"]),
    "ar": ("hunspell-ar", ["ar"]),
    "he": ("hunspell-he", ["he_IL", "he"]),
    "th": ("hunspell-th", ["th_TH"]),
}
# language: (Debian package, folder of manual pages)
MANPAGES = {
    "ja": ("manpages-ja", "/usr/share/man/ja"),
    "zh_CN": ("manpages-zh", "/usr/share/man/zh_CN"),
    "zh_TW": ("manpages-zh", "/usr/share/man/zh_TW"),
}

# (group, our name, Python codec or None for the library's encoder, languages)
ENCODINGS = [
    ("single-byte", "ISO-8859-1", "latin-1", ["fr", "de", "es", "pt", "it", "da", "sv", "nl", "is"]),
    ("single-byte", "CP1252", "cp1252", ["fr", "de", "es", "pt", "it", "nl"]),
    ("single-byte", "ISO-8859-15", "iso8859-15", ["fr", "de", "es", "it"]),
    ("single-byte", "ISO-8859-2", "iso8859-2", ["pl", "cs", "sk", "hu", "sl", "hr"]),
    ("single-byte", "CP1250", "cp1250", ["pl", "cs", "sk", "hu", "sl", "hr"]),
    ("single-byte", "ISO-8859-3", "iso8859-3", ["tr"]),
    ("single-byte", "ISO-8859-4", "iso8859-4", ["lt", "lv"]),
    ("single-byte", "ISO-8859-9", "iso8859-9", ["tr"]),
    ("single-byte", "CP1254", "cp1254", ["tr"]),
    ("single-byte", "ISO-8859-10", "iso8859-10", ["is", "lt"]),
    ("single-byte", "ISO-8859-13", "iso8859-13", ["lt", "lv", "pl"]),
    ("single-byte", "CP1257", "cp1257", ["lt", "lv"]),
    ("single-byte", "ISO-8859-16", "iso8859-16", ["ro", "pl", "hu"]),
    ("single-byte", "ISO-8859-7", "iso8859-7", ["el"]),
    ("single-byte", "CP1253", "cp1253", ["el"]),
    ("single-byte", "CP852", "cp852", ["pl", "cs", "hu"]),
    ("single-byte", "MAC-CENTRALEUROPE", "mac_latin2", ["pl", "cs", "hu"]),
    ("single-byte", "ISO-8859-5", "iso8859-5", ["ru", "bg"]),
    ("single-byte", "CP1251", "cp1251", ["ru", "uk", "bg"]),
    ("single-byte", "KOI8-R", "koi8_r", ["ru", "bg"]),
    ("single-byte", "KOI8-U", "koi8_u", ["uk"]),
    ("single-byte", "CP866", "cp866", ["ru", "bg"]),
    ("single-byte", "CP855", "cp855", ["ru", "bg"]),
    ("single-byte", "MAC-CYRILLIC", "mac_cyrillic", ["ru", "bg", "uk"]),
    ("single-byte, other scripts", "ISO-8859-6", "iso8859-6", ["ar"]),
    ("single-byte, other scripts", "CP1256", "cp1256", ["ar"]),
    ("single-byte, other scripts", "ISO-8859-8", "iso8859-8", ["he"]),
    ("single-byte, other scripts", "CP1255", "cp1255", ["he"]),
    ("single-byte, other scripts", "TIS-620", "tis-620", ["th"]),
    ("single-byte, other scripts", "CP874", "cp874", ["th"]),
    ("single-byte, unknown to the detector", "MACINTOSH", "mac_roman", ["fr", "de"]),
    ("single-byte, unknown to the detector", "CP850", "cp850", ["fr", "de"]),
    ("single-byte, unknown to the detector", "CP1125", "cp1125", ["uk"]),
    ("East Asian", "SHIFT_JIS", "shift_jis", ["ja"]),
    ("East Asian", "CP932", "cp932", ["ja"]),
    ("East Asian", "EUC-JP", "euc_jp", ["ja"]),
    ("East Asian", "ISO-2022-JP", "iso2022_jp", ["ja"]),
    ("East Asian", "GB2312", "gb2312", ["zh_CN"]),
    ("East Asian", "GBK", "gbk", ["zh_CN"]),
    ("East Asian", "GB18030", "gb18030", ["zh_CN"]),
    ("East Asian", "HZ", "hz", ["zh_CN"]),
    ("East Asian", "ISO-2022-CN", None, ["zh_CN"]),
    ("East Asian", "BIG5", "big5", ["zh_TW"]),
    ("East Asian", "CP950", "cp950", ["zh_TW"]),
    ("East Asian", "EUC-TW", None, ["zh_TW"]),
    ("East Asian", "EUC-KR", "euc_kr", ["ko"]),
    ("East Asian", "CP949", "cp949", ["ko"]),
    ("East Asian", "ISO-2022-KR", "iso2022_kr", ["ko"]),
    ("Unicode", "UTF-8", "utf-8", ["fr", "pl", "ru", "el", "ja", "zh_CN", "ko"]),
    ("Unicode", "UTF-16LE", "utf-16-le", ["fr", "ru", "el", "ja", "zh_CN", "ko"]),
    ("Unicode", "UTF-16BE", "utf-16-be", ["fr", "ru", "el", "ja", "zh_CN", "ko"]),
    ("Unicode", "UTF-32LE", "utf-32-le", ["fr", "ru", "ja", "zh_CN"]),
    ("Unicode", "UTF-32BE", "utf-32-be", ["fr", "ru", "ja", "zh_CN"]),
]


# ---------------------------------------------------------------------------
# Word lists


def dictionary_path(lang):
    for base in HUNSPELL[lang][1]:
        path = "/usr/share/hunspell/%s.dic" % base
        if os.path.exists(path):
            return path
    return None


def hunspell_words(lang):
    """The words of a dictionary (stems, without affix flags), NFC."""
    path = dictionary_path(lang)
    aff = path[:-4] + ".aff"
    charset = "utf-8"
    with open(aff, "rb") as f:
        for line in f:
            m = re.match(rb"SET\s+(\S+)", line)
            if m:
                charset = m.group(1).decode().lower().replace("iso8859", "iso8859-").replace("--", "-")
                break
    words = []
    with open(path, "rb") as f:
        next(f)
        for raw in f:
            text = raw.decode(charset, errors="replace")
            w = unicodedata.normalize("NFC", re.split(r"[/\s]", text.strip(), maxsplit=1)[0])
            if w and w.isalpha() and "\ufffd" not in w:
                words.append(w)
    return words


def manpage_phrases(folder):
    """Runs of CJK text from the manual pages, as often as they occur."""
    rx = re.compile(r"[\u3040-\u30ff\u3400-\u9fff\uff01-\uff5e\u3001\u3002\u300c-\u300f]{2,}")
    phrases = []
    for path in sorted(glob.glob(folder + "/man*/*.gz")):
        try:
            text = gzip.open(path).read().decode("utf-8")
        except (OSError, UnicodeDecodeError):
            continue
        phrases += rx.findall(text)
    return phrases


def setup(langs):
    """Installs the missing word sources with apt-get (as root)."""
    need = set()
    for lang in langs:
        if lang in HUNSPELL and dictionary_path(lang) is None:
            need.add(HUNSPELL[lang][0])
        if lang in MANPAGES and not os.path.isdir(MANPAGES[lang][1]):
            need.add(MANPAGES[lang][0])
    if not need:
        return
    if os.geteuid() != 0 or not shutil.which("apt-get"):
        print("cannot install (not root): %s" % " ".join(sorted(need)), file=sys.stderr)
        return
    print("installing: %s" % " ".join(sorted(need)), file=sys.stderr)
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    cmd = ["apt-get", "install", "-y", "--no-install-recommends"] + sorted(need)
    if subprocess.run(cmd, env=env, stdout=subprocess.DEVNULL).returncode != 0:
        subprocess.run(["apt-get", "update"], env=env, stdout=subprocess.DEVNULL)
        subprocess.run(cmd, env=env, stdout=subprocess.DEVNULL)


def available(lang):
    if lang in HUNSPELL:
        return dictionary_path(lang) is not None
    return os.path.isdir(MANPAGES[lang][1])


# ---------------------------------------------------------------------------
# Texts


class Encoder:
    """Encodes with Python's codec, or with the library for sets Python lacks."""

    def __init__(self, ours, codec):
        self.codec = codec
        self.converter = None
        if codec is None:
            sys.path.insert(0, os.path.join(ROOT, "tests", "oracle"))
            os.environ.setdefault("KESTREL_LIBRARY", os.path.join(ROOT, "build", "libkestrel.so"))
            import kestrel
            self.kestrel = kestrel
            self.ours = ours

    def encode(self, text):
        if self.codec is not None:
            return text.encode(self.codec)
        with self.kestrel.Converter(self.ours, "UTF-8") as c:
            return c.convert(text.encode("utf-8"))

    def can(self, word):
        try:
            self.encode(word)
            return True
        except Exception:
            return False


def word_text(rng, words, chars):
    """Sentences of 4 to 14 words, lines of about 70 columns."""
    out, line, total = [], [], 0
    while total < chars:
        n = rng.randint(4, 14)
        sentence = [rng.choice(words) for _ in range(n)]
        sentence[0] = sentence[0][:1].upper() + sentence[0][1:]
        if n > 7 and rng.random() < 0.5:
            sentence[n // 2] += ","
        sentence[-1] += "."
        for w in sentence:
            line.append(w)
            if sum(len(x) + 1 for x in line) > 70:
                out.append(" ".join(line))
                total += len(out[-1]) + 1
                line = []
    return "\n".join(out) + "\n"


def phrase_text(rng, phrases, chars):
    """Phrases joined by CJK punctuation, lines of about 35 characters."""
    out, line = [], ""
    total = 0
    while total < chars:
        line += rng.choice(phrases) + rng.choice(["\u3001", "\u3002", "\uff0c", ""])
        if len(line) > 35:
            out.append(line)
            total += len(line) + 1
            line = ""
    return "\n".join(out) + "\n"


def cut(encoder, text, size):
    """The longest prefix of `text` whose encoding fits in `size` bytes."""
    lo, hi = 0, len(text)
    while lo < hi:
        mid = (lo + hi + 1) // 2
        if len(encoder.encode(text[:mid])) <= size:
            lo = mid
        else:
            hi = mid - 1
    return encoder.encode(text[:lo])


def samples(ours, codec, langs, sources, count, rng):
    """count texts per size, the languages taking turns."""
    encoder = Encoder(ours, codec)
    usable = {}
    for lang in langs:
        kind, items = sources[lang]
        # (sentences begin with a capital, which must fit too: µ becomes Μ)
        fitting = [w for w in items if encoder.can(w[:1].upper() + w)] if kind == "words" else items
        if kind == "phrases" and codec is not None:
            fitting = [p for p in items if encoder.can(p)]
        if len(fitting) >= 100:
            usable[lang] = (kind, fitting)
    order = sorted(usable)
    result = {}
    for size in SIZES:
        result[size] = []
        for i in range(count if order else 0):
            kind, items = usable[order[i % len(order)]]
            chars = size * 2
            text = word_text(rng, items, chars) if kind == "words" else phrase_text(rng, items, chars)
            result[size].append((order[i % len(order)], cut(encoder, text, size)))
    return order, result


# ---------------------------------------------------------------------------
# Measuring


def probe(binary, cpus, records):
    data = b"".join(name.encode() + b"\0" + struct.pack("<I", len(b)) + b for name, b in records)
    cmd = [binary]
    if cpus and shutil.which("taskset"):
        cmd = ["taskset", "-c", cpus] + cmd
    out = subprocess.run(cmd, input=data, stdout=subprocess.PIPE, check=True).stdout.decode()
    return [line.split() for line in out.splitlines()]


def percent(hits, total):
    return "%d" % round(100.0 * hits / total) if total else "-"


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--setup", action="store_true", help="install the word lists with apt-get (as root)")
    ap.add_argument("--samples", type=int, default=100, help="texts per encoding and size")
    ap.add_argument("--cpus", help="CPU list for taskset, e.g. 2")
    ap.add_argument("--only", help="regular expression over our encoding names")
    ap.add_argument("--probe", default=os.path.join(ROOT, "build", "bench", "detect_probe"))
    ap.add_argument("--misses", action="store_true", help="also list the wrong answers (at --misses-size)")
    ap.add_argument("--misses-size", type=int, default=4096)
    args = ap.parse_args()

    encodings = [e for e in ENCODINGS if not args.only or re.search(args.only, e[1])]
    langs = sorted({lang for e in encodings for lang in e[3]})
    if args.setup:
        setup(langs)
    missing = [lang for lang in langs if not available(lang)]
    if missing:
        print("left out (no word list; --setup installs them): %s" % " ".join(missing), file=sys.stderr)
    sources = {}
    for lang in langs:
        if lang in missing:
            continue
        if lang in HUNSPELL:
            sources[lang] = ("words", hunspell_words(lang))
        else:
            sources[lang] = ("phrases", manpage_phrases(MANPAGES[lang][1]))

    rng = random.Random(2024)
    header = ("| group | encoding | languages | kestrel_detect 200 B | 1 KB | 4 KB | detector alone 200 B | 1 KB | 4 KB |")
    print(header)
    print("|" + "---|" * 9)
    summary = {}
    for group, ours, codec, want in encodings:
        order, texts = samples(ours, codec, [l for l in want if l in sources], sources, args.samples, rng)
        if not order:
            continue
        cells_ours, cells_raw, misses = [], [], {}
        for size in SIZES:
            rows = probe(args.probe, args.cpus, [(ours, b) for _, b in texts[size]])
            for r, (lang, _) in zip(rows, texts[size]):
                r.append(lang)
            valid = [r for r in rows if r[0] == "1"]
            hits_ours = sum(r[2] == "1" for r in valid)
            hits_raw = sum(r[4] == "1" for r in valid)
            cells_ours.append(percent(hits_ours, len(valid)))
            cells_raw.append(percent(hits_raw, len(valid)))
            if size == SIZES[-1]:
                summary.setdefault(group, []).append((hits_ours, hits_raw, len(valid)))
            if size == args.misses_size:
                for r in valid:
                    if r[2] != "1":
                        key = "%s:%s" % (r[5], r[1])
                        misses[key] = misses.get(key, 0) + 1
            if len(valid) < len(rows):
                print("%s %d: %d samples the library cannot decode left out" % (ours, size, len(rows) - len(valid)),
                      file=sys.stderr)
        print("| %s | %s | %s | %s | %s |" % (group, ours, " ".join(order), " | ".join(cells_ours),
                                             " | ".join(cells_raw)), flush=True)
        if args.misses and misses:
            print("  %s misses at %d: %s" % (ours, args.misses_size, misses), file=sys.stderr)
    print()
    print("| group, 4 KB | kestrel_detect | detector alone |")
    print("|---|---|---|")
    for group, cells in summary.items():
        total = sum(c[2] for c in cells)
        print("| %s | %s%% | %s%% |" % (group, percent(sum(c[0] for c in cells), total),
                                      percent(sum(c[1] for c in cells), total)))


if __name__ == "__main__":
    main()
