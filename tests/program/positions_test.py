"""Line and display column in verov's conversion messages: every decoded
character moves the position by its width while the library converts."""
from verovtest import ProgramTest, cannot_convert, incomplete, main, run

UTF8_UTF16 = ["-f", "UTF-8", "-t", "UTF-16LE"]


class Positions(ProgramTest):
    def position_of_failure(self, text, args=UTF8_UTF16, locale="C.UTF-8"):
        """Runs TEXT followed by an undecodable byte; returns the stderr."""
        r = run(args, text.encode() + b"\xff", locale=locale)
        self.assertEqual(r.status, 1, r)
        return r.stderr

    def test_widths(self):
        cases = [
            # tabs move to the next multiple of 8
            ("a\tb", 1, 9), ("\t", 1, 8), ("12345\t", 1, 8), ("1234567\t", 1, 8),
            ("12345678\t", 1, 16), ("a\t\t", 1, 16),
            # line feeds start a line; other controls take no cell
            ("ab\nc", 2, 1), ("ab\r", 1, 2), ("ab\r\n", 2, 0), ("\n\n\n", 4, 0),
            ("a\f\v\x7f\x1b", 1, 1), ("a\x00\x01", 1, 1),
            ("a\u0085", 1, 1), ("a\u2028", 1, 2), ("a\u2029b", 1, 3),
            # non-spacing marks and format characters take none
            ("e\u0301", 1, 1), ("a\u00ad\u200b\ufeff", 1, 1), ("a\u0300\u036f\u20d0", 1, 1),
            ("a\U000E0001\U000E0100", 1, 1), ("a\U000E0002\U000E01F0", 1, 3),
            # wide and fullwidth characters take two
            ("\u4e00", 1, 2), ("\u3000", 1, 2), ("a世b", 1, 4), ("\uff21", 1, 2),
            ("\U00020000\U0003FFFF", 1, 4), ("\U00040000", 1, 1), ("\U0001F600", 1, 1),
            ("\u303f", 1, 1), ("\u302a", 1, 0),
            # everything else one
            ("é", 1, 1), ("Ωж", 1, 2), ("\u00a0", 1, 1), ("\uff61", 1, 1),
        ]
        for text, line, column in cases:
            with self.subTest(text=text):
                self.assertEqual(self.position_of_failure(text), cannot_convert(line, column))

    def test_positions_run_on_across_blocks(self):
        self.assertEqual(self.position_of_failure("a" * 5000), cannot_convert(1, 5000))
        self.assertEqual(self.position_of_failure("x\n" * 10000 + "世" * 3000),
                         cannot_convert(10001, 6000))

    def test_long_last_lines(self):
        # the column of a failure on a line that begins anywhere in a read,
        # runs on through the next reads or not, of characters of one, two
        # and three bytes and of width 0, 1 and 2, and tabs
        def column_of(text):
            c = 0
            for ch in text:
                c = c + 8 - c % 8 if ch == "\t" else c + (2 if ch == "世" else 0 if ch == "\u0301" else 1)
            return c
        pairs = [
            # (options, encoding, characters of the lines, bytes that fail)
            (UTF8_UTF16, "utf-8", "é世a\te\u0301", b"\xff"),
            (["-f", "UTF-8", "-t", "UTF-8"], "utf-8", "é世a\te\u0301", b"\xc0"),
            (["-f", "UTF-8", "-t", "ISO-8859-1"], "utf-8", "éa\tb", "世".encode()),
            (["-f", "CP1252", "-t", "UTF-8"], "cp1252", "éa\t€b", b"\x81"),
        ]
        for args, encoding, unit, failure in pairs:
            for before in (0, 1, 4000, 4095, 4100):
                for length in (0, 1, 100, 300, 700, 4096, 9000):
                    last = (unit * (length // len(unit) + 1))[:length]
                    text = ("x" * 70 + "\n") * (before // 71) + "y" * (before % 71) + "\n" + last
                    with self.subTest(args=args, before=before, length=length):
                        r = run(args, text.encode(encoding) + failure)
                        self.assertEqual(r.stderr, cannot_convert(before // 71 + 2, column_of(last)))

    def test_each_input_starts_at_line_one(self):
        a = self.file("a", "one\ntwo\nthree".encode())
        b = self.file("b", b"ab\xff")
        r = run(UTF8_UTF16 + [a, b, b])
        self.assertEqual(r.stderr, cannot_convert(1, 2, b) * 2)

    def test_the_failing_character_is_not_counted(self):
        r = run(["-f", "UTF-8", "-t", "ASCII"], "ab\n\tc世d".encode())
        self.assertRun(r, 1, b"ab\n\tc", cannot_convert(2, 9))

    def test_positions_at_the_end_of_an_input(self):
        r = run(UTF8_UTF16, "a\tb世".encode() + b"\xe4\xb8")
        self.assertEqual(r.stderr, incomplete(1, 11))

    def test_positions_under_discard(self):
        # the dropped bytes are no characters; the rest is counted
        r = run(["-c"] + UTF8_UTF16, b"ab\xffcd\nxy\xc3")
        self.assertRun(r, 1, "abcd\nxy".encode("utf-16-le"), incomplete(2, 2))
        r = run(["-c", "-f", "UTF-8", "-t", "ASCII"], "a世b".encode() + b"\xc3")
        self.assertRun(r, 1, b"ab", incomplete(1, 4))

    def test_substituted_characters_are_counted(self):
        # a character replaced by a fallback counts with its own width; bytes
        # replaced are no characters
        r = run(["--unicode-subst=<%x>", "--byte-subst=?", "-f", "UTF-8", "-t", "ASCII"],
                "世".encode() + b"\xffa\xe4\xb8")
        self.assertRun(r, 1, b"<4e16>?a??", incomplete(1, 3))

    def test_cjk_widths(self):
        names = run(["-l"]).stdout.decode().split()
        if "EUC-JP" not in names:
            self.skipTest("the library has no EUC-JP yet")
        # Greek and Cyrillic letters are double width under an East Asian
        # target or source; U+00A0 and the halfwidth forms are not.
        text = "αж"
        self.assertEqual(self.position_of_failure(text, ["-f", "UTF-8", "-t", "EUC-JP"]),
                         cannot_convert(1, 4))
        self.assertEqual(self.position_of_failure(text), cannot_convert(1, 2))
        r = run(["-f", "EUC-JP", "-t", "UTF-8"], text.encode("euc_jp") + b"\xff")
        self.assertEqual(r.stderr, cannot_convert(1, 4))
        self.assertEqual(self.position_of_failure("\uff71", ["-f", "UTF-8", "-t", "EUC-JP"]),
                         cannot_convert(1, 1))


if __name__ == "__main__":
    main()
