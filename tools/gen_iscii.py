#!/usr/bin/env python3
"""Generates the ISCII tables of kestrel from ICU's ISCII converters.

    tools/gen_iscii.py [--icu-oracle PATH] [--out FILE] [--check]

ISCII (IS 13194:1991) is one byte code for nine Indic scripts; a script's
characters sit at the positions of their Devanagari counterparts, and
ICU's converters "ISCII,version=0" to "ISCII,version=8" differ in the
default script (Devanagari, Bengali, Gurmukhi, Gujarati, Oriya, Tamil,
Telugu, Kannada, Malayalam).  This tool asks ICU (through tools/icu_oracle)
what each script makes of every byte and every code point of its Unicode
block, and writes lib/generated/iscii_tables.h:

  * kDecode: each byte 0xA0-0xFF on its own, as ICU decodes it when the
    next byte does not combine with it (here: a space);
  * kNukta, kVowelE: the byte before a nukta (0xE9) or a vowel sign E
    (0xE0) that forms one character with it;
  * kExt: the two extension codes ICU knows, 0xF0 0xB8 and 0xF0 0xBF;
  * kEncode: each code point of the script's block as ICU encodes it (one
    or two bytes, after the script's announcement), and kDanda: U+0964 and
    U+0965, which belong to every script;
  * kPnjConsonant, kPnjBindiTippi: the Gurmukhi characters that take part
    in ICU's consonant clusters (C + halant + C is adhak + C) and after
    which a bindi is a tippi.

The rules that join these (script changes, halant and nukta sequences, the
invisible consonant, the Gurmukhi clusters) are in lib/iscii/iscii.cc.  The
ICU version is pinned; with --check nothing is written, and the exit status
is 1 when the committed file differs from what ICU gives now, 77 when the
oracle is missing or is another ICU version.
"""
import argparse
import os
import re
import subprocess
import sys

ICU_VERSION = "72.1"
SCRIPTS = ["DEVANAGARI", "BENGALI", "GURMUKHI", "GUJARATI", "ORIYA", "TAMIL", "TELUGU",
           "KANNADA", "MALAYALAM"]
# The ATR code that announces each script.
LANG = [0x42, 0x43, 0x4B, 0x4A, 0x47, 0x44, 0x45, 0x48, 0x49]
ATR, EXT, INV = 0xEF, 0xF0, 0xD9
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "lib", "generated", "iscii_tables.h")


def oracle(path, mode, version, lines):
    data = "".join(" ".join(f"{x:02x}" if mode == "decode" else f"{x:x}" for x in line)
                   .replace(" ", "" if mode == "decode" else " ") + "\n" for line in lines)
    out = subprocess.run([path, mode, f"ISCII,version={version}"], input=data,
                         capture_output=True, text=True, check=True).stdout.split("\n")[:-1]
    assert len(out) == len(lines)
    result = []
    for line in out:
        if line == "!":
            result.append(None)
        elif line == "-":
            result.append([])
        elif mode == "decode":
            result.append([int(x, 16) for x in line.split()])
        else:
            result.append(list(bytes.fromhex(line)))
    return result


def single_char(result):
    """The one character of a decoding followed by the space, or 0."""
    if result is not None and len(result) == 2 and result[1] == 0x20:
        return result[0]
    return 0


def generate(path):
    dec, nukta, vowel_e, ext, enc, danda = [], [], [], [], [], []
    for v in range(9):
        bytes_ = range(0xA0, 0x100)
        plain = oracle(path, "decode", v, [[b, 0x20] for b in bytes_])
        dec.append([0 if b in (ATR, EXT, INV) else single_char(r) for b, r in zip(bytes_, plain)])
        for second, table in ((0xE9, nukta), (0xE0, vowel_e)):
            pairs = oracle(path, "decode", v, [[b, second, 0x20] for b in bytes_])
            table.append([0 if b in (ATR, EXT, INV, 0xE8) else single_char(r)
                          for b, r in zip(bytes_, pairs)])
        ext.append([single_char(r) for r in oracle(path, "decode", v, [[EXT, 0xB8, 0x20],
                                                                        [EXT, 0xBF, 0x20]])])
        base = 0x900 + 0x80 * v
        row = []
        for cp, r in zip(range(base, base + 0x80), oracle(path, "encode", v, [[c] for c in
                                                                               range(base, base + 0x80)])):
            if cp in (0x964, 0x965, 0xA71) or r is None:  # dandas aside; adhak is held back
                row.append(0)
                continue
            assert r[:2] == [ATR, LANG[v]] and 1 <= len(r) - 2 <= 2, (v, hex(cp), r)
            row.append(r[2] if len(r) == 3 else r[2] << 8 | r[3])
        enc.append(row)
        row = []
        for r in oracle(path, "encode", v, [[0x964], [0x965]]):
            assert r is None or 1 <= len(r) <= 2
            row.append(0 if r is None else r[0] if len(r) == 1 else r[0] << 8 | r[1])
        danda.append(row)
    # Gurmukhi: consonants (C + halant + C decodes to adhak + C) and the
    # characters after which a bindi decodes to a tippi.
    gur = dec[2]
    consonants = set()
    tippi = set()
    bytes_ = [b for b in range(0xA0, 0x100) if 0xA00 <= gur[b - 0xA0] < 0xA80]
    for b, r in zip(bytes_, oracle(path, "decode", 2, [[b, 0xE8, b, 0x20] for b in bytes_])):
        if r and r[0] == 0xA71:
            consonants.add(gur[b - 0xA0])
    for b, r in zip(bytes_, oracle(path, "decode", 2, [[b, 0xA2, 0x20] for b in bytes_])):
        if r and len(r) == 3 and r[1] == 0xA70:
            tippi.add(gur[b - 0xA0])
    return render(dec, nukta, vowel_e, ext, enc, danda, consonants, tippi)


def table(name, ctype, rows, per_line):
    lines = [f"constexpr {ctype} {name}[{len(rows)}][{len(rows[0])}] = {{"]
    for v, row in enumerate(rows):
        lines.append(f"    {{  // {SCRIPTS[v]}")
        for i in range(0, len(row), per_line):
            lines.append("        " + " ".join(f"0x{x:04X}," for x in row[i:i + per_line]))
        lines.append("    },")
    lines.append("};")
    return "\n".join(lines)


def bitmap(name, cps):
    words = [0, 0]
    for c in cps:
        words[(c - 0xA00) >> 6] |= 1 << ((c - 0xA00) & 63)
    return f"constexpr uint64_t {name}[2] = {{0x{words[0]:016X}ull, 0x{words[1]:016X}ull}};"


def render(dec, nukta, vowel_e, ext, enc, danda, consonants, tippi):
    parts = [
        f"// Generated by tools/gen_iscii.py from ICU {ICU_VERSION}'s ISCII converters "
        "(tools/icu_oracle); do not edit.",
        "//",
        "// Per script, in ICU's version order: DEVANAGARI, BENGALI, GURMUKHI,",
        "// GUJARATI, ORIYA, TAMIL, TELUGU, KANNADA, MALAYALAM.  0 is no mapping.",
        "#ifndef KESTREL_GENERATED_ISCII_TABLES_H",
        "#define KESTREL_GENERATED_ISCII_TABLES_H",
        "",
        "#include <cstdint>",
        "",
        "namespace kestrel::iscii {",
        "",
        "// Byte 0xA0 + i on its own.",
        table("kDecode", "uint16_t", dec, 8),
        "",
        "// Byte 0xA0 + i followed by the nukta 0xE9, as one character.",
        table("kNukta", "uint16_t", nukta, 8),
        "",
        "// Byte 0xA0 + i followed by the vowel sign E 0xE0, as one character.",
        table("kVowelE", "uint16_t", vowel_e, 8),
        "",
        "// 0xF0 0xB8 and 0xF0 0xBF.",
        table("kExt", "uint16_t", ext, 2),
        "",
        "// The script's code point U+0900 + 0x80 * script + i: one byte, or two",
        "// (first byte in the high half).",
        table("kEncode", "uint16_t", enc, 8),
        "",
        "// U+0964 and U+0965 in the script.",
        table("kDanda", "uint16_t", danda, 2),
        "",
        "// Gurmukhi U+0A00 + i (bit i).",
        bitmap("kPnjConsonant", consonants),
        bitmap("kPnjBindiTippi", tippi),
        "",
        "}  // namespace kestrel::iscii",
        "",
        "#endif  // KESTREL_GENERATED_ISCII_TABLES_H",
        "",
    ]
    return "\n".join(parts)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--icu-oracle", default=os.environ.get("ICU_ORACLE") or
                    os.path.join(ROOT, "build", "tools", "icu_oracle"))
    ap.add_argument("--out", default=OUT)
    ap.add_argument("--check", action="store_true")
    args = ap.parse_args()
    if not os.access(args.icu_oracle, os.X_OK):
        print(f"gen_iscii: no ICU oracle at {args.icu_oracle}", file=sys.stderr)
        return 77
    if ICU_VERSION not in icu_version():
        print(f"gen_iscii: ICU is not version {ICU_VERSION}", file=sys.stderr)
        return 77
    text = generate(args.icu_oracle)
    if args.check:
        with open(args.out) as f:
            if f.read() != text:
                print(f"gen_iscii: {args.out} differs from what ICU gives", file=sys.stderr)
                return 1
        return 0
    with open(args.out, "w") as f:
        f.write(text)
    return 0


def icu_version():
    for cmd, pattern in ((["pkg-config", "--modversion", "icu-uc"], r"(\d+\.\d+)"),
                         (["uconv", "--version"], r"ICU (\d+\.\d+)")):
        try:
            out = subprocess.run(cmd, capture_output=True, text=True).stdout
        except OSError:
            continue
        m = re.search(pattern, out)
        if m:
            return m.group(1)
    return ""


if __name__ == "__main__":
    sys.exit(main())
