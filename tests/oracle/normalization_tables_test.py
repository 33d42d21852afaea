"""The committed normalization tables are what tools/gen_normalization.py
makes from the Unicode Character Database on this machine (Debian's
unicode-data); skipped when the data is absent or of another version."""
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TOOL = os.path.join(ROOT, "tools", "gen_normalization.py")
COMMITTED = os.path.join(ROOT, "lib", "generated", "normalization_tables.h")
EXIT_NO_DATA = 77


class RegenerateNormalizationTables(unittest.TestCase):
    def run_tool(self, *args):
        return subprocess.run([sys.executable, TOOL, *args], capture_output=True, text=True, timeout=300)

    def test_committed_tables_match_data(self):
        r = self.run_tool("--check", COMMITTED)
        if r.returncode == EXIT_NO_DATA:
            self.skipTest(r.stderr.strip())
        self.assertEqual(r.returncode, 0, r.stderr)

    def test_check_notices_a_changed_table(self):
        with open(COMMITTED, encoding="utf-8") as f:
            text = f.read()
        # U+0300's combining class, 230 (0xE6), made 220 (0xDC).
        changed = text.replace("0x000300E6", "0x000300DC", 1)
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
