"""Conversions at the edges of an encoding, through the binary: the last
bytes of an input, the bytes an encoder writes where several would do, the
names with suffixes, and one output made of several inputs."""
import subprocess

from verovtest import ProgramTest, environment, incomplete, invocation, main, run


def h(text):
    return bytes.fromhex(text)


class EndOfInput(ProgramTest):
    def test_a_lone_lead_byte_is_incomplete(self):
        # A byte that may begin a code, also where its row holds no
        # character: the input ends inside a character, after one character
        # one column wide (two in the sets of double-byte codes only).
        cases = [("EUC-KR", "41ad"), ("EUC-KR", "41a1"), ("BIG5", "41fb"), ("CP950", "41fb"),
                 ("CP949", "41c9"), ("CP949", "41fe"), ("JOHAB", "41d8"), ("SHIFT_JIS", "4185"),
                 ("CP932", "41ef"), ("GB2312", "41aa"), ("EUC-JP", "41a9"), ("EUC-TW", "418ea8"),
                 ("IBM-943_P15A-2003", "4185"), ("IBM-954_P101-2007", "41ac"), ("IBM-930_P120-1999", "c10eec"),
                 ("IBM-937_P110-1999", "c10eec"), ("IBM-939_P120-1999", "c10eec"),
                 ("IBM-1399_P110-2003", "c10eed"), ("IBM-5478_P100-1995", "30217b"),
                 ("IBM-16684_P110-2003", "42c193"), ("IBM-16684_P110-2003", "42c198")]
        for encoding, data in cases:
            with self.subTest(encoding=encoding, data=data):
                column = 2 if encoding.startswith(("IBM-5478", "IBM-16684")) else 1
                r = run(["-f", encoding, "-t", "UTF-16BE"], h(data))
                self.assertEqual((r.status, len(r.stdout), r.stderr), (1, 2, incomplete(1, column)), r)

    def test_a_byte_that_begins_nothing_cannot_be_converted(self):
        for encoding, data in [("EUC-KR", "4180"), ("BIG5", "41ff"), ("SHIFT_JIS", "41f0"), ("GB2312", "41ff")]:
            with self.subTest(encoding=encoding):
                self.assertRun(run(["-f", encoding, "-t", "UTF-8"], h(data)), 1, b"A",
                               b"\nverov: (stdin):1:1: cannot convert\n")

    def test_what_an_undecodable_unit_leaves(self):
        # Under -c an undecodable unit is dropped and what follows it is read
        # again: a four-byte code broken off leaves its digit, one of valid
        # form is dropped whole (beyond U+10FFFF too, where a byte
        # substitution takes its four bytes).
        cases = [("GB18030", "81304142", "0AB"), ("GB18030", "8130814142", "0\u4e04B"),
                 ("GB18030", "e3329a3641", "A"), ("GB18030", "8431a53041", "A"), ("EUC-JP", "8fa12041", " A"),
                 ("EUC-TW", "8ea2a12041", "\u32a3 A"), ("SHIFT_JIS", "812041", " A"), ("BIG5", "fefe41", "A")]
        for encoding, data, text in cases:
            with self.subTest(encoding=encoding, data=data):
                self.assertRun(run(["-c", "-f", encoding, "-t", "UTF-8"], h(data)), 1, text.encode())
        self.assertRun(run(["--byte-subst=<%02x>", "-f", "GB18030", "-t", "UTF-8"], h("e3329a36")), 0,
                       b"<e3><32><9a><36>")
        self.assertRun(run(["-f", "GB18030", "-t", "UTF-16BE"], h("e3329a35")), 0, h("dbffdfff"))

    def test_positions_after_a_code_for_two_characters(self):
        # 86 85 is ˩˥ in JIS X 0213, two characters one column wide each:
        # both count, also when neither can be written.
        for args in (["-t", "UTF-8"], ["-c", "-t", "ASCII"], ["--unicode-subst=?", "-t", "ASCII"]):
            with self.subTest(args=args):
                r = run(["-f", "SHIFT_JISX0213"] + args, h("4186855a81"))
                self.assertEqual((r.status, r.stderr), (1, incomplete(1, 4)), r)

    def test_the_hangul_filler_at_the_end(self):
        # EUC-KR reads its own output: the filler alone, and the start of a
        # make-up sequence whose end is missing, each jamo alone.
        self.assertRun(run(["-f", "EUC-KR", "-t", "UTF-8"], h("a4d4")), 0, "\u3164".encode())
        self.assertRun(run(["-f", "EUC-KR", "-t", "UTF-8"], h("a4d4a4a1")), 0, "\u3164\u3131".encode())
        self.assertRun(run(["-f", "EUC-KR", "-t", "UTF-8"], h("a4d4a4a1a4bfa4d4")), 0, "\uac00".encode())
        # Its own output read back, through a pipe from one verov to the other.
        first = subprocess.Popen(stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                 **invocation(["-f", "UTF-8", "-t", "EUC-KR"], env=environment("C.UTF-8")))
        first.stdin.write("\u3164".encode())
        first.stdin.close()
        second = subprocess.run(stdin=first.stdout, capture_output=True,
                                **invocation(["-f", "EUC-KR", "-t", "UTF-8"], env=environment("C.UTF-8")))
        self.assertEqual((first.wait(), second.returncode, second.stdout, second.stderr),
                         (0, 0, "\u3164".encode(), b""))

    def test_a_backslash_at_the_end_of_raw_unicode_escape(self):
        self.assertRun(run(["-f", "RAW-UNICODE-ESCAPE", "-t", "UTF-8"], b"\\"), 0, b"\\")
        self.assertRun(run(["-f", "RAW-UNICODE-ESCAPE", "-t", "UTF-8"], b"a\\\\"), 0, b"a\\\\")
        # A piece of its own at the end of a file: the last byte of a block.
        data = b"x" * 4095 + b"\\u00e9\\"
        self.assertRun(run(["-f", "RAW-UNICODE-ESCAPE", "-t", "UTF-8", self.file("f", data)]), 0,
                       b"x" * 4095 + "é\\".encode())
        self.assertRun(run(["-f", "UNICODE-ESCAPE", "-t", "UTF-8"], b"a\\"), 1, b"a", incomplete(1, 1))


class EncoderChoices(ProgramTest):
    def test_bytes_that_the_encodings_users_write(self):
        cases = [
            # IBM's rows of CP932, as Windows, WHATWG and ICU write them
            ("CP932", "ⅰ燁", "fa40fb59"),
            ("CP932", "Ⅰ", "8754"),  # NEC row 13 before the IBM rows
            # BOCU-1 ends without a reset byte, as ICU
            ("BOCU-1", "é", "d076"),
            ("BOCU-1", "éé", "d076b9"),
            # EBCDIC's SUB
            ("CP875", "\x1a", "3f"),
        ]
        for encoding, text, want in cases:
            with self.subTest(encoding=encoding, text=text):
                self.assertRun(run(["-f", "UTF-8", "-t", encoding], text.encode()), 0, h(want))
        # The other rows of CP932 are still read.
        self.assertRun(run(["-f", "CP932", "-t", "UTF-8"], h("eeefedfafa40")), 0, "ⅰ燁ⅰ".encode())


class Suffixes(ProgramTest):
    def test_ignore_after_a_long_name(self):
        long_name = "UTF-8" + "-" * 130
        for to in (long_name, long_name + "//IGNORE", long_name + "//ignore"):
            with self.subTest(to=to):
                self.assertRun(run(["-f", "UTF-8", "-t", to], b"a"), 0, b"a")

    def test_positions_under_ignore(self):
        # The width rules are the encoding's, whatever the suffixes: the
        # incomplete character after é (two columns in EUC-JP) is at column 2.
        for to in ("EUC-JP", "EUC-JP//IGNORE", "euc-jp//Ignore"):
            with self.subTest(to=to):
                self.assertRun(run(["-f", "UTF-8", "-t", to], h("c3a9e3")), 1, h("8fabb1"), incomplete(1, 2))

    def test_unknown_suffixes(self):
        for to in ("UTF-8//", "UTF-8//NOSUCH", "UTF-8//IGNORE//"):
            with self.subTest(to=to):
                self.assertRun(run(["-f", "UTF-8", "-t", to], b"a"), 1, b"",
                               f"verov: conversion to {to} unsupported\n"
                               "verov: try 'verov -l' to get the list of supported encodings\n".encode())


class OneOutput(ProgramTest):
    def test_every_encoding_writes_one_output(self):
        # Two inputs give what one input of both gives: no second mark,
        # signature or announcement, and stateful encoders go on where they
        # were.  (ISCII's encoder announces the script after a line feed,
        # unless the output ends there: the bytes differ, the text does not.)
        a, b = self.file("a", b"a\n"), self.file("b", b"b\n")
        names = [line.split()[0] for line in run(["-l"]).stdout.decode().splitlines()]
        self.assertGreater(len(names), 300)
        for name in names:
            with self.subTest(name):
                whole = run(["-f", "UTF-8", "-t", name], b"a\nb\n")
                if whole.status != 0:
                    continue  # an encoding without these characters
                both = run(["-f", "UTF-8", "-t", name, a, b])
                self.assertRun(both, 0, None if name.startswith("ISCII") else whole.stdout)
                self.assertRun(run(["-f", name, "-t", "UTF-8"], both.stdout), 0, b"a\nb\n")

    def test_a_substitution_that_begins_the_output(self):
        # The bytes of an incomplete character, substituted at the end of an
        # empty first input, begin the output: the mark comes with them, and
        # not again.
        cut, b = self.file("cut", b"\xc3"), self.file("b", b"b")
        self.assertRun(run(["-f", "UTF-8", "-t", "UTF-16", "--byte-subst=<%02x>", cut, b]), 1,
                       "\ufeff<c3>b".encode("utf-16-be"), incomplete(1, 0, cut))


if __name__ == "__main__":
    main()
