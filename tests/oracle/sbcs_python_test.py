"""The single-byte encodings against Python's codecs, in-process, and their
names (see sbcs_oracles.py)."""
import encodings
import importlib
import os
import pkgutil
import sys
import unittest

import kestrel
from sbcs_oracles import ORACLE_SETS, SETS, SingleByte, python_oracle, table_oracle

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
X11_DIR = "/usr/share/fonts/X11/encodings"


class PythonOracle(SingleByte, unittest.TestCase):
    def test_sets_python_has(self):
        for s in ORACLE_SETS:
            if not s["python"]:
                continue
            with self.subTest(s["name"]):
                self.check_set(s, python_oracle(s))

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


@unittest.skipUnless(os.path.isdir(X11_DIR), "no X11 font encoding files")
class X11Files(SingleByte, unittest.TestCase):
    """The sets that only X11's font encoding files have, against those files
    as the generator reads them (with its documented fixes)."""

    def test_sets_from_x11(self):
        sys.path.insert(0, os.path.join(ROOT, "tools"))
        import gen_sbcs
        for s in SETS:
            if not s["x11"]:
                continue
            with self.subTest(s["name"]):
                self.check_set(s, table_oracle(gen_sbcs.x11_table(X11_DIR, s["x11"])))


class WhatwgRules(SingleByte, unittest.TestCase):
    """The sets that the WHATWG Encoding Standard defines by a rule
    (x-user-defined), against the rule as the generator has it."""

    def test_sets_from_whatwg(self):
        sys.path.insert(0, os.path.join(ROOT, "tools"))
        import gen_sbcs
        whatwg = [s for s in SETS if s.get("whatwg")]
        self.assertEqual([s["name"] for s in whatwg], ["X-USER-DEFINED"])
        for s in whatwg:
            with self.subTest(s["name"]):
                t = gen_sbcs.whatwg_table(s["whatwg"])
                self.assertEqual(t.dec, list(range(0x80)) + list(range(0xF780, 0xF800)))
                self.check_set(s, table_oracle(t))


class Choices(unittest.TestCase):
    """Where the sources disagree: the common name has Python's mapping, the
    other source's stays under its own name (see tools/gen_sbcs.py)."""

    def decodes(self, name, byte):
        try:
            return kestrel.convert(bytes([byte]), "UTF-32LE", name)
        except kestrel.ConversionError:
            return None

    def test_choices(self):
        u = lambda cp: cp.to_bytes(4, "little")
        cases = [
            ("CP1252", 0x81, None), ("CP5348", 0x81, u(0x81)),  # ICU's windows-1252
            ("CP437", 0x1A, u(0x1A)), ("IBM-437_P100-1995", 0x1A, u(0x1C)),
            ("CP850", 0x7F, u(0x7F)), ("IBM-850_P100-1995", 0x7F, u(0x1A)),
            ("CP273", 0xBC, u(0x203E)), ("IBM-273_P100-1995", 0xBC, u(0xAF)),
            ("CP874", 0xDB, None), ("WINDOWS-874-2000", 0xDB, u(0xF8C1)),
            ("TIS-620", 0xA0, None), ("ISO-8859-11", 0xA0, u(0xA0)),
            ("ARMSCII-8", 0xA1, None), ("ARMSCII-8", 0xA5, u(0x28)),  # X11 fixes
            ("MULELAO-1", 0xA3, None), ("MULELAO-1", 0xA0, u(0xA0)),
        ]
        for name, byte, want in cases:
            self.assertEqual(self.decodes(name, byte), want, f"{name} {byte:#x}")
        # A one-way decoding encodes to the byte that round-trips.
        self.assertEqual(kestrel.convert(b")", "ARMSCII-8", "UTF-8"), b")")
        # EBCDIC's SUB, of the seven bytes that CP875 reads as U+001A.
        self.assertEqual(kestrel.convert(b"\x1a", "CP875", "UTF-8"), b"\x3f")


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
