"""The Unicode family against Python's codecs (and ICU's CESU-8)."""
import os
import random
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import kestrel  # noqa: E402

# Every scalar value, in one string.
ALL = "".join(chr(c) for c in range(0x110000) if not 0xD800 <= c < 0xE000)

# The byte order of the machine the library runs on, which the native
# forms follow (big-endian ones where it is emulated on this machine), and
# the other one, in the names of Python's codecs.
NATIVE = "-le" if kestrel.BYTE_ORDER == "little" else "-be"
SWAPPED = "-be" if NATIVE == "-le" else "-le"

# Our names with Python's codec where both write exactly the same bytes.
EXACT = [("UTF-8", "utf-8"), ("UTF-16BE", "utf-16-be"), ("UTF-16LE", "utf-16-le"),
         ("UTF-32BE", "utf-32-be"), ("UTF-32LE", "utf-32-le"), ("UTF-7", "utf-7"),
         ("UTF-8-SIG", "utf-8-sig"), ("UCS-4BE", "utf-32-be"), ("UCS-4LE", "utf-32-le"),
         ("UCS-4", "utf-32-be"), ("UCS-4-INTERNAL", "utf-32" + NATIVE), ("UCS-4-SWAPPED", "utf-32" + SWAPPED),
         ("UTF16_PlatformEndian", "utf-16" + NATIVE), ("UTF16_OppositeEndian", "utf-16" + SWAPPED),
         ("UTF32_PlatformEndian", "utf-32" + NATIVE), ("UTF32_OppositeEndian", "utf-32" + SWAPPED)]
if kestrel.WCHAR_SIZE == 4:
    EXACT.append(("wchar_t", "utf-32" + NATIVE))
BMP = "".join(chr(c) for c in range(0x10000) if not 0xD800 <= c < 0xE000)
BMP_ONLY = [("UCS-2BE", "utf-16-be"), ("UCS-2LE", "utf-16-le"), ("UCS-2", "utf-16-be"),
            ("UCS-2-INTERNAL", "utf-16" + NATIVE), ("UCS-2-SWAPPED", "utf-16" + SWAPPED)]


class WholeRepertoire(unittest.TestCase):
    def test_encode_matches_python(self):
        for ours, py in EXACT:
            with self.subTest(ours):
                self.assertEqual(kestrel.convert(ALL.encode("utf-8"), ours, "UTF-8"), ALL.encode(py))
        for ours, py in BMP_ONLY:
            with self.subTest(ours):
                self.assertEqual(kestrel.convert(BMP.encode("utf-8"), ours, "UTF-8"), BMP.encode(py))

    def test_decode_matches_python(self):
        for ours, py in EXACT + [("UTF-16", "utf-16"), ("UTF-32", "utf-32")]:
            with self.subTest(ours):
                self.assertEqual(kestrel.convert(ALL.encode(py), "UTF-8", ours).decode("utf-8"), ALL)

    def test_marks(self):
        # UTF-16 and UTF-32 write a big-endian mark, which Python reads.
        for ours, py in [("UTF-16", "utf-16"), ("UTF-32", "utf-32")]:
            with self.subTest(ours):
                out = kestrel.convert(ALL.encode("utf-8"), ours, "UTF-8")
                self.assertEqual(out[:4 if ours == "UTF-32" else 2], "\ufeff".encode(py + "-be"))
                self.assertEqual(out.decode(py), ALL)

    def test_order_without_and_with_a_mark(self):
        # Without a mark the forms that read one are big-endian on every
        # machine; a mark of either order decides, and is no character.
        for ours, py, text in [("UTF-16", "utf-16", ALL), ("UCS-2", "utf-16", BMP), ("UTF-32", "utf-32", ALL),
                               ("UCS-4", "utf-32", ALL)]:
            mark = "\ufeff"
            for data in [text.encode(py + "-be"), mark.encode(py + "-be") + text.encode(py + "-be"),
                         mark.encode(py + "-le") + text.encode(py + "-le")]:
                with self.subTest(ours=ours, start=data[:4].hex()):
                    self.assertEqual(kestrel.convert(data, "UTF-8", ours).decode("utf-8"), text)
        # UTF-16-BOM writes a mark and then the machine's order.
        out = kestrel.convert(BMP.encode("utf-8"), "UTF-16-BOM", "UTF-8")
        self.assertEqual(out, ("\ufeff" + BMP).encode("utf-16" + NATIVE))

    def test_beyond_the_plane(self):
        for ours in ["UCS-2", "UCS-2BE", "UCS-2LE", "UCS-2-INTERNAL", "UCS-2-SWAPPED"]:
            with self.assertRaises(kestrel.ConversionError) as e:
                kestrel.convert("ab\U0001F600".encode(), ours, "UTF-8")
            self.assertEqual(e.exception.offset, 2)


def replacing(tocode, fromcode):
    c = kestrel.Converter(tocode, fromcode)
    c.fallbacks(undecodable=lambda b: [0xFFFD])
    return c


class InvalidInput(unittest.TestCase):
    """Undecodable input is delimited as Python delimits it: one replacement
    per maximal invalid subsequence."""

    def samples(self, alphabet, count=3000, length=12, seed=1):
        rnd = random.Random(seed)
        for _ in range(count):
            yield bytes(rnd.choice(alphabet) for _ in range(rnd.randint(1, length)))

    def check(self, ours, py, data):
        try:
            expect_first = None
            data.decode(py)
        except UnicodeDecodeError as e:
            expect_first = e.start
        if expect_first is not None and expect_first >= len(data) - 3:
            # An error in the last few bytes may be only "incomplete".
            pass
        with kestrel.Converter("UTF-32BE", ours) as c:
            try:
                c.convert(data)
                got_first = None
            except kestrel.ConversionError as e:
                got_first = e.offset
                if e.errno == kestrel._errno.EINVAL:
                    # Incomplete at the end: Python's error covers the tail.
                    self.assertIsNotNone(expect_first, data)
                    self.assertLessEqual(expect_first, got_first, data)
                    return
        self.assertEqual(got_first, expect_first, data)
        with replacing("UTF-32BE", ours) as c:
            try:
                out = c.convert(data).decode("utf-32-be")
            except kestrel.ConversionError as e:
                self.assertEqual(e.errno, kestrel._errno.EINVAL)
                out = e.output.decode("utf-32-be") + "\ufffd"
        self.assertEqual(out, data.decode(py, "replace"), data)

    def test_utf8(self):
        alphabet = [0x41, 0x7F, 0x80, 0x8F, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xED,
                    0xEE, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xFF]
        for data in self.samples(alphabet):
            self.check("UTF-8", "utf-8", data)

    def test_utf16_and_utf32(self):
        units16 = [b"\x00A", b"\xd8\x3d", b"\xde\x00", b"\xdb\xff", b"\xdf\xff", b"\x30\x42"]
        rnd = random.Random(2)
        for _ in range(2000):
            be = b"".join(rnd.choice(units16) for _ in range(rnd.randint(1, 6)))
            self.check("UTF-16BE", "utf-16-be", be)
            le = b"".join(u[::-1] for u in (be[i:i + 2] for i in range(0, len(be), 2)))
            self.check("UTF-16LE", "utf-16-le", le)
        units32 = [b"\x00\x00\x00A", b"\x00\x00\xd8\x00", b"\x00\x11\x00\x00", b"\x00\x10\xff\xff",
                   b"\xff\xff\xff\xff"]
        for _ in range(1000):
            be = b"".join(rnd.choice(units32) for _ in range(rnd.randint(1, 4)))
            self.check("UTF-32BE", "utf-32-be", be)

    def test_utf7(self):
        rnd = random.Random(3)
        pool = "aZ09+-/.~\\!\t\n é€日\U0001F600"
        for _ in range(3000):
            s = "".join(rnd.choice(pool) for _ in range(rnd.randint(0, 10)))
            b = s.encode("utf-7")
            self.assertEqual(kestrel.convert(s.encode(), "UTF-7", "UTF-8"), b, s)
            self.assertEqual(kestrel.convert(b, "UTF-8", "UTF-7").decode(), s, b)
        for bad, offset in [(b"+AG-", 1), (b"a+!", 2), (b"\x80", 0), (b"ab+2D0AQQ-", 3)]:
            with self.assertRaises(kestrel.ConversionError) as e:
                kestrel.convert(bad, "UTF-8", "UTF-7")
            self.assertEqual(e.exception.errno, kestrel._errno.EILSEQ, bad)
            self.assertEqual(e.exception.offset, offset, bad)
        # A run left open at the end, with nonzero padding, is incomplete.
        for bad in [b"+AGF", b"+AGEA"]:
            with self.assertRaises(kestrel.ConversionError) as e:
                kestrel.convert(bad, "UTF-8", "UTF-7")
            self.assertEqual(e.exception.errno, kestrel._errno.EINVAL, bad)


@unittest.skipUnless(os.environ.get("ICU_ORACLE"), "ICU oracle not built")
class Cesu8AgainstIcu(unittest.TestCase):
    def test_both_directions(self):
        rnd = random.Random(4)
        cps = [0x41, 0x7FF, 0x800, 0xFFFF, 0x10000, 0x10FFFF, 0x1F600] + \
              [rnd.randrange(0x110000) for _ in range(3000)]
        cps = [c for c in cps if not 0xD800 <= c < 0xE000]
        out = subprocess.run([os.environ["ICU_ORACLE"], "encode", "CESU-8"], input="\n".join(
            format(c, "x") for c in cps) + "\n", capture_output=True, text=True, check=True).stdout.split()
        for c, hexbytes in zip(cps, out):
            b = bytes.fromhex(hexbytes)
            self.assertEqual(kestrel.convert(chr(c).encode(), "CESU-8", "UTF-8"), b, hex(c))
            self.assertEqual(kestrel.convert(b, "UTF-8", "CESU-8"), chr(c).encode(), hex(c))


if __name__ == "__main__":
    unittest.main()
