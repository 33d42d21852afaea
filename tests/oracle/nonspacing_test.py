"""The committed non-spacing table of uc_width is what its generator makes.

Runs tools/gen_nonspacing.py over the Unicode data installed on this machine
(never installing any) and compares with srclib/uniwidth/generated/nonspacing.h;
skips when the data is not here (tools/gen_nonspacing.py installs it).
"""

import os
import unittest

from regenerate import ROOT, Generator

GENERATOR = Generator("gen_nonspacing.py", "--no-setup", timeout=120)
COMMITTED = os.path.join(ROOT, "srclib", "uniwidth", "generated", "nonspacing.h")


class RegenerateNonspacing(unittest.TestCase):
    def test_committed_table_matches_data(self):
        GENERATOR.assert_matches(self, COMMITTED)

    def test_check_notices_a_changed_table(self):
        # One bit less in row 0: U+00AD no longer non-spacing.
        GENERATOR.assert_notices_change(self, COMMITTED, "0xff, 0x00, 0x20, 0x00", "0xff, 0x00, 0x00, 0x00")


if __name__ == "__main__":
    unittest.main()
