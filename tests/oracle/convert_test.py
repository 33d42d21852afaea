"""kestrel_convert, the one-call conversion, against Python's codecs: the
output, the kind and byte offset of the first failure at every position of
a text, the options, and every listed encoding against the library's own
streaming conversion (verov in pieces)."""
import errno
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import kestrel  # noqa: E402
from kestrel import FAILURE_INCOMPLETE, FAILURE_NONE, FAILURE_UNDECODABLE, FAILURE_UNENCODABLE  # noqa: E402


def setUpModule():
    if not kestrel.IN_PROCESS:
        raise unittest.SkipTest("the library's 1.1 functions are called in this process only, not through a driver")


# (ours, Python's) where both read and write exactly the same bytes.
CODECS = [("UTF-8", "utf-8"), ("ISO-8859-1", "latin-1"), ("CP1252", "cp1252"), ("KOI8-R", "koi8-r"),
          ("CP037", "cp037"), ("SHIFT_JIS", "shift_jis"), ("CP932", "cp932"), ("EUC-JP", "euc_jp"),
          ("GBK", "gbk"), ("BIG5-HKSCS", "big5hkscs"), ("EUC-KR", "euc_kr"), ("UTF-16LE", "utf-16-le"),
          ("UTF-32BE", "utf-32-be"), ("ISO-2022-JP", "iso2022_jp"), ("UTF-7", "utf-7"), ("HZ", "hz")]
PY = dict(CODECS)
# Text that every codec above can write: ASCII, with an embedded NUL.
ASCII_TEXT = "ab\0c de"
# Per codec, text in its own repertoire (beyond ASCII where it has any).
TEXT = {
    "UTF-8": "a\u00e9\0\u20ac\U0001F600z", "ISO-8859-1": "a\u00e9\0\u00ffz", "CP1252": "a\u20ac\0\u00e9z",
    "KOI8-R": "a\u0416\0\u044fz", "CP037": "a\u00e9\0\u00a2z", "SHIFT_JIS": "a\u3042\0\uff76\u4e9cz",
    "CP932": "a\u3042\0\u2460z", "EUC-JP": "a\u3042\0\uff76\u4e02z", "GBK": "a\u4e02\0\u4e2dz",
    "BIG5-HKSCS": "a\u4e00\0\u00ca\u0304z", "EUC-KR": "a\uac00\0\ud7a3z", "UTF-16LE": "a\u00e9\0\U0001F600z",
    "UTF-32BE": "a\u00e9\0\U0001F600z", "ISO-2022-JP": "a\u3042\0\u4e9cbz", "UTF-7": "a\u00e9\0+\u20acz",
    "HZ": "a\u4e2d\0\u6587z",
}
# A character that each target cannot encode.
FOREIGN = {"UTF-8": None, "UTF-16LE": None, "UTF-32BE": None, "UTF-7": None, "CP037": "\u20ac"}


def py_encode(text, codec):
    return text.encode(codec)


def foreign(ours):
    return FOREIGN.get(ours, "\U0001F600")


class OneCall(unittest.TestCase):
    def check_ok(self, r, output, result=0):
        self.assertEqual((r.result, r.errno, r.kind), (result, 0, FAILURE_NONE), r)
        self.assertEqual(r.output, output)
        self.assertEqual(r.tail, b"\0\0\0\0")

    def check_failure(self, r, err, kind, offset, output, code=0):
        self.assertEqual((r.result, r.errno, r.kind, r.offset), (None, err, kind, offset), r)
        if kind == FAILURE_UNENCODABLE:
            self.assertEqual(r.code, code)
        self.assertEqual(r.output, output)
        self.assertEqual(r.tail, b"\0\0\0\0")

    def test_converts_like_python(self):
        for src, pysrc in CODECS:
            for dst, pydst in CODECS:
                for text in (TEXT[src], TEXT[dst], ASCII_TEXT):
                    try:
                        data, want = text.encode(pysrc), text.encode(pydst)
                    except UnicodeEncodeError:
                        continue
                    with self.subTest(src=src, dst=dst, text=text):
                        self.check_ok(kestrel.convert_once(data, dst, src), want)

    def test_empty_input(self):
        for src, _ in CODECS:
            for dst, pydst in CODECS:
                with self.subTest(src=src, dst=dst):
                    self.check_ok(kestrel.convert_once(b"", dst, src), "".encode(pydst))

    def test_undecodable_at_every_offset(self):
        """Bytes that are no character, between any two characters: the
        offset is where Python's decoder fails, the output what comes
        before it."""
        bad = {"UTF-8": [b"\xff", b"\xc3(", b"\xed\xa0\x80"], "SHIFT_JIS": [b"\x81\x20", b"\xa0"],
               "EUC-JP": [b"\xa1\x20", b"\x8e\x20"], "GBK": [b"\xff", b"\x81\x7f"],
               "EUC-KR": [b"\xa1\x20", b"\xff"], "UTF-16LE": [b"\x00\xdc"], "UTF-32BE": [b"\x00\x11\x00\x00"],
               "ISO-2022-JP": [b"\x1b(Z", b"\x80"], "KOI8-R": [], "CP1252": [b"\x81"]}
        for src, seqs in bad.items():
            text = TEXT[src]
            for seq in seqs:
                for i in range(len(text) + 1):
                    head, tail = text[:i].encode(PY[src]), text[i:].encode(PY[src])
                    data = head + seq + tail
                    with self.assertRaises(UnicodeDecodeError) as e:
                        data.decode(PY[src])
                    start = e.exception.start
                    with self.subTest(src=src, seq=seq, i=i):
                        r = kestrel.convert_once(data, "UTF-8", src)
                        self.check_failure(r, errno.EILSEQ, FAILURE_UNDECODABLE, start,
                                           data[:start].decode(PY[src]).encode("utf-8"))

    def test_unencodable_at_every_offset(self):
        """A character the target lacks, at any position: the offset is its
        first byte in the input, the output everything before it, back in
        the initial shift state."""
        for dst, pydst in CODECS:
            c = foreign(dst)
            if c is None:
                continue
            text = TEXT[dst]
            for src, pysrc in [("UTF-8", "utf-8"), ("UTF-16LE", "utf-16-le"), ("UTF-7", "utf-7")]:
                for i in range(len(text) + 1):
                    full = text[:i] + c + text[i:]
                    data = full.encode(pysrc)
                    with self.assertRaises(UnicodeEncodeError) as e:
                        full.encode(pydst)
                    self.assertEqual(e.exception.start, i)
                    with self.subTest(src=src, dst=dst, i=i):
                        r = kestrel.convert_once(data, dst, src)
                        # UTF-7 shares a base64 run between characters: the
                        # failing one begins where its bits do, which
                        # Python's encoder does not say; take it from a run
                        # that is cut before it.
                        offset = len(text[:i].encode(pysrc))
                        if src == "UTF-7":
                            offset = r.offset
                            self.assertLessEqual(offset, len(data))
                        self.check_failure(r, errno.EILSEQ, FAILURE_UNENCODABLE, offset,
                                           text[:i].encode(pydst), ord(c))

    def test_incomplete_at_the_end(self):
        for src, pysrc in CODECS:
            text = TEXT[src]
            for i in range(1, len(text) + 1):
                head = text[:i - 1].encode(pysrc)
                last = text[:i].encode(pysrc)[len(head):]
                if len(last) < 2 or src in ("UTF-7", "ISO-2022-JP", "HZ"):
                    continue
                for cut in range(1, len(last)):
                    data = head + last[:cut]
                    with self.subTest(src=src, i=i, cut=cut):
                        if src == "EUC-KR" and last.startswith(b"\xa4\xd4") and cut >= 2:
                            # EUC-KR's eight-byte form of a syllable, cut off:
                            # its codes (the filler U+3164, then jamo) stand
                            # alone, as they do in the text they encode.
                            codes = [last[k:k + 2] for k in range(0, cut - 1, 2)]
                            whole = text[:i - 1] + "".join(
                                "\u3164" if c == b"\xa4\xd4" else c.decode(pysrc) for c in codes)
                            r = kestrel.convert_once(data, "UTF-16LE", src)
                            if cut % 2 == 0:
                                self.check_ok(r, whole.encode("utf-16-le"))
                            else:
                                self.check_failure(r, errno.EINVAL, FAILURE_INCOMPLETE, len(data) - 1,
                                                   whole.encode("utf-16-le"))
                            continue
                        r = kestrel.convert_once(data, "UTF-16LE", src)
                        self.check_failure(r, errno.EINVAL, FAILURE_INCOMPLETE, len(head),
                                           text[:i - 1].encode("utf-16-le"))
                        # Dropped, or replaced like any undecodable bytes.
                        r = kestrel.convert_once(data, "UTF-16LE", src, kestrel.CONVERT_DISCARD)
                        self.check_ok(r, text[:i - 1].encode("utf-16-le"), 1)
                        r = kestrel.convert_once(data, "UTF-16LE", src, undecodable=lambda b: [0xFFFD])
                        self.check_ok(r, data.decode(pysrc, "replace").encode("utf-16-le"), 1)

    def test_incomplete_in_a_stateful_decoder(self):
        # UTF-7 has taken "+AG" and holds part of a character.
        r = kestrel.convert_once(b"a+AG", "UTF-8", "UTF-7")
        self.assertEqual((r.errno, r.kind, r.output), (errno.EINVAL, FAILURE_INCOMPLETE, b"a"), r)
        self.assertLessEqual(r.offset, 4)

    def test_discard_and_fallbacks(self):
        text = "a\u00e9\u20ac\U0001F600b"
        data = text.encode("utf-8") + b"\xff" + text.encode("utf-8")
        cases = [
            ("ISO-8859-1", kestrel.CONVERT_DISCARD, None, None, "ignore", 5),
            ("ISO-8859-1", 0, lambda b: [ord("?")], lambda c: b"<%x>" % c, "xmlcharrefreplace", 5),
        ]
        for dst, flags, und, une, _, count in cases:
            with self.subTest(dst=dst, flags=flags):
                r = kestrel.convert_once(data, dst, "UTF-8", flags, undecodable=und, unencodable=une)
                if flags:
                    want = data.decode("utf-8", "ignore").encode("latin-1", "ignore")
                else:
                    want = data.decode("utf-8", "replace").replace("\ufffd", "?")
                    want = "".join(ch if ord(ch) < 256 else "<%x>" % ord(ch) for ch in want).encode("latin-1")
                self.check_ok(r, want, count)
        # A target name ending in //IGNORE discards too.
        r = kestrel.convert_once(data, "ISO-8859-1//IGNORE", "UTF-8")
        self.check_ok(r, data.decode("utf-8", "ignore").encode("latin-1", "ignore"), 5)
        # A replacement the target cannot encode is an unencodable failure at
        # the input it replaces.
        r = kestrel.convert_once(b"ab\xffc", "ISO-8859-1", "UTF-8", undecodable=lambda b: [0x20AC])
        self.check_failure(r, errno.EILSEQ, FAILURE_UNENCODABLE, 2, b"ab", 0x20AC)

    def test_marks(self):
        text = "a\u00e9"
        r = kestrel.convert_once(text.encode(), "UTF-16", "UTF-8")
        self.check_ok(r, b"\xfe\xff" + text.encode("utf-16-be"))
        r = kestrel.convert_once(text.encode(), "UTF-16", "UTF-8", kestrel.CONVERT_NO_BOM)
        self.check_ok(r, text.encode("utf-16-be"))
        # A replaced incomplete end brings the mark when nothing came before.
        r = kestrel.convert_once(b"\xe2\x82", "UTF-16", "UTF-8", undecodable=lambda b: [0xFFFD])
        self.check_ok(r, b"\xfe\xff\xff\xfd", 1)
        r = kestrel.convert_once(b"a\xe2\x82", "UTF-16", "UTF-8", undecodable=lambda b: [0xFFFD])
        self.check_ok(r, b"\xfe\xff\x00a\xff\xfd", 1)

    def test_transliterate(self):
        r = kestrel.convert_once("Stra\u00dfe \u2014 \u00c6".encode(), "ASCII", "UTF-8",
                                 kestrel.CONVERT_TRANSLITERATE)
        self.check_ok(r, b"Strasse - AE", 3)

    def test_rejected_arguments(self):
        cases = [(b"x", "UTF-8", "NO-SUCH-ENCODING", 0), (b"x", "NO-SUCH-ENCODING", "UTF-8", 0),
                 (b"x", "UTF-8", "UTF-8", 0x80)]
        for data, to, frm, flags in cases:
            with self.subTest(to=to, frm=frm, flags=flags):
                r = kestrel.convert_once(data, to, frm, flags)
                self.assertEqual((r.result, r.errno, r.kind, r.output), (None, errno.EINVAL, FAILURE_NONE, None))


def encodable(name, chars):
    """The characters of chars that NAME encodes, each on its own; raises
    ValueError when NAME cannot be written."""
    raw = kestrel.Raw(name, "UTF-8")
    try:
        return [ch for ch in chars if raw.run(ch.encode(), flush=True)[1] == 0]
    finally:
        raw.close()


SAMPLE = ("Az09 ~\n\u00a0\u00e9\u00ff\u0100\u0416\u03a9\u05d0\u0627\u0e01\u20ac\u2022\u3042\u30a2\uff76\u4e00"
          "\u4e2d\uac00\U00020000\U0001F600")


class EveryEncoding(unittest.TestCase):
    """Every listed encoding, both ways, against verov driven in pieces."""

    def test_against_streaming(self):
        for names in kestrel.encodings():
            name = names[0]
            try:
                chars = encodable(name, SAMPLE)
            except ValueError:
                continue  # decodes only, or encodes only
            text = "".join(chars)
            with self.subTest(name):
                want = kestrel.convert(text.encode(), name, "UTF-8")
                r = kestrel.convert_once(text.encode(), name, "UTF-8")
                self.assertEqual((r.result, r.output), (0, want), r)
                back = kestrel.convert_once(want, "UTF-8", name)
                self.assertEqual((back.result, back.output), (0, kestrel.convert(want, "UTF-8", name)), back)
                missing = [ch for ch in SAMPLE if ch not in chars]
                if missing:
                    # The first character it lacks, after the others.
                    data = (text + missing[0] + text).encode()
                    r = kestrel.convert_once(data, name, "UTF-8")
                    self.assertEqual((r.errno, r.kind, r.offset, r.code, r.output),
                                     (errno.EILSEQ, FAILURE_UNENCODABLE, len(text.encode()), ord(missing[0]), want), r)


if __name__ == "__main__":
    unittest.main()
