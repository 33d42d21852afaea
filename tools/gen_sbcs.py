#!/usr/bin/env python3
"""Generates the single-byte encoding tables of kestrel.

    tools/gen_sbcs.py [--icu-oracle PATH] [--x11-dir DIR] [--out DIR] [--check]

Reads three sources and writes lib/generated/sbcs_tables.h (the tables and
the names) and tests/oracle/sbcs_sets.json (which oracle has which set, for
the oracle tests):

  * Python's codecs (the charmap codecs of the running interpreter): the
    Windows, DOS, ISO 8859, KOI8, Mac and a few EBCDIC sets.  They are
    preferred wherever Python has a set: their tables follow the vendors'
    published mapping files, which is what the platforms themselves do.
  * ICU's converters, queried through tools/icu_oracle (build/tools/
    icu_oracle): the IBM code pages, EBCDIC and ICU's own variants of the
    sets above.  Only ICU's exact (round-trip) mappings and the byte ->
    Unicode mappings its decoder always applies are taken; its one-way
    Unicode -> byte fallbacks (for example private-use code points that it
    encodes to a lookalike byte) are not.
  * The X11 font encoding files of Debian's xfonts-encodings package
    (/usr/share/fonts/X11/encodings), for ARMSCII-8, VISCII and MULELAO-1,
    which neither Python nor ICU has.
  * The WHATWG Encoding Standard, for x-user-defined, which it defines by a
    rule (see whatwg_table) and neither Python nor ICU has.

Each source is pinned: the lists below name every codec, converter and file
read, and the first line of the generated header records the versions.
With --check nothing is written: the exit status is 1 when the committed
files differ from what the sources give now, 77 when a source is missing or
is not the pinned version (the comparison is then meaningless).

Where the sources disagree under one name, Python's mapping gets the common
name and ICU's stays reachable under ICU's converter name (see SETS).  The
disagreements seen with Python 3.11 and ICU 72 are:

  * ICU's IBM PC code pages (ibm-437, -737, -775, -850, -852, -855, -857,
    -858, -860 to -866, -869, -874, -1125) rotate three controls (0x1A <->
    U+001C, 0x1C <-> U+007F, 0x7F <-> U+001A), as IBM's host tables do;
    Python (and DOS and Windows) map them to themselves.  Several also map
    0xE6 to U+03BC instead of U+00B5 and differ in a few symbols.
  * ICU's windows-125x tables (ibm-5346 .. ibm-5354, ibm-9447, ibm-9449)
    and windows-874-2000 map the bytes that Microsoft leaves undefined to
    the C1 controls or to private-use code points; Python leaves them
    undefined, as Microsoft's mapping files do, so that such bytes are
    reported instead of passing through as invisible controls.
  * cp273, cp424, cp856, cp1006, cp1026, cp864, cp869, hp-roman8 differ in
    one to eight symbols (macron/overline, middle dot/bullet, Arabic
    presentation forms, the euro sign); cp875 differs on six bytes that
    Python maps one-way to U+001A.  Of the seven bytes that Python's cp875
    reads as U+001A, it writes 0xFD; here, as in ICU, it is 0x3F, EBCDIC's
    SUB (see ENCODE_CHOICES).
  * ICU's mac-greek (macos-6_2-10.4) additionally encodes U+F8A0 one-way;
    without that one-way mapping it is Python's mac_greek.
  * ICU decodes GSM 03.38's 0x1B escapes that its extension table lacks,
    and a lone final 0x1B, to a space; here they are invalid input.

Not here, for want of a sound source:
  * KOI8-RU, GEORGIAN-ACADEMY, GEORGIAN-PS: neither Python nor ICU has them,
    and xfonts-encodings has no file for them.
  * TCVN (TCVN 5712): X11's tcvn-0 is a font encoding, not the text
    standard: it maps two bytes each to U+1EB5 and U+1EC5, lacks the
    combining tone marks at 0xB0..0xB4 and the capitals in the C0 range.
  * The other X11 files are font encodings (Adobe, DEC special graphics,
    the Mule Arabic fonts, the ISO 8859-6 font variants, Sun's EU Greek,
    Windows 3.1, TIS-620 font variant) or sets that are here already.
  * ICU's ISCII converters are stateful (script switching with ATR, nukta
    and INV sequences), not single-byte tables.
"""
import argparse
import codecs
import collections
import concurrent.futures
import encodings.aliases
import gzip
import json
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
NONE = 0xFFFF  # an unmapped byte in a decode table

# ---------------------------------------------------------------------------
# The sets, in listing order: canonical name, source, extra names.
#
# A source is "py:CODEC", "icu:CONVERTER", "x11:FILE" or "whatwg:NAME" (an
# encoding that the WHATWG Encoding Standard defines by a rule, see
# whatwg_table).  Besides the names
# given here, a set answers to the Python codec's name and Python's aliases
# for it, and to the names and aliases of every ICU converter whose mapping
# is identical to it.  A name already taken by an earlier set (compared as
# the registry compares names) is skipped.
SETS = [
    ("ISO-8859-1", "py:iso8859_1",
     "ISO_8859-1 ISO_8859-1:1987 ISO8859-1 LATIN1 L1 CP819 IBM819 ISO-IR-100 CSISOLATIN1 "
     "CP28591 WINDOWS-28591 LATIN_1"),
    ("ISO-8859-2", "py:iso8859_2",
     "ISO_8859-2 ISO_8859-2:1987 ISO8859-2 LATIN2 L2 ISO-IR-101 CSISOLATIN2 CP28592"),
    ("ISO-8859-3", "py:iso8859_3",
     "ISO_8859-3 ISO_8859-3:1988 ISO8859-3 LATIN3 L3 ISO-IR-109 CSISOLATIN3 CP28593"),
    ("ISO-8859-4", "py:iso8859_4",
     "ISO_8859-4 ISO_8859-4:1988 ISO8859-4 LATIN4 L4 ISO-IR-110 CSISOLATIN4 CP28594"),
    ("ISO-8859-5", "py:iso8859_5",
     "ISO_8859-5 ISO_8859-5:1988 ISO8859-5 CYRILLIC ISO-IR-144 CSISOLATINCYRILLIC CP28595"),
    ("ISO-8859-6", "py:iso8859_6",
     "ISO_8859-6 ISO_8859-6:1987 ISO8859-6 ARABIC ISO-IR-127 ECMA-114 ASMO-708 "
     "CSISOLATINARABIC CP28596 CSISO88596E CSISO88596I"),
    ("ISO-8859-7", "py:iso8859_7",
     "ISO_8859-7 ISO_8859-7:1987 ISO_8859-7:2003 ISO8859-7 GREEK GREEK8 ELOT_928 ECMA-118 "
     "ISO-IR-126 CSISOLATINGREEK CP28597"),
    ("ISO-8859-8", "py:iso8859_8",
     "ISO_8859-8 ISO_8859-8:1988 ISO8859-8 HEBREW ISO-IR-138 CSISOLATINHEBREW CP28598 "
     "CSISO88598E CSISO88598I VISUAL LOGICAL"),
    ("ISO-8859-9", "py:iso8859_9",
     "ISO_8859-9 ISO_8859-9:1989 ISO8859-9 LATIN5 L5 ISO-IR-148 CSISOLATIN5 CP28599"),
    ("ISO-8859-10", "py:iso8859_10",
     "ISO_8859-10 ISO_8859-10:1992 ISO8859-10 LATIN6 L6 ISO-IR-157 CSISOLATIN6"),
    ("ISO-8859-11", "py:iso8859_11", "ISO_8859-11 ISO_8859-11:2001 ISO8859-11 CSISO885911"),
    ("ISO-8859-13", "py:iso8859_13",
     "ISO_8859-13 ISO8859-13 LATIN7 L7 ISO-IR-179 CSISO885913 CP28603"),
    ("ISO-8859-14", "py:iso8859_14",
     "ISO_8859-14 ISO_8859-14:1998 ISO8859-14 LATIN8 L8 ISO-IR-199 ISO-CELTIC CSISO885914"),
    ("ISO-8859-15", "py:iso8859_15",
     "ISO_8859-15 ISO_8859-15:1998 ISO8859-15 LATIN-9 L9 LATIN0 CSISO885915 CP28605"),
    ("ISO-8859-16", "py:iso8859_16",
     "ISO_8859-16 ISO_8859-16:2001 ISO8859-16 LATIN10 L10 ISO-IR-226 CSISO885916"),
    ("CP1250", "py:cp1250", "WINDOWS-1250 MS-EE CSWINDOWS1250 X-CP1250"),
    ("CP1251", "py:cp1251", "WINDOWS-1251 MS-CYRL CSWINDOWS1251 X-CP1251"),
    ("CP1252", "py:cp1252", "WINDOWS-1252 MS-ANSI CSWINDOWS1252 X-CP1252"),
    ("CP1253", "py:cp1253", "WINDOWS-1253 MS-GREEK CSWINDOWS1253 X-CP1253"),
    ("CP1254", "py:cp1254", "WINDOWS-1254 MS-TURK CSWINDOWS1254 X-CP1254"),
    ("CP1255", "py:cp1255", "WINDOWS-1255 MS-HEBR CSWINDOWS1255 X-CP1255"),
    ("CP1256", "py:cp1256", "WINDOWS-1256 MS-ARAB CSWINDOWS1256 X-CP1256"),
    ("CP1257", "py:cp1257", "WINDOWS-1257 WINBALTRIM CSWINDOWS1257 X-CP1257"),
    ("CP1258", "py:cp1258", "WINDOWS-1258 CSWINDOWS1258 X-CP1258"),
    ("KOI8-R", "py:koi8_r", "CSKOI8R KOI8 KOI CP20866"),
    ("KOI8-U", "py:koi8_u", "CSKOI8U CP21866"),
    ("KOI8-T", "py:koi8_t", ""),
    ("CP437", "py:cp437", "IBM437 437 CSPC8CODEPAGE437 WINDOWS-437"),
    ("CP720", "py:cp720", "DOS-720 WINDOWS-720"),
    ("CP737", "py:cp737", "IBM737 737 WINDOWS-737"),
    ("CP775", "py:cp775", "IBM775 775 CSPC775BALTIC WINDOWS-775"),
    ("CP850", "py:cp850", "IBM850 850 CSPC850MULTILINGUAL WINDOWS-850"),
    ("CP852", "py:cp852", "IBM852 852 CSPCP852 WINDOWS-852"),
    ("CP855", "py:cp855", "IBM855 855 CSIBM855 WINDOWS-855"),
    ("CP856", "py:cp856", "IBM856 856"),
    ("CP857", "py:cp857", "IBM857 857 CSIBM857 WINDOWS-857"),
    ("CP858", "py:cp858", "IBM00858 CCSID00858 CP00858 PC-MULTILINGUAL-850+EURO WINDOWS-858"),
    ("CP860", "py:cp860", "IBM860 860 CSIBM860"),
    ("CP861", "py:cp861", "IBM861 861 CP-IS CSIBM861 WINDOWS-861"),
    ("CP862", "py:cp862", "IBM862 862 CSPC862LATINHEBREW DOS-862 WINDOWS-862"),
    ("CP863", "py:cp863", "IBM863 863 CSIBM863"),
    ("CP864", "py:cp864", "IBM864 864 CSIBM864"),
    ("CP865", "py:cp865", "IBM865 865 CSIBM865"),
    ("CP866", "py:cp866", "IBM866 866 CSIBM866 WINDOWS-866"),
    ("CP869", "py:cp869", "IBM869 869 CP-GR CSIBM869 WINDOWS-869"),
    ("CP1125", "py:cp1125", "IBM1125 CP866U RUSCII"),
    ("CP1006", "py:cp1006", "IBM1006 1006"),
    ("TIS-620", "py:tis_620",
     "TIS620 TIS620-0 TIS620.2529-1 TIS620.2533-0 TIS620.2533 ISO-IR-166 CSTIS620"),
    ("CP874", "py:cp874", "WINDOWS-874 MS874 DOS-874"),
    ("MACINTOSH", "py:mac_roman",
     "MAC MACROMAN MAC-ROMAN CSMACINTOSH X-MAC-ROMAN CP10000 WINDOWS-10000"),
    ("MAC-CENTRALEUROPE", "py:mac_latin2",
     "MACCE MAC-CE X-MAC-CE MAC-LATIN2 X-MAC-CENTRALEURROMAN CP10029 WINDOWS-10029"),
    ("MAC-CYRILLIC", "py:mac_cyrillic",
     "X-MAC-CYRILLIC MAC-UKRAINIAN X-MAC-UKRAINIAN CP10007 WINDOWS-10007"),
    ("MAC-GREEK", "py:mac_greek", "X-MAC-GREEK CP10006 WINDOWS-10006"),
    ("MAC-TURKISH", "py:mac_turkish", "X-MAC-TURKISH CP10081 WINDOWS-10081"),
    ("MAC-ICELAND", "py:mac_iceland", "X-MAC-ICELANDIC MAC-ICELANDIC CP10079 WINDOWS-10079"),
    ("MAC-CROATIAN", "py:mac_croatian", "X-MAC-CROATIAN CP10082 WINDOWS-10082"),
    ("MAC-ROMANIAN", "py:mac_romanian", "X-MAC-ROMANIAN CP10010 WINDOWS-10010"),
    ("MAC-ARABIC", "py:mac_arabic", "X-MAC-ARABIC CP10004 WINDOWS-10004"),
    ("MAC-FARSI", "py:mac_farsi", "X-MAC-FARSI"),
    ("CP037", "py:cp037",
     "IBM037 IBM-037 037 CP37 EBCDIC-CP-US EBCDIC-CP-CA EBCDIC-CP-WT EBCDIC-CP-NL CSIBM037"),
    ("CP273", "py:cp273", "IBM273 273 CSIBM273 EBCDIC-DE"),
    ("CP424", "py:cp424", "IBM424 424 CSIBM424 EBCDIC-CP-HE"),
    ("CP500", "py:cp500", "IBM500 500 CSIBM500 EBCDIC-CP-BE EBCDIC-CP-CH"),
    ("CP875", "py:cp875", "IBM875 875"),
    ("CP1026", "py:cp1026", "IBM1026 1026 CSIBM1026"),
    ("CP1140", "py:cp1140", "IBM01140 CCSID01140 CP01140 EBCDIC-US-37+EURO"),
    ("HP-ROMAN8", "py:hp_roman8", "ROMAN8 R8 CSHPROMAN8"),
    ("PT154", "py:ptcp154", "PTCP154 CP154 CSPTCP154 CYRILLIC-ASIAN"),
    ("RK1048", "py:kz1048", "KZ-1048 STRK1048-2002 CSKZ1048"),
    ("PALMOS", "py:palmos", ""),
    ("ARMSCII-8", "x11:armscii-8", ""),
    ("VISCII", "x11:viscii1.1-1", "VISCII1.1-1 CSVISCII"),
    ("MULELAO-1", "x11:mulelao-1", ""),
    ("CP1133", "icu:ibm-1133_P100-1997", "IBM-CP1133 IBM1133"),
    ("ADOBE-STANDARD-ENCODING", "icu:ibm-1276_P100-1995", ""),
    ("EBCDIC-XML-US", "icu:ebcdic-xml-us", ""),
    ("GSM-03.38", "icu:gsm-03.38-2009", "GSM0338 GSM-7 GSM7"),
    ("X-USER-DEFINED", "whatwg:x-user-defined", ""),
]

# Python aliases of codecs that are no set here (cp65001 is UTF-8).
PY_ALIAS_SKIP = {"cp65001"}

# ICU's single-byte converters as ICU 72 lists them.  Those identical to a
# set above join it; the others become sets of their own, named "CPnnnn"
# after their code page when that name is free, else by the ICU converter
# name (ICU's variants of the sets above).
ICU_SETS = """
ISO-8859-1 ibm-912_P100-1995 ibm-913_P100-2000 ibm-914_P100-1995 ibm-915_P100-1995
ibm-1089_P100-1995 ibm-9005_X110-2007 ibm-813_P100-1995 ibm-5012_P100-1999 ibm-916_P100-1995
ibm-920_P100-1995 iso-8859_10-1998 iso-8859_11-2001 ibm-921_P100-1995 iso-8859_14-1998
ibm-923_P100-1998 windows-874-2000 ibm-874_P100-1995 ibm-1162_P100-1999 ibm-437_P100-1995
ibm-720_P100-1997 ibm-737_P100-1997 ibm-775_P100-1996 ibm-850_P100-1995 ibm-851_P100-1995
ibm-852_P100-1995 ibm-855_P100-1995 ibm-856_P100-1995 ibm-857_P100-1995 ibm-858_P100-1997
ibm-860_P100-1995 ibm-861_P100-1995 ibm-862_P100-1995 ibm-863_P100-1995 ibm-864_X110-1999
ibm-865_P100-1995 ibm-866_P100-1995 ibm-867_P100-1998 ibm-868_P100-1995 ibm-869_P100-1995
ibm-878_P100-1996 ibm-901_P100-1999 ibm-902_P100-1999 ibm-922_P100-1999 ibm-1168_P100-2002
ibm-4909_P100-1999 ibm-5346_P100-1998 ibm-5347_P100-1998 ibm-5348_P100-1997 ibm-5349_P100-1998
ibm-5350_P100-1998 ibm-9447_P100-2002 ibm-9448_X100-2005 ibm-9449_P100-2002 ibm-5354_P100-1998
ibm-1250_P100-1995 ibm-1251_P100-1995 ibm-1252_P100-2000 ibm-1253_P100-1995 ibm-1254_P100-1995
ibm-1255_P100-1995 ibm-5351_P100-1998 ibm-1256_P110-1997 ibm-5352_P100-1998 ibm-1257_P100-1995
ibm-5353_P100-1998 ibm-1258_P100-1997 macos-0_2-10.2 macos-6_2-10.4 macos-7_3-10.2 macos-29-10.2
macos-35-10.2 ibm-1051_P100-1995 ibm-1276_P100-1995 ibm-1006_P100-1995 ibm-1098_P100-1995
ibm-1124_P100-1996 ibm-1125_P100-1997 ibm-1129_P100-1997 ibm-1131_P100-1997 ibm-1133_P100-1997
ibm-37_P100-1995 ibm-273_P100-1995 ibm-277_P100-1995 ibm-278_P100-1995 ibm-280_P100-1995
ibm-284_P100-1995 ibm-285_P100-1995 ibm-290_P100-1995 ibm-297_P100-1995 ibm-420_X120-1999
ibm-424_P100-1995 ibm-500_P100-1995 ibm-803_P100-1999 ibm-838_P100-1995 ibm-870_P100-1995
ibm-871_P100-1995 ibm-875_P100-1995 ibm-918_P100-1995 ibm-1025_P100-1995 ibm-1026_P100-1995
ibm-1047_P100-1995 ibm-1097_P100-1995 ibm-1112_P100-1995 ibm-1122_P100-1999 ibm-1123_P100-1995
ibm-1130_P100-1997 ibm-1132_P100-1998 ibm-1137_P100-1999 ibm-4517_P100-2005 ibm-1140_P100-1997
ibm-1141_P100-1997 ibm-1142_P100-1997 ibm-1143_P100-1997 ibm-1144_P100-1997 ibm-1145_P100-1997
ibm-1146_P100-1997 ibm-1147_P100-1997 ibm-1148_P100-1997 ibm-1149_P100-1997 ibm-1153_P100-1999
ibm-1154_P100-1999 ibm-1155_P100-1999 ibm-1156_P100-1999 ibm-1157_P100-1999 ibm-1158_P100-1999
ibm-1160_P100-1999 ibm-1164_P100-1999 ibm-5123_P100-1999 ibm-8482_P100-1999 ibm-4899_P100-1998
ibm-4971_P100-1999 ibm-9067_X100-2005 ibm-12712_P100-1998 ibm-16804_X110-1999
ibm-37_P100-1995,swaplfnl ibm-1047_P100-1995,swaplfnl ibm-1140_P100-1997,swaplfnl
ibm-1141_P100-1997,swaplfnl ibm-1142_P100-1997,swaplfnl ibm-1143_P100-1997,swaplfnl
ibm-1144_P100-1997,swaplfnl ibm-1145_P100-1997,swaplfnl ibm-1146_P100-1997,swaplfnl
ibm-1147_P100-1997,swaplfnl ibm-1148_P100-1997,swaplfnl ibm-1149_P100-1997,swaplfnl
ibm-1153_P100-1999,swaplfnl ibm-12712_P100-1998,swaplfnl ibm-16804_X110-1999,swaplfnl
ebcdic-xml-us
""".split()
# ICU's GSM 03.38 (7-bit, with a 0x1B escape to an extension table).
ICU_GSM = "gsm-03.38-2009"

# X11 font encoding files.  X11 maps the codes a file does not list to
# themselves, as a font may hold Latin-1 glyphs there; for text only ASCII,
# the C1 controls and 0xA0 (no-break space, as in every ISO 8859 set) keep
# that identity, and unlisted codes 0xA1..0xFF are undefined.  Fixes of
# entries that the file itself marks as not Unicode or misassigns:
X11_FIXES = {
    # "doesn't exist in unicode": X11 parks it on a halfwidth Hangul letter.
    "armscii-8": {0xA1: None,
                  # the file's own comment says "Armenian Left Parenthesis",
                  # but it maps the byte to U+002A ASTERISK.
                  0xA5: 0x0028},
}
# X11 files that Python also has: the reader is checked on them.
X11_CHECKS = {"iso8859-13": "iso8859_13", "iso8859-16": "iso8859_16",
              "microsoft-cp1252": "cp1252", "ibm-cp437": "cp437", "ibm-cp866": "cp866"}
X11_PACKAGE = "xfonts-encodings"


def fold(name):
    """A name as the registry compares it."""
    return "".join(c for c in name.upper() if c not in "-_. ")


# ---------------------------------------------------------------------------
# Sources.  A table is (dec, enc): dec[b] is the code point of byte b or
# None, enc maps code points to bytes, exact round trips only
# (dec[enc[u]] == u).

class Table:
    def __init__(self, dec, enc):
        self.dec = dec
        self.enc = enc
        self.oneway_enc = []  # (u, b) the source encodes but b does not decode to u

    def key(self):
        return (tuple(self.dec), tuple(sorted(self.enc.items())))


def make_table(dec, encode_one):
    """Builds a table from a decode list and the source's encoder, asked for
    every code point in the decode image (an exact mapping can only be one
    of those)."""
    t = Table(dec, {})
    for u in sorted({u for u in dec if u is not None}):
        b = encode_one(u)
        if b is None:
            continue
        if dec[b] == u:
            t.enc[u] = b
        else:
            t.oneway_enc.append((u, b))
    return t


# Where Python's encoder picks one of several bytes that decode to the same
# code point, the byte that the encoding's own users write.
ENCODE_CHOICES = {"cp875": {0x1A: 0x3F}}


def python_table(name):
    dec = []
    for b in range(256):
        try:
            s = bytes([b]).decode(name)
        except UnicodeDecodeError:
            dec.append(None)
            continue
        if len(s) != 1:
            raise SystemExit(f"gen_sbcs: Python's {name} decodes {b:#x} to {len(s)} characters")
        dec.append(ord(s))

    def encode_one(u):
        if u in ENCODE_CHOICES.get(name, {}):
            return ENCODE_CHOICES[name][u]
        try:
            e = chr(u).encode(name)
        except UnicodeEncodeError:
            return None
        return e[0] if len(e) == 1 else None

    return make_table(dec, encode_one)


class Icu:
    def __init__(self, oracle):
        self.oracle = oracle

    def run(self, verb, conv, lines):
        r = subprocess.run([self.oracle, verb, conv], input="".join(x + "\n" for x in lines),
                           capture_output=True, text=True, check=True)
        out = r.stdout.split("\n")
        if len(out) < len(lines):
            raise SystemExit(f"gen_sbcs: icu_oracle {verb} {conv}: short output")
        return out[:len(lines)]

    def list(self):
        r = subprocess.run([self.oracle, "list"], capture_output=True, text=True, check=True)
        return {p[0]: p[1:] for p in (line.split() for line in r.stdout.splitlines()) if p}

    def decode(self, conv, hexes):
        """Code points per input (a list), None when ICU rejects it."""
        res = []
        for line in self.run("decode", conv, hexes):
            if line == "!":
                res.append(None)
            elif line == "-":
                res.append([])
            else:
                res.append([int(x, 16) for x in line.split()])
        return res

    def encode(self, conv, cps):
        """Bytes per code point, None when ICU cannot encode it exactly (ICU
        skips default-ignorable characters it lacks: "-", unencodable too)."""
        out = self.run("encode", conv, [f"{u:x}" for u in cps])
        return [None if x in ("!", "-") else bytes.fromhex(x) for x in out]

    def table(self, conv):
        dec = []
        for cps in self.decode(conv, [f"{b:02x}" for b in range(256)]):
            if cps is None:
                dec.append(None)
            elif len(cps) == 1:
                dec.append(cps[0])
            else:
                raise SystemExit(f"gen_sbcs: ICU's {conv} is not single-byte")
        image = sorted({u for u in dec if u is not None})
        enc = dict(zip(image, self.encode(conv, image)))

        def encode_one(u):
            b = enc[u]
            if b is not None and len(b) != 1:
                raise SystemExit(f"gen_sbcs: ICU's {conv} encodes U+{u:04X} to {len(b)} bytes")
            return None if b is None else b[0]

        return make_table(dec, encode_one)

    def gsm_table(self, conv):
        """GSM 03.38 as a 256-entry table: the default alphabet at 0..0x7F,
        the extension table (reached by 0x1B) at 0x80..0xFF.  ICU decodes an
        escape that the extension table lacks, and a lone escape, to a space;
        those are not taken: they are invalid here."""
        base = self.decode(conv, [f"{b:02x}" for b in range(128)])
        ext = self.decode(conv, [f"1b{b:02x}" for b in range(128)])
        dec = []
        for b, cps in enumerate(base):
            dec.append(None if b == 0x1B or not cps or len(cps) != 1 else cps[0])
        for b, cps in enumerate(ext):
            dec.append(cps[0] if cps and len(cps) == 1 and cps[0] != 0x20 else None)
        image = sorted({u for u in dec if u is not None})
        enc = dict(zip(image, self.encode(conv, image)))

        def encode_one(u):
            b = enc[u]
            if b is None:
                return None
            if len(b) == 1 and b[0] < 0x80:
                return b[0]
            if len(b) == 2 and b[0] == 0x1B and b[1] < 0x80:
                return 0x80 | b[1]
            raise SystemExit(f"gen_sbcs: ICU's {conv} encodes U+{u:04X} as {b.hex()}")

        return make_table(dec, encode_one)


def x11_read(path):
    """An X11 .enc file's byte -> Unicode mapping as X11 reads it: unlisted
    codes map to themselves unless UNDEFINEd."""
    dec = list(range(256))
    listed = set()
    in_map = False
    with gzip.open(path, "rt", encoding="ascii") as f:
        for line in f:
            line = line.split("#", 1)[0].split()
            if not line:
                continue
            word = line[0].upper()
            if word == "STARTMAPPING":
                in_map = line[1].lower() == "unicode"
            elif word == "ENDMAPPING":
                in_map = False
            elif in_map and word == "UNDEFINE":
                lo = int(line[1], 0)
                hi = int(line[2], 0) if len(line) > 2 else lo
                for b in range(lo, hi + 1):
                    dec[b] = None
                    listed.add(b)
            elif in_map and word[0].isdigit():
                nums = [int(x, 0) for x in line]
                if len(nums) == 2:
                    dec[nums[0]] = nums[1]
                    listed.add(nums[0])
                else:  # a range: first last first-code-point
                    for i, b in enumerate(range(nums[0], nums[1] + 1)):
                        dec[b] = nums[2] + i
                        listed.add(b)
    return dec, listed


def x11_table(directory, name):
    dec, listed = x11_read(os.path.join(directory, name + ".enc.gz"))
    for b in range(0xA1, 0x100):
        if b not in listed:
            dec[b] = None
    for b, u in X11_FIXES.get(name, {}).items():
        dec[b] = u

    def encode_one(u):  # the lowest byte that decodes to u
        return dec.index(u)

    return make_table(dec, encode_one)


def whatwg_table(name):
    """The single-byte encodings that the WHATWG Encoding Standard defines by
    a rule rather than a table: x-user-defined, ASCII and bytes 0x80..0xFF
    as U+F780..U+F7FF (private use), both ways."""
    if name != "x-user-defined":
        raise SystemExit(f"gen_sbcs: no WHATWG rule for {name}")
    dec = [b if b < 0x80 else 0xF700 + b for b in range(256)]
    return make_table(dec, lambda u: u if u < 0x80 else u - 0xF700)


def check_x11_reader(directory):
    for f, py in X11_CHECKS.items():
        dec, _ = x11_read(os.path.join(directory, f + ".enc.gz"))
        want = python_table(py).dec
        bad = [b for b in range(256) if dec[b] != want[b] and want[b] is not None]
        if bad:
            raise SystemExit(f"gen_sbcs: reading {f} disagrees with Python's {py} at "
                             + " ".join(f"{b:#x}" for b in bad))


# ---------------------------------------------------------------------------
# Sets and their names.

class Set:
    def __init__(self, canonical, table, kind):
        self.canonical = canonical
        self.table = table
        self.kind = kind  # "ascii", "full" or "gsm"
        self.names = []
        self.python = None  # Python codec with this exact mapping
        self.icu = []       # ICU converters with this exact mapping
        self.x11 = None
        self.whatwg = None


def kind_of(table):
    if all(table.dec[b] == b and table.enc.get(b) == b for b in range(128)):
        return "ascii"
    return "full"


class Names:
    """Hands out names; each folded name belongs to the first set that asks."""

    def __init__(self):
        self.owner = {}
        self.skipped = []

    def give(self, s, name):
        k = fold(name)
        if not k:
            return
        if k in self.owner:
            if self.owner[k] is not s:
                self.skipped.append((name, s.canonical, self.owner[k].canonical))
            return
        self.owner[k] = s
        s.names.append(name.upper())

    def free(self, name):
        return fold(name) not in self.owner


def python_aliases():
    res = collections.defaultdict(list)
    for alias, codec in sorted(encodings.aliases.aliases.items()):
        if alias not in PY_ALIAS_SKIP:
            res["iso8859_1" if codec == "latin_1" else codec].append(alias)
    return res


def icu_canonical(conv, aliases, names):
    if conv.endswith(",swaplfnl"):
        return aliases[0]
    m = re.match(r"ibm-(\d+)_", conv)
    if m and names.free(f"CP{int(m.group(1))}"):
        return f"CP{int(m.group(1))}"
    return conv


def assemble(icu, x11_dir):
    """The sets in listing order, with their tables and names."""
    names = Names()
    sets = []
    by_key = {}
    icu_aliases = icu.list()

    def load(src):
        kind, name = src.split(":", 1)
        if kind == "py":
            return python_table(name)
        if kind == "x11":
            return x11_table(x11_dir, name)
        if kind == "whatwg":
            return whatwg_table(name)
        if name == ICU_GSM:
            return icu.gsm_table(name)
        return icu.table(name)

    with concurrent.futures.ThreadPoolExecutor(16) as pool:
        curated = list(pool.map(load, [src for _, src, _ in SETS]))
        icu_tables = dict(zip(ICU_SETS, pool.map(icu.table, ICU_SETS)))

    # Curated names first, then Python's, then ICU's.
    for (canonical, src, extra), table in zip(SETS, curated):
        s = Set(canonical, table, "gsm" if src == f"icu:{ICU_GSM}" else kind_of(table))
        if table.key() in by_key:
            raise SystemExit(f"gen_sbcs: {canonical} has the same mapping as "
                             f"{by_key[table.key()].canonical}")
        by_key[table.key()] = s
        if src.startswith("py:"):
            s.python = src[3:]
        elif src.startswith("x11:"):
            s.x11 = src[4:]
        elif src.startswith("whatwg:"):
            s.whatwg = src[7:]
        elif src.startswith("icu:"):
            s.icu.append(src[4:])
        sets.append(s)
        for n in [canonical] + extra.split():
            names.give(s, n)
    py_alias = python_aliases()
    for s in sets:
        if s.python:
            for n in [s.python] + py_alias[s.python]:
                names.give(s, n)
    for conv in ICU_SETS:
        t = icu_tables[conv]
        s = by_key.get(t.key())
        if s is None:
            s = Set(None, t, kind_of(t))
            by_key[t.key()] = s
            sets.append(s)
        if conv not in s.icu:
            s.icu.append(conv)
    for s in sets:
        if s.canonical is None:
            conv = s.icu[0]
            s.canonical = icu_canonical(conv, icu_aliases.get(conv, []), names).upper()
            names.give(s, s.canonical)
    for s in sets:
        for conv in s.icu:
            for n in [conv] + icu_aliases.get(conv, []):
                names.give(s, n)
    return sets, names


# ---------------------------------------------------------------------------
# Tables.
#
# Decoding: each set has two halves of 128 code points, for bytes 0x00..0x7F
# and 0x80..0xFF, NONE for an unmapped byte; a set whose bytes 0x00..0x7F
# are ASCII has only the upper half.  Identical halves are stored once.
#
# Encoding: the page of a code point (its bits 8..15) is looked up in the
# set's row of the page index, the byte in that page; the byte counts only
# if the set decodes it back to the code point.  That check lets a page
# leave unmapped code points undefined, so the pages of all sets are packed
# together: pages whose defined bytes agree share a physical page.  Rows of
# the index overlap the same way (a row entry for a page where the set has
# nothing may point anywhere), so each set's row is an offset into one
# shared index.  A code point the set decodes to but does not encode (a
# one-way decoding) gets a byte that decodes to something else.

def encode_pages(s):
    """The set's pages: {high byte: {low byte: byte}}."""
    t = s.table
    pages = collections.defaultdict(dict)
    for u, b in t.enc.items():
        if s.kind != "ascii" or u >= 0x80:
            pages[u >> 8][u & 0xFF] = b
    for u in {u for u in t.dec if u is not None} - set(t.enc):
        if s.kind != "ascii" or u >= 0x80:
            safe = 0 if s.kind == "ascii" else next(b for b in range(256) if t.dec[b] != u)
            pages[u >> 8][u & 0xFF] = safe
    return pages


def pack_pages(all_pages):
    """Merges logical pages into physical ones.  Returns the physical pages
    (lists of 256 bytes) and, per logical page, its physical number."""
    logical = []  # (value bits, byte mask bits)
    for p in all_pages:
        v = m = 0
        for lo, b in p.items():
            v |= b << (8 * lo)
            m |= 0xFF << (8 * lo)
        logical.append((v, m))
    order = sorted(range(len(logical)), key=lambda i: (-bin(logical[i][1]).count("1"), i))
    phys = []  # [value bits, mask bits]
    where = [None] * len(logical)
    for i in order:
        v, m = logical[i]
        for j, q in enumerate(phys):
            if (q[0] ^ v) & q[1] & m == 0:
                q[0] |= v
                q[1] |= m
                where[i] = j
                break
        else:
            where[i] = len(phys)
            phys.append([v, m])
    pages = [[(v >> (8 * i)) & 0xFF for i in range(256)] for v, _ in phys]
    return pages, where


def pack_rows(rows):
    """Overlaps sparse rows ({column: value}, 256 columns) in one array.
    Returns the array and each row's offset."""
    pool = {}
    offsets = []
    placed = {}
    for row in rows:
        key = tuple(sorted(row.items()))
        if key in placed:
            offsets.append(placed[key])
            continue
        o = 0
        while any(pool.get(o + c, v) != v for c, v in row.items()):
            o += 1
        for c, v in row.items():
            pool[o + c] = v
        placed[key] = o
        offsets.append(o)
    size = max(offsets) + 256 if offsets else 256
    return [pool.get(i, 0) for i in range(size)], offsets


def build(sets):
    dec_pool, dec_at = [], {}

    def half(codes):
        d = tuple(NONE if u is None else u for u in codes)
        if d not in dec_at:
            dec_at[d] = len(dec_pool)
            dec_pool.extend(d)
        return dec_at[d]

    for s in sets:
        s.lo = 0 if s.kind == "ascii" else half(s.table.dec[:128])
        s.hi = half(s.table.dec[128:])
    logical, owners = [], []
    for si, s in enumerate(sets):
        for hi, p in sorted(encode_pages(s).items()):
            logical.append(p)
            owners.append((si, hi))
    pages, where = pack_pages(logical)
    rows = [{} for _ in sets]
    for (si, hi), w in zip(owners, where):
        rows[si][hi] = w
    index, offsets = pack_rows(rows)
    for s, o in zip(sets, offsets):
        s.index_offset = o
    if len(dec_pool) > 0xFFFF or len(index) > 0xFFFF:
        raise SystemExit("gen_sbcs: the tables outgrow 16-bit offsets")
    return dec_pool, index, pages


def decode_at(s, dec_pool, b):
    if b < 0x80:
        return b if s.kind == "ascii" else dec_pool[s.lo + b]
    return dec_pool[s.hi + b - 0x80]


def lookup(s, dec_pool, index, pages, u):
    """What the library's encoder does for code point u (for the checks)."""
    if s.kind == "ascii" and u < 0x80:
        return u
    if u >= 0xFFFF:
        return None
    b = pages[index[s.index_offset + (u >> 8)]][u & 0xFF]
    if s.kind == "ascii" and b < 0x80:
        return None
    return b if decode_at(s, dec_pool, b) == u else None


def verify(sets, dec_pool, index, pages):
    for s in sets:
        t = s.table
        for b in range(256):
            if decode_at(s, dec_pool, b) != (NONE if t.dec[b] is None else t.dec[b]):
                raise SystemExit(f"gen_sbcs: {s.canonical}: decoding {b:#x} is wrong")
        # The check against the decode table makes every other code point
        # unmapped.
        for u in sorted({u for u in t.dec if u is not None} | set(range(0x80))):
            if lookup(s, dec_pool, index, pages, u) != t.enc.get(u):
                raise SystemExit(f"gen_sbcs: {s.canonical}: encoding U+{u:04X} is wrong")


# ---------------------------------------------------------------------------
# Output.

def versions():
    def cmd(args):
        try:
            return subprocess.run(args, capture_output=True, text=True, check=True).stdout.strip()
        except (OSError, subprocess.CalledProcessError):
            return ""
    icu = cmd(["pkg-config", "--modversion", "icu-uc"])
    if not icu:
        m = re.search(r"ICU (\S+)", cmd(["uconv", "--version"]))
        icu = m.group(1) if m else "unknown"
    x11 = cmd(["dpkg-query", "-W", "-f=${Version}", X11_PACKAGE]) or "unknown"
    py = ".".join(map(str, sys.version_info[:2]))
    return f"Python {py} codecs, ICU {icu} (tools/icu_oracle) and {X11_PACKAGE} {x11}"


def c_array(ctype, name, values, per_line, fmt):
    lines = [f"inline constexpr {ctype} {name}[{len(values)}] = {{"]
    for i in range(0, len(values), per_line):
        lines.append("    " + " ".join(fmt.format(v) + "," for v in values[i:i + per_line]))
    lines.append("};")
    return lines


def c_string(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


def header(sets, dec_pool, index, pages, provenance):
    kinds = {"ascii": "Kind::kAscii", "full": "Kind::kFull", "gsm": "Kind::kGsm"}
    out = [
        f"// Generated by tools/gen_sbcs.py from {provenance}; do not edit.",
        "//",
        "// The single-byte encodings: decode tables, the encoder's page index and",
        "// pages (see tools/gen_sbcs.py and lib/sbcs/sbcs.h), and the names.",
        "#ifndef KESTREL_GENERATED_SBCS_TABLES_H",
        "#define KESTREL_GENERATED_SBCS_TABLES_H",
        "",
        "#include <cstdint>",
        "",
        '#include "../sbcs/sbcs.h"',
        "",
        "namespace kestrel::sbcs {",
        "",
    ]
    out += c_array("uint16_t", "kDecode", dec_pool, 12, "0x{:04X}")
    out.append("")
    itype = "uint8_t" if len(pages) <= 256 else "uint16_t"
    out += c_array(itype, "kPageIndex", index, 16, "{}")
    out.append("")
    flat = [b for p in pages for b in p]
    out += c_array("uint8_t", "kPages", flat, 16, "0x{:02X}")
    out.append("")
    for i, s in enumerate(sets):
        names = ", ".join(c_string(n) for n in s.names)
        out.append(f"inline constexpr const char *const kNames{i}[] = {{{names}, nullptr}};")
    out.append("")
    out.append(f"inline constexpr SetInfo kSets[{len(sets)}] = {{")
    for i, s in enumerate(sets):
        out.append(f"    {{kNames{i}, {s.lo}, {s.hi}, {s.index_offset}, {kinds[s.kind]}}},")
    out.append("};")
    out += ["", "}  // namespace kestrel::sbcs", "", "#endif  // KESTREL_GENERATED_SBCS_TABLES_H", ""]
    return "\n".join(out)


def manifest(sets, provenance):
    entries = []
    for s in sets:
        entries.append({"name": s.canonical, "names": s.names, "kind": s.kind,
                        "python": s.python, "icu": s.icu, "x11": s.x11, "whatwg": s.whatwg})
    return json.dumps({"generated_by": f"tools/gen_sbcs.py from {provenance}; do not edit",
                       "sets": entries}, indent=1) + "\n"


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--icu-oracle", default=os.environ.get("ICU_ORACLE") or
                    os.path.join(ROOT, "build", "tools", "icu_oracle"))
    ap.add_argument("--x11-dir", default="/usr/share/fonts/X11/encodings")
    ap.add_argument("--out", default=ROOT, help="the tree to write into (or check)")
    ap.add_argument("--check", action="store_true", help="compare with the files in --out")
    ap.add_argument("-v", "--verbose", action="store_true")
    args = ap.parse_args()

    hdr_path = os.path.join(args.out, "lib", "generated", "sbcs_tables.h")
    man_path = os.path.join(args.out, "tests", "oracle", "sbcs_sets.json")
    missing = [p for p in (args.icu_oracle, args.x11_dir) if not os.path.exists(p)]
    if missing:
        print("gen_sbcs: missing " + ", ".join(missing), file=sys.stderr)
        return 77 if args.check else 2
    provenance = versions()
    if args.check:
        with open(hdr_path, encoding="utf-8") as f:
            first = f.readline()
        if provenance not in first:
            print(f"gen_sbcs: the sources are not the pinned ones ({provenance})", file=sys.stderr)
            return 77

    check_x11_reader(args.x11_dir)
    sets, names = assemble(Icu(args.icu_oracle), args.x11_dir)
    for s in sets:
        assert s.names[0] == s.canonical.upper(), s.canonical
    dec_pool, index, pages = build(sets)
    verify(sets, dec_pool, index, pages)
    files = {hdr_path: header(sets, dec_pool, index, pages, provenance),
             man_path: manifest(sets, provenance)}
    if args.verbose:
        for s in sets:
            for u, b in s.table.oneway_enc:
                print(f"{s.canonical}: one-way U+{u:04X} -> {b:#04x} not taken", file=sys.stderr)
        for n, s, owner in names.skipped:
            print(f"name {n} of {s} already belongs to {owner}", file=sys.stderr)
        print(f"{len(sets)} sets, {sum(len(s.names) for s in sets)} names; decode "
              f"{2 * len(dec_pool)} bytes, index {len(index)} entries, {len(pages)} pages",
              file=sys.stderr)
    if args.check:
        stale = []
        for path, text in files.items():
            with open(path, encoding="utf-8") as f:
                if f.read() != text:
                    stale.append(path)
        for path in stale:
            print(f"gen_sbcs: {path} is not what the generator makes", file=sys.stderr)
        return 1 if stale else 0
    for path, text in files.items():
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
