"""Substitution through verov: byte, Unicode and wide-character templates in
place of unconvertible input, the byte substitution at the end of an input,
and targets whose substitution text needs care (byte-order marks, UTF-7)."""
import os
import shutil
import subprocess

from verovtest import ProgramTest, cannot_convert, incomplete, invocation, main, run, wide


def utf16(text):
    return b"\xfe\xff" + text.encode("utf-16-be")


def utf32(text):
    return b"\0\0\xfe\xff" + text.encode("utf-32-be")


class ByteSubstitution(ProgramTest):
    def test_undecodable_bytes(self):
        cases = [
            (["--byte-subst=0x%02X"], b"a\xffb", b"a0xFFb"),
            # an invalid sequence handed over at once: one replacement per byte
            (["--byte-subst=<%02X>"], b"a\xe2\x82xb", b"a<E2><82>xb"),
            (["--byte-subst=<%02x>"], b"\xc3\xc3\xa9\xff", "<c3>é<ff>".encode()),
            (["--byte-subst=?"], b"\xfe\xffok\x80", b"??ok?"),
            (["--byte-subst="], b"a\xff\xfeb", b"ab"),
            (["--byte-subst=\\x%02x"], b"\x80", b"\\x80"),
            (["--byte-subst=[%5o|%%]"], b"\xff", b"[  377|%]"),
            # the last of several templates wins
            (["--byte-subst=A", "--by", "B%X"], b"\xff", b"BFF"),
        ]
        for args, stdin, expected in cases:
            for target, encode in (("UTF-8", lambda b: b), ("UTF-16LE", lambda b: b.decode().encode("utf-16-le"))):
                with self.subTest(args=args, target=target):
                    r = run(args + ["-f", "UTF-8", "-t", target], stdin)
                    self.assertRun(r, 0, encode(expected))

    def test_into_wide_characters(self):
        r = run(["--byte-subst=<%02X>", "-f", "UTF-8", "-t", "wchar_t"], b"a\xffb")
        self.assertRun(r, 0, wide(*"a<FF>b"))

    def test_only_a_unicode_template_leaves_bytes_to_fail(self):
        r = run(["--unicode-subst=?", "-f", "UTF-8", "-t", "ASCII"], b"a\xffb")
        self.assertRun(r, 1, b"a", cannot_convert(1, 1))

    def test_a_separate_value_is_the_template(self):
        r = run(["--byte-subst", "-c", "-f", "UTF-8", "-t", "ASCII"], b"a\xffb")
        self.assertRun(r, 0, b"a-cb")

    def test_discard_wins_over_substitution(self):
        r = run(["-c", "--byte-subst=?", "--unicode-subst=?", "-f", "UTF-8", "-t", "ASCII"],
                b"a\xff" + "€".encode() + b"b")
        self.assertRun(r, 1, b"ab")


class EndOfInput(ProgramTest):
    def test_carried_bytes_are_substituted_before_the_message(self):
        for discard in ([], ["-c"]):
            with self.subTest(discard=discard):
                r = run(discard + ["--byte-subst=<%02X>", "-f", "UTF-8", "-t", "ASCII"], b"ab\xe2\x82")
                self.assertRun(r, 1, b"ab<E2><82>", incomplete(1, 2))
                r = run(discard + ["-s", "--byte-subst=<%02X>", "-f", "UTF-8", "-t", "ASCII"],
                        b"ab\xe2\x82")
                self.assertRun(r, 1, b"ab<E2><82>")

    def test_order_with_the_message(self):
        # both streams into one file: the substitution comes before the message
        out = os.path.join(self.dir, "out")
        with open(out, "wb") as f:
            subprocess.run(**invocation(["--byte-subst=<%02X>", "-f", "UTF-8", "-t", "UTF-8"],
                                        env={"LC_ALL": "C.UTF-8"}), input=b"ab\xf0\x9f\x98", stdout=f, stderr=f)
        with open(out, "rb") as f:
            self.assertEqual(f.read(), b"ab<F0><9F><98>" + incomplete(1, 2))

    def test_a_block_boundary_before_the_end(self):
        data = b"x" * 4095 + b"\xe2\x82"
        r = run(["--byte-subst=?", "-f", "UTF-8", "-t", "UTF-16LE"], data)
        self.assertRun(r, 1, ("x" * 4095 + "??").encode("utf-16-le"), incomplete(1, 4095))


class UnicodeAndWideSubstitution(ProgramTest):
    def test_unicode_template(self):
        cases = [
            ("U+%04X", "a€b", "aU+20ACb"),
            ("&#%u;", "€😀", "&#8364;&#128512;"),
            ("<%x>", "é€", "<e9><20ac>"),
            ("", "a€b", "ab"),
        ]
        for template, text, expected in cases:
            with self.subTest(template=template):
                r = run(["--unicode-subst=" + template, "-f", "UTF-8", "-t", "ASCII"], text.encode())
                self.assertRun(r, 0, expected.encode())
        # a target without the character: UCS-2 has no U+1F600
        r = run(["--unicode-subst=<%X>", "-f", "UTF-8", "-t", "UCS-2LE"], "a😀".encode())
        self.assertRun(r, 0, "a<1F600>".encode("utf-16-le"))

    def test_wide_character_template(self):
        cases = [
            # a character the target cannot encode, and units that are no character
            (wide("a", "é", "b"), b"a<e9>b"),
            (wide("a", 0xD800, 0x110000, "b"), b"a<d800><110000>b"),
        ]
        for stdin, expected in cases:
            r = run(["--widechar-subst=<%x>", "-f", "wchar_t", "-t", "ASCII"], stdin)
            self.assertRun(r, 0, expected)

    def test_replacement_larger_than_the_output_buffer(self):
        # one replacement of 5000 bytes: the output buffer has to grow
        text = "a" * 3000 + "€" + "b" * 3000 + "€"
        expected = ("a" * 3000 + "%5000x" % 0x20AC + "b" * 3000 + "%5000x" % 0x20AC).encode()
        r = run(["--unicode-subst=%5000x", "-f", "UTF-8", "-t", "ASCII"], text.encode())
        self.assertRun(r, 0, expected)


class RepeatedValues(ProgramTest):
    """A value met again gets the same text as the first time: the texts
    made are kept by value (slots taken by the value's low bits), and
    long ones are made anew each time."""

    # code points whose low twelve bits agree, each several times, mixed
    # with others, in an order that makes them take each other's places
    CODES = [0x100, 0x1100, 0x100, 0x2100, 0x20AC, 0x1100, 0x100, 0x30AC, 0x20AC, 0x10100, 0x100, 0x1F600,
             0x10100, 0x2100]

    def test_unicode_template(self):
        text = "".join("a" + chr(c) for c in self.CODES) + "b"
        cases = [
            ("<%X>", "ASCII", "ascii"),
            ("<%X>", "IBM037", "cp037"),  # the text converted, not copied
            ("U+%04X", "ISO-8859-1", "latin-1"),
            ("%56x", "ASCII", "ascii"),  # the longest text kept
            ("%57x", "ASCII", "ascii"),  # longer: made anew each time
            ("", "ASCII", "ascii"),  # nothing, kept as nothing
        ]
        for template, target, codec in cases:
            with self.subTest(template=template, target=target):
                expected = "".join("a" + (template % c if template else "") for c in self.CODES) + "b"
                r = run(["--unicode-subst=" + template, "-f", "UTF-8", "-t", target], text.encode())
                self.assertRun(r, 0, expected.encode(codec))

    def test_wide_character_template(self):
        units = [0xD800, 0x110000, 0xD800, 0x111000, 0xE9, 0x110000, 0x7FFFFFFF, 0xD800, 0x111000]
        stdin = wide(*[u for code in units for u in ("a", code)])
        for template in ("<%x>", "%57x"):
            with self.subTest(template=template):
                r = run(["--widechar-subst=" + template, "-f", "wchar_t", "-t", "ASCII"], stdin)
                self.assertRun(r, 0, "".join("a" + template % code for code in units).encode())

    def test_byte_template_every_byte_twice(self):
        # each byte 80..FF alone cannot be decoded as UTF-8; the second
        # round comes in the opposite order
        values = list(range(0x80, 0x100)) + list(range(0xFF, 0x7F, -1))
        stdin = b"".join(bytes([v]) + b"." for v in values)
        expected = "".join("<%02X>." % v for v in values)
        for target, encode in (("UTF-16LE", lambda t: t.encode("utf-16-le")), ("wchar_t", lambda t: wide(*t))):
            # 27 characters: 54 bytes of UTF-16, kept, and 108 of wchar_t, not kept
            for template, text in (("<%02X>", expected), ("%27X", "".join("%27X." % v for v in values))):
                with self.subTest(target=target, template=template):
                    r = run(["--byte-subst=" + template, "-f", "UTF-8", "-t", target], stdin)
                    self.assertRun(r, 0, encode(text))


class SubstitutionFailures(ProgramTest):
    def test_text_the_target_cannot_take_ends_the_run(self):
        # everything converted before the failing character is written,
        # also what the same conversion call produced before it
        prefix = "x" * 3000
        cases = [
            (["--unicode-subst=é%x", "-t", "ASCII"], (prefix + "€rest").encode(), prefix.encode(),
             b"verov: cannot convert unicode substitution to target encoding: \xc3\xa920ac\n"),
            (["--byte-subst=é", "-t", "ASCII"], prefix.encode() + b"\xffrest", prefix.encode(),
             b"verov: cannot convert byte substitution to Unicode: \xc3\xa9\n"),
            # "é" in the C locale cannot be read as a wide string
            (["--byte-subst=é", "-t", "wchar_t"], prefix.encode() + b"\xffrest", wide(*prefix),
             b"verov: cannot convert byte substitution to wide string: \xc3\xa9\n"),
        ]
        for args, stdin, expected_out, message in cases:
            with self.subTest(args=args):
                r = run(["-f", "UTF-8"] + args, stdin, locale="C")
                self.assertRun(r, 1, expected_out, message)

    def test_wide_template_failure(self):
        r = run(["--widechar-subst=€", "-f", "wchar_t", "-t", "ASCII"], wide("a", "b", "é", "c"))
        self.assertRun(r, 1, b"ab",
                       "verov: cannot convert widechar substitution to target encoding: €\n".encode())

    def test_byte_step_failure(self):
        r = run(["--byte-subst=é", "-f", "UTF-8", "-t", "ASCII"], b"ok\xc3")
        self.assertRun(r, 1, b"ok", b"verov: cannot convert byte substitution to target encoding: "
                       b"\xc3\xa9\n")

    def test_a_path_that_cannot_be_opened(self):
        # A locale whose encoding the library does not know: nl_langinfo is
        # replaced through LD_PRELOAD.  The run stops at set-up, before any
        # input is read.
        # (the compiler of the processor verov is built for, in a cross build)
        cc = os.environ.get("VEROV_TARGET_CC") or shutil.which("cc") or shutil.which("gcc")
        if cc is None:
            self.skipTest("no C compiler")
        source = self.file("codeset.c", b"""
#include <langinfo.h>
char *nl_langinfo(nl_item item) { return item == CODESET ? "NO-SUCH-CODESET" : ""; }
""")
        shim = os.path.join(self.dir, "codeset.so")
        subprocess.run([cc, "-shared", "-fPIC", "-o", shim, source], check=True)
        env = {"LC_ALL": "C.UTF-8", "LD_PRELOAD": shim, "ASAN_OPTIONS": "verify_asan_link_order=0"}
        cases = [
            (["--byte-subst=?"], "--byte-subst", "UTF-16LE"),
            (["--byte-subst=?", "-c"], "--byte-subst", "UTF-16LE"),
            (["--unicode-subst=?"], "--unicode-subst", "UTF-16LE"),
            (["--widechar-subst=?"], "--widechar-subst", "UTF-16LE"),
        ]
        for args, option, target in cases:
            with self.subTest(args=args):
                proc = subprocess.run(**invocation(args + ["-f", "UTF-8", "-t", target], env=env),
                                      input=b"abc", capture_output=True)
                self.assertEqual(proc.stdout, b"")
                self.assertEqual(proc.stderr, f"verov: {option}: cannot convert from the locale's "
                                 f"encoding NO-SUCH-CODESET to {target}\n".encode())
                self.assertEqual(proc.returncode, 1)
        # without templates nothing is opened from the locale's encoding
        proc = subprocess.run(**invocation(["-f", "UTF-8", "-t", "UTF-16LE"], env=env), input=b"abc",
                              capture_output=True)
        self.assertEqual((proc.returncode, proc.stdout, proc.stderr),
                         (0, "abc".encode("utf-16-le"), b""))


class TargetsWithMarksAndShifts(ProgramTest):
    """Substitution text lands in the middle of the output: it must carry
    no byte-order mark of its own, and its conversion may need more than
    four bytes per template byte."""

    def test_byte_step_into_utf16_and_utf32(self):
        cases = [
            ("UTF-16", b"ab\xe2\x82", utf16("ab??"), 2),
            ("UTF-16", b"\xe2\x82", utf16("??"), 0),  # nothing before: one mark at the start
            ("UTF-32", b"ab\xe2\x82", utf32("ab??"), 2),
            ("UTF-32", b"\xc3", utf32("?"), 0),
            ("UTF-8-SIG", b"a\xc3", "\ufeffa?".encode(), 1),
        ]
        for target, stdin, expected, column in cases:
            with self.subTest(target=target, stdin=stdin):
                r = run(["--byte-subst=?", "-f", "UTF-8", "-t", target], stdin)
                self.assertRun(r, 1, expected, incomplete(1, column))

    def test_wide_template_into_utf16_and_utf32(self):
        for target, encode in (("UTF-16", utf16), ("UTF-32", utf32)):
            for template, expected in (("<%x>", "a<d800>b<110000>"), ("?", "a?b?")):
                with self.subTest(target=target, template=template):
                    r = run(["--widechar-subst=" + template, "-f", "wchar_t", "-t", target],
                            wide("a", 0xD800, "b", 0x110000))
                    self.assertRun(r, 0, encode(expected))

    def test_utf7_text_longer_than_four_bytes_a_byte(self):
        # UTF-7 writes a backslash as "+AFw-": five bytes for one.
        r = run(["--byte-subst=\\", "-f", "UTF-8", "-t", "UTF-7"], b"x\xc3")
        self.assertRun(r, 1, b"x+AFw-", incomplete(1, 1))
        r = run(["--widechar-subst=\\", "-f", "wchar_t", "-t", "UTF-7"], wide("a", 0xD800, "b"))
        self.assertRun(r, 0, b"a+AFw-b")

    def test_utf7_output_is_complete_before_the_byte_step(self):
        # The target holds back the last bits of "é" until its shift ends;
        # they are written before the substitution and the message.
        for args, expected in (([], b"+AOk-"), (["--byte-subst=A"], b"+AOk-A"),
                               (["--byte-subst=é"], b"+AOk-+AOk-")):
            with self.subTest(args=args):
                r = run(args + ["-f", "UTF-8", "-t", "UTF-7"], "é".encode() + b"\xc3")
                self.assertRun(r, 1, expected, incomplete(1, 1))


if __name__ == "__main__":
    main()
