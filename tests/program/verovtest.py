"""Running the verov binary as a user would, for the program tests.

The binary comes from the environment variable VEROV (set by CTest).  It is
started with argv[0] = "verov" unless a test asks otherwise, so that the
expected diagnostics read "verov: ...".
"""
import os
import subprocess
import sys
import tempfile
import unittest

VEROV = os.environ.get("VEROV", "")

# The short usage and the long help, for the program name "verov".
USAGE = (b"Usage: verov [-c] [-s] [-f fromcode] [-t tocode] [file ...]\n"
         b"or:    verov -l\n"
         b"Try `verov --help' for more information.\n")

HELP = b"""Usage: verov [OPTION...] [-f ENCODING] [-t ENCODING] [INPUTFILE...]
or:    verov -l

Converts text from one encoding to another encoding.

Options controlling the input and output format:
  -f ENCODING, --from-code=ENCODING
                              the encoding of the input
  -t ENCODING, --to-code=ENCODING
                              the encoding of the output

Options controlling conversion problems:
  -c                          discard unconvertible characters
  --unicode-subst=FORMATSTRING
                              substitution for unconvertible Unicode characters
  --byte-subst=FORMATSTRING   substitution for unconvertible bytes
  --widechar-subst=FORMATSTRING
                              substitution for unconvertible wide characters

Options controlling error output:
  -s, --silent                suppress error messages about conversion problems

Informative output:
  -l, --list                  list the supported encodings
  --help                      display this help and exit
  --version                   output version information and exit

Report bugs to <verov-bugs@verov.dev>.
"""


def conversion_message(kind, line, column, name="(stdin)"):
    """The message of a conversion problem at LINE and COLUMN, with the
    newline that comes first when the column is not 0."""
    text = {"EILSEQ": "cannot convert", "EINVAL": "incomplete character or shift sequence"}[kind]
    return (b"\n" if column else b"") + f"verov: {name}:{line}:{column}: {text}\n".encode()


def cannot_convert(line, column, name="(stdin)"):
    return conversion_message("EILSEQ", line, column, name)


def incomplete(line, column, name="(stdin)"):
    return conversion_message("EINVAL", line, column, name)


class Result:
    def __init__(self, status, stdout, stderr):
        self.status = status
        self.stdout = stdout
        self.stderr = stderr

    def __repr__(self):
        def short(data):
            return repr(data) if data is None or len(data) <= 400 else f"{data[:400]!r}... ({len(data)} bytes)"
        return f"Result(status={self.status}, stdout={short(self.stdout)}, stderr={short(self.stderr)})"


def environment(locale):
    env = {k: v for k, v in os.environ.items() if not k.startswith("LC_") and k != "LANG"}
    env["LC_ALL"] = locale
    return env


def run(args, stdin=b"", locale="C.UTF-8", argv0="verov", cwd=None, stdout=subprocess.PIPE,
        preexec_fn=None, timeout=60):
    """Runs verov with ARGS, feeding STDIN (bytes, or a file object)."""
    feed = stdin if isinstance(stdin, (bytes, bytearray)) else None
    proc = subprocess.run([argv0] + list(args), executable=VEROV, input=feed,
                          stdin=None if feed is not None else stdin, stdout=stdout,
                          stderr=subprocess.PIPE, env=environment(locale), cwd=cwd,
                          preexec_fn=preexec_fn, timeout=timeout)
    return Result(proc.returncode, proc.stdout, proc.stderr)


class ProgramTest(unittest.TestCase):
    """Gives each test a temporary directory for its files."""

    @classmethod
    def setUpClass(cls):
        if not VEROV or not os.path.exists(VEROV):
            raise unittest.SkipTest("VEROV does not name the built binary")

    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory()
        self.dir = self._tmp.name

    def tearDown(self):
        self._tmp.cleanup()

    def file(self, name, data):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def assertRun(self, result, status, stdout=None, stderr=b""):
        """Checks a run's status and exact output; stdout None: not checked."""
        if stdout is not None and result.stdout != stdout:
            common = next((i for i, (x, y) in enumerate(zip(result.stdout, stdout)) if x != y),
                          min(len(result.stdout), len(stdout)))
            self.fail(f"stdout differs from byte {common} on (expected {len(stdout)} bytes, "
                      f"{stdout[common:common + 40]!r}...): {result}")
        self.assertEqual(result.stderr, stderr, result)
        self.assertEqual(result.status, status, result)


def main():
    unittest.main(verbosity=2 if "-v" in sys.argv else 1)
