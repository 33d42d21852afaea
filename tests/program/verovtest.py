"""Running the verov binary as a user would, for the program tests.

The binary comes from the environment variable VEROV (set by CTest).  It is
started with argv[0] = "verov" unless a test asks otherwise, so that the
expected diagnostics read "verov: ...".  A binary built for another
processor runs under the qemu-user command that VEROV_EMULATOR holds.
"""
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

VEROV = os.environ.get("VEROV", "")
EMULATOR = shlex.split(os.environ.get("VEROV_EMULATOR", ""))


def _byte_order(path):
    """The byte order of the machine the program at PATH is built for, from
    its ELF header (this machine's when it cannot be read)."""
    try:
        with open(path, "rb") as f:
            head = f.read(6)
    except OSError:
        return sys.byteorder
    return {1: "little", 2: "big"}.get(head[5], sys.byteorder) if head[:4] == b"\x7fELF" else sys.byteorder


# The order of verov's native forms (wchar_t, "UCS-4-INTERNAL").
BYTE_ORDER = _byte_order(VEROV) if VEROV else sys.byteorder
# What verov's own loader reads, which the emulator (a program of this
# machine) must not: handed to the emulated process alone.
_GUEST_ONLY = ("LD_PRELOAD",)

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


def wide(*units):
    """verov's wchar_t units (4 bytes, in its byte order) of code points or
    characters."""
    return b"".join((ord(u) if isinstance(u, str) else u).to_bytes(4, BYTE_ORDER) for u in units)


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


def invocation(args, argv0="verov", env=None):
    """The arguments of subprocess.run or Popen that start verov with ARGS
    after ARGV0, in the environment ENV (None: this one's)."""
    if not EMULATOR:
        return {"args": [argv0] + list(args), "executable": VEROV, "env": env}
    env = dict(os.environ if env is None else env)
    guest = []
    for name in _GUEST_ONLY:
        if name in env:
            guest += ["-E", f"{name}={env.pop(name)}"]
    return {"args": EMULATOR + guest + ["-0", argv0, VEROV] + list(args), "executable": shutil.which(EMULATOR[0]),
            "env": env}


def run(args, stdin=b"", locale="C.UTF-8", argv0="verov", cwd=None, stdout=subprocess.PIPE,
        preexec_fn=None, timeout=60):
    """Runs verov with ARGS, feeding STDIN (bytes, or a file object)."""
    feed = stdin if isinstance(stdin, (bytes, bytearray)) else None
    proc = subprocess.run(**invocation(args, argv0, environment(locale)), input=feed,
                          stdin=None if feed is not None else stdin, stdout=stdout,
                          stderr=subprocess.PIPE, cwd=cwd, preexec_fn=preexec_fn, timeout=timeout)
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
