"""The ISO 2022 family and HZ against ICU's converters (ISO_2022 with
locale=ja versions 0 to 4, locale=ko, locale=zh versions 0 and 1, HZ),
through $ICU_ORACLE: every code of every component set decoded, the
repertoires, the bytes of the encodings that follow ICU's choices, and each
side reading the other's output.  Skipped when ICU_ORACLE is not set."""
import concurrent.futures
import functools
import os
import unittest

from iso2022_oracles import (CANDIDATES, CNS1, CNS2, ENCODINGS, ESC, GB_G1, ICU, ICU_DIFFERENCES,
                             ICU_KR0_CONTROLS,
                             PYTHON_SET, SEPARATOR, differing_chars, icu, kestrel_decode,
                             kestrel_decode_codes, kestrel_decode_each, kestrel_encode,
                             kestrel_repertoire, kestrel_singles, mixed_texts, pieces,
                             python_decode, shuffled)

WITH_ICU = [e for e in ENCODINGS if e.icu]
KR_HEADER = ESC + b"$)C"


# ICU's converters of this family have nothing beyond the BMP: the planes
# above are asked at every 16th code point only.
ICU_CANDIDATES = [c for c in CANDIDATES if c != SEPARATOR and (ord(c) < 0x10000 or ord(c) % 16 == 0)]


def without_kr_header(b):
    """Bytes without ISO-2022-KR's announcement at their start."""
    return b[len(KR_HEADER):] if b.startswith(KR_HEADER) else b


def icu_encode_candidates(converter):
    out = icu("encode", converter, ICU_CANDIDATES)
    return converter, {c: without_kr_header(b) for c, b in zip(ICU_CANDIDATES, out) if b is not None}


@functools.lru_cache(maxsize=None)
def all_icu_singles():
    """ICU's bytes for each candidate it encodes, per converter (ISO-2022-KR's
    announcement left out); the converters run side by side."""
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        return dict(pool.map(icu_encode_candidates, [e.icu for e in WITH_ICU]))


def icu_singles(converter):
    return all_icu_singles()[converter]


def icu_decode(converter, data):
    return icu("decode", converter, [data])[0]


@functools.lru_cache(maxsize=None)
def compared_singles(enc):
    """Our single-character bytes and ICU's for the characters that either
    side encodes, less those whose difference is explained: ICU writes
    nothing for them (it drops default-ignorable characters), or one side
    cannot read the other's bytes as the character (the tables' vendor
    differences).  Fails for any other difference."""
    theirs = icu_singles(enc.icu)
    ours_chars = sorted(kestrel_repertoire(enc.name))
    ours = kestrel_singles(enc.name, ours_chars)
    ours = {c: without_kr_header(b) for c, b in ours.items()}
    candidates = sorted(set(ours) | set(theirs))
    agree = {c: ours[c] for c in candidates if c in ours and ours[c] == theirs.get(c)}
    if enc.follows != "icu":
        # Where both encode a character their choices may differ; that each
        # reads the other's is checked on whole texts (Encoding).
        agree.update((c, ours[c]) for c in candidates if c in ours and c in theirs)
    rest = [c for c in candidates if c not in agree]
    # ICU reads our bytes, and we read ICU's, in bulk.
    header = KR_HEADER if enc.name == "ISO-2022-KR" else b""
    ours_read = dict(zip(rest, icu("decode", enc.icu, [header + ours.get(c, b"") for c in rest])))
    theirs_read = dict(zip(rest, kestrel_decode_each(enc.name, [theirs.get(c, b"") for c in rest])))
    unexplained = []
    for c in rest:
        o, t = ours.get(c), theirs.get(c)
        if t == b"":
            continue
        if o is not None and ours_read[c] != c:
            continue
        if t is not None and theirs_read[c] != c:
            continue
        unexplained.append((hex(ord(c)), o, t))
    return agree, unexplained


@unittest.skipUnless(ICU and os.access(ICU, os.X_OK), "ICU_ORACLE not set")
class Tables(unittest.TestCase):
    def test_every_code_of_every_set(self):
        for enc in WITH_ICU:
            for s in enc.sets:
                with self.subTest(enc=enc.name, set=s.name):
                    ours = kestrel_decode_codes(enc, s)
                    theirs = icu("decode", enc.icu, [s.text(c) for c in s.codes])
                    if s.name in enc.icu_lacks:
                        self.assertEqual(set(theirs), {None})
                        self.assertGreater(len(set(ours) - {None}), 100)
                        continue
                    known = ICU_DIFFERENCES.get((enc.name, s.name), {})
                    reference = PYTHON_SET.get(s.name)
                    for code, o, t in zip(s.codes, ours, theirs):
                        if code in known:
                            self.assertEqual((o, t), known[code], code.hex())
                        elif o is None and t is not None and reference:
                            # ICU's addition to the set: not in the standard
                            # set, as Python's codec has it either.
                            codec, ref = reference
                            self.assertIsNone(python_decode(codec, ref.text(code)), code.hex())
                        else:
                            self.assertEqual(o, t, code.hex())

    def test_repertoires_differ_only_where_explained(self):
        for enc in WITH_ICU:
            with self.subTest(enc.name):
                self.assertEqual(compared_singles(enc)[1], [])


@unittest.skipUnless(ICU and os.access(ICU, os.X_OK), "ICU_ORACLE not set")
class Encoding(unittest.TestCase):
    def texts(self, enc, seed):
        agree = compared_singles(enc)[0]
        known = differing_chars(ICU_DIFFERENCES, enc)
        chars = [c for c in agree if c not in known]
        groups = {"ascii": [chr(c) for c in range(0x20, 0x7F)]}
        for c in chars:
            b = agree[c]
            groups.setdefault((b[:4] if b[:1] == ESC else b[:1]).hex(), []).append(c)
        return pieces(chars) + pieces(shuffled(chars, seed)) + mixed_texts(groups, seed + 1)

    def test_bytes_of_the_encodings_that_follow_icu(self):
        for enc in WITH_ICU:
            if enc.follows != "icu":
                continue
            with self.subTest(enc.name):
                agree = compared_singles(enc)[0]
                self.assertGreater(len(agree), 5000)
                texts = self.texts(enc, 1)
                for t, theirs in zip(texts, icu("encode", enc.icu, texts)):
                    self.assertEqual(kestrel_encode(enc.name, t), theirs)

    def test_each_reads_the_other(self):
        for enc in WITH_ICU:
            with self.subTest(enc.name):
                texts = self.texts(enc, 3)
                ours = [kestrel_encode(enc.name, t) for t in texts]
                self.assertEqual(icu("decode", enc.icu, ours), texts)
                for t, theirs in zip(texts, icu("encode", enc.icu, texts)):
                    self.assertEqual(kestrel_decode(enc.name, theirs), t)

    def test_version_0_of_iso_2022_kr(self):
        # The same as version 1 but for three controls that it swaps, and
        # for 0x5C, which it has as the won sign (U+20A9).
        enc = [e for e in WITH_ICU if e.name == "ISO-2022-KR"][0]
        v0 = "ISO_2022,locale=ko,version=0"
        self.assertEqual(icu("encode", v0, ["\\", "\u20a9"]), [None, KR_HEADER + b"\\"])
        texts = [t.replace("\\", "") for t in self.texts(enc, 5)]
        controls = "".join(ICU_KR0_CONTROLS)
        texts = [t for t in texts if not set(t) & set(controls)] + ["a" + controls]
        theirs = icu("encode", "ISO_2022,locale=ko,version=0", texts)
        for t, b in zip(texts, theirs):
            want = t.translate(str.maketrans(ICU_KR0_CONTROLS))
            self.assertEqual(kestrel_decode(enc.name, b), want)
            self.assertEqual(icu_decode(v0, kestrel_encode(enc.name, want)), t)


@unittest.skipUnless(ICU, "ICU_ORACLE not set")
class CnsOnly(unittest.TestCase):
    """ISO-2022-CN-CNS reads as ISO-2022-CN and writes CNS 11643 planes 1
    and 2 only.  (ICU's converter of that name reads the same and writes
    nothing beyond ASCII, so ICU's ISO-2022-CN checks the bytes.)"""

    def test_writes_the_cns_planes_that_icu_reads(self):
        readable = {}
        for s in (CNS1, CNS2):
            for code, text in zip(s.codes, icu("decode", "ISO_2022,locale=zh,version=0",
                                                 [s.text(c) for c in s.codes])):
                if text and len(text) == 1 and ord(text) >= 0x80:
                    readable.setdefault(text, s)
        chars = [c for c in ICU_CANDIDATES if ord(c) >= 0x80]
        ours = dict(zip(chars, (kestrel_encode("ISO-2022-CN-CNS", c) for c in chars)))
        self.assertEqual({c for c, b in ours.items() if b is not None}, set(readable))
        written = [c for c in chars if ours[c] is not None]
        self.assertEqual(icu("decode", "ISO_2022,locale=zh,version=0", [ours[c] for c in written]), written)
        for c in written:
            self.assertTrue(ours[c].startswith(readable[c].prefix), (c, ours[c]))
        for t in mixed_texts({"cns": written[:3000], "ascii": list("abc")}, 7, count=10):
            b = kestrel_encode("ISO-2022-CN-CNS", t)
            self.assertNotIn(GB_G1.prefix, b)
            self.assertEqual(icu("decode", "ISO_2022,locale=zh,version=0", [b]), [t])

    def test_reads_as_iso_2022_cn(self):
        cn = [e for e in WITH_ICU if e.name == "ISO-2022-CN"][0]
        texts = [kestrel_encode("ISO-2022-CN", t) for t in self.cn_texts(cn)]
        self.assertEqual([kestrel_decode("ISO-2022-CN-CNS", b) for b in texts],
                         icu("decode", "ISO_2022,locale=zh,version=2", texts))

    def cn_texts(self, enc):
        groups = {"ascii": list("abcXYZ019")}
        for s in enc.sets:
            groups[s.name] = [t for t in icu("decode", enc.icu, [s.text(c) for c in s.codes[:500]]) if t]
        return mixed_texts(groups, 3, count=10)


if __name__ == "__main__":
    unittest.main()
