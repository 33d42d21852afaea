"""IMAP-mailbox-name (RFC 3501's modified UTF-7) against ICU: the whole
repertoire byte for byte, what it reads and rejects, and conversion in
pieces."""
import errno
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import kestrel  # noqa: E402
from streaming import ALL, ICU, icu, pieces, stream  # noqa: E402

NAME = "IMAP-mailbox-name"

# Input, then what it decodes to, or (errno, offset).
CASES = [
    (b"INBOX/Sent &- Drafts", "INBOX/Sent & Drafts"), (b" !\"#$%'()*+,-./09:;<=>?@AZ[\\]^_`az{|}~", None),
    (b"&-", "&"), (b"&-&-", "&&"), (b"&AOk-", "é"), (b"&AOkA6Q-", "éé"), (b"&AOk-&AOk-", "éé"),
    (b"&AOk--", "é-"), (b"&AAA-", "\0"), (b"&Jjo-", "☺"), (b"&U,BTFw-", "台北"),
    (b"&2D3eAA-", "\U0001F600"), (b"~peter/mail/&U,BTFw-/&ZeVnLIqe-", "~peter/mail/台北/日本語"),
    (b"&AGE-", (errno.EILSEQ, 1)),       # printable ASCII in base64
    (b"&AOkAQQ-", (errno.EILSEQ, 4)),
    (b"&AOl-", (errno.EILSEQ, 4)),       # nonzero padding bits
    (b"&AOkA-", (errno.EILSEQ, 4)),      # a sextet too many
    (b"&,,,-", (errno.EILSEQ, 4)),
    (b"&U/BTFw-", (errno.EILSEQ, 1)),    # "/" is not in the alphabet
    (b"a&AOk&AOk-", (errno.EILSEQ, 5)),  # a run not ended by "-"
    (b"&AOk.x", (errno.EILSEQ, 4)),
    (b"&x-", (errno.EILSEQ, 1)),
    (b"&.", (errno.EILSEQ, 1)),
    (b"ab\x7f", (errno.EILSEQ, 2)),      # bytes outside 0x20-0x7E
    (b"ab\x0a", (errno.EILSEQ, 2)),
    (b"ab\xc3\xa9", (errno.EILSEQ, 2)),
    (b"&2D0-", (errno.EILSEQ, 1)),       # lone surrogates (ICU passes them)
    (b"&3gA-", (errno.EILSEQ, 1)),
    (b"&AOk", (errno.EINVAL, 4)),        # input ending inside a run
    (b"&AOkx", (errno.EINVAL, 4)),
    (b"&", (errno.EINVAL, 1)),
    (b"&AO", (errno.EINVAL, 1)),
]


def decode(data):
    return kestrel.convert(data, "UTF-8", NAME).decode()


class Imap(unittest.TestCase):
    def test_cases(self):
        for data, want in CASES:
            with self.subTest(data=data):
                if want is None:
                    self.assertEqual(decode(data), data.decode())
                elif isinstance(want, str):
                    self.assertEqual(decode(data), want)
                else:
                    with self.assertRaises(kestrel.ConversionError) as e:
                        decode(data)
                    self.assertEqual((e.exception.errno, e.exception.offset), want)

    def test_round_trip(self):
        self.assertEqual(decode(kestrel.convert(ALL.encode(), NAME, "UTF-8")), ALL)

    def test_every_split_and_one_byte_of_room(self):
        text = "a&b\u00e9&\U0001F600 c\u53f0-/,"
        data = kestrel.convert(text.encode(), NAME, "UTF-8")
        self.assertEqual(data, b"a&-b&AOk-&-&2D3eAA- c&U,A--/,")
        for split in range(len(data) + 1):
            self.assertEqual(stream("UTF-8", NAME, data, split, 1), (text.encode(), 0, len(data)))
        for split in range(len(text.encode()) + 1):
            self.assertEqual(stream(NAME, "UTF-8", text.encode(), split, 1), (data, 0, len(text.encode())))


@unittest.skipUnless(ICU, "ICU oracle not built")
class AgainstIcu(unittest.TestCase):
    def test_writes_what_icu_writes(self):
        texts = pieces(ALL, 2500) + ["a&b", "&", "é&", "&é", "é-", "é é", "\x7f\x00\n", "A-"]
        for text, theirs in zip(texts, icu("encode", NAME, texts)):
            self.assertEqual(kestrel.convert(text.encode(), NAME, "UTF-8"), theirs, text[:20])
            self.assertEqual(decode(theirs), text)

    def test_reads_and_rejects_what_icu_does(self):
        cases = [data for data, want in CASES if data not in (b"&2D0-", b"&3gA-")]
        for (data, want), theirs in zip([(d, w) for d, w in CASES if d in cases],
                                        icu("decode", NAME, cases)):
            if isinstance(want, tuple):
                self.assertIsNone(theirs, data)
            else:
                self.assertEqual(theirs, decode(data), data)


if __name__ == "__main__":
    unittest.main()
