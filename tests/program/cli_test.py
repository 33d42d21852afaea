"""verov's command line: the argument scan, the fixed texts, the encoding
list, unsupported conversions and the program name in diagnostics."""
import os
import re

from verovtest import HELP, USAGE, VEROV, ProgramTest, main, run, wide

VERSION_TAIL = b"""Copyright (C) 2026 The verov developers
License MIT: <https://opensource.org/license/mit>
This is free software: you are free to change and redistribute it.
There is NO WARRANTY, to the extent permitted by law.
Written by the verov developers.
"""


def hint(prog="verov"):
    return f"{prog}: try '{prog} -l' to get the list of supported encodings\n".encode()


class Misuse(ProgramTest):
    def test_usage_errors(self):
        cases = [
            ["-x"], ["-"], ["-cx"], ["-s-c"], ["--x"], ["--silentx"], ["--helpme"],
            ["--versions"], ["--lists"],
            # missing values
            ["-f"], ["-t"], ["--from-code"], ["--fr"], ["--to"], ["-f", "UTF-8", "-t"],
            # a second -f or -t, in any spelling
            ["-f", "UTF-8", "-f", "UTF-8"], ["--from-code=UTF-8", "--fro", "UTF-8"],
            ["-t", "UTF-8", "--to-code=UTF-8"],
            # -f, -t and -l stand alone; abbreviations carry no value
            ["-fUTF-8"], ["-tUTF-8"], ["-cl"], ["-lc"], ["--fr=UTF-8"], ["--to=UTF-8"],
            ["--list=x"],
            # the list option must be the only argument
            ["-l", "x"], ["-c", "-l"], ["-l", "-c"], ["-l", "-l"], ["--list", "--"],
            ["-f", "UTF-8", "-l"],
        ]
        for args in cases:
            with self.subTest(args=args):
                self.assertRun(run(args, b"abc"), 1, b"", USAGE)


class FixedTexts(ProgramTest):
    def test_help(self):
        for args in (["--help"], ["--h"], ["--he"], ["-c", "--hel"], ["-f", "NOSUCH", "--help"],
                     ["--help", "--version"], ["--help", "-x"]):
            with self.subTest(args=args):
                self.assertRun(run(args), 0, HELP)

    def test_version(self):
        for args in (["--version"], ["--v"], ["--vers"], ["-s", "-f", "NOSUCH", "--v"],
                     ["--version", "--help"]):
            with self.subTest(args=args):
                r = run(args)
                self.assertRun(r, 0)
                first, rest = r.stdout.split(b"\n", 1)
                self.assertRegex(first, rb"^verov \(Tessel kestrel \d+\.\d+\)$")
                self.assertEqual(rest, VERSION_TAIL)

    def test_version_numbers_come_from_the_library(self):
        # The library's version word is 0x0101 today: major 1, minor 1.
        header = os.path.join(os.path.dirname(__file__), "..", "..", "include", "kestrel.h")
        with open(header) as f:
            word = int(re.search(r"#define _KESTREL_VERSION (0x[0-9a-fA-F]+)", f.read()).group(1), 16)
        first = run(["--version"]).stdout.split(b"\n", 1)[0]
        self.assertEqual(first, f"verov (Tessel kestrel {word >> 8}.{word & 0xff})".encode())


class List(ProgramTest):
    def test_list(self):
        listing = run(["-l"])
        self.assertRun(listing, 0)
        self.assertTrue(listing.stdout.endswith(b"\n"))
        lines = listing.stdout.decode("ascii").split("\n")[:-1]
        # canonical names first
        firsts = [line.split(" ")[0] for line in lines]
        for name in ("UTF-8", "UTF-16", "UCS-4", "ASCII"):
            self.assertIn(name, firsts)
        for line in lines:
            self.assertRegex(line, r"^\S+( \S+)*$")
        for args in (["--list"], ["--li"], ["--lis"]):
            self.assertRun(run(args), 0, listing.stdout)

    def test_every_listed_name_opens(self):
        # The last name of every line, as a source encoding.
        for line in run(["-l"]).stdout.decode("ascii").splitlines():
            name = line.split(" ")[-1]
            with self.subTest(name=name):
                self.assertRun(run(["-f", name, "-t", "UTF-8"], b""), 0, b"")


class Unsupported(ProgramTest):
    def test_the_unsupported_side_is_named(self):
        cases = [
            (["-f", "NOSUCH", "-t", "UTF-8"], b"verov: conversion from NOSUCH unsupported\n"),
            # the source is named first even when both are unsupported
            (["-f", "NOSUCH", "-t", "NOTHER"], b"verov: conversion from NOSUCH unsupported\n"),
            (["-f", "UTF-8", "-t", "NOTHER"], b"verov: conversion to NOTHER unsupported\n"),
            (["-t", "NOTHER"], b"verov: conversion to NOTHER unsupported\n"),
            (["--from-code=NOSUCH"], b"verov: conversion from NOSUCH unsupported\n"),
            (["-f", "UTF-8", "-t", "UTF-8", "-c", "-s", "--", "NOSUCH"], None),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                if message is None:
                    # not an encoding at all: a file name
                    self.assertRun(run(args), 1, b"",
                                   b"verov: NOSUCH: No such file or directory\n")
                else:
                    self.assertRun(run(args, b"abc"), 1, b"", message + hint())


class Arguments(ProgramTest):
    def test_conversion_command_lines(self):
        text = "aé€\n".encode()
        cases = [
            ([], text, text, 0),
            (["-c"], text, text, 0),
            (["-cs"], text, text, 0),
            (["-sc", "-cc", "-s"], text, text, 0),
            (["--"], text, text, 0),
            (["-f", "UTF-8", "-t", "UTF-16LE"], b"ab", b"a\0b\0", 0),
            (["-f", "utf8", "-t", "utf_16le"], b"ab", b"a\0b\0", 0),
            (["--from", "UTF-8", "--to", "UTF-16BE"], b"ab", b"\0a\0b", 0),
            (["--from-code=UTF-8", "--to-code=UCS-2LE"], b"ab", b"a\0b\0", 0),
            # empty names are the locale's encoding
            (["--from-code=", "--to-code="], text, text, 0),
            (["--from-code=", "-t", "UTF-16LE"], b"ab", b"a\0b\0", 0),
            (["-t", "wchar_t"], b"a", wide("a"), 0),
            (["-f", "wchar_t", "-t", "UTF-8"], wide("a", "é"), "aé".encode(), 0),
            # -s silences conversion messages but not the status
            (["-s", "-f", "UTF-8", "-t", "ASCII"], "aé".encode(), b"a", 1),
            (["--silent", "-f", "UTF-8", "-t", "ASCII"], "aé".encode(), b"a", 1),
            (["--sil", "-t", "ASCII"], "aé".encode(), b"a", 1),
        ]
        for args, stdin, stdout, status in cases:
            with self.subTest(args=args):
                self.assertRun(run(args, stdin), status, stdout)

    def test_file_names_after_the_options(self):
        self.file("-x", b"dash\n")
        self.file("f1", b"one\n")
        self.assertRun(run(["-f", "UTF-8", "-t", "UTF-8", "--", "-x"], cwd=self.dir), 0, b"dash\n")
        # options after the first file name are file names
        self.assertRun(run(["-f", "UTF-8", "-t", "UTF-8", "f1", "-c"], cwd=self.dir), 1, b"one\n",
                       b"verov: -c: No such file or directory\n")
        self.assertRun(run(["f1", "--", "-x"], cwd=self.dir), 1, b"one\ndash\n",
                       b"verov: --: No such file or directory\n")

    def test_a_missing_file_does_not_stop_the_others(self):
        good = self.file("good.txt", b"good\n")
        missing = os.path.join(self.dir, "missing.txt")
        self.assertRun(run(["-f", "UTF-8", "-t", "UTF-8", missing, good, missing]), 1,
                       b"good\n", f"verov: {missing}: No such file or directory\n".encode() * 2)

    def test_unreadable_file(self):
        # Root reads every file: as root, verov runs as nobody.
        def as_nobody():
            os.setgid(65534)
            os.setuid(65534)
        path = self.file("secret", b"x")
        os.chmod(path, 0)
        os.chmod(self.dir, 0o755)
        self.assertRun(run([path], preexec_fn=as_nobody if os.geteuid() == 0 else None), 1, b"",
                       f"verov: {path}: Permission denied\n".encode())


class ProgramName(ProgramTest):
    def test_full_path_is_kept(self):
        r = run(["-f", "NOSUCH"], argv0=VEROV)
        self.assertRun(r, 1, b"", f"{VEROV}: conversion from NOSUCH unsupported\n".encode()
                       + hint(VEROV))
        usage = USAGE.replace(b"`verov --help'", f"`{VEROV} --help'".encode())
        self.assertRun(run(["-x"], argv0=VEROV), 1, b"", usage)
        help = run(["--help"], argv0=VEROV).stdout
        self.assertTrue(help.startswith(f"Usage: {VEROV} [OPTION...]".encode()), help)
        self.assertIn(f"\nor:    {VEROV} -l\n".encode(), help)

    def test_libtool_wrapper_names(self):
        for argv0, name in [("src/.libs/lt-verov", "verov"), ("/x/.libs/verov", "verov"),
                            ("bin/lt-verov", "bin/lt-verov"), ("src/.libs/", "")]:
            with self.subTest(argv0=argv0):
                r = run(["-t", "NOSUCH"], argv0=argv0)
                self.assertEqual(r.stderr.split(b"\n")[0],
                                 f"{name}: conversion to NOSUCH unsupported".encode())


if __name__ == "__main__":
    main()
