"""SCSU and BOCU-1 against ICU: every scalar value both ways, mixed-script
text both ways, BOCU-1 byte for byte, invalid and truncated input, and
conversion in pieces."""
import errno
import os
import random
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import kestrel  # noqa: E402
from streaming import ALL, ICU, icu, pieces, stream  # noqa: E402

CODECS = ["SCSU", "BOCU-1"]

# Runs of text from many scripts and planes, and characters that need the
# tags and quotes of SCSU (controls, tag-like bytes, units 0xE000-0xF2FF).
RUNS = ["Hello, world. ", "Grüße aus Köln ", "Příliš žluťoučký kůň ", "Καλημέρα κόσμε ",
        "Здравствуйте, мир ", "שלום עולם ", "مرحبا بالعالم ", "नमस्ते दुनिया ", "こんにちは",
        "カタカナ", "日本語の文章、", "中文文本。", "한국어 텍스트 ", "ｶﾀｶﾅ", "Ａｂｃ",
        "\U0001F600\U0001F389\U0001F680", "\U00020000\U0002A6D6", "\U00010400\U00010428",
        "\U000E0041\U0010FFFF\U000F0000", "\uE000\uF8FF\uF200\uE0E0", "\x01\x0b\x0c\x0e\x0f\x1b\x1f",
        "\x00\t\n\r", "\u2019\u201c\u201d\u20ac\u2122", "e\u0301a\u0308", "\ufeff", "\uffff\ufffd",
        "\u3000\u3001\u3002", "\u00a0\u00ab\u00bb", "ʃəʊ ", "Հայերեն ", "\u0250\u02af"]


def mixed_texts(seed, count, runs=12):
    rnd = random.Random(seed)
    texts = []
    for _ in range(count):
        parts = [rnd.choice(RUNS) for _ in range(rnd.randrange(1, runs))]
        texts.append("".join(p[:rnd.randrange(1, len(p) + 1)] for p in parts))
    return texts


def encode(text, codec):
    return kestrel.convert(text.encode("utf-8", "surrogatepass"), codec, "UTF-8")


def decode(data, codec):
    return kestrel.convert(data, "UTF-8", codec).decode("utf-8")


class RoundTrips(unittest.TestCase):
    def test_every_scalar_value(self):
        for codec in CODECS:
            with self.subTest(codec):
                data = encode(ALL, codec)
                self.assertEqual(decode(data, codec), ALL)

    def test_mixed_text(self):
        for codec in CODECS:
            for text in mixed_texts(1, 300):
                self.assertEqual(decode(encode(text, codec), codec), text, (codec, text))


@unittest.skipUnless(ICU, "ICU oracle not built")
class AgainstIcu(unittest.TestCase):
    def both_ways(self, codec, texts):
        ours = [encode(t, codec) for t in texts]
        for text, data, theirs in zip(texts, ours, icu("decode", codec, ours)):
            self.assertEqual(theirs, text, (codec, text, data.hex()))
        for text, data in zip(texts, icu("encode", codec, texts)):
            self.assertIsNotNone(data, (codec, text))
            self.assertEqual(decode(data, codec), text, (codec, text, data.hex()))
        return ours

    def test_every_scalar_value(self):
        for codec in CODECS:
            with self.subTest(codec):
                self.both_ways(codec, pieces(ALL, 3000))

    def test_mixed_text(self):
        for codec in CODECS:
            with self.subTest(codec):
                self.both_ways(codec, mixed_texts(2, 400))

    def test_bocu1_writes_what_icu_writes(self):
        # Byte for byte, the end of the output included (no reset byte).
        texts = pieces(ALL, 3000) + mixed_texts(3, 300) + [t + "\n" for t in mixed_texts(4, 50)]
        for text, theirs in zip(texts, icu("encode", "BOCU-1", texts)):
            self.assertEqual(encode(text, "BOCU-1"), theirs, text)

    def test_scsu_is_about_as_compact_as_icu(self):
        texts = ["".join(random.Random(i).choice(RUNS[:15]) for _ in range(40)) for i in range(30)]
        ours = sum(len(encode(t, "SCSU")) for t in texts)
        theirs = sum(len(d) for d in icu("encode", "SCSU", texts))
        self.assertLess(ours, theirs * 1.2, (ours, theirs))


# (codec, input, errno, offset of the failure, whether ICU rejects it too).
# ICU passes lone surrogates through, and in SCSU it takes the reserved
# window offsets 0x00 and 0xA8-0xF8 without complaint; we decode to scalar values
# only and hold reserved values invalid.
BAD = [
    ("SCSU", b"ab\x0cc", errno.EILSEQ, 2, True),             # reserved tag
    ("SCSU", b"a\x18\x00b", errno.EILSEQ, 1, False),          # reserved window offset
    ("SCSU", b"a\x18\xa8b", errno.EILSEQ, 1, False),
    ("SCSU", b"a\x18\xf8b", errno.EILSEQ, 1, False),
    ("SCSU", b"a\x0f\x00\x41\xf2\x00", errno.EILSEQ, 4, True),  # reserved tag in Unicode mode
    ("SCSU", b"a\x0e\xd8\x00b", errno.EILSEQ, 1, False),      # lone high surrogate
    ("SCSU", b"a\x0e\xdc\x00", errno.EILSEQ, 1, False),       # lone low surrogate
    ("SCSU", b"a\x0e\xd8\x00\x0e\x00\x41", errno.EILSEQ, 1, False),
    ("SCSU", b"\x0f\xd8\x00\x00\x41", errno.EILSEQ, 1, False),
    ("SCSU", b"\x0f\x00\x41\xdc\x00", errno.EILSEQ, 3, False),
    ("SCSU", b"\x0f\xd8\x00\xe0\x41", errno.EILSEQ, 1, False),
    ("SCSU", b"ab\x01", errno.EINVAL, 2, True),              # truncated quote
    ("SCSU", b"ab\x0e\x00", errno.EINVAL, 2, True),
    ("SCSU", b"ab\x0e\xd8\x00", errno.EINVAL, 2, False),
    ("SCSU", b"ab\x0e\xd8\x00\x0e\xdc", errno.EINVAL, 2, True),
    ("SCSU", b"ab\x0b\x01", errno.EINVAL, 2, True),          # truncated definition
    ("SCSU", b"ab\x1f", errno.EINVAL, 2, True),
    ("SCSU", b"\x0f\x00", errno.EINVAL, 1, True),            # truncated unit
    ("SCSU", b"\x0f\xd8\x3d\xde", errno.EINVAL, 1, True),
    ("SCSU", b"\x0f\xf0\x00", errno.EINVAL, 1, True),
    ("SCSU", b"\x0f\xe8", errno.EINVAL, 1, True),
    ("SCSU", b"\x0f\xf1\x00", errno.EINVAL, 1, True),
    ("BOCU-1", b"\x91\xd0\x00", errno.EILSEQ, 1, True),       # not a trail byte
    ("BOCU-1", b"\x91\xfb\x30\x07", errno.EILSEQ, 1, True),
    ("BOCU-1", b"\xfe\xff\xff\xff", errno.EILSEQ, 0, True),   # beyond U+10FFFF
    ("BOCU-1", b"\x21\x21\x21\x21", errno.EILSEQ, 0, True),   # below U+0000
    ("BOCU-1", b"\xfb\xc5\x11", errno.EILSEQ, 0, False),       # U+D800
    ("BOCU-1", b"ab\xd0", errno.EINVAL, 2, True),
    ("BOCU-1", b"ab\xfb\x30", errno.EINVAL, 2, True),
    ("BOCU-1", b"ab\xfe\x30\x30", errno.EINVAL, 2, True),
]


class InvalidInput(unittest.TestCase):
    def test_failures(self):
        for codec, data, err, offset, _ in BAD:
            with self.subTest(codec=codec, data=data):
                with self.assertRaises(kestrel.ConversionError) as e:
                    kestrel.convert(data, "UTF-16LE", codec)
                self.assertEqual((e.exception.errno, e.exception.offset), (err, offset))

    @unittest.skipUnless(ICU, "ICU oracle not built")
    def test_icu_rejects_them_too(self):
        for codec in CODECS:
            cases = [data for c, data, _, _, agrees in BAD if c == codec and agrees]
            for data, theirs in zip(cases, icu("decode", codec, cases)):
                self.assertIsNone(theirs, (codec, data))

    def test_resumes_after_the_invalid_part(self):
        # SD0 with a reserved offset is skipped as two bytes; the state stays.
        rep = kestrel.Converter("UTF-8", "SCSU")
        rep.fallbacks(undecodable=lambda b: [0xFFFD] * len(b))
        self.assertEqual(rep.convert(b"\x14\xc1\x18\x00\xc2").decode(), "\u0941\ufffd\ufffd\u0942")
        rep = kestrel.Converter("UTF-8", "BOCU-1")
        rep.fallbacks(undecodable=lambda b: [0xFFFD] * len(b))
        self.assertEqual(rep.convert(b"\xd0\x0a").decode(), "\ufffd\n")


class Streaming(unittest.TestCase):
    # Window definitions, quotes, mode changes and resets in every piece.
    TEXT = "a\u0416b\u03b1\u05d0\u0916\U0001F600\u4e00\u4e01x\u20ac\u00e9\u0100\u0101\uE000\U00020000\n"

    def test_every_split_and_one_byte_of_room(self):
        for codec in CODECS:
            data = encode(self.TEXT, codec)
            utf16 = self.TEXT.encode("utf-16-le")
            utf8 = self.TEXT.encode("utf-8")
            for split in range(len(data) + 1):
                self.assertEqual(stream("UTF-16LE", codec, data, split, 1), (utf16, 0, len(data)),
                                 (codec, split))
            for split in range(len(utf8) + 1):
                self.assertEqual(stream(codec, "UTF-8", utf8, split, 1), (data, 0, len(utf8)),
                                 (codec, split))

    def test_a_failure_stops_at_one_place_however_split(self):
        # The unencodable Cyrillic letter comes after tags (SCSU) or a
        # multi-byte difference (BOCU-1).
        for codec in CODECS:
            data = encode("ab\u0416\U0001F600c", codec)
            ends = {stream("ISO-8859-1", codec, data, split, 1) for split in range(len(data) + 1)}
            self.assertEqual(len(ends), 1, (codec, ends))
            out, err, offset = ends.pop()
            self.assertEqual((out, err), (b"ab", errno.EILSEQ), codec)

    def test_reset_returns_to_the_initial_windows(self):
        # After a reset, bytes 0x80-0xFF are Latin-1 again and BOCU-1's
        # prev is back at 0x40, however the text before left them.
        for codec in CODECS:
            with kestrel.Converter("UTF-8", codec) as c:
                unflushed = kestrel.convert("\u0416\U0001F600\u4e00".encode(), codec, "UTF-8", final=False)
                c.convert(unflushed, final=False)
                c.reset()
                self.assertEqual(c.convert(encode("é!", codec)).decode(), "é!")

    def test_flush_returns_to_the_initial_state(self):
        # A flush between parts changes nothing that a reader sees: the
        # output goes on.  SCSU returns to its initial windows there, so
        # that the output of separate conversions concatenates; BOCU-1, as
        # ICU, writes no reset byte at the end, so its outputs do not.
        parts = ["Ж\U0001F600日本", "é\u0100x", "\u03b1\u05d0\u0916"]
        for codec in CODECS:
            with kestrel.Converter(codec, "UTF-8") as c:
                data = b"".join(c.convert(p.encode()) for p in parts)
            self.assertEqual(decode(data, codec), "".join(parts), codec)
        data = b"".join(encode(p, "SCSU") for p in parts)
        self.assertEqual(decode(data, "SCSU"), "".join(parts))
        data = b"".join(encode(p, "BOCU-1") for p in parts)
        self.assertNotEqual(decode(data, "BOCU-1"), "".join(parts))


if __name__ == "__main__":
    unittest.main()
