"""The committed single-byte tables are what tools/gen_sbcs.py makes from its
sources; skipped when a source is missing or not the pinned version."""
import os
import subprocess
import sys
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ICU_ORACLE = os.environ.get("ICU_ORACLE") or ""


class GeneratedTables(unittest.TestCase):
    @unittest.skipUnless(ICU_ORACLE, "ICU_ORACLE not set")
    def test_tables_are_current(self):
        r = subprocess.run([sys.executable, os.path.join(ROOT, "tools", "gen_sbcs.py"), "--check",
                            "--icu-oracle", ICU_ORACLE], capture_output=True, text=True)
        if r.returncode == 77:
            self.skipTest(r.stderr.strip())
        self.assertEqual(r.returncode, 0, r.stderr)


if __name__ == "__main__":
    unittest.main()
