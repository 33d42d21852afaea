"""The committed transliteration table is what tools/gen_translit.py makes
from ICU's transforms and the symbols list now; skipped without the ICU
oracle or with another ICU version."""
import os
import unittest

from regenerate import ROOT, Generator

COMMITTED = os.path.join(ROOT, "lib", "generated", "translit_tables.h")
ICU_ORACLE = os.environ.get("ICU_ORACLE") or ""
GENERATOR = Generator("gen_translit.py", "--icu-oracle", ICU_ORACLE)


@unittest.skipUnless(ICU_ORACLE, "ICU_ORACLE not set")
class RegenerateTranslitTables(unittest.TestCase):
    def test_committed_table_matches_icu(self):
        GENERATOR.assert_matches(self, COMMITTED)

    def test_check_notices_a_changed_table(self):
        # ß as "sz" instead of "ss".
        GENERATOR.assert_notices_change(self, COMMITTED, "0x0001, 0x0002, 0x0073, 0x0073,  // U+00DF",
                                        "0x0001, 0x0002, 0x0073, 0x007A,  // U+00DF")


if __name__ == "__main__":
    unittest.main()
