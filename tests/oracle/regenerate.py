"""Runs a table generator of tools/ with --check against a file, for the tests
that the committed generated headers are what their generators make here:
a run that says its data is missing (status 77) skips the test."""
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
EXIT_NO_DATA = 77


class Generator:
    """tools/NAME run with ARGS (and --check FILE), given TIMEOUT seconds."""

    def __init__(self, name, *args, timeout=300):
        self.argv = [sys.executable, os.path.join(ROOT, "tools", name), *args]
        self.timeout = timeout

    def check(self, case, path):
        r = subprocess.run(self.argv + ["--check", path], capture_output=True, text=True,
                           timeout=self.timeout)
        if r.returncode == EXIT_NO_DATA:
            case.skipTest(r.stderr.strip())
        return r

    def assert_matches(self, case, committed):
        """The generator finds committed the same as what it makes."""
        r = self.check(case, committed)
        case.assertEqual(r.returncode, 0, r.stderr)

    def assert_notices_change(self, case, committed, old, new):
        """The generator finds a copy of committed with its first old made new
        different (status 1, saying "differs")."""
        with open(committed, encoding="utf-8") as f:
            text = f.read()
        changed = text.replace(old, new, 1)
        case.assertNotEqual(changed, text)
        with tempfile.NamedTemporaryFile("w", suffix=".h", delete=False) as f:
            f.write(changed)
        try:
            r = self.check(case, f.name)
        finally:
            os.unlink(f.name)
        case.assertEqual(r.returncode, 1, r.stderr)
        case.assertIn("differs", r.stderr)
