#!/usr/bin/env python3
"""Generates lib/generated/normalization_tables.h, the data of lib/text/normalize.

From the Unicode Character Database (Debian's unicode-data package,
/usr/share/unicode, or --ucd DIR), pinned to one version:
  UnicodeData.txt               canonical combining classes, decomposition
                                mappings, general categories;
  CompositionExclusions.txt,    which canonical pairs do not compose again
  DerivedNormalizationProps.txt (Full_Composition_Exclusion) and the
                                quick-check properties, which the generator
                                derives itself and compares with these.
Hangul syllables are left to the code (their decompositions and
compositions are arithmetic).

The tables:
  kStage1, kStage2   a two-level table of one 32-bit word per code point
                     below kLimit (kDefault above): the combining class,
                     per form whether the character is a starter that the
                     form leaves alone ("yes") and whether a form's segment
                     boundary lies before it, whether it composes with a
                     character before it, whether it is a mark, and the
                     index of its record in kAux (0: none);
  kAux               per character with a decomposition or compositions:
                     its full canonical and compatibility decompositions
                     (offsets and lengths in kPool) and its compositions as
                     the first character of a pair (in kPairs);
  kPool              the decompositions, code points;
  kPairs             (second, composite) pairs per first character, sorted
                     by the second.

Usage:
  tools/gen_normalization.py               regenerate the committed header
  tools/gen_normalization.py -o FILE       write it to FILE
  tools/gen_normalization.py --check FILE  exit 1 when FILE differs from
                                           what the data gives
Exits with 77 when the data is not on the machine or is of another version.
"""

import os
import re
import sys

from gen_output import NoData, arguments, array_rows, finish, no_data

UCD_VERSION = "15.0.0"
DEFAULT_UCD = "/usr/share/unicode"

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_OUTPUT = os.path.join(HERE, "..", "lib", "generated", "normalization_tables.h")

# Hangul syllables.
S_BASE, L_BASE, V_BASE, T_BASE = 0xAC00, 0x1100, 0x1161, 0x11A7
L_COUNT, V_COUNT, T_COUNT = 19, 21, 28
S_COUNT = L_COUNT * V_COUNT * T_COUNT

# Forms in the order of lib/text/normalize.h: bit 0 compatibility, bit 1
# composition.
FORMS = ("NFD", "NFKD", "NFC", "NFKC")

# The layout of a table word.
CCC_BITS = 8
YES_SHIFT = 8        # + form
BOUNDARY_SHIFT = 12  # + form
SECOND_BIT = 1 << 16
MARK_BIT = 1 << 17
AUX_SHIFT = 18
AUX_LIMIT = 1 << (32 - AUX_SHIFT)
BEYOND_MARKS = (0xE0100, 0xE01EF)


def read_lines(path):
    if not os.path.exists(path):
        raise NoData(path + " is missing")
    with open(path, encoding="utf-8") as f:
        return f.read().split("\n")


def check_version(lines, name, path):
    m = re.match(r"#\s*" + name + r"-([0-9.]+)\.txt", lines[0])
    if not m:
        sys.exit(path + " does not name its version on its first line")
    if m.group(1) != UCD_VERSION:
        raise NoData(f"{path} is of Unicode {m.group(1)}, not {UCD_VERSION}")


def parse_ranges(lines):
    """(first, last, fields) of each data line of a UCD property file."""
    for line in lines:
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        fields = [f.strip() for f in line.split(";")]
        r = fields[0].split("..")
        first = int(r[0], 16)
        last = int(r[1], 16) if len(r) > 1 else first
        yield first, last, fields[1:]


class Ucd:
    def __init__(self, ucd_dir):
        readme = os.path.join(ucd_dir, "ReadMe.txt")
        text = "\n".join(read_lines(readme))
        m = re.search(r"Version ([0-9.]+) of the Unicode Standard", text)
        if not m:
            sys.exit(readme + " does not name the version")
        if m.group(1) != UCD_VERSION:
            raise NoData(f"{ucd_dir} holds Unicode {m.group(1)}, not {UCD_VERSION}")
        self.ccc = {}
        self.decomp = {}  # code point -> (compatibility?, [code points])
        self.category = {}
        first = None
        for line in read_lines(os.path.join(ucd_dir, "UnicodeData.txt")):
            if not line:
                continue
            f = line.split(";")
            cp = int(f[0], 16)
            if f[1].endswith(", First>"):
                first = cp
                continue
            lo = first if f[1].endswith(", Last>") else cp
            first = None
            for c in range(lo, cp + 1):
                self.category[c] = f[2]
            if int(f[3]):
                self.ccc[cp] = int(f[3])
            if f[5]:
                parts = f[5].split()
                compat = parts[0].startswith("<")
                if compat:
                    parts = parts[1:]
                self.decomp[cp] = (compat, [int(p, 16) for p in parts])
        path = os.path.join(ucd_dir, "CompositionExclusions.txt")
        lines = read_lines(path)
        check_version(lines, "CompositionExclusions", path)
        self.exclusions = set()
        for a, b, _ in parse_ranges(lines):
            self.exclusions.update(range(a, b + 1))
        path = os.path.join(ucd_dir, "DerivedNormalizationProps.txt")
        lines = read_lines(path)
        check_version(lines, "DerivedNormalizationProps", path)
        self.full_exclusion = set()
        self.qc = {form: {} for form in FORMS}
        for a, b, fields in parse_ranges(lines):
            if fields[0] == "Full_Composition_Exclusion":
                self.full_exclusion.update(range(a, b + 1))
            elif fields[0].endswith("_QC"):
                form = fields[0][:-3]
                for c in range(a, b + 1):
                    self.qc[form][c] = fields[1]

    def combining_class(self, c):
        return self.ccc.get(c, 0)


def hangul_decomposition(c):
    s = c - S_BASE
    out = [L_BASE + s // (V_COUNT * T_COUNT), V_BASE + (s % (V_COUNT * T_COUNT)) // T_COUNT]
    if s % T_COUNT:
        out.append(T_BASE + s % T_COUNT)
    return out


def is_hangul(c):
    return S_BASE <= c < S_BASE + S_COUNT


def full_decomposition(ucd, c, compat, memo):
    key = (c, compat)
    if key in memo:
        return memo[key]
    if is_hangul(c):
        out = hangul_decomposition(c)
    elif c in ucd.decomp and (compat or not ucd.decomp[c][0]):
        out = []
        for d in ucd.decomp[c][1]:
            out += full_decomposition(ucd, d, compat, memo)
    else:
        out = [c]
    memo[key] = out
    return out


def canonical_order(ucd, seq):
    """Stable sort of each run of non-starters by combining class."""
    out = list(seq)
    i = 0
    while i < len(out):
        if ucd.combining_class(out[i]) == 0:
            i += 1
            continue
        j = i
        while j < len(out) and ucd.combining_class(out[j]) != 0:
            j += 1
        out[i:j] = sorted(out[i:j], key=ucd.combining_class)
        i = j
    return out


def compose(ucd, pairs, seq):
    """Canonical composition of a canonically ordered sequence."""
    out = []
    starter = -1
    for c in seq:
        ccc = ucd.combining_class(c)
        if starter >= 0:
            last = ucd.combining_class(out[-1]) if len(out) - 1 > starter else None
            if last is None or (ccc != 0 and last < ccc):
                p = compose_pair(pairs, out[starter], c)
                if p is not None:
                    out[starter] = p
                    continue
        if ccc == 0:
            starter = len(out)
        out.append(c)
    return out


def compose_pair(pairs, a, b):
    if L_BASE <= a < L_BASE + L_COUNT and V_BASE <= b < V_BASE + V_COUNT:
        return S_BASE + ((a - L_BASE) * V_COUNT + (b - V_BASE)) * T_COUNT
    if is_hangul(a) and (a - S_BASE) % T_COUNT == 0 and T_BASE < b < T_BASE + T_COUNT:
        return a + (b - T_BASE)
    return pairs.get((a, b))


def build(ucd):
    memo = {}
    canon = {}
    compat = {}
    for c in ucd.decomp:
        d = full_decomposition(ucd, c, False, memo)
        if d != [c]:
            canon[c] = d
        k = full_decomposition(ucd, c, True, memo)
        if k != [c]:
            compat[c] = k
    # Primary composites: canonical pairs outside the full exclusion, which
    # the derived property must agree with.
    pairs = {}
    derived_exclusion = set(ucd.exclusions)
    for c, (is_compat, d) in ucd.decomp.items():
        if is_compat:
            continue
        if len(d) == 1 or ucd.combining_class(c) != 0 or ucd.combining_class(d[0]) != 0:
            derived_exclusion.add(c)
            continue
        if c in ucd.exclusions:
            continue
        pairs[(d[0], d[1])] = c
    if derived_exclusion != ucd.full_exclusion:
        sys.exit("Full_Composition_Exclusion differs from what UnicodeData.txt and "
                 "CompositionExclusions.txt give")
    seconds = {b for (_, b) in pairs} | set(range(V_BASE, V_BASE + V_COUNT)) | \
        set(range(T_BASE + 1, T_BASE + T_COUNT))
    firsts = {a for (a, _) in pairs} | set(range(L_BASE, L_BASE + L_COUNT))

    def decomposition(c, form):
        if is_hangul(c):
            return hangul_decomposition(c)
        table = compat if form in ("NFKD", "NFKC") else canon
        return table.get(c, [c])

    def normalize(seq, form):
        out = []
        for c in seq:
            out += decomposition(c, form)
        out = canonical_order(ucd, out)
        if form in ("NFC", "NFKC"):
            out = compose(ucd, pairs, out)
        return out

    # Quick-check values of one character, derived, then compared with the
    # data's own.
    def quick_check(c, form):
        if form in ("NFD", "NFKD"):
            return "N" if decomposition(c, form) != [c] else "Y"
        if normalize([c], form) != [c]:
            return "N"
        return "M" if c in seconds else "Y"

    interesting = set(ucd.ccc) | set(ucd.decomp) | seconds | firsts
    for form in FORMS:
        for c in interesting | set(ucd.qc[form]):
            if quick_check(c, form) != ucd.qc[form].get(c, "Y"):
                sys.exit(f"derived {form}_QC of U+{c:04X} differs from DerivedNormalizationProps.txt")
    # A run of non-starters in the canonical decomposition is never longer
    # than in the compatibility one (the normalizer counts the latter to
    # bound its buffer), because no non-starter decomposes to a starter.
    for c in ucd.ccc:
        if any(ucd.combining_class(d) == 0 for d in compat.get(c, [c])):
            sys.exit(f"U+{c:04X} is a non-starter whose decomposition holds a starter")

    words = {}
    aux = [None]  # record 0: none
    pool = []
    pool_index = {}
    pair_list = []
    by_first = {}
    for (a, b), c in sorted(pairs.items()):
        by_first.setdefault(a, []).append((b, c))

    def pool_offset(seq):
        key = tuple(seq)
        if key not in pool_index:
            # Reuse a run already in the pool when there is one.
            n = len(seq)
            for i in range(len(pool) - n + 1):
                if pool[i:i + n] == seq:
                    pool_index[key] = i
                    break
            else:
                pool_index[key] = len(pool)
                pool.extend(seq)
        return pool_index[key]

    for c in sorted(interesting | {c for c in range(0x110000) if ucd.category.get(c, "Cn")[0] == "M"}):
        if is_hangul(c):
            continue
        w = ucd.combining_class(c)
        for i, form in enumerate(FORMS):
            d = decomposition(c, form)
            if ucd.combining_class(c) == 0 and quick_check(c, form) == "Y":
                w |= 1 << (YES_SHIFT + i)
            first = d[0]
            boundary = ucd.combining_class(first) == 0
            if form in ("NFC", "NFKC") and first in seconds:
                boundary = False
            if boundary:
                w |= 1 << (BOUNDARY_SHIFT + i)
        if c in seconds:
            w |= SECOND_BIT
        if ucd.category.get(c, "Cn")[0] == "M":
            w |= MARK_BIT
        cd = canon.get(c)
        kd = compat.get(c)
        comps = by_first.get(c)
        if cd or kd or comps:
            cd = cd or []
            kd = kd or cd
            rec = (pool_offset(cd) if cd else 0, pool_offset(kd) if kd else 0,
                   (len(pair_list) if comps else 0) << 5 | len(comps or []), len(cd), len(kd))
            if comps:
                pair_list.extend(comps)
            w |= len(aux) << AUX_SHIFT
            aux.append(rec)
        words[c] = w
    if len(aux) > AUX_LIMIT:
        sys.exit("too many records for the index bits")
    if len(pool) > 0xFFFF or len(pair_list) >= 1 << 11 or max(len(v) for v in by_first.values()) >= 1 << 5:
        sys.exit("pool or pairs too large for their fields")

    default = 0
    for i in range(4):
        default |= 1 << (YES_SHIFT + i) | 1 << (BOUNDARY_SHIFT + i)
    # Hangul syllables: composed, starters, boundaries before them in every
    # form; the code decomposes and composes them.
    hangul = default & ~(1 << YES_SHIFT) & ~(1 << (YES_SHIFT + 1))
    for c in range(S_BASE, S_BASE + S_COUNT):
        words[c] = hangul
    # The table ends after the last code point below the supplementary
    # special-purpose plane whose word is not the default; what lies beyond
    # are the variation selectors U+E0100..U+E01EF, marks otherwise left
    # alone, which the code tests by comparison.
    limit = (max(c for c, w in words.items() if w != default and c < 0xE0000) | 0xFF) + 1
    beyond = sorted(c for c, w in words.items() if w != default and c >= limit)
    if beyond != list(range(BEYOND_MARKS[0], BEYOND_MARKS[1] + 1)) or \
            any(words[c] != default | MARK_BIT for c in beyond):
        sys.exit("the data beyond the table is not just the variation selectors")

    min_no_yes = []
    for i in range(4):
        bit = 1 << (YES_SHIFT + i)
        min_no_yes.append(min(c for c, w in words.items() if not w & bit))

    return dict(words=words, default=default, limit=limit, aux=aux, pool=pool, pairs=pair_list,
                min_no_yes=min_no_yes, normalize=normalize, decomposition=decomposition,
                max_canon=max(len(d) for d in canon.values()),
                max_compat=max(len(d) for d in compat.values()),
                max_pairs=max(len(v) for v in by_first.values()))


def two_level(words, default, limit):
    """(shift, stage1, stage2) of the smallest two-level table."""
    best = None
    for shift in range(4, 10):
        size = 1 << shift
        pages = {}
        stage1 = []
        stage2 = []
        for base in range(0, limit, size):
            page = tuple(words.get(c, default) for c in range(base, base + size))
            if page not in pages:
                pages[page] = len(stage2) >> shift
                stage2.extend(page)
            stage1.append(pages[page])
        cost = 2 * len(stage1) + 4 * len(stage2)
        if best is None or cost < best[0]:
            best = (cost, shift, stage1, stage2)
    return best[1:]


def render(t):
    shift, stage1, stage2 = two_level(t["words"], t["default"], t["limit"])
    if len(stage2) >> shift > 0xFFFF:
        sys.exit("too many pages for a 16-bit index")
    out = [
        f"// Generated by tools/gen_normalization.py from the Unicode Character Database "
        f"{UCD_VERSION} (UnicodeData.txt, CompositionExclusions.txt, "
        f"DerivedNormalizationProps.txt); do not edit.",
        "//",
        "// The data of lib/text/normalize: see tools/gen_normalization.py for the",
        "// layout.",
        "#ifndef KESTREL_GENERATED_NORMALIZATION_TABLES_H",
        "#define KESTREL_GENERATED_NORMALIZATION_TABLES_H",
        "",
        "#include <cstdint>",
        "",
        "// clang-format off",
        "namespace kestrel::text::tables {",
        "",
        f'constexpr const char kUnicodeVersion[] = "{UCD_VERSION}";',
        f"constexpr unsigned kShift = {shift};",
        f"constexpr uint32_t kLimit = 0x{t['limit']:X};",
        f"constexpr uint32_t kDefault = 0x{t['default']:08X};",
        f"constexpr unsigned kYesShift = {YES_SHIFT};",
        f"constexpr unsigned kBoundaryShift = {BOUNDARY_SHIFT};",
        f"constexpr uint32_t kSecond = 0x{SECOND_BIT:X};",
        f"constexpr uint32_t kMark = 0x{MARK_BIT:X};",
        f"constexpr unsigned kAuxShift = {AUX_SHIFT};",
        "// Beyond kLimit every word is kDefault but for these marks'.",
        f"constexpr uint32_t kBeyondMarks[2] = {{0x{BEYOND_MARKS[0]:X}, 0x{BEYOND_MARKS[1]:X}}};",
        "// Per form (NFD, NFKD, NFC, NFKC): every code point below this one is a",
        "// starter the form leaves alone.",
        "constexpr uint32_t kMinNoYes[4] = {" + ", ".join(f"0x{c:X}" for c in t["min_no_yes"]) + "};",
        f"constexpr unsigned kMaxCanonicalLength = {t['max_canon']};",
        f"constexpr unsigned kMaxCompatibilityLength = {t['max_compat']};",
        f"constexpr unsigned kMaxPairsPerFirst = {t['max_pairs']};",
        "",
        f"inline constexpr uint16_t kStage1[{len(stage1)}] = {{",
    ]
    out.extend(array_rows(stage1, 16))
    out.append("};")
    out.append("")
    out.append(f"inline constexpr uint32_t kStage2[{len(stage2)}] = {{")
    out.extend(array_rows(stage2, 8, "0x{:08X}"))
    out.append("};")
    out.append("")
    out.append("// Offsets of the decompositions in kPool; pairs is the offset in kPairs")
    out.append("// shifted left by 5 bits, or'ed with their number.")
    out.append("struct Aux {")
    out.append("    uint16_t canonical, compatibility, pairs;")
    out.append("    uint8_t canonical_length, compatibility_length;")
    out.append("};")
    out.append(f"inline constexpr Aux kAux[{len(t['aux'])}] = {{")
    out.append("    {0, 0, 0, 0, 0},")
    for rec in t["aux"][1:]:
        out.append("    {" + ", ".join(str(v) for v in rec) + "},")
    out.append("};")
    out.append("")
    out.append(f"inline constexpr uint32_t kPool[{len(t['pool'])}] = {{")
    out.extend(array_rows(t["pool"], 8, "0x{:04X}"))
    out.append("};")
    out.append("")
    out.append("struct Pair {")
    out.append("    uint32_t second, composite;")
    out.append("};")
    out.append(f"inline constexpr Pair kPairs[{len(t['pairs'])}] = {{")
    for i in range(0, len(t["pairs"]), 4):
        out.append("    " + " ".join(f"{{0x{b:04X}, 0x{c:04X}}}," for b, c in t["pairs"][i:i + 4]))
    out.append("};")
    out.append("")
    out.append("}  // namespace kestrel::text::tables")
    out.append("// clang-format on")
    out.append("")
    out.append("#endif  // KESTREL_GENERATED_NORMALIZATION_TABLES_H")
    return "\n".join(out) + "\n"


def main():
    ap = arguments(__doc__, DEFAULT_OUTPUT)
    ap.add_argument("--ucd", default=os.environ.get("KESTREL_UCD_DIR") or DEFAULT_UCD,
                    help="directory of the Unicode data files (default %(default)s)")
    args = ap.parse_args()
    try:
        ucd = Ucd(args.ucd)
    except NoData as e:
        return no_data(e)
    text = render(build(ucd))
    return finish(text, args.output, args.check, "the data", ".normalization.")


if __name__ == "__main__":
    sys.exit(main())
