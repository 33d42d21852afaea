#!/usr/bin/env python3
"""The bash completion of verov, driven the way bash drives it.

Each case is a command line with the cursor at its end; the test splits it
into COMP_WORDS as bash does (at blanks, with "=" and ":" as words of their
own), runs the completion function against the built program, and compares
COMPREPLY with what the program's own "verov -l" listing implies.

Environment (set by CTest): VEROV, KESTREL_SOURCE_DIR.
"""
import os
import re
import shutil
import subprocess
import unittest

ENV = os.environ
COMPLETION = os.path.join(ENV.get("KESTREL_SOURCE_DIR", ""), "completions", "verov")
LONG_OPTIONS = ["--from-code=", "--to-code=", "--silent", "--list", "--help", "--version",
                "--byte-subst=", "--widechar-subst=", "--unicode-subst=", "--"]
SHORT_OPTIONS = ["-c", "-s", "-f", "-t", "-l"]

DRIVER = r'''
source "$1" || exit 1
COMP_LINE=$2
COMP_POINT=${#COMP_LINE}
COMP_CWORD=$3
shift 3
COMP_WORDS=("$@")
_verov 2>/dev/null
printf '%s\n' "${COMPREPLY[@]}"
'''


def comp_words(line):
    words = re.findall(r"[=:]|[^\s=:]+", line)
    if not line or line[-1].isspace():
        words.append("")
    return words


@unittest.skipUnless(ENV.get("VEROV") and shutil.which("bash"), "needs the program and bash")
class CompletionTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        listing = subprocess.run([ENV["VEROV"], "-l"], stdout=subprocess.PIPE, check=True,
                                 env=dict(ENV, LC_ALL="C")).stdout.decode()
        cls.names = listing.split()

    def complete(self, line):
        line = ENV["VEROV"] + " " + line
        words = comp_words(line)
        p = subprocess.run(["bash", "--norc", "--noprofile", "-c", DRIVER, "driver",
                            COMPLETION, line, str(len(words) - 1)] + words,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False,
                           timeout=30)
        self.assertEqual(p.returncode, 0, p.stderr.decode())
        return [w for w in p.stdout.decode().split("\n") if w]

    def names_from(self, prefix):
        return [n for n in self.names if n.startswith(prefix)]

    def test_options(self):
        cases = [
            ("--fr", ["--from-code="]),
            ("--t", ["--to-code="]),
            ("--u", ["--unicode-subst="]),
            ("--", LONG_OPTIONS),
            ("-", SHORT_OPTIONS + LONG_OPTIONS),
            ("-c -", SHORT_OPTIONS + LONG_OPTIONS),
            # "-c" is the value of --by, so options go on after it.
            ("--by -c -", SHORT_OPTIONS + LONG_OPTIONS),
            ("--nosuch", []),
        ]
        for line, want in cases:
            with self.subTest(line=line):
                self.assertEqual(sorted(self.complete(line)), sorted(want))

    def test_offers_every_option_of_the_help_text(self):
        helptext = subprocess.run([ENV["VEROV"], "--help"], stdout=subprocess.PIPE, check=True,
                                  env=dict(ENV, LC_ALL="C")).stdout.decode()
        documented = set(re.findall(r"(?<![\w-])--?[a-z][a-z-]*=?", helptext))
        offered = set(self.complete("-"))
        # --from-code=ENCODING and the like are offered as "--from-code=".
        self.assertEqual({o.rstrip("=") for o in documented}, {o.rstrip("=") for o in offered} - {"--"})

    def test_encoding_names(self):
        self.assertIn("UTF-8", self.names)
        cases = [
            ("-f UTF-16", self.names_from("UTF-16")),
            ("-t UCS-4-", self.names_from("UCS-4-")),
            ("--to UCS-2", self.names_from("UCS-2")),
            ("--from-c UTF-32", self.names_from("UTF-32")),
            ("--from-code=UTF-32", self.names_from("UTF-32")),
            ("--to-code=UCS-2", self.names_from("UCS-2")),
            ("--from-code=", self.names),
            ("-c -f ", self.names),
            ("-f UTF-8 -t ", self.names),
            # No exact-case match: matched ignoring case.
            ("-t utf-16l", [n for n in self.names if n.lower().startswith("utf-16l")]),
            ("-f no-such-encoding", []),
        ]
        for line, want in cases:
            with self.subTest(line=line):
                self.assertEqual(sorted(self.complete(line)), sorted(want))

    def test_names_with_word_breaks(self):
        """bash replaces only the part after a ":" or "=", so only that is offered."""
        for mark in ":=":
            with self.subTest(mark=mark):
                marked = [n for n in self.names if mark in n]
                if not marked:
                    continue
                head, _, tail = marked[0].rpartition(mark)
                typed = head + mark + tail[:1]
                cut = max(typed.rfind(":"), typed.rfind("=")) + 1
                want = sorted(n[cut:] for n in self.names_from(typed))
                self.assertIn(tail, want)
                self.assertEqual(sorted(self.complete("-f " + typed)), want)
                self.assertEqual(sorted(self.complete("--to-code=" + typed)), want)

    def test_no_completion_where_nothing_fits(self):
        for line in ["--byte-subst ", "--widechar-subst ", "-l ", "--list ",
                     "-f UTF-8 file.txt -", "-- -", "-f UTF-8 -t UTF-16 a.txt --"]:
            with self.subTest(line=line):
                self.assertEqual(self.complete(line), [])


if __name__ == "__main__":
    unittest.main()
