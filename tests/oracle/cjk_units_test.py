"""How the East Asian decoders delimit what they cannot decode, against ICU:
every byte alone at the end of the input, every two-byte sequence, the
sequences behind the plane prefixes and GB 18030's four-byte forms, as
tokens (a code point, "!N" for an undecodable unit of N bytes, "?N" for N
bytes left incomplete at the end).

The lead bytes are those of each encoding's byte ranges (tools/gen_cjk.py's
LEAD_BYTES): a lead alone at the end is incomplete, whether or not its row
holds characters, and a lead and a trail make one unit, assigned or not.
Where ICU differs, by design:
  * ICU takes a byte that cannot follow the lead into the undecodable unit
    when it begins nothing either ("81 FF" is one unit there, two here);
    its state tables also take a few trail bytes that the encodings' ranges
    do not (windows-949's 81 40, windows-950's 81 81): here too the trail
    byte is read again on its own;
  * in the sets of double-byte codes only (IBM-5478, IBM-971, IBM-16684,
    between SO and SI in the EBCDIC sets), ICU takes every byte for a lead;
  * EUC-JP's 8E and the EBCDIC sets' 40 take the trails of their plane
    here, where ICU takes only the half-width katakana (A1..DF) and 40, and
    the EBCDIC sets' trail 40 follows any lead here, only 40 in ICU.
Python's codecs cannot serve: they delimit every undecodable unit as its
first byte and take every byte from 0x80 up for a lead at the end of the
input; the encodings whose oracle is Python are checked for the bytes alone
at the end, against their byte ranges.
"""
import errno
import unittest

import cjk_common
from cjk_common import gen_cjk, kestrel

ICU_ONLY_DBCS = {"ibm5478", "ibm971", "ibm16684"}
# Leads whose codes take fewer trails in ICU than their plane here.
NARROW_LEADS = {"euc_jp": 0x8E, "ibm33722": 0x8E, "ibm33722_p120": 0x8E, "ibm954": 0x8E,
                "eucjp2007": 0x8E}


class Tokens:
    """Our reading of byte strings as tokens, many strings in one call.
    The hook sees the characters; the fallback, which writes nothing,
    where each undecodable unit comes among them."""

    def __init__(self, name):
        self.name = name

    def read(self, data):
        """The tokens of DATA converted in one call and flushed."""
        got = []
        with kestrel.Converter("UTF-32LE", self.name) as c:
            c.hooks(lambda uc: got.append("%x" % uc))
            c.fallbacks(undecodable=lambda unit: got.append("!%d" % len(unit)) or [])
            r, err, consumed, out = c.step(data, 4 * len(data) + 64)
            if err == 0:
                r, err, flushed = c.flush_step(64)
        if err == errno.EINVAL:
            got.append("?%d" % (len(data) - consumed))
        elif err:
            got.append("E%s" % errno.errorcode[err])
        return got

    def read_each(self, items, sep, sep_token):
        """The tokens of each item, read in one stream with SEP after each
        (a byte that decodes alone and continues nothing)."""
        got = self.read(b"".join(x + sep for x in items))
        out, cur = [], []
        for t in got:
            if t == sep_token:
                out.append(" ".join(cur) or "-")
                cur = []
            else:
                cur.append(t)
        assert not cur and len(out) == len(items), (self.name, cur, len(out))
        return out


def merged(tokens):
    """The tokens with each run of undecodable units as one."""
    out = []
    for t in tokens:
        if t.startswith("!") and out and out[-1].startswith("!"):
            out[-1] = "!%d" % (int(out[-1][1:]) + int(t[1:]))
        else:
            out.append(t)
    return out


def icu_units(converter, items):
    import subprocess
    text = "".join(x.hex() + "\n" for x in items)
    r = subprocess.run([cjk_common.cjk_oracles.icu_oracle_path(), "units", converter], input=text,
                       capture_output=True, text=True, check=True)
    return r.stdout.split("\n")[:len(items)]


class UnitsTests:
    stem = None

    @classmethod
    def setUpClass(cls):
        cls.recipe = gen_cjk.RECIPE_BY_STEM[cls.stem]
        why = cjk_common.oracle_missing(cls.recipe)
        if why:
            raise unittest.SkipTest(why)
        cls.m = cjk_common.mapping(cls.stem)
        cls.tokens = Tokens(cls.recipe.name)
        cls.sosi = cls.recipe.form == "sosi"
        cls.leads = gen_cjk.lead_bytes(cls.recipe)
        cls.prefix_first = set(p[0] for p, _ in cls.m.planes if p)
        cls.trails = set(t for _, t in cls.m.planes[0][1]) | gen_cjk.trail_bytes(cls.recipe)
        cls.icu = cls.recipe.oracle[0] == "icu"
        # What follows each item in a stream of many: a byte that decodes
        # alone and continues nothing (none in the double-byte sets: one
        # call per item there).
        cls.sep, cls.sep_token = (b"\x0f\x25", "a") if cls.sosi else (b"\x0a", "a")
        if cls.m.single.get(0x0A) != 0x0A and not cls.sosi:
            cls.sep = None

    def starts(self, b):
        """Whether byte b begins something here (in the state the items
        start in)."""
        if self.sosi:
            return b in self.leads or b in (0x0E, 0x0F)
        return b in self.m.single or b in self.leads or b in self.prefix_first or b in self.m.shift_bytes

    def test_bytes_alone_at_the_end(self):
        pre = b"\x0e" if self.sosi else b""
        items = [pre + bytes([b]) for b in range(256)]
        ours = [" ".join(self.tokens.read(x)) for x in items]
        incomplete = set(b for b in range(256) if ours[b].startswith("?1"))
        expect = self.leads | (self.prefix_first if not self.sosi else set())
        if self.recipe.form == "gb18030":
            expect = set(range(0x81, 0xFF))
        self.assertEqual(sorted(incomplete), sorted(expect))
        if not self.icu:
            return
        theirs = icu_units(self.recipe.oracle[1], items)
        icu_incomplete = set(b for b in range(256) if theirs[b].startswith("?1"))
        if self.stem in ICU_ONLY_DBCS or self.sosi:
            self.assertLessEqual(incomplete, icu_incomplete)
        else:
            self.assertEqual(sorted(incomplete), sorted(icu_incomplete))
            diff = [(x.hex(), a, b) for x, a, b in zip(items, ours, theirs) if a != b]
            self.assertEqual(diff[:10], [])

    def allowed(self, data, ours, theirs):
        """Whether our tokens may differ from ICU's (see the module comment)."""
        pre = 1 if self.sosi else 0
        lead, trail = data[pre], data[pre + 1]
        a, b = ours.split(), theirs.split()
        if merged(a) == merged(b) and len(a) >= len(b):
            return True  # ICU takes a byte that begins nothing into the unit before it
        if self.stem == "euc_tw" and data.startswith(b"\x8e\xa1"):
            return True  # plane 1 in its four-byte form: read here, not by ICU
        if lead not in self.leads and (self.stem in ICU_ONLY_DBCS or self.sosi):
            return True  # ICU: every byte a lead
        if a[:1] == ["!1"] and b[:1] == ["!2"] and trail not in self.trails:
            return True  # the byte after the lead read again, or taken in
        if a[:1] == ["!2"] and b[:1] == ["!1"] and NARROW_LEADS.get(self.stem) == lead:
            return True
        if (self.sosi or self.stem == "ibm16684") and (lead == 0x40) != (trail == 0x40) and a[:1] == ["!2"] and \
                b[:1] == ["!1"]:
            return True  # 40 only with 40 in ICU
        return False

    def compare(self, items):
        if self.sep is None:
            ours = [" ".join(self.tokens.read(x)) or "-" for x in items]
            theirs = icu_units(self.recipe.oracle[1], items)
        else:
            items = [x for x in items if not set(x) & set(self.sep)]
            ours = self.tokens.read_each(items, self.sep, self.sep_token)
            theirs = icu_units(self.recipe.oracle[1], [x + self.sep for x in items])
            theirs = [(t[:-2].rstrip() or "-") if t.endswith(" a") or t == "a" else t for t in theirs]
        bad = [(x.hex(), a, b) for x, a, b in zip(items, ours, theirs) if a != b and not self.allowed(x, a, b)]
        self.assertEqual(bad[:10], [], "%d differences" % len(bad))


class AgainstIcu(UnitsTests):
    """The undecodable units of the encodings whose oracle is ICU."""

    def test_two_byte_sequences(self):
        pre = b"\x0e" if self.sosi else b""
        firsts = range(256) if self.sosi or self.stem in ICU_ONLY_DBCS else range(0x80, 0x100)
        items = [pre + bytes([a, b]) for a in firsts for b in range(256) if not (self.sosi and b == 0x0E)]
        self.compare(items)



class PrefixesAgainstIcu(AgainstIcu):
    def test_behind_the_prefixes(self):
        prefixes = sorted(set(p for p, _ in self.m.planes if p))
        if self.recipe.form == "gb18030":
            # The four-byte forms: second byte a digit, the rest anything,
            # around the ends of the BMP's and the supplementary ranges.
            heads = [bytes([a, d]) for a in (0x81, 0x84, 0x85, 0x8F, 0x90, 0xE3, 0xE4, 0xFE) for d in (0x30, 0x31, 0x32,
                                                                                                       0x39)]
            items = [h + bytes([c]) for h in heads for c in range(256)]
            items += [h + bytes([c, d]) for h in heads for c in (0x81, 0x9A, 0xA5, 0xFE) for d in range(256)]
        elif prefixes:
            items = [p + bytes([a, b]) for p in prefixes for a in range(0x80, 0x100) for b in range(0x80, 0x100)
                     if a >= 0xA1 or b == 0xA1]
            items += [p + bytes([a]) + b"A" for p in prefixes for a in range(256)]
        self.compare(items)


def make_tests(recipes):
    out = {}
    for r in recipes:
        base = UnitsTests
        if r.oracle[0] == "icu":
            base = PrefixesAgainstIcu if r.prefixes or r.form == "gb18030" else AgainstIcu
        out["Units_" + r.stem] = type("Units_" + r.stem, (base, unittest.TestCase), {"stem": r.stem})
    return out


globals().update(make_tests(gen_cjk.RECIPES))

if __name__ == "__main__":
    unittest.main()
