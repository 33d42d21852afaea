"""The single-byte encodings against Python's codecs, in-process, and their
names (see sbcs_oracles.py)."""
import encodings
import importlib
import pkgutil
import unittest

import kestrel
from sbcs_oracles import ORACLE_SETS, SETS, SingleByte, kestrel_decoding, python_oracle


class PythonOracle(SingleByte, unittest.TestCase):
    def test_sets_python_has(self):
        for s in ORACLE_SETS:
            if not s["python"]:
                continue
            with self.subTest(s["name"]):
                oracle = python_oracle(s)
                mine = kestrel_decoding(s)
                exact = self.compare(s, oracle, mine)
                self.round_trip(s, mine, exact)
                self.failures(s, oracle)

    def test_every_python_single_byte_codec_is_here(self):
        here = {s["python"] for s in SETS if s["python"]}
        for m in pkgutil.iter_modules(encodings.__path__):
            try:
                mod = importlib.import_module("encodings." + m.name)
            except ImportError:
                continue
            table = getattr(mod, "decoding_table", None)
            if isinstance(table, str) and len(table) == 256:
                self.assertIn(m.name, here)


class Names(unittest.TestCase):
    def test_listing_matches_the_tables(self):
        listed = {names[0]: names for names in kestrel.encodings()}
        for s in SETS:
            self.assertEqual(listed.get(s["name"]), s["names"])
            for n in s["names"]:
                self.assertEqual(kestrel.canonicalize(n), s["name"])
                self.assertEqual(kestrel.canonicalize(n.lower().replace("-", "_")), s["name"])

    def test_common_names(self):
        cases = {"latin1": "ISO-8859-1", "ISO8859-15": "ISO-8859-15", "l2": "ISO-8859-2",
                 "windows-1252": "CP1252", "ms-ansi": "CP1252", "cp819": "ISO-8859-1",
                 "IBM819": "ISO-8859-1", "csisolatin1": "ISO-8859-1", "iso-ir-100": "ISO-8859-1",
                 "437": "CP437", "ibm850": "CP850", "koi8r": "KOI8-R", "tis620": "TIS-620",
                 "windows-874": "CP874", "mac": "MACINTOSH", "macroman": "MACINTOSH",
                 "x-mac-cyrillic": "MAC-CYRILLIC", "ebcdic-cp-us": "CP037", "ibm1047": "CP1047",
                 "cp1140": "CP1140", "IBM01141": "CP1141", "roman8": "HP-ROMAN8",
                 "rk1048": "RK1048", "ptcp154": "PT154", "armscii8": "ARMSCII-8",
                 "gsm0338": "GSM-03.38"}
        for alias, canonical in cases.items():
            self.assertEqual(kestrel.canonicalize(alias), canonical, alias)


if __name__ == "__main__":
    unittest.main()
