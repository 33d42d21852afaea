"""UNICODE-ESCAPE and RAW-UNICODE-ESCAPE against Python's unicode_escape and
raw_unicode_escape: the whole repertoire both ways, every escape letter,
malformed escapes, and escapes cut by a piece boundary."""
import codecs
import errno
import os
import random
import sys
import unittest
import warnings

sys.path.insert(0, os.path.dirname(__file__))
import kestrel  # noqa: E402
from streaming import ALL, stream  # noqa: E402

PAIRS = [("UNICODE-ESCAPE", "unicode_escape"), ("RAW-UNICODE-ESCAPE", "raw_unicode_escape")]


def ours(data, name):
    """Our decoding as text, or (errno, offset)."""
    try:
        return kestrel.convert(data, "UTF-8", name).decode()
    except kestrel.ConversionError as e:
        return (e.errno, e.offset)


def python(data, codec):
    """Python's decoding, or (EILSEQ, start) where Python fails or gives a
    surrogate (which is no character for us)."""
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", DeprecationWarning)  # \q, \777
            text = codecs.decode(data, codec)
    except UnicodeDecodeError as e:
        return (errno.EILSEQ, e.start)
    for i, ch in enumerate(text):
        if 0xD800 <= ord(ch) < 0xE000:
            return (errno.EILSEQ, data.index(b"\\" + ("u" if ord(ch) < 0x10000 else "U").encode()))
    return text


class AgainstPython(unittest.TestCase):
    def test_encode_the_whole_repertoire(self):
        for name, codec in PAIRS:
            with self.subTest(name):
                self.assertEqual(kestrel.convert(ALL.encode(), name, "UTF-8"), ALL.encode(codec))

    def test_decode_the_whole_repertoire(self):
        for name, codec in PAIRS:
            with self.subTest(name):
                self.assertEqual(kestrel.convert(ALL.encode(codec), "UTF-8", name).decode(), ALL)

    def test_every_byte_after_a_backslash(self):
        # Every escape letter with what may follow it; \N aside.
        tails = [b"", b"0041zz", b"00e9zz", b"0010ffffz", b"00110000", b"d800", b"DC00",
                 b"1f600", b"4g", b"12", b"777", b"8", b"\\", b"x\\"]
        for name, codec in PAIRS:
            for b in range(256):
                if b == ord("N") and name == "UNICODE-ESCAPE":
                    continue
                for tail in tails:
                    data = b"a\\" + bytes([b]) + tail + b"."
                    with self.subTest(name=name, data=data):
                        self.assertEqual(ours(data, name), python(data, codec))

    def test_random_text(self):
        rnd = random.Random(5)
        alphabet = [b"\\", b"u", b"U", b"x", b"0", b"7", b"a", b"F", b"1", b"\n", b"n", b"\xe9", b"'"]
        for name, codec in PAIRS:
            for _ in range(3000):
                data = b"".join(rnd.choice(alphabet) for _ in range(rnd.randrange(1, 16))) + b"."
                self.assertEqual(ours(data, name), python(data, codec), (name, data))


class Incomplete(unittest.TestCase):
    def test_cut_escapes_are_einval_at_the_end(self):
        for name, data, offset in [("UNICODE-ESCAPE", b"ab\\", 2), ("UNICODE-ESCAPE", b"ab\\x4", 2),
                                   ("UNICODE-ESCAPE", b"ab\\u123", 2), ("UNICODE-ESCAPE", b"ab\\12", 2),
                                   ("UNICODE-ESCAPE", b"ab\\U0001F60", 2), ("RAW-UNICODE-ESCAPE", b"ab\\u12", 2)]:
            self.assertEqual(ours(data, name), (errno.EINVAL, offset), (name, data))

    def test_a_backslash_at_the_end_of_raw_unicode_escape(self):
        # It is itself at the end, as in Python (UNICODE-ESCAPE: incomplete,
        # above), wherever the input is split; the input may go on with it.
        for data in [b"\\", b"ab\\", b"ab\\\\\\", b"\\u00e9\\", b"\\\\u0041\\"]:
            want = codecs.decode(data, "raw_unicode_escape").encode()
            self.assertEqual(ours(data, "RAW-UNICODE-ESCAPE"), want.decode(), data)
            for split in range(len(data) + 1):
                self.assertEqual(stream("UTF-8", "RAW-UNICODE-ESCAPE", data, split, 1), (want, 0, len(data)),
                                 (data, split))

    def test_every_split(self):
        data = b"\\x41\\u00e9\\U0001F600\\101\\7\\\n\\q\\\\\xff\\t."
        for name, codec in PAIRS:
            want = codecs.decode(data, codec).encode()
            for split in range(len(data) + 1):
                self.assertEqual(stream("UTF-8", name, data, split, 1), (want, 0, len(data)),
                                 (name, split))

    def test_names_escapes_are_not_read(self):
        self.assertEqual(ours(b"a\\N{DIGIT ONE}", "UNICODE-ESCAPE"), (errno.EILSEQ, 1))


if __name__ == "__main__":
    unittest.main()
