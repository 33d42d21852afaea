"""The three substitution options on verov's command line: their spellings,
the order in which they are checked, and every template rejection."""
from verovtest import HELP, USAGE, ProgramTest, cannot_convert, main, run

OPTIONS = ("--byte-subst", "--widechar-subst", "--unicode-subst")
IDENTITY = ["-f", "UTF-8", "-t", "UTF-8"]

MESSAGES = {
    "width": b"A format directive with a variable width is not allowed here.",
    "precision": b"A format directive with a variable precision is not allowed here.",
    "size": b"A format directive with a size is not allowed here.",
    "end": b"The string ends in the middle of a directive.",
    "byte": b"The character that terminates the format directive is not a valid conversion "
            b"specifier.",
    "long": b"The format string can produce more than 2147483647 bytes.",
    "huge": b"A format directive with a width or precision above 2147483647 is not allowed here.",
}


def rejection(option, kind, detail=None):
    if kind == "char":
        text = b"The character '" + detail + b"' is not a valid conversion specifier."
    elif kind == "count":
        text = b"The format string consumes more than one argument: %d arguments." % detail
    else:
        text = MESSAGES[kind]
    return b"verov: " + option.encode() + b" argument: " + text + b"\n"


class Spellings(ProgramTest):
    def test_accepted_spellings(self):
        cases = [
            ["--by", "?"], ["--byte", "?"], ["--byte-subst", "?"], ["--byte-subst=?"],
            ["--w", "?"], ["--wide", "?"], ["--widechar-subst", "?"], ["--widechar-subst=?"],
            ["--u", "?"], ["--uni", "?"], ["--unicode-subst", "?"], ["--unicode-subst=?"],
            # empty templates, and values that look like options
            ["--byte-subst="], ["--unicode-subst", ""], ["--w", "--"], ["--by", "-x"],
            # repeats are allowed
            ["--u", "?", "--unicode-subst=%x", "--uni", "%%"],
        ]
        for args in cases:
            with self.subTest(args=args):
                self.assertRun(run(args + IDENTITY, b"text\n"), 0, b"text\n")

    def test_usage_errors(self):
        cases = [
            ["--b", "?"], ["--byte=%x"], ["--by=%x"], ["--uni=%x"], ["--w=%x"],
            ["--byte-substx=?"], ["--byte-subst"], ["--w"], ["--unicode-subst"],
            IDENTITY + ["--u"],
        ]
        for args in cases:
            with self.subTest(args=args):
                self.assertRun(run(args, b"text\n"), 1, b"", USAGE)

    def test_a_separate_value_is_taken_unchanged(self):
        # "-c" is the template here, not the discard option: the unencodable
        # character still stops the conversion.
        r = run(["--byte-subst", "-c", "-f", "UTF-8", "-t", "ASCII"], "aé".encode())
        self.assertRun(r, 1, b"a", cannot_convert(1, 1))


class Rejections(ProgramTest):
    def test_every_rejection_names_its_option(self):
        cases = [
            (b"%*x", "width", None), (b"%.*x", "precision", None), (b"%lx", "size", None),
            (b"%hhu", "size", None), (b"%", "end", None), (b"%5.", "end", None),
            (b"%d", "char", b"d"), (b"%1$x", "char", b"$"), (b"%5 x", "char", b" "),
            (b"%s", "char", b"s"), (b"%\t", "byte", None), (b"%\xc3\xa9", "byte", None),
            (b"%\x7f", "byte", None), (b"%x%x", "count", 2), (b"%u%o%X", "count", 3),
            (b"%x%d", "char", b"d"), (b"%x%x%d", "char", b"d"),
            (b"%2147483648x", "huge", None), (b"%4294967296x", "huge", None),
            (b"%.4294967306%", "huge", None), (b"%.1073741824u", "long", None),
            (b"%2000000000x%2000000000%", "long", None),
        ]
        for option in OPTIONS:
            for template, kind, detail in cases:
                with self.subTest(option=option, template=template):
                    r = run([option.encode() + b"=" + template] + IDENTITY, b"text")
                    self.assertRun(r, 1, b"", rejection(option, kind, detail))
                    r = run([option.encode(), template] + IDENTITY, b"text")
                    self.assertRun(r, 1, b"", rejection(option, kind, detail))

    def test_the_largest_templates_are_accepted(self):
        for template in ("%2147483647x", "%.1073741823u"):
            self.assertRun(run(["--unicode-subst=" + template, "--help"]), 0, HELP)

    def test_scan_order(self):
        cases = [
            # every occurrence is checked when the scan meets it
            (["--unicode-subst=%x", "--unicode-subst=%x%x"], 1, b"",
             rejection("--unicode-subst", "count", 2)),
            (["--unicode-subst=%x%x", "--unicode-subst=%d"], 1, b"",
             rejection("--unicode-subst", "count", 2)),
            (["--byte-subst=%d", "--widechar-subst=%lx"], 1, b"", rejection("--byte-subst", "char", b"d")),
            # a template before --help is checked, one after it is never seen
            (["--byte-subst=%d", "--help"], 1, b"", rejection("--byte-subst", "char", b"d")),
            (["--help", "--byte-subst=%d"], 0, HELP, b""),
            (["--w", "%*u", "--version"], 1, b"", rejection("--widechar-subst", "width")),
            # checked in list mode and under -c too
            (["-l", "--byte-subst=%d"], 1, b"", rejection("--byte-subst", "char", b"d")),
            (["--byte-subst=?", "-l"], 1, b"", USAGE),
            (["-c", "--unicode-subst=%"], 1, b"", rejection("--unicode-subst", "end")),
            # before the encodings are looked at
            (["-f", "NOSUCH", "--u", "%lx"], 1, b"", rejection("--unicode-subst", "size")),
            # a usage error before the template wins; one after it loses
            (["-x", "--byte-subst=%d"], 1, b"", USAGE),
            (["--byte-subst=%d", "-x"], 1, b"", rejection("--byte-subst", "char", b"d")),
            # after "--" and after the first file name it is a file name
            (["--", "--byte-subst=%d"], 1, b"", b"verov: --byte-subst=%d: No such file or directory\n"),
        ]
        for args, status, stdout, stderr in cases:
            with self.subTest(args=args):
                self.assertRun(run(args, b""), status, stdout, stderr)


if __name__ == "__main__":
    main()
