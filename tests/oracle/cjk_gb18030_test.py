"""GB 18030: the 2022 edition (GB18030), 2005 (ICU) and 2000 (Python)."""
import unittest

import cjk_common
import cjk_oracles
import gen_cjk
import kestrel

cjk_common.make_tests(globals(), ["gb18030", "gb18030_2005", "gb18030_2000"])


def _all_codes():
    codes = [bytes([b]) for b in range(256) if b != 0x0A]
    codes += [bytes([a, b]) for a in range(0x81, 0xFF) for b in range(0x40, 0xFF) if b != 0x7F]
    codes += [gen_cjk.gb_four(i) for i in range(gen_cjk.GB_BMP_FOUR)]
    return codes


def _ours(name, codes):
    """Our reading of each code alone: a tuple of code points, or None."""
    got, _ = cjk_common.decode_marked(name, b"\n".join(codes) + b"\n")
    lines, cur = [], []
    for u in got:
        if u == 0x0A:
            lines.append(None if cjk_common.MARK in cur else tuple(cur))
            cur = []
        else:
            cur.append(u)
    assert len(lines) == len(codes)
    return lines


class Editions(unittest.TestCase):
    def test_2022_against_node(self):
        """Decoding agrees with Node's TextDecoder (ICU 78, following GB
        18030-2022) on every one-, two- and BMP four-byte code, except for
        the readings that are WHATWG's rather than the standard's."""
        why = cjk_oracles.node_missing()
        if why:
            self.skipTest(why)
        codes = _all_codes()
        node = cjk_oracles.NodeOracle("gb18030").decode(codes)
        ours = _ours("GB18030", codes)
        swapped_four = {gen_cjk.gb_four(lin) for lin, u in
                        cjk_common.mapping("gb18030").four.items()
                        if u in {p for _, p, _ in gen_cjk.GB18030_2022_SWAPS}} \
            if not cjk_oracles.icu_missing() else set()
        diffs = {c: (n, o) for c, n, o in zip(codes, node, ours) if n != o}
        for c, (n, o) in diffs.items():
            if c in gen_cjk.GB18030_NODE_QUIRKS:
                self.assertEqual((n, o), (gen_cjk.GB18030_NODE_QUIRKS[c], None if len(c) == 1
                                          else (0xE5E5,)))
            else:
                self.assertIn(c, swapped_four, (c.hex(), n, o))
        self.assertEqual(len(diffs), len(gen_cjk.GB18030_NODE_QUIRKS) + len(swapped_four))
        if swapped_four:
            self.assertEqual(len(swapped_four), 18)

    def test_swaps(self):
        for code, pua, std in gen_cjk.GB18030_2022_SWAPS:
            two = bytes([code >> 8, code & 0xFF])
            self.assertEqual(kestrel.convert(two, "UTF-32LE", "GB18030"),
                             cjk_common.to_utf32([std]))
            self.assertEqual(kestrel.convert(two, "UTF-32LE", "GB18030-2005"),
                             cjk_common.to_utf32([pua]))
            # The four-byte code of the standard code point in 2005 is the
            # PUA code point's in 2022, both ways.
            four = kestrel.convert(cjk_common.to_utf32([std]), "GB18030-2005", "UTF-32LE")
            self.assertEqual(len(four), 4)
            self.assertEqual(kestrel.convert(four, "UTF-32LE", "GB18030"),
                             cjk_common.to_utf32([pua]))
            self.assertEqual(kestrel.convert(cjk_common.to_utf32([pua]), "GB18030", "UTF-32LE"),
                             four)
            self.assertEqual(kestrel.convert(cjk_common.to_utf32([std]), "GB18030", "UTF-32LE"),
                             two)

    def test_2000_and_2005(self):
        for name, a8bc, four in (("GB18030-2000", 0xE7C7, 0x1E3F), ("GB18030-2005", 0x1E3F, 0xE7C7)):
            self.assertEqual(kestrel.convert(b"\xa8\xbc\x81\x35\xf4\x37", "UTF-32LE", name),
                             cjk_common.to_utf32([a8bc, four]))

    def check_oracle_encode(self, oracle, name):
        cps = [u for u in range(0x110000) if not 0xD800 <= u < 0xE000]
        expect = oracle.encode([(u,) for u in cps])
        sep = b"\n"
        seq = []
        for u in cps:
            if u != 0x0A:
                seq += [u, 0x0A]
        with kestrel.Converter(name, "UTF-32LE") as c:
            c.discard()
            parts = c.convert(cjk_common.to_utf32(seq)).split(sep)
        got = dict(zip([u for u in cps if u != 0x0A], parts))
        diff = [(hex(u), e and e.hex(), got[u].hex()) for u, e in zip(cps, expect)
                if u != 0x0A and (e or b"") != got[u]]
        self.assertEqual(diff[:10], [])

    def test_2005_encodes_as_icu(self):
        """Every code point, to the top of Unicode, encodes as ICU 72 does."""
        why = cjk_oracles.icu_missing()
        if why:
            self.skipTest(why)
        self.check_oracle_encode(cjk_oracles.IcuOracle("gb18030"), "GB18030-2005")

    def test_2000_encodes_as_python(self):
        if cjk_oracles.python_missing():
            self.skipTest(cjk_oracles.python_missing())
        self.check_oracle_encode(cjk_oracles.PyOracle("gb18030"), "GB18030-2000")

    def test_four_byte_edges(self):
        k = kestrel
        for data in (b"\x84\x31\xa5\x30", b"\x8f\x39\xfe\x39", b"\xe3\x32\x9a\x36",
                     b"\xfe\x39\xfe\x39", b"\x85\x30\x81\x30"):
            with k.Converter("UTF-8", "GB18030") as c:
                r, err, consumed, out = c.step(b"A" + data, 100)
                self.assertEqual((err, consumed, out), (84, 1, b"A"), data.hex())
        self.assertEqual(k.convert(b"\xe3\x32\x9a\x35", "UTF-32LE", "GB18030"),
                         cjk_common.to_utf32([0x10FFFF]))
        self.assertEqual(k.convert(b"\x90\x30\x81\x30", "UTF-32LE", "GB18030"),
                         cjk_common.to_utf32([0x10000]))
        self.assertEqual(k.convert(b"\x84\x31\xa4\x39", "UTF-32LE", "GB18030"),
                         cjk_common.to_utf32([0xFFFF]))


if __name__ == "__main__":
    unittest.main()
