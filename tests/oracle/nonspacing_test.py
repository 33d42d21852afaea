"""The committed non-spacing table of uc_width is what its generator makes.

Runs tools/gen_nonspacing.py over the Unicode data installed on this machine
(never installing any) and compares with srclib/uniwidth/generated/nonspacing.h;
skips when the data is not here (tools/gen_nonspacing.py installs it).
"""

import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
TOOL = os.path.join(ROOT, "tools", "gen_nonspacing.py")
COMMITTED = os.path.join(ROOT, "srclib", "uniwidth", "generated", "nonspacing.h")
EXIT_NO_DATA = 77


class RegenerateNonspacing(unittest.TestCase):
    def run_tool(self, *args):
        return subprocess.run([sys.executable, TOOL, "--no-setup", *args],
                              capture_output=True, text=True, timeout=120)

    def test_committed_table_matches_data(self):
        r = self.run_tool("--check", COMMITTED)
        if r.returncode == EXIT_NO_DATA:
            self.skipTest(r.stderr.strip())
        self.assertEqual(r.returncode, 0, r.stderr)

    def test_check_notices_a_changed_table(self):
        with open(COMMITTED, encoding="utf-8") as f:
            text = f.read()
        # One bit less in row 0: U+00AD no longer non-spacing.
        changed = text.replace("0xff, 0x00, 0x20, 0x00", "0xff, 0x00, 0x00, 0x00", 1)
        self.assertNotEqual(changed, text)
        with tempfile.NamedTemporaryFile("w", suffix=".h", delete=False) as f:
            f.write(changed)
        try:
            r = self.run_tool("--check", f.name)
        finally:
            os.unlink(f.name)
        if r.returncode == EXIT_NO_DATA:
            self.skipTest(r.stderr.strip())
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn("differs", r.stderr)


if __name__ == "__main__":
    unittest.main()
