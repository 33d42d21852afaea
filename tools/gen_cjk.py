#!/usr/bin/env python3
"""Generates lib/generated/cjk_tables.inc: the East Asian multibyte encodings
and their component character sets, from Python's codecs (CPython 3.11),
ICU 72 (through build/tools/icu_oracle) and, for the 2022 edition of
GB18030, Node.js's TextDecoder (ICU 78).

    tools/gen_cjk.py            writes the table file
    tools/gen_cjk.py --check    regenerates into memory and fails on any
                                difference from the committed file

(GEN_CJK_CACHE=FILE keeps the oracles' answers in FILE between runs, for
work on the table layout.)

Every encoding is read from one oracle over its whole repertoire: each
single byte, each two-byte sequence and each sequence after a plane prefix is
decoded, and every code point (plus the two-code-point sequences that some
codes stand for) is encoded.  The tables reproduce exactly what the oracle
does, in both directions, with these deliberate exceptions:

  * EUC-TW also decodes the four-byte form 8E A1 xx xx of CNS 11643 plane 1,
    which the EUC-TW definition allows and ICU's euc-tw-2014 table lacks; it
    encodes plane 1 in its two-byte form, as ICU does.
  * GB18030 (the 2022 edition) is GB18030-2005 (ICU's gb18030) with the
    changes of GB 18030-2022 applied, see GB18030_2022_SWAPS below.
  * ICU skips default-ignorable code points that a table lacks (it writes
    nothing for U+200B, U+FEFF, U+E0001 ...); here they are unmappable like
    any other character.

Where the oracles disagree on a name, the choice is recorded in the recipe
entry of that name (see the `why` fields).
"""
import argparse
import array
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cjk_oracles as O  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "lib", "generated", "cjk_tables.inc")

SURROGATES = range(0xD800, 0xE000)


def norm(name):
    """A name as lookup sees it: upper case, without - _ . and spaces."""
    return "".join(c for c in name.upper() if c not in "-_. ")


# ---------------------------------------------------------------------------
# The encodings.
#
# Each recipe names an encoding: its canonical name, the aliases users type,
# its oracle, its form and the choices made.  Forms:
#   mb     single bytes and two-byte codes, optionally more planes of two-byte
#          codes behind the given prefixes
#   sosi   EBCDIC single bytes, and two-byte codes between SO (0x0E) and SI
#          (0x0F)
#   gb18030  mb plus the four-byte codes of GB 18030
class Recipe:
    def __init__(self, stem, names, oracle, form="mb", prefixes=(), why=None, icu_aliases=True,
                 gb_edition=None):
        self.stem = stem
        # Spellings that differ only in case and - _ . space are one name.
        seen = set()
        self.names = []
        for n in names:
            if norm(n) not in seen:
                seen.add(norm(n))
                self.names.append(n)
        self.oracle = oracle  # ("python", codec) | ("icu", converter) | ("gb", edition)
        self.form = form
        self.prefixes = [bytes.fromhex(p) for p in prefixes]
        self.why = why
        self.icu_aliases = icu_aliases
        self.gb_edition = gb_edition

    @property
    def name(self):
        return self.names[0]


EUC_TW_PREFIXES = ["8e%02x" % b for b in range(0xA1, 0xB1)]

RECIPES = [
    # --- Japanese -----------------------------------------------------------
    Recipe("euc_jp", ["EUC-JP", "EUCJP", "UJIS", "U-JIS", "CSEUCPKDFMTJAPANESE",
                    "EXTENDED_UNIX_CODE_PACKED_FORMAT_FOR_JAPANESE", "X-EUC-JP"],
         ("python", "euc_jp"), prefixes=["8f"],
         why="Python's euc_jp: JIS X 0208 and JIS X 0212 with the JIS readings of the "
             "symbols (0xA1C1 = U+301C, 0xA1DD = U+2212, 0xA1F1 = U+00A2).  ICU's "
             "euc-jp-2007, which ICU calls EUC-JP, reads them as Microsoft does (U+FF5E, "
             "U+FF0D, U+FFE0) and has single C1 bytes; it keeps its own name, like ibm-33722 "
             "and ibm-954."),
    Recipe("shift_jis", ["SHIFT_JIS", "SJIS", "SHIFT-JIS", "SHIFTJIS", "S_JIS", "CSSHIFTJIS",
                       "X-SJIS", "X_MAC_JAPANESE"],
         ("python", "shift_jis"),
         why="Python's shift_jis: JIS X 0208 with 0x5C and 0x7E as ASCII and the JIS "
             "readings (0x8160 = U+301C).  ICU calls ibm-943 Shift_JIS, which is CP932 with "
             "IBM's control codes (0x1A = U+001C): the Microsoft readings and the NEC and "
             "IBM rows are CP932's, the rest keeps the IBM names.  Python's x_mac_japanese "
             "is its shift_jis too."),
    Recipe("cp932", ["CP932", "WINDOWS-31J", "CSWINDOWS31J", "MS932", "WINDOWS-932", "932",
                   "X-MS-CP932", "SJIS-WIN", "SJIS-OPEN", "MS_KANJI", "MSKANJI"],
         ("python", "cp932"),
         why="Python's cp932 is Microsoft's table (0x8160 = U+FF5E, NEC row 13, the IBM "
             "rows, single 0x80, 0xA0, 0xFD-0xFF); the IBM extensions are written in IBM's "
             "rows FA-FC, as Windows, WHATWG and ICU write them, not in the NEC-selected rows "
             "ED-EE as Python does (both are read).  ICU's ibm-943_P15A-2003, which ICU calls "
             "cp932 too, swaps 0x1A, 0x1C and 0x7F (IBM's control codes), lacks those single "
             "bytes and writes 388 characters differently; it keeps its own name.  MS_Kanji, "
             "Microsoft's name for its Shift_JIS, is CP932 in Python (and reads as CP932 "
             "does in ICU and the WHATWG standard)."),
    Recipe("euc_jisx0213", ["EUC-JISX0213", "EUCJISX0213"], ("python", "euc_jisx0213"),
         prefixes=["8f"]),
    Recipe("euc_jis_2004", ["EUC-JIS-2004", "EUCJIS2004", "EUC-JISX0213-2004", "JISX0213"],
         ("python", "euc_jis_2004"), prefixes=["8f"],
         why="JIS X 0213:2004 adds ten characters and changes one to EUC-JISX0213 (2000): "
             "a name of its own, not an alias.  Python calls it jisx0213 too."),
    Recipe("shift_jisx0213", ["SHIFT_JISX0213", "SJISX0213", "S_JISX0213"],
         ("python", "shift_jisx0213")),
    Recipe("shift_jis_2004", ["SHIFT_JIS-2004", "SJIS-2004", "S_JIS_2004", "SHIFT_JISX0213-2004"],
         ("python", "shift_jis_2004")),
    # --- Chinese ------------------------------------------------------------
    Recipe("gb2312", ["GB2312", "EUC-CN", "EUCCN", "CSGB2312", "X-EUC-CN", "CN-GB",
                    "EUCGB2312-CN", "CHINESE", "CSISO58GB231280", "GB2312_1980", "GB2312_80",
                    "ISO_IR_58", "X_MAC_SIMP_CHINESE"],
         ("python", "gb2312"),
         why="GB2312 is the EUC form (ASCII + GB 2312 in A1-FE), as in MIME: Python's "
             "gb2312.  ICU's ibm-1383, which ICU calls GB2312, reads 0xA3A7 as U+00B4 (not "
             "U+FF07) and has the user-defined rows and single C1 bytes; it keeps its own "
             "name.  The names of the character set (GB_2312-80, ISO-IR-58, chinese) are "
             "Python's gb2312 too, and WHATWG reads them as GBK, its superset: here they are "
             "GB2312, not ICU's ibm-5478 (the bare 94 x 94 set without ASCII), which keeps "
             "its own names."),
    Recipe("gbk", ["GBK", "X-GBK"], ("python", "gbk"),
         why="Python's gbk: no euro and no user-defined area; CP936 (Windows' code page, "
             "with 0x80 = U+20AC and the user-defined area in the PUA) is a name of its own."),
    Recipe("cp936", ["CP936", "MS936", "WINDOWS-936", "936"], ("icu", "windows-936-2000"),
         why="CP936 is Windows' code page: GBK plus 0x80 = U+20AC and 0xFF = U+F8F5, as in "
             "ICU's windows-936-2000 (Python treats cp936 as plain gbk)."),
    Recipe("gb18030", ["GB18030", "GB18030-2022", "CSGB18030", "WINDOWS-54936", "CP54936",
                     "IBM-1392"],
         ("gb", "2022"), form="gb18030", gb_edition="2022"),
    Recipe("gb18030_2005", ["GB18030-2005"], ("icu", "gb18030"), form="gb18030",
         gb_edition="2005",
         why="ICU 72's gb18030 is the 2005 mapping (0xA8BC = U+1E3F)."),
    Recipe("gb18030_2000", ["GB18030-2000"], ("python", "gb18030"), form="gb18030",
         gb_edition="2000",
         why="Python's gb18030 still has the 2000 mapping (0xA8BC = U+E7C7, 0x8135F437 = "
             "U+1E3F); kept for data written under it."),
    Recipe("big5", ["BIG5", "BIG-5", "BIG-FIVE", "BIGFIVE", "CN-BIG5", "CSBIG5", "BIG5-TW",
                  "X-X-BIG5", "X_MAC_TRAD_CHINESE"],
         ("python", "big5"),
         why="Python's big5: the 1984 set as the Unicode mapping BIG5.TXT reads it (0xA145 = "
             "U+2022, 0xA1C2 = U+203E).  Microsoft's readings and extensions are CP950's; "
             "ICU's windows-950-2000, which ICU calls Big5, differs from both in 260 codes "
             "and keeps its own name."),
    Recipe("cp950", ["CP950", "MS950", "WINDOWS-950", "950"], ("python", "cp950"),
         why="Python's cp950 (Microsoft's table).  ICU's windows-950-2000 reads 0xC6A1.. "
             "(the kana and symbols of the ETEN extension) as private use and adds the "
             "user-defined area; it keeps its own name."),
    Recipe("big5hkscs", ["BIG5-HKSCS", "BIG5HKSCS", "HKSCS", "BIG5-HKSCS:2008", "HKSCS-BIG5"],
         ("python", "big5hkscs"),
         why="Python's big5hkscs is HKSCS-2008 (0x8840 = U+31C0), with the four codes that "
             "stand for a letter and a combining mark (0x8862, 0x8864, 0x88A3, 0x88A5).  "
             "ICU's ibm-1375, which ICU calls Big5-HKSCS, keeps 0x8840.. and those four in "
             "the private use area, ibm-5471 (HKSCS-2001) more so; they keep their own "
             "names."),
    Recipe("euc_tw", ["EUC-TW", "EUCTW", "CSEUCTW", "X-EUC-TW"], ("icu", "euc-tw-2014"),
         prefixes=EUC_TW_PREFIXES,
         why="ICU's euc-tw-2014: CNS 11643-1992 planes 1 to 7 (plane 1 also as 8E A1 xx xx "
             "on input).  ICU's ibm-964 (ICU's cns11643) has planes 1 and 2 only, reads 213 "
             "codes differently (0xA4BE = U+5341 rather than U+3038) and has IBM's "
             "user-defined plane behind 8E AD; it keeps its own name."),
    # --- Korean -------------------------------------------------------------
    Recipe("euc_kr", ["EUC-KR", "EUCKR", "CSEUCKR", "KS_C_5601-1987", "KS_C_5601-1989",
                    "KSC_5601", "KS_X_1001", "KOREAN", "CSKSC56011987", "ISO-IR-149",
                    "KS_C_5601", "X_MAC_KOREAN"],
         ("python", "euc_kr"),
         why="Python's euc_kr: KS X 1001:1998 with the euro (0xA2E6) and U+00AE (0xA2E7), "
             "and the make-up sequences of its annex 3 for the other hangul syllables.  "
             "ICU's ibm-970, which ICU calls EUC-KR, lacks 0xA2E6 and 0xA2E7 and has the "
             "user-defined rows and single C1 bytes; it keeps its own name."),
    Recipe("cp949", ["CP949", "UHC", "MS949", "949", "WINDOWS-949"], ("python", "cp949"),
         why="Python's cp949 (Microsoft's Unified Hangul Code).  ICU's windows-949-2000 adds "
             "0x80 and the user-defined rows 0xC9 and 0xFE (private use); ibm-1363 reads "
             "several symbols differently (0xA1A4 = U+30FB, not U+00B7); both keep their own "
             "names."),
    Recipe("johab", ["JOHAB", "CP1361", "MS1361"], ("python", "johab")),
    # --- ICU's own variants -------------------------------------------------
    Recipe("ibm942", ["IBM-942_P12A-1999"], ("icu", "ibm-942_P12A-1999")),
    Recipe("ibm943", ["IBM-943_P15A-2003"], ("icu", "ibm-943_P15A-2003")),
    Recipe("ibm943_p130", ["IBM-943_P130-1999"], ("icu", "ibm-943_P130-1999")),
    Recipe("ibm33722", ["IBM-33722_P12A_P12A-2009_U2"], ("icu", "ibm-33722_P12A_P12A-2009_U2"),
         prefixes=["8f"]),
    Recipe("ibm33722_p120", ["IBM-33722_P120-1999"], ("icu", "ibm-33722_P120-1999"),
         prefixes=["8f"]),
    Recipe("ibm954", ["IBM-954_P101-2007"], ("icu", "ibm-954_P101-2007"), prefixes=["8f"]),
    Recipe("eucjp2007", ["EUC-JP-2007"], ("icu", "euc-jp-2007"), prefixes=["8f"]),
    Recipe("ibm1373", ["IBM-1373_P100-2002"], ("icu", "ibm-1373_P100-2002")),
    Recipe("windows950", ["WINDOWS-950-2000"], ("icu", "windows-950-2000")),
    Recipe("ibm950", ["IBM-950_P110-1999"], ("icu", "ibm-950_P110-1999")),
    Recipe("ibm1375", ["IBM-1375_P100-2008"], ("icu", "ibm-1375_P100-2008")),
    Recipe("ibm5471", ["IBM-5471_P100-2006"], ("icu", "ibm-5471_P100-2006")),
    Recipe("ibm1386", ["IBM-1386_P100-2001"], ("icu", "ibm-1386_P100-2001")),
    Recipe("ibm1383", ["IBM-1383_P110-1999"], ("icu", "ibm-1383_P110-1999")),
    Recipe("ibm5478", ["IBM-5478_P100-1995"], ("icu", "ibm-5478_P100-1995")),
    Recipe("ibm964", ["IBM-964_P110-1999"], ("icu", "ibm-964_P110-1999"),
         prefixes=EUC_TW_PREFIXES),
    Recipe("ibm949", ["IBM-949_P110-1999"], ("icu", "ibm-949_P110-1999")),
    Recipe("ibm949c", ["IBM-949_P11A-1999"], ("icu", "ibm-949_P11A-1999")),
    Recipe("ibm970", ["IBM-970_P110_P110-2006_U2"], ("icu", "ibm-970_P110_P110-2006_U2")),
    Recipe("ibm971", ["IBM-971_P100-1995"], ("icu", "ibm-971_P100-1995")),
    Recipe("ibm1363", ["IBM-1363_P11B-1998"], ("icu", "ibm-1363_P11B-1998")),
    Recipe("ibm1363_p110", ["IBM-1363_P110-1997"], ("icu", "ibm-1363_P110-1997")),
    Recipe("windows949", ["WINDOWS-949-2000"], ("icu", "windows-949-2000")),
    Recipe("ibm16684", ["IBM-16684_P110-2003"], ("icu", "ibm-16684_P110-2003")),
    # --- EBCDIC with SO/SI --------------------------------------------------
    Recipe("ibm930", ["IBM-930_P120-1999"], ("icu", "ibm-930_P120-1999"), form="sosi"),
    Recipe("ibm933", ["IBM-933_P110-1995"], ("icu", "ibm-933_P110-1995"), form="sosi"),
    Recipe("ibm935", ["IBM-935_P110-1999"], ("icu", "ibm-935_P110-1999"), form="sosi"),
    Recipe("ibm937", ["IBM-937_P110-1999"], ("icu", "ibm-937_P110-1999"), form="sosi"),
    Recipe("ibm939", ["IBM-939_P120-1999"], ("icu", "ibm-939_P120-1999"), form="sosi"),
    Recipe("ibm1364", ["IBM-1364_P110-2007"], ("icu", "ibm-1364_P110-2007"), form="sosi"),
    Recipe("ibm1371", ["IBM-1371_P100-1999"], ("icu", "ibm-1371_P100-1999"), form="sosi"),
    Recipe("ibm1388", ["IBM-1388_P103-2001"], ("icu", "ibm-1388_P103-2001"), form="sosi"),
    Recipe("ibm1390", ["IBM-1390_P110-2003"], ("icu", "ibm-1390_P110-2003"), form="sosi"),
    Recipe("ibm1399", ["IBM-1399_P110-2003"], ("icu", "ibm-1399_P110-2003"), form="sosi"),
]

RECIPE_BY_STEM = {s.stem: s for s in RECIPES}

# The lead bytes of plane 0 by each encoding's byte ranges: a lead begins a
# two-byte code even where its row holds no character, so that it alone at
# the end of the input is incomplete, and with a trail it is one unassigned
# code.  Behind a plane prefix, leads are A1..FE (EUC).  ICU agrees where it
# is the oracle, except in the sets of double-byte codes only (IBM-5478,
# IBM-971, IBM-16684, and those of the EBCDIC sets between SO and SI), whose
# state tables take every byte for a lead; here they take the bytes of
# their code ranges.  Python's codecs, which take every byte from 0x80 up
# for a lead at the end of the input, agree only for Shift_JIS, CP932 and
# the JIS X 0213 forms.
EUC_JP_LEADS = "8e a1-fe"
SJIS_LEADS = "81-9f e0-fc"
LEAD_BYTES = {
    "euc_jp": EUC_JP_LEADS, "euc_jisx0213": EUC_JP_LEADS, "euc_jis_2004": EUC_JP_LEADS,
    "ibm33722": EUC_JP_LEADS, "ibm33722_p120": EUC_JP_LEADS, "ibm954": EUC_JP_LEADS,
    "eucjp2007": EUC_JP_LEADS,
    "shift_jis": "81-9f e0-ea",  # JIS X 0208's rows only, as in Python's shift_jis
    "cp932": SJIS_LEADS, "shift_jisx0213": SJIS_LEADS, "shift_jis_2004": SJIS_LEADS,
    "ibm942": SJIS_LEADS, "ibm943": SJIS_LEADS, "ibm943_p130": SJIS_LEADS,
    "gb2312": "a1-fe", "ibm1383": "a1-fe", "euc_tw": "a1-fe", "ibm964": "a1-fe",
    "euc_kr": "a1-fe", "ibm970": "a1-fe", "ibm971": "a1-fe",
    "ibm949": "8f-fe", "ibm949c": "8f-fe",
    "johab": "84-d3 d8-de e0-f9",
    "ibm5478": "21-7e",
    "ibm16684": "40-fe",
}
DEFAULT_LEADS = {"sosi": "40-fe"}  # and 81-fe for the rest


def byte_ranges(text):
    out = set()
    for part in text.split():
        a, _, b = part.partition("-")
        out.update(range(int(a, 16), int(b or a, 16) + 1))
    return out


def trail_bytes(recipe):
    """The trail bytes of plane 0 besides those of its codes: in the IBM
    host sets (between SO and SI, and IBM-16684), 41..FE."""
    return byte_ranges("41-fe") if recipe.form == "sosi" or recipe.stem == "ibm16684" else set()


def lead_bytes(recipe):
    """The lead bytes of plane 0 of recipe (see LEAD_BYTES)."""
    return byte_ranges(LEAD_BYTES.get(recipe.stem) or DEFAULT_LEADS.get(recipe.form, "81-fe"))

# The changes of GB 18030-2022 to the 2005 mapping (GB 18030-2022, clause 5
# and annex A; the same swap as ICU 73's gb18030 and, for the two-byte codes,
# the WHATWG index since 2023): eighteen characters that the 2005 edition had
# in the private use area now have their standard code points at their
# two-byte codes, and the four-byte codes that the 2005 edition gave those
# standard code points now map to the private use code points instead.
GB18030_2022_SWAPS = [
    # two-byte code, PUA code point (2005), standard code point (2022)
    (0xA6D9, 0xE78D, 0xFE10), (0xA6DA, 0xE78E, 0xFE12), (0xA6DB, 0xE78F, 0xFE11),
    (0xA6DC, 0xE790, 0xFE13), (0xA6DD, 0xE791, 0xFE14), (0xA6DE, 0xE792, 0xFE15),
    (0xA6DF, 0xE793, 0xFE16), (0xA6EC, 0xE794, 0xFE17), (0xA6ED, 0xE795, 0xFE18),
    (0xA6F3, 0xE796, 0xFE19), (0xFE59, 0xE81E, 0x9FB4), (0xFE61, 0xE826, 0x9FB5),
    (0xFE66, 0xE82B, 0x9FB6), (0xFE67, 0xE82C, 0x9FB7), (0xFE6D, 0xE832, 0x9FB8),
    (0xFE7E, 0xE843, 0x9FB9), (0xFE90, 0xE854, 0x9FBA), (0xFEA0, 0xE864, 0x9FBB),
]
# Where Node's TextDecoder (the WHATWG gb18030 decoder) departs from
# GB 18030-2022 itself; the 2022 check against Node skips exactly these:
# 0x80 -> U+20AC and 0xA3A0 -> U+3000 are WHATWG's web-compatibility
# readings, and WHATWG keeps the four-byte codes of the eighteen swapped
# characters reading as the standard code points.
GB18030_NODE_QUIRKS = {b"\x80": (0x20AC,), b"\xa3\xa0": (0x3000,)}


def gb_four(linear):
    """The four bytes of GB 18030's four-byte code number `linear`."""
    b4 = linear % 10
    linear //= 10
    b3 = linear % 126
    linear //= 126
    b2 = linear % 10
    b1 = linear // 10
    return bytes([0x81 + b1, 0x30 + b2, 0x81 + b3, 0x30 + b4])


def gb_linear(b):
    return (((b[0] - 0x81) * 10 + (b[1] - 0x30)) * 126 + (b[2] - 0x81)) * 10 + (b[3] - 0x30)


GB_BMP_FOUR = 39420  # four-byte codes 0x81308130 .. 0x8431A439 cover the BMP's rest
GB_SUPP_BASE = gb_linear(b"\x90\x30\x81\x30")


# ---------------------------------------------------------------------------
# Reading an oracle.

class Mapping:
    """What one encoding maps, both directions."""

    def __init__(self):
        self.single = {}      # byte -> code point
        self.shift_bytes = set()  # bytes that only change state (SO, SI)
        self.planes = []      # [(prefix, {(lead, trail): (cp,) or (cp1, cp2)})]
        self.enc = {}         # (cp,) or (cp1, cp2) -> bytes
        self.four = {}        # GB 18030: BMP four-byte code number -> code point

    def signature(self):
        return (tuple(sorted(self.single.items())),
                tuple((p, tuple(sorted(d.items()))) for p, d in self.planes),
                tuple(sorted(self.enc.items())), tuple(sorted(self.four.items())))


def make_oracle(recipe):
    return O.oracle(*recipe.oracle)


def _decode_codes(oracle, seqs):
    res = oracle.decode(seqs)
    return {s: r for s, r in zip(seqs, res) if r}


def candidates_for_encode(oracle, decoded_cps):
    """The code points to ask an oracle about: the BMP, and plane 2 for the
    tables that decode to it.  No table of either oracle encodes anything
    in plane 1 or above plane 2, nor anything outside the BMP that it does
    not decode to (checked with ICU 72 and Python 3.11 over all code
    points); GB 18030's four-byte codes there are arithmetic."""
    cps = set(u for u in range(0x10000) if not 0xD800 <= u < 0xE000)
    if any(u > 0xFFFF for u in decoded_cps):
        cps.update(range(0x20000, 0x30000))
    cps.update(decoded_cps)
    return sorted(cps)


def read_mapping(recipe):
    if recipe.form == "gb18030":
        return read_gb18030(recipe)
    oracle = make_oracle(recipe)
    m = Mapping()
    sosi = recipe.form == "sosi"
    singles = [bytes([b]) for b in range(256)]
    for s, r in zip(singles, oracle.decode(singles)):
        if r is None:
            continue
        if len(r) == 0:
            m.shift_bytes.add(s[0])
        elif len(r) == 1:
            m.single[s[0]] = r[0]
    prefix_first = set(p[0] for p in recipe.prefixes)
    lead_pre = b"\x0e" if sosi else b""
    for prefix in [b""] + recipe.prefixes:
        # Behind a prefix, EUC codes are GR bytes (0xA1..0xFE) only.
        span = range(0xA1, 0xFF) if prefix else range(256)
        seqs = []
        for a in span:
            if not prefix and not sosi and (a in m.single or a in prefix_first):
                continue
            if sosi and a in (0x0E, 0x0F):
                continue
            for b in span:
                seqs.append(lead_pre + prefix + bytes([a, b]))
        codes = {}
        for s, r in _decode_codes(oracle, seqs).items():
            if len(r) > 2:
                continue
            codes[(s[-2], s[-1])] = r
        # A prefix with no codes behind it is still one (its codes are all
        # unassigned): the end of the input inside it is incomplete.
        m.planes.append((prefix, codes))
    if recipe.stem == "euc_tw":
        # CNS 11643 plane 1 behind 8E A1 as well (see the module comment).
        i = next(i for i, (p, _) in enumerate(m.planes) if p == b"\x8e\xa1")
        if m.planes[i][1]:
            raise AssertionError("euc-tw-2014 now has 8E A1; drop the addition")
        m.planes[i] = (b"\x8e\xa1", dict(m.planes[0][1]))
    decoded = set()
    pairs = set()
    for _, codes in m.planes:
        for r in codes.values():
            decoded.update(r)
            if len(r) == 2:
                pairs.add(r)
    decoded.update(m.single.values())
    cands = [(u,) for u in candidates_for_encode(oracle, decoded)] + sorted(pairs)
    for cps, b in zip(cands, oracle.encode(cands)):
        if b is None:
            continue
        if recipe.stem == "euc_kr" and len(b) == 8:
            # A hangul syllable outside KS X 1001, written as a make-up
            # sequence of jamo; the codec computes those.
            assert b[:2] == b"\xa4\xd4" and 0xAC00 <= cps[0] <= 0xD7A3, (cps, b)
            continue
        if sosi:
            if len(b) == 4 and b[0] == 0x0E and b[3] == 0x0F:
                b = b[1:3]
            elif len(b) != 1:
                raise AssertionError((recipe.name, cps, b))
        m.enc[cps] = b
    if recipe.stem == "cp932":
        # Python writes the IBM extensions in the NEC-selected rows ED and EE;
        # Windows, the WHATWG encoder and ICU write IBM's own rows FA..FC,
        # which Python reads the same: those are written here.
        ibm = {}
        for (a, t), cps in m.planes[0][1].items():
            if 0xFA <= a <= 0xFC:
                ibm.setdefault(cps, bytes([a, t]))
        for cps, b in list(m.enc.items()):
            if len(b) == 2 and b[0] in (0xED, 0xEE):
                m.enc[cps] = ibm[cps]
    return m


def read_gb18030(recipe):
    """GB 18030: two-byte codes and the BMP's four-byte codes from the
    edition's oracle; the supplementary planes are arithmetic."""
    ed = recipe.gb_edition
    base = {"2000": ("python", "gb18030"), "2005": ("icu", "gb18030"),
            "2022": ("icu", "gb18030")}[ed]
    oracle = O.oracle(*base)
    m = Mapping()
    singles = [bytes([b]) for b in range(256)]
    for s, r in zip(singles, oracle.decode(singles)):
        if r and len(r) == 1:
            m.single[s[0]] = r[0]
    seqs = [bytes([a, b]) for a in range(0x81, 0xFF) for b in range(0x40, 0xFF) if b != 0x7F]
    codes = {(s[0], s[1]): r for s, r in _decode_codes(oracle, seqs).items() if len(r) == 1}
    m.planes.append((b"", codes))
    fours = [gb_four(i) for i in range(GB_BMP_FOUR)]
    for s, r in zip(fours, oracle.decode(fours)):
        if r and len(r) == 1:
            m.four[gb_linear(s)] = r[0]
    if ed == "2022":
        for code, pua, std in GB18030_2022_SWAPS:
            key = (code >> 8, code & 0xFF)
            assert codes[key] == (pua,), (hex(code), codes.get(key))
            codes[key] = (std,)
            lin = [k for k, v in m.four.items() if v == std]
            assert len(lin) == 1, hex(std)
            m.four[lin[0]] = pua
    # Encoding is the inverse of decoding: every GB 18030 mapping round-trips.
    for (a, b), r in codes.items():
        m.enc[r] = bytes([a, b])
    for k, u in m.four.items():
        assert (u,) not in m.enc, hex(u)
        m.enc[(u,)] = gb_four(k)
    for b, u in m.single.items():
        m.enc[(u,)] = bytes([b])
    return m


# ---------------------------------------------------------------------------
# The component character sets: 94 x 94 sets with row and cell in 0x21..0x7E,
# read through an oracle that designates them (or their EUC plane).  Their
# encoding direction is the inverse of decoding; where several codes read as
# the same characters, the one that `euc` (the set's EUC form) writes wins,
# else the lowest.
class Component:
    def __init__(self, stem, cname, oracle, prefix, gr=False, euc=None, euc_plane=b"", doc=""):
        self.stem = stem
        self.cname = cname  # the C++ enumerator
        self.oracle = oracle
        self.prefix = prefix
        self.gr = gr
        self.euc = euc
        self.euc_plane = euc_plane
        self.doc = doc


COMPONENTS = [
    Component("jisx0208", "kJisX0208", ("python", "iso2022_jp"), b"\x1b$B", euc="euc_jp",
              doc="JIS X 0208-1990, as ISO-2022-JP designates it (ESC $ B)"),
    Component("jisx0212", "kJisX0212", ("python", "iso2022_jp_1"), b"\x1b$(D", euc="euc_jp",
              euc_plane=b"\x8f", doc="JIS X 0212-1990 (ESC $ ( D)"),
    Component("jisx0213_1", "kJisX0213Plane1", ("python", "iso2022_jp_2004"), b"\x1b$(Q",
              euc="euc_jis_2004", doc="JIS X 0213:2004 plane 1 (ESC $ ( Q), with pairs"),
    Component("jisx0213_1_2000", "kJisX0213Plane1_2000", ("python", "iso2022_jp_3"),
              b"\x1b$(O", euc="euc_jisx0213",
              doc="JIS X 0213:2000 plane 1 (ESC $ ( O): the 2004 set less its ten additions"),
    Component("jisx0213_2", "kJisX0213Plane2", ("python", "iso2022_jp_2004"), b"\x1b$(P",
              euc="euc_jis_2004", euc_plane=b"\x8f", doc="JIS X 0213 plane 2 (ESC $ ( P)"),
    Component("gb2312", "kGb2312", ("python", "iso2022_jp_2"), b"\x1b$A", euc="gb2312",
              doc="GB 2312-80 (ESC $ A)"),
    Component("ksc5601", "kKsc5601", ("python", "iso2022_jp_2"), b"\x1b$(C", euc="euc_kr",
              doc="KS X 1001:1992 / KS C 5601-1987 (ESC $ ( C)"),
    Component("isoir165", "kIsoIr165", ("icu", "ISO_2022,locale=zh,version=1"), b"\x1b$)E\x0e",
              doc="ISO-IR-165 (GB 2312 + GB 6345.1 + GB 8565.2), as ICU's ISO-2022-CN-EXT has it"),
    Component("cns1", "kCnsPlane1", ("icu", "ISO_2022,locale=zh,version=0"), b"\x1b$)G\x0e",
              euc="euc_tw", doc="CNS 11643-1992 plane 1, as ICU's ISO-2022-CN has it"),
    Component("cns2", "kCnsPlane2", ("icu", "ISO_2022,locale=zh,version=0"), b"\x1b$*H\x1bN",
              euc="euc_tw", euc_plane=b"\x8e\xa2", doc="CNS 11643-1992 plane 2"),
] + [
    Component("cns%d" % p, "kCnsPlane%d" % p, ("icu", "euc-tw-2014"), bytes([0x8E, 0xA0 + p]),
              gr=True, euc="euc_tw", euc_plane=bytes([0x8E, 0xA0 + p]),
              doc="CNS 11643-1992 plane %d, from ICU's euc-tw-2014" % p)
    for p in range(3, 8)
]


def read_component(comp):
    oracle = O.oracle(*comp.oracle)
    off = 0x80 if comp.gr else 0
    seqs = [comp.prefix + bytes([r + off, c + off]) for r in range(0x21, 0x7F)
            for c in range(0x21, 0x7F)]
    codes = {}
    for s, r in zip(seqs, oracle.decode(seqs)):
        if r and len(r) <= 2:
            codes[(s[-2] | 0x80, s[-1] | 0x80)] = r
    return codes


# ---------------------------------------------------------------------------
# Building the tables.

# Encoding maps: per Unicode plane a top index of TOP chunks, chunks of
# CHUNK page numbers, pages of PAGE codes (see EncMap in lib/cjk/mbcs.h).
PAGE_BITS = 5
CHUNK_BITS = 5
PAGE = 1 << PAGE_BITS
CHUNK = 1 << CHUNK_BITS
TOP = 0x10000 >> (PAGE_BITS + CHUNK_BITS)
NO16 = 0xFFFF
NO32 = 0xFFFFFFFF
WIDE = 0x80000000
NOROW = 0xFFFFFFFF
PAIR = 0x80000000


class Pools:
    def __init__(self):
        self.c16 = array.array("H")
        self.c16b = bytearray()
        self.c32 = array.array("I")
        self.c32b = bytearray()
        self.row_cache = {}
        self.pairs = []
        self.pair_ix = {}
        self.pages = [(NO16,) * PAGE]
        self.page_ix = {self.pages[0]: 0}
        self.chunks = [(0,) * CHUNK]
        self.chunk_ix = {self.chunks[0]: 0}
        self.arrays = {}   # (ctype, values) -> name, for the small per-plane arrays
        self.array_defs = []
        self.trailsets = []
        self.trail_ix = {}

    def pair(self, cps):
        if cps not in self.pair_ix:
            self.pair_ix[cps] = len(self.pairs)
            self.pairs.append(cps)
        return self.pair_ix[cps]

    def _place(self, pool, poolb, vals, fmt):
        size = pool.itemsize
        b = array.array(fmt, vals).tobytes()
        pos = poolb.find(b)
        while pos >= 0 and pos % size:
            pos = poolb.find(b, pos + 1)
        if pos >= 0:
            return pos // size
        # Let the new row overlap the pool's tail where they agree.
        n = len(vals)
        for k in range(min(n - 1, len(pool)), 0, -1):
            if poolb.endswith(b[:k * size]):
                start = len(pool) - k
                pool.extend(vals[k:])
                poolb.extend(b[k * size:])
                return start
        start = len(pool)
        pool.extend(vals)
        poolb.extend(b)
        return start

    def row(self, cells):
        wide = any(c is not None and (len(c) == 2 or c[0] > 0xFFFF) for c in cells)
        if wide:
            vals = tuple(NO32 if c is None else (PAIR | self.pair(c) if len(c) == 2 else c[0])
                         for c in cells)
        else:
            vals = tuple(NO16 if c is None else c[0] for c in cells)
            assert NO16 not in [c[0] for c in cells if c is not None]
        key = (wide, vals)
        if key not in self.row_cache:
            if wide:
                self.row_cache[key] = WIDE | self._place(self.c32, self.c32b, vals, "I")
            else:
                self.row_cache[key] = self._place(self.c16, self.c16b, vals, "H")
        return self.row_cache[key]

    @staticmethod
    def _intern(store, index, vals):
        """The number of vals in store, adding them when new."""
        if vals not in index:
            index[vals] = len(store)
            store.append(vals)
        return index[vals]

    def page(self, vals):
        return self._intern(self.pages, self.page_ix, tuple(vals))

    def chunk(self, vals):
        return self._intern(self.chunks, self.chunk_ix, tuple(vals))

    def named_array(self, ctype, prefix, vals):
        key = (ctype, tuple(vals))
        if key not in self.arrays:
            name = "%s%d" % (prefix, len(self.array_defs))
            self.arrays[key] = name
            self.array_defs.append((ctype, name, tuple(vals)))
        return self.arrays[key]

    def trailset(self, trails):
        bits = bytearray(32)
        for t in trails:
            bits[t >> 3] |= 1 << (t & 7)
        return self._intern(self.trailsets, self.trail_ix, bytes(bits))


def build_plane(pools, prefix, codes, lead_set, trail_set=()):
    """C++ initializer of one Plane; codes: {(lead, trail): cps}, lead_set:
    the bytes that begin a code, whether or not their row has any, and
    trail_set the bytes that may follow them besides those of the codes."""
    if codes or lead_set:
        leads = sorted(set(a for a, _ in codes) | lead_set)
        trails = sorted(set(b for _, b in codes) | set(trail_set))
        lmin, lmax, tmin, tmax = leads[0], leads[-1], trails[0], trails[-1]
        rows = []
        for a in range(lmin, lmax + 1):
            if a not in leads:
                rows.append(NOROW)
                continue
            rows.append(pools.row([codes.get((a, t)) for t in range(tmin, tmax + 1)]))
        rows_name = pools.named_array("uint32_t", "kRows", rows)
        ts = pools.trailset(trails)
    else:
        lmin, lmax, tmin, ts, rows_name = 1, 0, 0, pools.trailset([]), "nullptr"
    pre = list(prefix) + [0] * (2 - len(prefix))
    return "{%d, {0x%02x, 0x%02x}, 0x%02x, 0x%02x, 0x%02x, %d, %s}" % (
        len(prefix), pre[0], pre[1], lmin, lmax, tmin, ts, rows_name)


NONE16 = 0xFFFE  # unmapped, whatever the base map has
MAX_CHAIN = 3


class EncMaps:
    """The encoding maps.  A map may rest on an earlier one (its base) and
    hold only where it differs from it: vendor variants of one national
    set, and an encoding and the component sets it is made of, then share
    the pages of the common part.  Each new map takes the base that costs
    the fewest new pages and chunks."""

    def __init__(self, pools):
        self.pools = pools
        self.maps = []  # (name, form, effective dict, depth)
        self.defs = []

    @staticmethod
    def _layout(enc):
        """{page number: page tuple} of a map."""
        blocks = {}
        for u, v in enc.items():
            blocks.setdefault(u >> PAGE_BITS, {})[u & (PAGE - 1)] = v
        return {b: tuple(d.get(i, NO16) for i in range(PAGE)) for b, d in blocks.items()}

    def _cost(self, enc):
        pages = self._layout(enc)
        new_pages = set(p for p in pages.values() if p not in self.pools.page_ix)
        chunks = {}
        for b, p in pages.items():
            chunks.setdefault(b >> CHUNK_BITS, {})[b & (CHUNK - 1)] = p
        new_chunks = set(tuple(d.get(i) for i in range(CHUNK)) for d in chunks.values())
        uplanes = set(b >> (16 - PAGE_BITS) for b in pages)
        return (len(new_pages) * PAGE * 2 + len(new_chunks) * CHUNK * 2 +
                len(uplanes) * TOP * 2)

    @staticmethod
    def compatible(form, base_form, base_eff):
        if form == base_form:
            return True
        if form == "kEucPlanes" and base_form == "kOnePlane":
            return all(v < 0x100 or v & 0x80 for v in base_eff.values())
        return False

    def add(self, enc, form):
        """Registers the map and returns the name of its EncMap."""
        assert NONE16 not in enc.values() and NO16 not in enc.values()
        best = (self._cost(enc), None, enc)
        keys = sorted(enc)
        sample = keys[::max(1, len(keys) // 1000)]
        scored = []
        for i, (name, f, eff, depth) in enumerate(self.maps):
            if depth >= MAX_CHAIN or not self.compatible(form, f, eff):
                continue
            same = sum(1 for u in sample if eff.get(u) == enc[u])
            if same * 4 > len(sample):
                scored.append((same, i))
        for _, i in sorted(scored, reverse=True)[:4]:
            name, f, eff, depth = self.maps[i]
            delta = {u: v for u, v in enc.items() if eff.get(u) != v}
            delta.update({u: NONE16 for u in eff if u not in enc})
            cost = self._cost(delta)
            if cost < best[0]:
                best = (cost, i, delta)
        _, base, own = best
        top = []
        for up in range(3):
            if not any((u >> 16) == up for u in own):
                top.append("nullptr")
                continue
            vals = [own.get((up << 16) | u, NO16) for u in range(0x10000)]
            pages = [self.pools.page(vals[i * PAGE:(i + 1) * PAGE]) for i in range(0x10000 // PAGE)]
            chunks = [self.pools.chunk(pages[i * CHUNK:(i + 1) * CHUNK]) for i in range(TOP)]
            top.append(self.pools.named_array("uint16_t", "kTop", chunks))
        name = "kEnc%d" % len(self.maps)
        depth = 1 if base is None else self.maps[base][3] + 1
        self.maps.append((name, form, dict(enc), depth))
        self.defs.append("const EncMap %s = {{%s}, %s};" % (
            name, ", ".join(top), "nullptr" if base is None else "&" + self.maps[base][0]))
        return name


def enc_form(m):
    """How mapping m's codes are held: see EncForm in lib/cjk/mbcs.h."""
    if len(m.planes) == 1:
        return "kOnePlane"
    if len(m.planes) == 2 and len(m.planes[1][0]) == 1:
        t0 = set(b for _, b in m.planes[0][1])
        t1 = set(b for _, b in m.planes[1][1])
        if min(t0, default=0) >= 0x80 and min(t1, default=0) >= 0x80:
            return "kEucPlanes"
    return "kPerPlane"


def code_value(m, b, form):
    """(plane, EncMap value) of code bytes b."""
    if len(b) == 1:
        return 0, b[0]
    if len(b) == 2:
        assert form != "kEucPlanes" or b[1] >= 0x80, b.hex()
        return 0, b[0] << 8 | b[1]
    if form == "kEucPlanes":
        assert len(b) == 3 and b[0] == m.planes[1][0][0], b.hex()
        return 0, b[1] << 8 | (b[2] & 0x7F)
    for i, (p, _) in enumerate(m.planes):
        if p and b.startswith(p) and len(b) == len(p) + 2:
            return i, b[-2] << 8 | b[-1]
    raise AssertionError(b.hex())


def pair_set(pairs, name):
    """C++ definitions of the encoder's pairs: pairs is [(base, mark, code)]."""
    pairs = sorted(pairs)
    bases = sorted(set(p[0] for p in pairs))
    first = {}
    for i, p in enumerate(pairs):
        first.setdefault(p[0], i)
    for k in range(1, 100000):
        mult = (0x9E3779B1 * k) & 0xFFFFFFFF | 1
        slots = [0] * 64
        ok = True
        for b in bases:
            s = ((b * mult) & 0xFFFFFFFF) >> 26
            if slots[s]:
                ok = False
                break
            slots[s] = first[b] + 1
        if ok:
            break
    else:
        raise AssertionError("no multiplier")
    lines = ["const EncPair %s_pairs[] = {" % name]
    for b, mk, code in pairs:
        lines.append("    {0x%x, 0x%x, 0x%04x}," % (b, mk, code))
    lines.append("    {0, 0, kNoCode},")
    lines.append("};")
    lines.append("const PairSet %s = {%s_pairs, 0x%08x, {%s}};" % (
        name, name, mult, ", ".join(map(str, slots))))
    return "\n".join(lines)


def gb_ranges(four):
    ranges = []
    for lin in sorted(four):
        u = four[lin]
        if ranges and ranges[-1][0] + ranges[-1][2] == lin and ranges[-1][1] + ranges[-1][2] == u:
            ranges[-1][2] += 1
        else:
            ranges.append([lin, u, 1])
    return ranges


def gb_four_defs(name, four):
    """The BMP's four-byte codes as ranges, sorted both ways, each with an
    index of the first range that reaches a block of 128 values."""
    by_lin = gb_ranges(four)
    by_cp = sorted(by_lin, key=lambda r: r[1])
    out = []
    steps = 0
    for label, rs, key, limit in (("lin", by_lin, 0, GB_BMP_FOUR), ("cp", by_cp, 1, 0x10000)):
        nblocks = (limit + 127) // 128
        index = []
        i = 0
        for j in range(nblocks):
            while i < len(rs) and rs[i][key] + rs[i][2] <= j * 128:
                i += 1
            index.append(i)
        # The longest walk from a block's first range.
        i = 0
        for v in range(limit):
            k = index[v >> 7]
            n = 0
            while k < len(rs) and rs[k][key] + rs[k][2] <= v:
                k += 1
                n += 1
            steps = max(steps, n)
        out.append("const GbRange %s_by_%s[] = {\n%s\n    {0xFFFFFFFF, 0xFFFFFFFF, 0},\n};" % (
            name, label, "\n".join("    {%d, 0x%04x, %d}," % tuple(r) for r in rs)))
        out.append("const uint16_t %s_%s_index[] = {%s};" % (name, label, wrap(index, "%d")))
    out.append("const GbFour %s = {%s_by_lin, %s_lin_index, %s_by_cp, %s_cp_index};  "
               "// at most %d steps" % (name, name, name, name, name, steps))
    return "\n".join(out)


def wrap(vals, fmt, per=16, indent="    "):
    lines = []
    for i in range(0, len(vals), per):
        lines.append(indent + ", ".join(fmt % v for v in vals[i:i + per]) + ",")
    return "\n" + "\n".join(lines) + "\n"


def kinds(recipe, m):
    if recipe.form == "gb18030":
        return "Gb18030Dec", "Gb18030Enc"
    has_pairs = any(len(k) == 2 for k in m.enc)
    if recipe.form == "sosi":
        return "SoSiDec", "SoSiPairEnc" if has_pairs else "SoSiEnc"
    dec_ascii = all(m.single.get(b) == b for b in range(0x80))
    enc_ascii = all(m.enc.get((u,)) == bytes([u]) for u in range(0x80))
    if recipe.stem == "euc_kr":
        assert dec_ascii and enc_ascii and not has_pairs
        return "EucKrDec", "EucKrEnc"
    dec = "MbDec<%s>" % ("true" if dec_ascii else "false")
    enc = "PairEnc" if has_pairs else "MbEnc<%s>" % ("true" if enc_ascii else "false")
    return dec, enc


def icu_aliases():
    """{converter: [aliases]} from icu_oracle."""
    import subprocess
    r = subprocess.run([O.icu_oracle_path(), "list"], capture_output=True, text=True, check=True)
    out = {}
    for line in r.stdout.splitlines():
        parts = line.split()
        out[parts[0]] = parts[1:]
    return out


def resolve_alias(alias, candidates, answers):
    """Which of the candidate converters ICU opens for an alias listed under
    several: the one whose answers (answers(name): its decodings of a fixed
    set of probes) it gives."""
    try:
        got = answers(alias)
    except Exception:
        return None
    for conv in candidates:
        if answers(conv) == got:
            return conv
    return None


# ICU lists an alias that names more than the converter it is filed under:
# Java's detection among Shift_JIS, EUC-JP and ISO-2022-JP.
ICU_ALIAS_SKIP = ("JISAUTODETECT",)


def assign_names(maps):
    claimed = {}
    for recipe in RECIPES:
        for n in recipe.names:
            assert norm(n) not in claimed, n
            claimed[norm(n)] = recipe.stem
    sigs, merged = {}, {}
    for recipe in RECIPES:
        sig = (recipe.form, recipe.stem == "euc_kr", maps[recipe.stem].signature())
        if sig in sigs:
            merged[recipe.stem] = sigs[sig]
        else:
            sigs[sig] = recipe.stem
    names = {s.stem: list(s.names) for s in RECIPES if s.stem not in merged}
    for stem, target in merged.items():
        names[target] += RECIPE_BY_STEM[stem].names
    ali = icu_aliases()
    owners = {}
    for conv, al in ali.items():
        for a in [conv] + al:
            owners.setdefault(norm(a), set()).add(conv)
    probes = [bytes([a, b]) for a in range(256) for b in range(256)]
    probes += [b"\x0e" + p for p in probes]
    # a converter's answers, asked of ICU once however many aliases it shares
    known = {}

    def answers(name):
        if name not in known:
            known[name] = O.IcuOracle(name).decode(probes)
        return known[name]

    for recipe in RECIPES:
        if recipe.oracle[0] != "icu" or recipe.form == "gb18030":
            continue
        conv = recipe.oracle[1]
        target = merged.get(recipe.stem, recipe.stem)
        for a in [conv] + ali[conv]:
            k = norm(a)
            if k in claimed or any(x in k for x in ICU_ALIAS_SKIP):
                continue
            if len(owners[k]) > 1 and resolve_alias(a, sorted(owners[k]), answers) != conv:
                continue
            claimed[k] = target
            names[target].append(a.upper())
    return names, merged


def _read_recipe(stem):
    return read_mapping(RECIPE_BY_STEM[stem])


def _read_comp(i):
    return read_component(COMPONENTS[i])


def read_all():
    cache = os.environ.get("GEN_CJK_CACHE")
    if cache and os.path.exists(cache):
        import pickle
        with open(cache, "rb") as f:
            return pickle.load(f)
    import multiprocessing
    with multiprocessing.Pool(min(16, os.cpu_count() or 1)) as pool:
        ms = pool.map(_read_recipe, [s.stem for s in RECIPES])
        cs = pool.map(_read_comp, range(len(COMPONENTS)))
    maps = {s.stem: m for s, m in zip(RECIPES, ms)}
    comps = {c.stem: x for c, x in zip(COMPONENTS, cs)}
    if cache:
        import pickle
        with open(cache, "wb") as f:
            pickle.dump((maps, comps), f)
    return maps, comps


def generate():
    maps, comps = read_all()
    names, merged = assign_names(maps)
    pools = Pools()
    encmaps = EncMaps(pools)

    comp_inits = []
    comp_pairs = []
    for c in COMPONENTS:
        codes = comps[c.stem]
        preferred = {}
        if c.euc:
            em = maps[c.euc]
            for cps, b in em.enc.items():
                if b.startswith(c.euc_plane) and len(b) == len(c.euc_plane) + 2:
                    preferred[cps] = (b[-2], b[-1])
        enc = {}
        pairs = []
        for key in sorted(codes):
            cps = codes[key]
            code = key[0] << 8 | key[1]
            if len(cps) == 2:
                pairs.append((cps[0], cps[1], code))
                continue
            if cps in enc and preferred.get(cps) != key:
                continue
            enc[cps] = code
        enc = {k[0]: v for k, v in enc.items()}
        pname = "kCharsetPairs_" + c.stem
        comp_pairs.append(pair_set(pairs, pname) if pairs else None)
        comp_inits.append("    {%s, %s, %s},  // %s" % (
            build_plane(pools, b"", codes, set()), "&" + encmaps.add(enc, "kOnePlane"),
            "&" + pname if pairs else "nullptr", c.cname))

    table_defs = []
    enc_list = []
    for recipe in RECIPES:
        if recipe.stem in merged:
            continue
        m = maps[recipe.stem]
        sosi = recipe.form == "sosi"
        form = enc_form(m)
        penc = {}
        pairs = []
        for cps, b in sorted(m.enc.items()):
            if recipe.form == "gb18030" and len(b) == 4:
                continue  # in the four-byte ranges
            pi, v = code_value(m, b, form)
            if len(cps) == 2:
                assert len(b) == 2
                pairs.append((cps[0], cps[1], v))
            else:
                penc.setdefault(pi, {})[cps[0]] = v
        single = []
        leads0 = set(a for a, _ in m.planes[0][1])
        assert leads0 <= lead_bytes(recipe), (recipe.name, sorted(leads0 - lead_bytes(recipe)))
        pfirst = set(p[0] for p, _ in m.planes if p)
        if recipe.form != "gb18030":
            # (In the EBCDIC sets, single bytes and leads are apart by SO.)
            assert sosi or not (lead_bytes(recipe) & (set(m.single) | pfirst)), recipe.name
            leads0 = lead_bytes(recipe)
        for b in range(256):
            if b in m.single:
                assert m.single[b] < 0xFFFD
                single.append(m.single[b])
            elif b in pfirst:
                single.append(0xFFFD)
            elif b in leads0 and not sosi:
                single.append(0xFFFE)
            else:
                single.append(0xFFFF)
        if not sosi:
            assert not m.shift_bytes, recipe.name
        sname = pools.named_array("uint16_t", "kSingle", single)
        euc = byte_ranges("a1-fe")
        planes = [build_plane(pools, p, codes, leads0 if not p else euc, trail_bytes(recipe) if not p else euc)
                  for p, codes in m.planes]
        lines = ["const Plane kPlanes_%s[] = {" % recipe.stem]
        lines += ["    %s," % p for p in planes]
        lines.append("};")
        pname = "nullptr"
        if pairs:
            lines.append(pair_set(pairs, "kPairs_" + recipe.stem))
            pname = "&kPairs_" + recipe.stem
        lines.append("extern const Table kTable_%s;" % recipe.stem)
        encs = ", ".join("{&%s, %d}" % (encmaps.add(penc[pi], "kOnePlane" if form == "kPerPlane"
                                                   else form), pi) for pi in sorted(penc))
        lines.append("const EncPlane kEnc_%s[] = {%s, {nullptr, 0}};" % (recipe.stem, encs))
        lines.append("const Table kTable_%s = {%s, %d, kPlanes_%s, kEnc_%s, EncForm::%s, %s};" % (
            recipe.stem, sname, len(planes), recipe.stem, recipe.stem,
            "kOnePlane" if form == "kPerPlane" else form, pname))
        if recipe.form == "gb18030":
            lines.append(gb_four_defs("kGbFour_" + recipe.stem, m.four))
            lines.append("extern const GbTable kGb_%s;" % recipe.stem)
            lines.append("const GbTable kGb_%s = {&kTable_%s, &kGbFour_%s};" % (
                recipe.stem, recipe.stem, recipe.stem))
        table_defs.append("\n".join(lines))
        dec, enc = kinds(recipe, m)
        data = ("&kGb_%s" if recipe.form == "gb18030" else "&kTable_%s") % recipe.stem
        enc_list.append((recipe.stem, dec, enc, data, names[recipe.stem]))

    sources = "Python %d.%d's codecs and ICU %d (icu_oracle)" % (
        O.PYTHON_VERSION + (O.ICU_VERSION,))
    head = "// Generated by tools/gen_cjk.py from %s; do not edit.\n" % sources
    t = [head]
    t.append("// clang-format off")
    t.append("namespace kestrel::cjk {")
    t.append("const uint16_t kCells16[] = {%s};" % wrap(list(pools.c16), "0x%x", 16))
    t.append("const uint32_t kCells32[] = {%s};" % wrap(list(pools.c32) or [NO32], "0x%x", 12))
    t.append("const uint32_t kPairs[][2] = {%s};" % (
        "\n" + "\n".join("    {0x%x, 0x%x}," % p for p in pools.pairs) + "\n" if pools.pairs
        else "{0, 0}"))
    flat = [v for pg in pools.pages for v in pg]
    t.append("const uint16_t kEncPages[] = {%s};" % wrap(flat, "0x%x", 16))
    flat = [v for ch in pools.chunks for v in ch]
    t.append("const uint16_t kEncChunks[] = {%s};" % wrap(flat, "%d", 16))
    t.append("const uint8_t kTrailSets[][32] = {\n%s\n};" % "\n".join(
        "    {%s}," % ", ".join("0x%02x" % x for x in ts) for ts in pools.trailsets))
    t.append("namespace {")
    for ctype, name, vals in pools.array_defs:
        t.append("const %s %s[] = {%s};" % (ctype, name, wrap(vals, "0x%x", 16)))
    t += encmaps.defs
    t.append("}  // namespace")
    for c, p in zip(COMPONENTS, comp_pairs):
        if p:
            t.append(p)
    t.append("const Charset94 kCharsets[] = {")
    t += comp_inits
    t.append("};")
    t += table_defs
    t.append("}  // namespace kestrel::cjk")
    tables = "\n".join(t) + "\n"

    e = [head]
    e.append("// The East Asian encodings: X(stem, decoder, encoder, data, names...).")
    e.append("#define KESTREL_CJK_ENCODINGS(X) \\")
    for stem, dec, enc, data, nm in enc_list:
        e.append("    X(%s, %s, %s, %s, %s) \\" % (stem, dec, enc, data,
                                                   ", ".join('"%s"' % n for n in nm)))
    e.append("")
    e.append("// The component character sets, in the order of kCharsets.")
    e.append("#define KESTREL_CJK_CHARSETS(X) \\")
    for c in COMPONENTS:
        e.append("    X(%s) /* %s */ \\" % (c.cname, c.doc))
    e.append("")
    e.append("")
    stats = {"cells16": len(pools.c16), "cells32": len(pools.c32),
             "pages": len(pools.pages), "chunks": len(pools.chunks),
             "encodings": len(enc_list), "names": sum(len(x[4]) for x in enc_list)}
    return tables, "\n".join(e), stats


OUT_ENC = os.path.join(ROOT, "lib", "generated", "cjk_encodings.inc")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--check", action="store_true")
    args = ap.parse_args()
    why = O.icu_missing() or O.python_missing()
    if why:
        print("gen_cjk: " + why, file=sys.stderr)
        return 2
    tables, encs, stats = generate()
    if args.check:
        bad = [p for p, text in ((OUT, tables), (OUT_ENC, encs))
               if not os.path.exists(p) or open(p).read() != text]
        for p in bad:
            print("differs from the generator: " + os.path.relpath(p, ROOT))
        return 1 if bad else 0
    os.makedirs(os.path.dirname(OUT), exist_ok=True)
    with open(OUT, "w") as f:
        f.write(tables)
    with open(OUT_ENC, "w") as f:
        f.write(encs)
    print(stats)
    return 0


if __name__ == "__main__":
    sys.exit(main())
