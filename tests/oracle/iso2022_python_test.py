"""The ISO 2022 family and HZ against Python's codecs (iso2022_jp, _1, _2, _3,
_2004, _ext, iso2022_kr, hz): every code of every component set decoded,
the repertoires, the bytes of the encodings that follow Python's choices,
each side reading the other's output, and where invalid and truncated input
stops."""
import functools
import random
import sys
import unittest

from iso2022_oracles import (BY_NAME, CANDIDATES, ENCODINGS, ESC, GREEK, P1_2000, P1_2004,
                             PYTHON_DIFFERENCES, differing_chars, kestrel_decode,
                             kestrel_decode_codes, kestrel_encode, kestrel_repertoire,
                             kestrel_singles, mixed_texts, pieces, python_decode, shuffled)
import kestrel

WITH_PYTHON = [e for e in ENCODINGS if e.python]
# Python's codecs write these as themselves; ours never do (they would be
# read as shifts and escapes).
SHIFTS = {"\x1b", "\x0e", "\x0f"}
# Python's ISO-8859-7 of ISO-2022-JP-2's G2 is the 1987 edition, without the
# 2003 edition's euro, drachma and ypogegrammeni.
PYTHON_DIFFERENCES[("ISO-2022-JP-2", GREEK.name)] = {b"\x24": ("\u20ac", None), b"\x25": ("\u20af", None),
                                                     b"\x2a": ("\u037a", None)}


@functools.lru_cache(maxsize=None)
def python_repertoire(codec):
    text = "".join(c for c in CANDIDATES if c not in SHIFTS or codec == "hz")
    return set(text.encode(codec, errors="ignore").decode(codec))


def python_differences(enc):
    return differing_chars(PYTHON_DIFFERENCES, enc)


class Tables(unittest.TestCase):
    def test_every_code_of_every_set(self):
        for enc in WITH_PYTHON:
            for s in enc.sets:
                with self.subTest(enc=enc.name, set=s.name):
                    ours = kestrel_decode_codes(enc, s)
                    theirs = [python_decode(enc.python, s.text(c)) for c in s.codes]
                    if s.name in enc.python_lacks:
                        # A designation that only our decoder reads.
                        self.assertEqual(set(theirs), {None})
                        self.assertGreater(len(set(ours) - {None}), 10)
                        continue
                    known = PYTHON_DIFFERENCES.get((enc.name, s.name), {})
                    for code, o, t in zip(s.codes, ours, theirs):
                        if code in known:
                            self.assertEqual((o, t), known[code], code.hex())
                        else:
                            self.assertEqual(o, t, code.hex())

    def test_repertoires(self):
        for enc in WITH_PYTHON:
            with self.subTest(enc.name):
                ours, theirs = kestrel_repertoire(enc.name), python_repertoire(enc.python)
                known = python_differences(enc)
                extra = ours - theirs - known
                if enc.name == "ISO-2022-JP-2":
                    # Python's encoder leaves G2 unused: what only its sets
                    # have comes from G2 here.
                    singles = kestrel_singles(enc.name, sorted(extra))
                    extra = {c for c, b in singles.items() if not b.startswith(ESC + b".")}
                self.assertEqual(extra, set())
                self.assertEqual(theirs - ours - known, set())


@functools.lru_cache(maxsize=None)
def agreeing_singles(enc):
    """The characters both encode, with our single-character bytes, less the
    known differences."""
    chars = sorted(kestrel_repertoire(enc.name) & python_repertoire(enc.python) - python_differences(enc))
    return kestrel_singles(enc.name, chars)


def agreeing(enc):
    return dict(agreeing_singles(enc))


@functools.lru_cache(maxsize=None)
def pairs(enc):
    """JIS X 0213's two-character codes, as texts: those that Python writes
    back as their one code.  (Some Pythons, Debian 12's 3.11.2 among them,
    cannot encode these pairs, or write them as two codes.)"""
    s = {"ISO-2022-JP-3": P1_2000, "ISO-2022-JP-2004": P1_2004}.get(enc.name)
    if not s:
        return []
    texts = []
    for c in s.codes:
        t = python_decode(enc.python, s.text(c))
        if not t or len(t) != 2:
            continue
        try:
            b = t.encode(enc.python)
        except UnicodeEncodeError:
            continue
        # its escape, the code, the return to ASCII
        if len(b) == len(s.text(c)) + 3 and b[-5:-3] == c:
            texts.append(t)
    if not texts:
        print(f"{enc.python}: this Python writes none of JIS X 0213's two-character codes; "
              "they are left out", file=sys.stderr)
    return texts


class Encoding(unittest.TestCase):
    def test_bytes_of_the_encodings_that_follow_python(self):
        for enc in WITH_PYTHON:
            if enc.follows != "python":
                continue
            with self.subTest(enc.name):
                singles = agreeing(enc)
                for c, ours in singles.items():
                    self.assertEqual(ours, c.encode(enc.python), hex(ord(c)))
                chars = list(singles)
                groups = {"ascii": [chr(c) for c in range(0x20, 0x7F)]}
                for c, b in singles.items():
                    groups.setdefault((b[:4] if b[:1] == ESC else b[:2]).hex(), []).append(c)
                if pairs(enc):
                    groups["pairs"] = pairs(enc)
                texts = pieces(chars) + pieces(shuffled(chars, 1)) + mixed_texts(groups, 2)
                for t in texts:
                    self.assertEqual(kestrel_encode(enc.name, t), t.encode(enc.python))

    def test_each_reads_the_other(self):
        for enc in WITH_PYTHON:
            with self.subTest(enc.name):
                singles = agreeing(enc)
                if enc.name == "ISO-2022-JP-2":
                    # Python reads our G2 Greek, but not these (see above).
                    for c in "\u20ac\u20af\u037a":
                        singles.pop(c, None)
                chars = list(singles)
                groups = {"ascii": [chr(c) for c in range(0x20, 0x7F)], "all": chars}
                for t in pieces(shuffled(chars, 3)) + mixed_texts(groups, 4, count=10) + pairs(enc):
                    self.assertEqual(python_decode(enc.python, kestrel_encode(enc.name, t)), t)
                    self.assertEqual(kestrel_decode(enc.name, t.encode(enc.python)), t)


def kestrel_stop(name, data):
    """(errno name, offset) where our decoder stops, or None."""
    try:
        kestrel.convert(data, "UTF-8", name)
        return None
    except kestrel.ConversionError as e:
        return e.offset


def python_stop(codec, data):
    try:
        data.decode(codec)
        return None
    except UnicodeDecodeError as e:
        return e.start


class InvalidInput(unittest.TestCase):
    """Undecodable codes stop at the same byte as Python's codecs; so do
    input cut off anywhere in a text and escapes broken at any byte (where
    Python does not take them as text: it passes a lone ESC through)."""

    def test_unassigned_codes(self):
        rng = random.Random(5)
        for enc in WITH_PYTHON:
            for s in enc.sets:
                if s.name in enc.python_lacks:
                    continue
                with self.subTest(enc=enc.name, set=s.name):
                    known = PYTHON_DIFFERENCES.get((enc.name, s.name), {})
                    bad = [c for c in s.codes
                           if python_decode(enc.python, s.text(c)) is None and c not in known]
                    for code in rng.sample(bad, min(20, len(bad))):
                        data = b"ok " + s.prefix + s.intro + code + s.suffix
                        self.assertEqual(kestrel_stop(enc.name, data), python_stop(enc.python, data),
                                         code.hex())

    def test_cut_anywhere(self):
        for enc in WITH_PYTHON:
            with self.subTest(enc.name):
                text = "".join(shuffled(list(agreeing(enc))[:200], 6)[:40])
                data = text.encode(enc.python)
                for cut in range(len(data)):
                    self.assertEqual(kestrel_stop(enc.name, data[:cut]), python_stop(enc.python, data[:cut]),
                                     f"cut at {cut} of {data!r}")

    def test_escapes_broken_at_each_byte(self):
        escapes = {b"(B", b"(J", b"$@", b"$B", b"$(D", b"$A", b"$(C", b".A", b".F", b"$(O", b"$(P",
                   b"$(Q", b"$)C"}
        for enc in WITH_PYTHON:
            for esc in sorted(escapes):
                for k in range(len(esc)):
                    broken = ESC + esc[:k] + b"Z" + esc[k + 1:]
                    data = b"ok " + broken + b"!!"
                    theirs = python_stop(enc.python, data)
                    if theirs is None:
                        continue  # Python passed the ESC through as text
                    with self.subTest(enc=enc.name, data=data):
                        self.assertEqual(kestrel_stop(enc.name, data), theirs)


class Names(unittest.TestCase):
    def test_python_names_open_ours(self):
        import encodings.aliases
        for alias, codec in encodings.aliases.aliases.items():
            for enc in WITH_PYTHON:
                if codec == enc.python:
                    with self.subTest(alias):
                        self.assertEqual(kestrel.canonicalize(alias), enc.name)
            with self.subTest(codec):
                if codec in {e.python for e in WITH_PYTHON}:
                    self.assertIn(kestrel.canonicalize(codec), BY_NAME)


if __name__ == "__main__":
    unittest.main()
