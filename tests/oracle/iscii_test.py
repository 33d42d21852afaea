"""The ISCII encodings against ICU's ISCII converters: every byte with the
bytes that combine with it, every code point of each script's block,
random sequences, truncated and invalid input, conversion in pieces, and
the tables against what ICU gives now."""
import errno
import os
import random
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import kestrel  # noqa: E402
from streaming import ICU, icu, stream  # noqa: E402

SCRIPTS = ["DEVANAGARI", "BENGALI", "GURMUKHI", "GUJARATI", "ORIYA", "TAMIL", "TELUGU", "KANNADA",
           "MALAYALAM"]
NAMES = [f"ISCII-{s}" for s in SCRIPTS]
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# Bytes with a part in sequences: halant, nukta, danda, vowel sign E, INV,
# ATR, EXT, the Gurmukhi 0xC0 and bindi, LF, script codes, EXT's codes.
SPECIAL = [0xE8, 0xE9, 0xEA, 0xE0, 0xD9, 0xEF, 0xF0, 0xC0, 0xA2, 0x0A, 0x0D, 0x40, 0x42, 0x4B,
           0x21, 0xB8, 0xBF, 0xA1, 0xB3, 0x41]


_converters = {}


def converter(tocode, fromcode):
    """A descriptor kept for the test's lifetime, reset before each use."""
    c = _converters.get((tocode, fromcode))
    if c is None:
        c = _converters[tocode, fromcode] = kestrel.Converter(tocode, fromcode)
    c.reset()
    return c


def decode(data, name):
    """Code points, or None where we reject the input."""
    try:
        out = converter("UTF-32LE", name).convert(data, outsize=16 * len(data) + 16)
    except kestrel.ConversionError:
        return None
    return [int.from_bytes(out[i:i + 4], "little") for i in range(0, len(out), 4)]


def encode(cps, name):
    try:
        return converter(name, "UTF-32LE").convert(b"".join(c.to_bytes(4, "little") for c in cps),
                                                   outsize=8 * len(cps) + 16)
    except kestrel.ConversionError:
        return None


def icu_lost_a_consonant(version, data, theirs):
    """ICU drops a Gurmukhi consonant held before a final halant; we write it."""
    return version == 2 and len(data) >= 2 and data[-1] == 0xE8 and theirs is not None


def byte_sequences(version):
    rnd = random.Random(version)
    pool = list(range(0xA0, 0x100)) + SPECIAL * 4
    seqs = [bytes([a, b]) for a in range(256) for b in SPECIAL]
    seqs += [bytes([a, b]) for a in SPECIAL for b in range(256)]
    seqs += [bytes(rnd.choice(pool) for _ in range(rnd.randrange(3, 8))) for _ in range(3000)]
    return seqs


@unittest.skipUnless(ICU, "ICU oracle not built")
class AgainstIcu(unittest.TestCase):
    def test_decode(self):
        for v, name in enumerate(NAMES):
            seqs = byte_sequences(v)
            theirs = icu("decode", f"ISCII,version={v}", seqs)
            final_inv = [s for s in seqs if s.endswith(b"\xd9")]
            then_atr = dict(zip(final_inv, icu("decode", f"ISCII,version={v}",
                                               [s + b"\xef\x40" for s in final_inv])))
            for data, t in zip(seqs, theirs):
                ours = decode(data, name)
                t = None if t is None else [ord(c) for c in t]
                if t is None and data.endswith(b"\xd9"):
                    # ICU finds a final INV incomplete; we read it as ZWJ,
                    # as ICU reads it before an ATR.
                    t = then_atr.get(data)
                    t = None if t is None else [ord(c) for c in t]
                    self.assertEqual(ours, t, (name, data.hex()))
                    continue
                if ours != t and icu_lost_a_consonant(v, data, t):
                    self.assertEqual(ours[:-2] + ours[-1:], t, (name, data.hex()))
                    continue
                self.assertEqual(ours, t, (name, data.hex()))

    def test_encode(self):
        common = [0x20, 0x41, 0x0A, 0x0D, 0xA0, 0x964, 0x965, 0x200D, 0xA70, 0xA71, 0xE9]
        for v, name in enumerate(NAMES):
            rnd = random.Random(v)
            block = list(range(0x900 + 0x80 * v, 0x980 + 0x80 * v))
            seqs = [[c] for c in range(0x900, 0xD80)] + [[c] for c in common]
            seqs += [[rnd.choice(block + common + [0x94D + 0x80 * v, 0x200C])
                      for _ in range(rnd.randrange(2, 7))] for _ in range(2000)]
            # ICU drops a ZWNJ that follows no halant; we hold it unencodable.
            def lone_zwnj(s):
                return any(c == 0x200C and (i == 0 or s[i - 1] not in (0x94D + 0x80 * v, 0x200C))
                           for i, c in enumerate(s))
            seqs = [s for s in seqs if not lone_zwnj(s)]
            theirs = icu("encode", f"ISCII,version={v}", ["".join(map(chr, s)) for s in seqs])
            for s, t in zip(seqs, theirs):
                self.assertEqual(encode(s, name), t, (name, [hex(c) for c in s]))

    def test_tables_are_what_icu_gives(self):
        r = subprocess.run([sys.executable, os.path.join(ROOT, "tools", "gen_iscii.py"), "--check",
                            "--icu-oracle", ICU], capture_output=True, text=True)
        if r.returncode == 77:
            self.skipTest(r.stderr.strip())
        self.assertEqual(r.returncode, 0, r.stderr)

    def test_names(self):
        for v, name in enumerate(NAMES):
            self.assertEqual(kestrel.canonicalize(f"ISCII,version={v}"), name)
        for alias, name in [("x-iscii-de", "DEVANAGARI"), ("ibm-4902", "DEVANAGARI"),
                            ("x-ISCII91", "DEVANAGARI"), ("windows-57003", "BENGALI"),
                            ("x-iscii-as", "BENGALI"), ("iscii-gur", "GURMUKHI"),
                            ("x-iscii-ma", "MALAYALAM"), ("windows-57005", "TELUGU")]:
            self.assertEqual(kestrel.canonicalize(alias), "ISCII-" + name, alias)


class Sequences(unittest.TestCase):
    def test_what_icu_gets_wrong(self):
        # A Gurmukhi consonant before a final halant is written, not lost;
        # a ZWNJ after no halant is not dropped but unencodable.
        self.assertEqual(decode(b"\xb3\xe8", "ISCII-GURMUKHI"), [0xA15, 0xA4D])
        with self.assertRaises(kestrel.ConversionError) as e:
            kestrel.convert("a\u200cb".encode(), "ISCII-DEVANAGARI", "UTF-8")
        self.assertEqual((e.exception.errno, e.exception.offset), (errno.EILSEQ, 1))
        self.assertEqual(encode([0x915, 0x94D, 0x200C], "ISCII-DEVANAGARI"), b"\xef\x42\xb3\xe8\xe8")

    def test_final_inv(self):
        # INV at the end is ZWJ, as the encoders write a final ZWJ (ICU
        # finds it incomplete).
        self.assertEqual(decode(b"\xb3\xd9", "ISCII-DEVANAGARI"), [0x915, 0x200D])
        self.assertEqual(encode([0x915, 0x200D], "ISCII-DEVANAGARI"), b"\xef\x42\xb3\xd9")

    def test_failures(self):
        for name, data, err, offset in [
            ("ISCII-DEVANAGARI", b"\xb3\xef", errno.EINVAL, 1),      # ATR, EXT, INV cut short
            ("ISCII-DEVANAGARI", b"\xb3\xf0", errno.EINVAL, 1),
            ("ISCII-DEVANAGARI", b"\xb3\xef\x41", errno.EILSEQ, 1),  # no such script
            ("ISCII-DEVANAGARI", b"\xb3\xf0\xa1", errno.EILSEQ, 1),  # no such extension
            ("ISCII-DEVANAGARI", b"\xb3\xff", errno.EILSEQ, 1),
            ("ISCII-TAMIL", b"\xa4\xa1", errno.EILSEQ, 1),           # not in the script
        ]:
            with self.subTest(name=name, data=data):
                with self.assertRaises(kestrel.ConversionError) as e:
                    kestrel.convert(data, "UTF-8", name)
                self.assertEqual((e.exception.errno, e.exception.offset), (err, offset))
                # What came before the failure is written.
                self.assertEqual(e.exception.output, "क".encode() if name[6] == "D" else "அ".encode())

    def test_held_character_at_the_flush(self):
        # The flush writes the character held back; one that the target
        # cannot take fails there, or is dropped when discarding.
        with kestrel.Converter("ASCII", "ISCII-DEVANAGARI") as c:
            self.assertEqual(c.step(b"a\xb3", 16)[:3], (0, 0, 2))
            r, err, out = c.flush_step(16)
            self.assertEqual((r, err), (None, errno.EILSEQ))
            c.discard()
            r, err, out = c.flush_step(16)
            self.assertEqual((r, err, out), (1, 0, b""))

    def test_reset_drops_the_held_character_and_the_script(self):
        with kestrel.Converter("UTF-8", "ISCII-DEVANAGARI") as c:
            c.convert(b"\xef\x44\xb3", final=False)
            c.reset()
            self.assertEqual(c.convert(b"\xa4").decode(), "अ")

    def test_every_split_and_one_byte_of_room(self):
        data = (b"\xb3\xe8\xb3\xe9\xea\xea\xd9\xe8\xd9\xa4\xa1\xe9\xef\x4b\xb3\xe8\xb3\xc0\xe9"
                b"\xa4\xa2\xb3\xe8\n\xb3\xe8\xe8\xf0\xb8\xa4\xe0\xef\x44\xa4\xe8\xe9")
        want = kestrel.convert(data, "UTF-8", "ISCII-DEVANAGARI")
        for split in range(len(data) + 1):
            self.assertEqual(stream("UTF-8", "ISCII-DEVANAGARI", data, split, 1),
                             (want, 0, len(data)), split)
        text = "क्‌ख़ ॥ ਕੱਖ ੰ\nஅ க் ऽ ॐ".encode()
        coded = kestrel.convert(text, "ISCII-DEVANAGARI", "UTF-8")
        for split in range(len(text) + 1):
            self.assertEqual(stream("ISCII-DEVANAGARI", "UTF-8", text, split, 1),
                             (coded, 0, len(text)), split)

    def test_a_failure_stops_at_one_place_however_split(self):
        data = b"ab\xef\x42\xb3\xe8\xb3c"
        ends = {stream("ISO-8859-1", "ISCII-DEVANAGARI", data, split, 1)
                for split in range(len(data) + 1)}
        self.assertEqual(len(ends), 1, ends)
        out, err, offset = ends.pop()
        self.assertEqual((out, err), (b"ab", errno.EILSEQ))

    def test_round_trip_of_text(self):
        texts = ["नमस्ते दुनिया। यह एक परीक्षा है॥\n", "ਸਤਿ ਸ੍ਰੀ ਅਕਾਲ ਪੱਕਾ\n", "வணக்கம் உலகம்\n",
                 "ನಮಸ್ಕಾರ\n", "నమస్కారం\n", "നമസ്കാരം\n", "નમસ્તે\n", "ନମସ୍କାର\n", "নমস্কার\n"]
        for name in NAMES:
            for text in texts:
                data = kestrel.convert(text.encode(), name, "UTF-8")
                self.assertEqual(kestrel.convert(data, "UTF-8", name).decode(), text, (name, text))


if __name__ == "__main__":
    unittest.main()
