"""Korean encodings against Python's codecs."""
import unittest

import cjk_common
import kestrel

cjk_common.make_tests(globals(), ["euc_kr", "cp949", "johab"])


def _accepts_filler(self, b):
    # A lone hangul filler reads as U+3164 here; Python only accepts it as
    # the start of a make-up sequence.
    return b.startswith(b"\xa4\xd4")


def _oracle_encode(self, cps):
    # Python writes the syllables that KS X 1001 lacks as make-up
    # sequences, which the generator leaves to the codec.
    out = {u: self.code_of((u,)) for u in cps}
    for u in range(0xAC00, 0xD7A4):
        if out.get(u, 0) is None:
            out[u] = chr(u).encode("euc_kr")
    return out


Test_euc_kr.accepted_extra = _accepts_filler  # noqa: F821
Test_euc_kr.oracle_encode = _oracle_encode  # noqa: F821


class EucKrMakeUp(unittest.TestCase):
    """The KS X 1001 annex 3 make-up sequences of EUC-KR."""

    def test_every_syllable(self):
        syl = "".join(chr(u) for u in range(0xAC00, 0xD7A4))
        ours = kestrel.convert(syl.encode(), "EUC-KR", "UTF-8")
        self.assertEqual(ours, syl.encode("euc_kr"))
        self.assertEqual(kestrel.convert(ours, "UTF-8", "EUC-KR").decode(), syl)

    def test_every_sequence(self):
        """All 19 x 21 x 28 sequences, including those of syllables that KS
        X 1001 has, read as Python reads them."""
        ini = [0xa1, 0xa2, 0xa4, 0xa7, 0xa8, 0xa9, 0xb1, 0xb2, 0xb3, 0xb5, 0xb6, 0xb7, 0xb8,
               0xb9, 0xba, 0xbb, 0xbc, 0xbd, 0xbe]
        fin = [0xd4, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa9, 0xaa, 0xab, 0xac, 0xad,
               0xae, 0xaf, 0xb0, 0xb1, 0xb2, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xba, 0xbb, 0xbc,
               0xbd, 0xbe]
        data = bytearray()
        for i in ini:
            for v in range(0xbf, 0xd4):
                for f in fin:
                    data += bytes([0xa4, 0xd4, 0xa4, i, 0xa4, v, 0xa4, f])
        self.assertEqual(kestrel.convert(bytes(data), "UTF-8", "EUC-KR"),
                         bytes(data).decode("euc_kr").encode())

    def test_filler(self):
        self.assertEqual(kestrel.convert("\u3164".encode(), "EUC-KR", "UTF-8"), b"\xa4\xd4")
        self.assertEqual(kestrel.convert(b"\xa4\xd4A", "UTF-8", "EUC-KR"), "\u3164A".encode())
        # A sequence that breaks off: the filler, then what follows.
        self.assertEqual(kestrel.convert(b"\xa4\xd4\xa4\xa1\xa4\xa1\xa4\xd4A", "UTF-8",
                                         "EUC-KR"), "\u3164\u3131\u3131\u3164A".encode())
        self.assertEqual(kestrel.convert(b"\xa4\xd4\xa4\xa1\xa4\xbf\xa4\xa8", "UTF-8", "EUC-KR"),
                         "\u3164\u3131\u314f\u3138".encode())

    def test_cut_sequence(self):
        """A make-up sequence cut anywhere by the end of a call is taken as
        far as it goes: the next call completes the syllable; at the end of
        the input the filler and each whole jamo stand alone (KS X 1001 and
        ICU read the filler alone as U+3164), and half a jamo is incomplete."""
        seq = b"\xa4\xd4\xa4\xa1\xa4\xbf\xa4\xa2"
        alone = ["\u3164", "\u3131", "\u314f"]
        for cut in range(1, 8):
            with self.subTest(cut=cut):
                with kestrel.Converter("UTF-8", "EUC-KR") as c:
                    r, err, consumed, out = c.step(b"A" + seq[:cut], 100)
                    self.assertEqual((err, consumed), (22 if cut % 2 else 0, cut + 1 - cut % 2))
                    out += c.convert(seq[consumed - 1:])
                    self.assertEqual(out, "A\uac02".encode())
                whole = "A" + "".join(alone[:cut // 2])
                if cut % 2:
                    with kestrel.Converter("UTF-8", "EUC-KR") as c:
                        with self.assertRaises(kestrel.ConversionError) as e:
                            c.convert(b"A" + seq[:cut])
                        self.assertEqual((e.exception.errno, e.exception.offset), (22, cut))
                else:
                    self.assertEqual(kestrel.convert(b"A" + seq[:cut], "UTF-8", "EUC-KR"), whole.encode())


if __name__ == "__main__":
    unittest.main()
