"""Chinese encodings (GB, Big5, EUC-TW) against Python's codecs and ICU."""
import unittest

import cjk_common

cjk_common.make_tests(globals(), ["gb2312", "gbk", "cp936", "big5", "cp950", "big5hkscs",
                                  "euc_tw"])


class EucTwChoices(unittest.TestCase):
    def setUp(self):
        why = cjk_common.cjk_oracles.icu_missing()
        if why:
            self.skipTest(why)

    def test_plane1_four_byte_form(self):
        """CNS plane 1 reads in its four-byte form too (ICU's table lacks
        it); it is written in the two-byte form."""
        icu = cjk_common.cjk_oracles.IcuOracle("euc-tw-2014")
        self.assertEqual(icu.decode([b"\x8e\xa1\xc4\xa1", b"\xc4\xa1"]), [None, (0x4E00,)])
        k = cjk_common.kestrel
        self.assertEqual(k.convert(b"\x8e\xa1\xc4\xa1", "UTF-8", "EUC-TW"), "一".encode())
        self.assertEqual(k.convert("一".encode(), "EUC-TW", "UTF-8"), b"\xc4\xa1")


if __name__ == "__main__":
    unittest.main()
