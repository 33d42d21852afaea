"""ICU's EBCDIC double-byte converters (SO/SI and double-byte only)."""
import unittest

import cjk_common
import kestrel

cjk_common.make_tests(globals(), ["ibm930", "ibm933", "ibm935", "ibm937", "ibm939", "ibm1364",
                                  "ibm1371", "ibm1388", "ibm1390", "ibm1399", "ibm16684"])


class ShiftState(unittest.TestCase):
    def test_shifts(self):
        """SO and SI are written only where the form changes, and SI at the
        flush; a reset forgets the shift."""
        k = kestrel
        self.assertEqual(k.convert("漢字ab字".encode(), "IBM-939", "UTF-8").hex(),
                         "0e4f5848f20f81820e48f20f")
        with k.Converter("IBM-939", "UTF-8") as c:
            self.assertEqual(c.convert("字".encode(), final=False).hex(), "0e48f2")
            self.assertEqual(c.convert(b"", final=True).hex(), "0f")
        with k.Converter("UTF-8", "IBM-939") as c:
            self.assertEqual(c.convert(bytes.fromhex("0e48f2"), final=False), "字".encode())
            c.reset()
            self.assertEqual(c.convert(bytes.fromhex("81")), b"a")


if __name__ == "__main__":
    unittest.main()
