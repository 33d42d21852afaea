"""The committed East Asian tables are what tools/gen_cjk.py makes from the
oracles on this machine."""
import os
import subprocess
import sys
import unittest

import cjk_common  # noqa: F401  (sets up the path to tools/)
import cjk_oracles

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


class Tables(unittest.TestCase):
    def test_generator_check(self):
        why = cjk_oracles.icu_missing() or cjk_oracles.python_missing()
        if why:
            self.skipTest(why)
        r = subprocess.run([sys.executable, os.path.join(ROOT, "tools", "gen_cjk.py"), "--check"],
                           capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)


if __name__ == "__main__":
    unittest.main()
