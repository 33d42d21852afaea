"""ICU's UTF-16 and UTF-32 variants, opened by ICU's names, against ICU:
what they write (marks, byte order) and what they read."""
import errno
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import kestrel  # noqa: E402
from streaming import ICU, icu, stream  # noqa: E402

NATIVE = "LE" if kestrel.BYTE_ORDER == "little" else "BE"
OPPOSITE = "BE" if NATIVE == "LE" else "LE"

# ICU's name, the canonical name it opens here.
NAMES = [
    ("UTF16_PlatformEndian", "UTF-16" + NATIVE), ("UTF16_OppositeEndian", "UTF-16" + OPPOSITE),
    ("UTF32_PlatformEndian", "UTF-32" + NATIVE), ("UTF32_OppositeEndian", "UTF-32" + OPPOSITE),
    ("UTF-16BE,version=1", "UTF-16BE-BOM"), ("UnicodeBigUnmarked", "UTF-16BE"),
    ("UTF-16LE,version=1", "UTF-16LE-BOM"), ("x-UTF-16LE-BOM", "UTF-16LE-BOM"),
    ("UTF-16,version=1", "UTF-16-BOM"), ("UTF-16,version=2", "UTF-16"),
    ("UTF16_BigEndian", "UTF-16BE"), ("UTF32_LittleEndian", "UTF-32LE"),
]


def at_icu(name, mode):
    """The name that means to ICU, on this machine, what NAME means to the
    library on its own for MODE ("encode" or "decode"): another, when the
    library runs emulated on a machine of the other byte order."""
    if kestrel.BYTE_ORDER == sys.byteorder:
        return name
    if name == "UTF-16,version=1" and mode == "encode":
        # (a mark, then the machine's order; what is read has a mark)
        return f"UTF-16{NATIVE},version=1"
    swap = {"PlatformEndian": "OppositeEndian", "OppositeEndian": "PlatformEndian"}
    for word, other in swap.items():
        if name.endswith(word):
            return name[:-len(word)] + other
    return name


TEXTS = ["", "A", "\ufeffA", "\ufffeA", "Grüße \u4e00\U0001F600\U0010FFFF", "\ufeff"]
RAW = ["feff0041", "fffe4100", "00410042", "41004200", "feff", "fffe", "fe", "0041fffe",
       "0041feff", "feff00410042", "fffe41004200", "d83dde00", "3dd800de", "d800", "00d8",
       "dc000041", "0000feff00000041", "fffe000041000000", "feff0000", "0000fffe", ""]


def ours_decode(data, name):
    try:
        return kestrel.convert(data, "UTF-8", name).decode()
    except kestrel.ConversionError:
        return None


class Names(unittest.TestCase):
    def test_icu_names_open_the_right_codec(self):
        for icu_name, ours in NAMES:
            self.assertEqual(kestrel.canonicalize(icu_name), ours, icu_name)


@unittest.skipUnless(ICU, "ICU oracle not built")
class AgainstIcu(unittest.TestCase):
    def test_writes_what_icu_writes(self):
        for icu_name, _ in NAMES:
            if icu_name == "UTF-16,version=2":
                continue
            for text, theirs in zip(TEXTS, icu("encode", at_icu(icu_name, "encode"), TEXTS)):
                self.assertEqual(kestrel.convert(text.encode(), icu_name, "UTF-8"), theirs,
                                 (icu_name, text))
        # Our UTF-16 writes a big-endian mark, as ICU's "UTF-16,version=2".
        for text, theirs in zip(TEXTS, icu("encode", "UTF-16,version=2", TEXTS)):
            self.assertEqual(kestrel.convert(text.encode(), "UTF-16", "UTF-8"), theirs, text)

    def test_reads_what_icu_reads(self):
        raw = [bytes.fromhex(r) for r in RAW]
        for icu_name, _ in NAMES:
            for data, theirs in zip(raw, icu("decode", at_icu(icu_name, "decode"), raw)):
                self.assertEqual(ours_decode(data, icu_name), theirs, (icu_name, data.hex()))


class Failures(unittest.TestCase):
    def test_errno_and_offset(self):
        for name, data, err, offset in [
            ("UTF-16BE-BOM", b"\xff\xfe\x00A", errno.EILSEQ, 0),   # the other order's mark
            ("UTF-16LE-BOM", b"\xfe\xffA\x00", errno.EILSEQ, 0),
            ("UTF-16-BOM", b"\x00A", errno.EILSEQ, 0),                # no mark
            ("UTF-16-BOM", b"\xfe\xff\x00A\xdc\x00", errno.EILSEQ, 4),
            ("UTF-16-BOM", b"\xfe", errno.EINVAL, 0),
            ("UTF-16BE-BOM", b"\xfe\xff\x00A\xd8\x3d\xde", errno.EINVAL, 4),
            ("UTF-16LE-BOM", b"A\x00B", errno.EINVAL, 2),
        ]:
            with self.subTest(name=name, data=data):
                with self.assertRaises(kestrel.ConversionError) as e:
                    kestrel.convert(data, "UTF-8", name)
                self.assertEqual((e.exception.errno, e.exception.offset), (err, offset))


class Marks(unittest.TestCase):
    def test_no_bom_request_leaves_out_the_mark(self):
        for name, order in [("UTF-16BE-BOM", "utf-16-be"), ("UTF-16LE-BOM", "utf-16-le")]:
            with kestrel.Converter(name, "UTF-8") as c:
                c.control(kestrel.SET_NO_BOM, 1)
                self.assertEqual(c.convert(b"A"), "A".encode(order))

    def test_the_mark_comes_again_after_a_reset(self):
        with kestrel.Converter("UTF-16LE-BOM", "UTF-8") as c:
            self.assertEqual(c.convert(b"A"), b"\xff\xfeA\x00")
            c.reset()
            self.assertEqual(c.convert(b"B"), b"\xff\xfeB\x00")

    def test_every_split(self):
        data = b"\xfe\xff\x00A\xd8\x3d\xde\x00\x00B"
        for name in ["UTF-16BE-BOM", "UTF-16-BOM"]:
            for split in range(len(data) + 1):
                self.assertEqual(stream("UTF-8", name, data, split, 1),
                                 ("A\U0001F600B".encode(), 0, len(data)), (name, split))


if __name__ == "__main__":
    unittest.main()
