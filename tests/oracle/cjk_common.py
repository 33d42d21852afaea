"""Shared checks of the East Asian encodings against their oracles.

Each test module lists the encodings it covers (stems of tools/gen_cjk.py's
RECIPES) and gets one test class per encoding from make_tests().  The oracle's
mapping is read at test time (tools/gen_cjk.py's readers: Python's codecs in
process, ICU through $ICU_ORACLE); encodings whose oracle is missing skip.
"""
import array
import ctypes
import errno
import functools
import os
import random
import sys
import unittest

_HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(_HERE)), "tools"))
sys.path.insert(0, _HERE)

import cjk_oracles  # noqa: E402
import gen_cjk  # noqa: E402
import kestrel  # noqa: E402

MARK = 0x10FFFF  # what the test fallback writes for undecodable input


def oracle_missing(recipe):
    """Why recipe's oracle cannot run here, or None."""
    kind = recipe.oracle[0]
    if recipe.form == "gb18030" and recipe.gb_edition != "2000":
        kind = "icu"
    return cjk_oracles.missing(kind)


def decode_marked(name, data):
    """Decodes data in one call, undecodable units replaced by MARK.
    Returns (code points, [(offset, length) of each undecodable unit])."""
    bad = []

    def fb(offset, unit):
        bad.append((offset, len(unit)))
        return [MARK]

    with kestrel.Converter("UTF-32LE", name) as c:
        c.fallbacks(undecodable_at=fb)
        r, err, consumed, produced = c.step(data, 4 * len(data) + 64)
    if r is None:
        raise kestrel.ConversionError(err, consumed, produced)
    return list(array.array("I", produced)), bad


def to_utf32(cps):
    return array.array("I", cps).tobytes()


def from_utf32(b):
    return list(array.array("I", b))


class Repertoire:
    """The oracle's mapping of one encoding, as byte strings to try."""

    def __init__(self, recipe, mapping):
        self.recipe = recipe
        self.m = mapping
        sosi = recipe.form == "sosi"
        self.valid = []    # (bytes, cps) that decode
        self.wide = any(u > 0xFFFF for _, codes in mapping.planes for cps in codes.values()
                        for u in cps) or recipe.form == "gb18030"
        # (bytes, offset of the error) the oracle rejects, beginning with a
        # lead byte (or SO and a lead byte)
        self.invalid = []
        for b, u in sorted(mapping.single.items()):
            self.valid.append((bytes([b]), (u,)))
        wrap = (lambda x: b"\x0e" + x + b"\x0f") if sosi else (lambda x: x)
        for prefix, codes in mapping.planes:
            leads = sorted(set(a for a, _ in codes))
            for (a, t), cps in sorted(codes.items()):
                self.valid.append((wrap(prefix + bytes([a, t])), cps))
            for a in leads:
                for t in range(256):
                    if (a, t) not in codes:
                        self.invalid.append((wrap(prefix + bytes([a, t])), 1 if sosi else 0))
        if recipe.form == "gb18030":
            for lin, u in sorted(mapping.four.items()):
                self.valid.append((gen_cjk.gb_four(lin), (u,)))
            rnd = random.Random(18030)
            for u in [0x10000, 0x1F600, 0x10FFFF] + [rnd.randrange(0x10000, 0x110000)
                                                      for _ in range(2000)]:
                self.valid.append((gen_cjk.gb_four(gen_cjk.GB_SUPP_BASE + u - 0x10000), (u,)))


@functools.lru_cache(maxsize=None)
def mapping(stem):
    """The mapping of a recipe as its oracle gives it, read once."""
    return gen_cjk.read_mapping(gen_cjk.RECIPE_BY_STEM[stem])


class CjkTests:
    """Mixed into a TestCase with `stem` set."""

    stem = None

    @classmethod
    def setUpClass(cls):
        cls.recipe = gen_cjk.RECIPE_BY_STEM[cls.stem]
        why = oracle_missing(cls.recipe)
        if why:
            raise unittest.SkipTest(why)
        cls.m = mapping(cls.stem)
        cls.rep = Repertoire(cls.recipe, cls.m)
        cls.name = cls.recipe.name

    # -- decoding ----------------------------------------------------------

    def test_decode_repertoire(self):
        """Every code the oracle decodes, in one stream, decodes as the oracle
        says."""
        data = b"".join(b for b, _ in self.rep.valid)
        expect = [u for _, cps in self.rep.valid for u in cps]
        got, bad = decode_marked(self.name, data)
        if got != expect or bad:
            for b, cps in self.rep.valid:
                g, bd = decode_marked(self.name, b)
                self.assertEqual((g, bd), (list(cps), []), "%s decodes %s" % (self.name, b.hex()))
        self.assertEqual(got, expect)

    def test_decode_invalid(self):
        """Every byte pair after a lead that the oracle rejects is undecodable
        here too, starting at its first byte; single bytes likewise."""
        items = list(self.rep.invalid)
        singles_ok = set(self.m.single) | self.m.shift_bytes
        leads = set(a for _, codes in self.m.planes for a, _ in codes) | set(
            p[0] for p, _ in self.m.planes if p)
        if self.recipe.form == "mb":
            leads |= gen_cjk.lead_bytes(self.recipe)  # alone: incomplete (cjk_units_test)
        items += [(bytes([b]), 0) for b in range(256) if b not in singles_ok and b not in leads]
        items = [x for x in items if not self.accepted_extra(x[0])]
        sep, sep_cp = self.separator()
        if sep is None:
            for x, at in items:
                _, bad = decode_marked(self.name, x)
                self.assertTrue(bad and bad[0][0] == at, "%s accepts %s" % (self.name, x.hex()))
            return
        data = sep.join(x for x, _ in items) + sep
        starts = []
        pos = 0
        for x, at in items:
            starts.append(pos + at)
            pos += len(x) + len(sep)
        _, bad = decode_marked(self.name, data)
        flagged = set(o for o, _ in bad)
        missing = [items[i][0].hex() for i, s in enumerate(starts) if s not in flagged]
        self.assertEqual(missing[:20], [], "%s decodes what %s rejects" % (
            self.name, self.recipe.oracle[1]))

    def accepted_extra(self, b):
        """True for byte strings that we decode on purpose although the
        oracle does not (see tools/gen_cjk.py)."""
        return False

    def separator(self):
        """A single byte that always decodes alone and never continues a
        code, and its code point; (None, None) for double-byte-only sets."""
        for b, u in ((0x0A, 0x0A), (0x25, 0x0A)):
            if self.m.single.get(b) == u:
                return bytes([b]), u
        return None, None

    # -- encoding ----------------------------------------------------------

    def candidates(self):
        cps = [u for u in range(0x30000) if not 0xD800 <= u < 0xE000 and (
            u < 0x10000 or u >= 0x20000 and self.rep.wide)]
        if self.recipe.form == "gb18030":
            rnd = random.Random(54936)
            cps += sorted(rnd.randrange(0x30000, 0x110000) for _ in range(3000)) + [0x10FFFF]
        return cps

    def oracle_encode(self, cps):
        """The oracle's answers for single code points: {u: bytes or None}."""
        if self.recipe.form == "gb18030":
            return {u: self.m.enc.get((u,)) if u < 0x10000 else
                    gen_cjk.gb_four(gen_cjk.GB_SUPP_BASE + u - 0x10000) for u in cps}
        return {u: self.code_of((u,)) for u in cps}

    def code_of(self, cps):
        """The oracle's bytes for cps alone (as read by the generator)."""
        b = self.m.enc.get(tuple(cps))
        if self.recipe.form == "sosi" and b is not None and len(b) == 2:
            b = b"\x0e" + b + b"\x0f"
        return b

    def test_encode_repertoire(self):
        """Every code point encodes as the oracle says (or is unmappable
        where the oracle cannot encode it); what the oracle round-trips
        round-trips here."""
        sep, sep_cp = self.separator()
        cps = [u for u in self.candidates() if u != sep_cp]
        expect = self.oracle_encode(cps)
        got = self.encode_each(cps, sep, sep_cp)
        diff = [(hex(u), expect[u] and expect[u].hex(), got[u] and got[u].hex()) for u in cps
                if expect[u] != got[u]]
        self.assertEqual(diff[:20], [], self.name)
        rt = [u for u in cps if got[u] is not None and self.m_decode(got[u]) == (u,)]
        data = b"".join(got[u] for u in rt)
        back, bad = decode_marked(self.name, data)
        self.assertEqual(bad, [])
        self.assertEqual(back, rt)

    def m_decode(self, b):
        """The oracle's reading of one code (from the mapping)."""
        if self.recipe.form == "sosi" and len(b) == 4:
            b = b[1:3]
        if len(b) == 1:
            u = self.m.single.get(b[0])
            return (u,) if u is not None else None
        if self.recipe.form == "gb18030" and len(b) == 4:
            lin = gen_cjk.gb_linear(b)
            if lin >= gen_cjk.GB_SUPP_BASE:
                return (0x10000 + lin - gen_cjk.GB_SUPP_BASE,)
            u = self.m.four.get(lin)
            return (u,) if u is not None else None
        for prefix, codes in self.m.planes:
            if b.startswith(prefix) and len(b) == len(prefix) + 2:
                r = codes.get((b[-2], b[-1]))
                if r is not None or prefix:
                    return r
        return None

    def encode_each(self, cps, sep, sep_cp):
        """Our encoding of each code point alone: {u: bytes or None}."""
        if sep is None:
            out = {}
            with kestrel.Converter(self.name, "UTF-32LE") as c:
                for u in cps:
                    c.reset()
                    try:
                        out[u] = c.convert(to_utf32([u])) or None
                    except kestrel.ConversionError:
                        out[u] = None
            return out
        seq = []
        for u in cps:
            seq += [u, sep_cp]
        with kestrel.Converter(self.name, "UTF-32LE") as c:
            c.discard()
            data = c.convert(to_utf32(seq))
        parts = data.split(sep)
        self.assertEqual(len(parts), len(cps) + 1)
        return {u: (p or None) for u, p in zip(cps, parts)}

    def test_pairs(self):
        """Codes that stand for two code points: encoded from the pair, and
        never split when the output has room for one of them only."""
        pairs = [(k, b) for k, b in self.m.enc.items() if len(k) == 2]
        if not pairs:
            return  # (most encodings have none: nothing to check, nothing missing)
        marks = set(k[1] for k, _ in pairs)
        bases = set(k[0] for k, _ in pairs)
        other = next(k[0] for k in sorted(self.m.enc) if len(k) == 1 and k[0] not in marks
                     and k[0] not in bases and k[0] > 0x20)
        for cps, _ in pairs:
            b = self.code_of(cps)
            self.assertEqual(kestrel.convert(to_utf32(cps), self.name, "UTF-32LE"), b)
            self.assertEqual(from_utf32(kestrel.convert(b, "UTF-32LE", self.name)), list(cps))
            with kestrel.Converter("UTF-32LE", self.name) as c:
                for room in range(0, 8):
                    c.reset()
                    r, err, consumed, out = c.step(b, room)
                    # Nothing of the code is taken (a shift before it may be).
                    self.assertEqual((err, out), (errno.E2BIG, b""))
                    self.assertLessEqual(consumed, 1 if self.recipe.form == "sosi" else 0)
                    self.assertEqual(from_utf32(c.convert(b[consumed:])), list(cps))
            # A base alone, and a base before a character it does not pair
            # with, write the base's own code.
            self.assertEqual(kestrel.convert(to_utf32([cps[0]]), self.name, "UTF-32LE"),
                             self.code_of([cps[0]]))
            both = kestrel.convert(to_utf32([cps[0], other]), self.name, "UTF-32LE")
            self.assertEqual(from_utf32(kestrel.convert(both, "UTF-32LE", self.name)),
                             [cps[0], other])
            if self.recipe.form != "sosi":
                self.assertEqual(both, self.code_of([cps[0]]) + self.code_of([other]))

    # -- truncation and splits ----------------------------------------------

    def samples(self):
        """A few valid codes of every length and plane."""
        by_kind = {}
        for b, cps in self.rep.valid:
            key = (len(b), b[:1] if len(b) > 2 else b"", len(cps))
            by_kind.setdefault(key, []).append((b, cps))
        rnd = random.Random(7)
        out = []
        for key in sorted(by_kind):
            items = by_kind[key]
            out += rnd.sample(items, min(6, len(items)))
        return out

    def test_truncated(self):
        """A code cut short at the end of the input is EINVAL, with all that
        comes before it converted and the cut code left unconsumed."""
        head = self.samples()[0][0] if self.recipe.form != "sosi" else b""
        hout = from_utf32(kestrel.convert(head, "UTF-32LE", self.name)) if head else []
        for b, cps in self.samples():
            if self.recipe.form == "sosi":
                b = b[:-1] if len(b) > 1 else b  # stay shifted: SI is no part of a code
            for k in range(1, len(b)):
                if self.recipe.form == "sosi" and k == 1:
                    continue  # SO alone is complete
                with kestrel.Converter("UTF-32LE", self.name) as c:
                    data = head + b[:k]
                    r, err, consumed, out = c.step(data, 4096)
                    self.assertEqual((err, consumed), (errno.EINVAL, len(data) - k + (
                        1 if self.recipe.form == "sosi" else 0)), "%s %s" % (self.name, data.hex()))
                    self.assertEqual(from_utf32(out), hout)

    def test_splits(self):
        """Converting a text in two calls split at any byte, and with output
        room of any size, gives what one call gives."""
        rnd = random.Random(11)
        picks = self.samples()
        text_items = [rnd.choice(picks) for _ in range(40)]
        data = b"".join(b for b, _ in text_items)
        whole = kestrel.convert(data, "UTF-8", self.name)
        expect = "".join(chr(u) for _, cps in text_items for u in cps).encode()
        self.assertEqual(whole, expect)
        for i in range(len(data) + 1):
            with kestrel.Converter("UTF-8", self.name) as c:
                out = bytearray()
                r, err, consumed, o = c.step(data[:i], 1 << 16)
                out += o
                rest = data[consumed:]
                out += c.convert(rest)
                self.assertEqual(bytes(out), whole, "split at %d" % i)
        for room in (1, 2, 3, 5):
            with kestrel.Converter("UTF-8", self.name) as c:
                self.assertEqual(c.convert(data, outsize=room), whole)
        # And encoding, split at every character, with tiny output room.
        back = kestrel.convert(whole, self.name, "UTF-8")
        for room in (1, 2, 3):
            with kestrel.Converter(self.name, "UTF-8") as c:
                self.assertEqual(c.convert(whole, outsize=room), back)
        self.assertEqual(kestrel.convert(back, "UTF-8", self.name), whole)


def make_tests(module_globals, stems):
    for stem in stems:
        name = "Test_" + stem
        module_globals[name] = type(name, (CjkTests, unittest.TestCase), {"stem": stem})
