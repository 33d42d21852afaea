"""The committed transliteration table is what tools/gen_translit.py makes
from ICU's transforms and the symbols list now; skipped without the ICU
oracle or with another ICU version."""
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TOOL = os.path.join(ROOT, "tools", "gen_translit.py")
COMMITTED = os.path.join(ROOT, "lib", "generated", "translit_tables.h")
ICU_ORACLE = os.environ.get("ICU_ORACLE") or ""
EXIT_NO_DATA = 77


@unittest.skipUnless(ICU_ORACLE, "ICU_ORACLE not set")
class RegenerateTranslitTables(unittest.TestCase):
    def check(self, path):
        r = subprocess.run([sys.executable, TOOL, "--check", path, "--icu-oracle", ICU_ORACLE],
                           capture_output=True, text=True, timeout=300)
        if r.returncode == EXIT_NO_DATA:
            self.skipTest(r.stderr.strip())
        return r

    def test_committed_table_matches_icu(self):
        r = self.check(COMMITTED)
        self.assertEqual(r.returncode, 0, r.stderr)

    def test_check_notices_a_changed_table(self):
        with open(COMMITTED, encoding="utf-8") as f:
            text = f.read()
        # ß as "sz" instead of "ss".
        changed = text.replace("0x0001, 0x0002, 0x0073, 0x0073,  // U+00DF",
                               "0x0001, 0x0002, 0x0073, 0x007A,  // U+00DF", 1)
        self.assertNotEqual(changed, text)
        with tempfile.NamedTemporaryFile("w", suffix=".h", delete=False) as f:
            f.write(changed)
        try:
            r = self.check(f.name)
        finally:
            os.unlink(f.name)
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn("differs", r.stderr)


if __name__ == "__main__":
    unittest.main()
