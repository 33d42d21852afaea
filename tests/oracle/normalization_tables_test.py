"""The committed normalization tables are what tools/gen_normalization.py
makes from the Unicode Character Database on this machine (Debian's
unicode-data); skipped when the data is absent or of another version."""
import os
import unittest

from regenerate import ROOT, Generator

GENERATOR = Generator("gen_normalization.py")
COMMITTED = os.path.join(ROOT, "lib", "generated", "normalization_tables.h")


class RegenerateNormalizationTables(unittest.TestCase):
    def test_committed_tables_match_data(self):
        GENERATOR.assert_matches(self, COMMITTED)

    def test_check_notices_a_changed_table(self):
        # U+0300's combining class, 230 (0xE6), made 220 (0xDC).
        GENERATOR.assert_notices_change(self, COMMITTED, "0x000300E6", "0x000300DC")


if __name__ == "__main__":
    unittest.main()
