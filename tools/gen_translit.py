#!/usr/bin/env python3
"""Generates lib/generated/translit_tables.h, the approximations of
lib/text/translit: for a character that a target cannot encode, texts that
stand in for it, in order.

Sources, all through ICU (tools/icu_oracle transliterate), pinned to ICU 72.1
(Unicode 15.0):
  * CLDR's Latin-ASCII transform, for every character from U+0080 up to
    U+2FFFF that it turns into ASCII text ("ß" ss, "Æ" AE, "“" ", "—" -);
    left out where it gives what the character's compatibility
    decomposition without its marks gives, which the library tries before
    the table anyway;
  * CLDR's Greek-Latin and Cyrillic-Latin transforms, for the characters of
    those scripts ("Ж" Ž): their Latin text and, when it is not ASCII and
    dropping its marks does not already give it, Latin-ASCII's text of that;
  * tools/translit_symbols.txt, a short list of common symbols the
    transforms leave out, each with its reason; an entry replaces what the
    transforms give for its character, and one marked "before" is tried
    before the character's decomposition.
Each character is transformed on its own, out of context.

The table: kTranslitStage1 and kTranslitStage2, two levels giving each code
point below kTranslitLimit its offset in kTranslitTexts (0: none); there a
word with the number of texts, then per text a word with its length (and
kTranslitBefore for one tried before the decomposition) and its code points.

Usage:
  tools/gen_translit.py [--icu-oracle PATH]          regenerate the header
  tools/gen_translit.py --check FILE [...]           exit 1 when FILE differs
The oracle defaults to $ICU_ORACLE or build/tools/icu_oracle.  Exits with 77
when it is missing or is another ICU version.
"""

import os
import subprocess
import sys

from gen_output import NoData, arguments, array_rows, finish, no_data

ICU_VERSION = "72.1"
UNICODE_VERSION = "15.0"
LIMIT = 0x30000
BEFORE = 0x8000

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_OUTPUT = os.path.join(HERE, "..", "lib", "generated", "translit_tables.h")
SYMBOLS = os.path.join(HERE, "translit_symbols.txt")

LATIN_ASCII = "Latin-ASCII"
SCRIPTS = ("[:Greek:] Greek-Latin", "[:Cyrillic:] Cyrillic-Latin")
# What the library's decomposition step gives for an ASCII target: the
# compatibility decomposition without its marks, overlays (class 1) kept.
STRIP = "NFKD; [[:M:]-[:ccc=1:]] Remove; NFC"


def transform(oracle, ident, texts):
    data = "".join(" ".join(f"{c:x}" for c in t) + "\n" for t in texts)
    out = subprocess.run([oracle, "transliterate", ident], input=data, capture_output=True, text=True,
                         check=True).stdout.split("\n")[:-1]
    assert len(out) == len(texts), ident
    return [tuple() if line == "-" else tuple(int(x, 16) for x in line.split()) for line in out]


def is_ascii(t):
    return all(c < 0x80 for c in t)


def read_symbols(path):
    entries = {}
    with open(path, encoding="utf-8") as f:
        for lineno, line in enumerate(f, 1):
            if not line.strip() or line.startswith("#"):
                continue
            fields = [x.strip() for x in line.split(";", 3)]
            if len(fields) != 4 or fields[2] not in ("before", "after") or not fields[3]:
                sys.exit(f"{path}:{lineno}: want 'code point; replacement; before|after; why'")
            c = int(fields[0], 16)
            text = "" if fields[1] == '""' else fields[1]
            if c in entries:
                sys.exit(f"{path}:{lineno}: U+{c:04X} twice")
            entries[c] = (tuple(ord(x) for x in text), fields[2] == "before")
    return entries


def build(oracle):
    cps = [c for c in range(0x80, LIMIT) if not 0xD800 <= c < 0xE000]
    singles = [(c,) for c in cps]
    latin_ascii = dict(zip(cps, transform(oracle, LATIN_ASCII, singles)))
    strip = dict(zip(cps, transform(oracle, STRIP, singles)))
    script = {}
    for ident in SCRIPTS:
        for c, t in zip(cps, transform(oracle, ident, singles)):
            if t != (c,) and t:
                script[c] = t
    latin = sorted(set(script.values()))
    latin_to_ascii = dict(zip(latin, transform(oracle, LATIN_ASCII, latin)))
    latin_strip = dict(zip(latin, transform(oracle, STRIP, latin)))
    symbols = read_symbols(SYMBOLS)

    entries = {}
    for c in cps:
        texts = []
        if c in script:
            t = script[c]
            texts.append((t, False))
            a = latin_to_ascii[t]
            if not is_ascii(t) and is_ascii(a) and a != t and a != latin_strip[t]:
                texts.append((a, False))
        else:
            t = latin_ascii[c]
            if t != (c,) and t and is_ascii(t) and t != strip[c]:
                texts.append((t, False))
        if c in symbols:
            text, before = symbols[c]
            texts = [(text, before)]
        if texts:
            entries[c] = texts
    for c in symbols:
        if c not in entries:
            sys.exit(f"U+{c:04X} of {SYMBOLS} is out of range")
    return entries


def two_level(values, limit):
    best = None
    for shift in range(4, 10):
        size = 1 << shift
        pages, stage1, stage2 = {}, [], []
        for base in range(0, limit, size):
            page = tuple(values.get(c, 0) for c in range(base, base + size))
            if page not in pages:
                pages[page] = len(stage2) >> shift
                stage2.extend(page)
            stage1.append(pages[page])
        cost = 2 * (len(stage1) + len(stage2))
        if best is None or cost < best[0]:
            best = (cost, shift, stage1, stage2)
    return best[1:]


def render(entries, icu_version):
    texts = [0]  # offset 0: none
    offsets = {}
    lines = []
    max_len = 0
    for c in sorted(entries):
        offsets[c] = len(texts)
        row = [len(entries[c])]
        for t, before in entries[c]:
            if any(x > 0xFFFF for x in t):
                sys.exit(f"U+{c:04X}: a text beyond the BMP")
            row.append(len(t) | (BEFORE if before else 0))
            row.extend(t)
            max_len = max(max_len, len(t))
        texts.extend(row)
        # The texts in quotes, so that no line ends in a backslash.
        shown = " ".join('"' + "".join(chr(x) for x in t) + '"' for t, _ in entries[c])
        lines.append("    " + ", ".join(f"0x{v:04X}" for v in row) + f",  // U+{c:04X} {shown}")
    if len(texts) > 0xFFFF:
        sys.exit("too many texts for 16-bit offsets")
    limit = (max(entries) | 0xFF) + 1
    shift, stage1, stage2 = two_level(offsets, limit)
    out = [
        f"// Generated by tools/gen_translit.py from CLDR's Latin-ASCII, Greek-Latin and Cyrillic-Latin "
        f"transforms in ICU {icu_version} (tools/icu_oracle) and tools/translit_symbols.txt; do not edit.",
        "//",
        "// The approximations of lib/text/translit: see tools/gen_translit.py for",
        f"// the layout.  {len(entries)} characters.",
        "#ifndef KESTREL_GENERATED_TRANSLIT_TABLES_H",
        "#define KESTREL_GENERATED_TRANSLIT_TABLES_H",
        "",
        "#include <cstdint>",
        "",
        "// clang-format off",
        "namespace kestrel::text::tables {",
        "",
        f"constexpr unsigned kTranslitShift = {shift};",
        f"constexpr uint32_t kTranslitLimit = 0x{limit:X};",
        f"constexpr uint16_t kTranslitBefore = 0x{BEFORE:X};",
        f"constexpr unsigned kMaxTranslitLength = {max_len};",
        "",
        f"inline constexpr uint16_t kTranslitStage1[{len(stage1)}] = {{",
    ]
    out.extend(array_rows(stage1, 16))
    out.append("};")
    out.append("")
    out.append(f"inline constexpr uint16_t kTranslitStage2[{len(stage2)}] = {{")
    out.extend(array_rows(stage2, 16))
    out.append("};")
    out.append("")
    out.append(f"inline constexpr uint16_t kTranslitTexts[{len(texts)}] = {{")
    out.append("    0x0000,")
    out.extend(lines)
    out.append("};")
    out.append("")
    out.append("}  // namespace kestrel::text::tables")
    out.append("// clang-format on")
    out.append("")
    out.append("#endif  // KESTREL_GENERATED_TRANSLIT_TABLES_H")
    return "\n".join(out) + "\n"


def find_oracle(arg):
    for path in (arg, os.environ.get("ICU_ORACLE"), os.path.join(HERE, "..", "build", "tools", "icu_oracle")):
        if path and os.access(path, os.X_OK):
            return path
    raise NoData("tools/icu_oracle is not built (ICU's libicu-dev is needed)")


def main():
    ap = arguments(__doc__, DEFAULT_OUTPUT)
    ap.add_argument("--icu-oracle", help="the icu_oracle executable")
    args = ap.parse_args()
    try:
        oracle = find_oracle(args.icu_oracle)
        version = subprocess.run([oracle, "version"], capture_output=True, text=True, check=True).stdout.split()
        if version != [ICU_VERSION, UNICODE_VERSION]:
            raise NoData(f"the oracle is ICU {' '.join(version)}, not {ICU_VERSION} {UNICODE_VERSION}")
    except NoData as e:
        return no_data(e)
    text = render(build(oracle), ICU_VERSION)
    return finish(text, args.output, args.check, "ICU", ".translit.")


if __name__ == "__main__":
    sys.exit(main())
