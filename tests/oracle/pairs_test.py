"""Codes that stand for two code points, in every encoding that has them
(found by encoding the pairs of the East Asian tables, as Python's codecs
read them): the hook sees both code points, in order, whatever becomes of
them — written, dropped by discarding, replaced by a fallback, one written
and the other replaced — and neither when the conversion stops at them."""
import errno
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                                "tools"))
import cjk_common  # noqa: E402
import kestrel  # noqa: E402

# The pairs of the tables whose oracle is Python (the JIS X 0213 forms and
# Big5-HKSCS); ISO-2022-JP-3 and -2004 have those of JIS X 0213 too.
def known_pairs():
    pairs = set()
    for stem in ("big5hkscs", "euc_jis_2004"):
        pairs |= set(k for k in cjk_common.mapping(stem).enc if len(k) == 2)
    return sorted("".join(map(chr, k)) for k in pairs)


def utf32(text):
    return text.encode("utf-32-le")


class PairCodes(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        why = cjk_common.cjk_oracles.python_missing()
        if why:
            raise unittest.SkipTest(why)
        cls.pairs = known_pairs()
        cls.found = {}  # encoding -> [(pair, "A" pair "Z" in it)]
        for names in kestrel.encodings():
            name = names[0]
            for p in cls.pairs:
                try:
                    data = kestrel.convert(utf32("A" + p + "Z"), name, "UTF-32LE")
                except kestrel.ConversionError:
                    continue  # not in this encoding
                # One code for both: with room for one code point after A,
                # neither comes out.
                with kestrel.Converter("UTF-32LE", name) as c:
                    r, err, consumed, out = c.step(data, 8)
                if err == errno.E2BIG and out == utf32("A"):
                    cls.found.setdefault(name, []).append((p, data))

    def run_hooked(self, to, name, data, discard=False, replace=None):
        seen = []
        with kestrel.Converter(to, name) as c:
            c.hooks(lambda uc: seen.append(chr(uc)))
            if discard:
                c.discard()
            if replace is not None:
                c.fallbacks(unencodable=lambda u: replace)
            try:
                out, err = c.convert(data), 0
            except kestrel.ConversionError as e:
                out, err = e.output, e.errno
        return "".join(seen), out, err

    def test_the_encodings_with_pairs(self):
        expected = {"BIG5-HKSCS", "EUC-JISX0213", "EUC-JIS-2004", "SHIFT_JISX0213", "SHIFT_JIS-2004",
                    "ISO-2022-JP-3", "ISO-2022-JP-2004"}
        self.assertLessEqual(expected, set(self.found))

    def test_the_hook_sees_both_halves(self):
        # Targets that write both halves, neither, or the first only.
        for name, cases in sorted(self.found.items()):
            for p, data in cases:
                text = "A" + p + "Z"
                first_only = "ISO-8859-1" if ord(p[0]) < 0x100 else None
                with self.subTest(encoding=name, pair=p):
                    self.assertEqual(self.run_hooked("UTF-8", name, data), (text, text.encode(), 0))
                    self.assertEqual(self.run_hooked("ASCII", name, data, discard=True), (text, b"AZ", 0))
                    self.assertEqual(self.run_hooked("ASCII", name, data, replace=b"?"), (text, b"A??Z", 0))
                    # Stopped at the pair: the hook has seen A only.
                    self.assertEqual(self.run_hooked("ASCII", name, data), ("A", b"A", errno.EILSEQ))
                    if first_only:
                        want = ("A" + p[0] + "Z").encode("latin-1")
                        self.assertEqual(self.run_hooked(first_only, name, data, discard=True), (text, want, 0))
                        want = ("A" + p[0] + "?Z").encode("latin-1")
                        self.assertEqual(self.run_hooked(first_only, name, data, replace=b"?"), (text, want, 0))
                        self.assertEqual(self.run_hooked(first_only, name, data), ("A", b"A", errno.EILSEQ))


if __name__ == "__main__":
    unittest.main()
