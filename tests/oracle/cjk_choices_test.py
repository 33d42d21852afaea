"""Where the oracles disagree about an encoding, the name follows the oracle
chosen in tools/gen_cjk.py, and the other reading stays available under the
other oracle's own name."""
import unittest

import cjk_common
import cjk_oracles
import kestrel

# name, code, our reading, other oracle, its converter, its reading, our
# name for the other reading
CHOICES = [
    ("SHIFT_JIS", "8160", (0x301C,), "icu", "ibm-943_P15A-2003", (0xFF5E,), "IBM-943_P15A-2003"),
    ("CP932", "8160", (0xFF5E,), "python", "shift_jis", (0x301C,), "SHIFT_JIS"),
    ("CP932", "1a", (0x1A,), "icu", "ibm-943_P15A-2003", (0x1C,), "IBM-943_P15A-2003"),
    ("CP932", "5c", (0x5C,), "python", "shift_jisx0213", (0xA5,), "SHIFT_JISX0213"),
    ("EUC-JP", "a1c1", (0x301C,), "icu", "euc-jp-2007", (0xFF5E,), "EUC-JP-2007"),
    ("GB2312", "a3a7", (0xFF07,), "icu", "ibm-1383_P110-1999", (0xB4,), "IBM-1383_P110-1999"),
    ("GBK", "80", None, "icu", "windows-936-2000", (0x20AC,), "CP936"),
    ("BIG5", "a145", (0x2022,), "icu", "windows-950-2000", (0x2027,), "WINDOWS-950-2000"),
    ("CP950", "c6a1", (0x30FE,), "icu", "windows-950-2000", (0xF6B1,), "WINDOWS-950-2000"),
    ("BIG5-HKSCS", "8840", (0x31C0,), "icu", "ibm-1375_P100-2008", (0xF303,), "IBM-1375_P100-2008"),
    ("BIG5-HKSCS", "8862", (0xCA, 0x304), "icu", "ibm-1375_P100-2008", (0xF325,),
     "IBM-1375_P100-2008"),
    ("EUC-KR", "a2e6", (0x20AC,), "icu", "ibm-970_P110_P110-2006_U2", None,
     "IBM-970_P110_P110-2006_U2"),
    ("CP949", "a1a4", (0xB7,), "icu", "ibm-1363_P11B-1998", (0x30FB,), "IBM-1363_P11B-1998"),
    ("EUC-TW", "a4be", (0x3038,), "icu", "ibm-964_P110-1999", (0x5341,), "IBM-964_P110-1999"),
    ("GB18030", "a6d9", (0xFE10,), "icu", "gb18030", (0xE78D,), "GB18030-2005"),
    ("GB18030-2005", "a8bc", (0x1E3F,), "python", "gb18030", (0xE7C7,), "GB18030-2000"),
]


def ours(name, code):
    got, bad = cjk_common.decode_marked(name, bytes.fromhex(code))
    return None if bad else tuple(got)


class Choices(unittest.TestCase):
    def test_choices(self):
        for name, code, mine, kind, conv, theirs, other in CHOICES:
            with self.subTest(name=name, code=code):
                self.assertNotEqual(mine, theirs)
                self.assertEqual(ours(name, code), mine)
                self.assertEqual(ours(other, code), theirs)
                if cjk_oracles.missing(kind):
                    continue
                oracle = cjk_oracles.oracle(kind, conv)
                self.assertEqual(oracle.decode([bytes.fromhex(code)])[0], theirs)


if __name__ == "__main__":
    unittest.main()
