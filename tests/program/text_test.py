"""Normalization and transliteration through verov: the target suffixes
//NFC, //NFD, //NFKC, //NFKD and //TRANSLIT, in any order and case and
with //IGNORE; what transliteration writes; exit statuses; positions in
messages after composed and transliterated characters; -c and the three
substitution templates; text held back across the program's reads."""
from verovtest import ProgramTest, cannot_convert, incomplete, main, run, wide

LATIN1 = "ISO-8859-1"


class Suffixes(ProgramTest):
    def test_names_in_any_order_and_case(self):
        text = "cafe\u0301 \u20ac5\n".encode()
        cases = [
            ("ASCII//TRANSLIT", b"cafe EUR5\n"),
            ("ascii//translit", b"cafe EUR5\n"),
            ("ASCII//TRANSLIT//IGNORE", b"cafe EUR5\n"),
            ("ASCII//IGNORE//TRANSLIT", b"cafe EUR5\n"),
            ("latin1//nfc//translit", b"caf\xe9 EUR5\n"),
            ("Latin1//Translit//NFC", b"caf\xe9 EUR5\n"),
            ("UTF-8//NFC", "caf\u00e9 \u20ac5\n".encode()),
            ("UTF-16LE//NFD", "cafe\u0301 \u20ac5\n".encode("utf-16-le")),
        ]
        for to, expected in cases:
            with self.subTest(to=to):
                self.assertRun(run(["-f", "UTF-8", "-t", to], text), 0, expected)

    def test_unknown_suffixes_and_two_forms_are_unsupported(self):
        for to in ("ASCII//TRANSLITERATE", "UTF-8//NFC//NFD", "UTF-8//", "UTF-8//NFC//"):
            with self.subTest(to=to):
                r = run(["-f", "UTF-8", "-t", to], b"x")
                self.assertRun(r, 1, b"", f"verov: conversion to {to} unsupported\n".encode() +
                               b"verov: try 'verov -l' to get the list of supported encodings\n")

    def test_a_source_takes_no_suffixes(self):
        r = run(["-f", "UTF-8//TRANSLIT", "-t", "ASCII"], b"x")
        self.assertRun(r, 1, b"", b"verov: conversion from UTF-8//TRANSLIT unsupported\n"
                       b"verov: try 'verov -l' to get the list of supported encodings\n")


class Transliteration(ProgramTest):
    def test_the_examples(self):
        # (input, into ASCII, into ISO-8859-1)
        cases = [
            ("caf\u00e9 \u20ac5\n", b"cafe EUR5\n", b"caf\xe9 EUR5\n"),
            ("e\u0301", b"e", b"\xe9"),
            ("\ufb01", b"fi", b"fi"),
            ("\u00b2", b"2", b"\xb2"),
            ("\uff21", b"A", b"A"),
            ("\u201c", b'"', b'"'),
            ("\u2014", b"-", b"-"),
            ("\u00df", b"ss", b"\xdf"),
            ("\u00c6", b"AE", b"\xc6"),
            ("\u00d8", b"O", b"\xd8"),
            ("\u0142", b"l", b"l"),
            ("\u20ac", b"EUR", b"EUR"),
            ("\u2122", b"(TM)", b"(TM)"),
            ("\u2026", b"...", b"..."),
            # CLDR's Latin-ASCII writes the low quotation mark as two commas
            ("\u201eZ\u00fcrich\u201c \u2013 \u0141\u00f3d\u017a", b',,Zurich" - Lodz', b',,Z\xfcrich" - L\xf3dz'),
        ]
        for text, ascii, latin1 in cases:
            for to, expected in (("ASCII//TRANSLIT", ascii), (LATIN1 + "//TRANSLIT", latin1)):
                with self.subTest(text=text, to=to):
                    self.assertRun(run(["-f", "UTF-8", "-t", to], text.encode()), 0, expected)

    def test_decomposed_text_into_latin1(self):
        # the mark the target lacks composes with the letter before it
        for to in (LATIN1 + "//TRANSLIT", LATIN1 + "//NFC"):
            with self.subTest(to=to):
                r = run(["-f", "UTF-8", "-t", to], "Cafe\u0301 a\u0300 la\u0308 A\u030a\n".encode())
                self.assertRun(r, 0, b"Caf\xe9 \xe0 l\xe4 \xc5\n")

    def test_what_has_no_transliteration_is_unconvertible(self):
        # into ASCII: the degree sign and a Han character have none
        text = "\u00e9\u00b0x\u4e2dy\n".encode()
        self.assertRun(run(["-f", "UTF-8", "-t", "ASCII//TRANSLIT"], text), 1, b"e", cannot_convert(1, 1))
        self.assertRun(run(["-s", "-f", "UTF-8", "-t", "ASCII//TRANSLIT"], text), 1, b"e")
        self.assertRun(run(["-c", "-f", "UTF-8", "-t", "ASCII//TRANSLIT"], text), 1, b"exy\n")
        self.assertRun(run(["-f", "UTF-8", "-t", "ASCII//TRANSLIT//IGNORE"], text), 0, b"exy\n")

    def test_substitution_templates(self):
        text = "\u00e9\u00b0\u20ac".encode()
        r = run(["--unicode-subst=<U+%04X>", "-f", "UTF-8", "-t", "ASCII//TRANSLIT"], text)
        self.assertRun(r, 0, b"e<U+00B0>EUR")
        # the template's own text is transliterated too, as the output is
        r = run(["--unicode-subst=\u00ab%04X\u00bb", "-f", "UTF-8", "-t", "ASCII//TRANSLIT"], text)
        self.assertRun(r, 0, b"e<<00B0>>EUR")
        # undecodable bytes
        r = run(["--byte-subst=<%02X>", "-f", "UTF-8", "-t", "ASCII//TRANSLIT"], b"\xc3\xa9\xff\xe2\x82\xac")
        self.assertRun(r, 0, b"e<FF>EUR")
        # wide characters
        r = run(["--widechar-subst=<%X>", "-f", "wchar_t", "-t", "ASCII//TRANSLIT"], wide(*"\u00e9\u00b0x"))
        self.assertRun(r, 0, b"e<B0>x")

    def test_a_stateful_target(self):
        # (JIS X 0208 has the horizontal bar, not the em dash)
        r = run(["-f", "UTF-8", "-t", "ISO-2022-JP//TRANSLIT"], "\u00e9\u65e5\u00e9\u2014\u3000\n".encode())
        self.assertRun(r, 0, b"e\x1b$BF|\x1b(Be-\x1b$B!!\x1b(B\n")


class Normalization(ProgramTest):
    def test_the_four_forms(self):
        text = "A\u030a \u212b \ufb01\u00b2 \u1100\u1161\u11a8\n"
        cases = [
            ("UTF-8//NFC", "\u00c5 \u00c5 \ufb01\u00b2 \uac01\n"),
            ("UTF-8//NFD", "A\u030a A\u030a \ufb01\u00b2 \u1100\u1161\u11a8\n"),
            ("UTF-8//NFKC", "\u00c5 \u00c5 fi2 \uac01\n"),
            ("UTF-8//NFKD", "A\u030a A\u030a fi2 \u1100\u1161\u11a8\n"),
        ]
        for to, expected in cases:
            with self.subTest(to=to):
                self.assertRun(run(["-f", "UTF-8", "-t", to], text.encode()), 0, expected.encode())

    def test_what_the_target_cannot_encode_in_the_form(self):
        # e U+0301 U+0323 is U+1EB9 U+0301 in NFC, which Latin-1 lacks: the
        # message stands at the e
        text = "x\u00e9e\u0301\u0323z".encode()
        self.assertRun(run(["-f", "UTF-8", "-t", LATIN1 + "//NFC"], text), 1, b"x\xe9", cannot_convert(1, 2))
        self.assertRun(run(["-c", "-f", "UTF-8", "-t", LATIN1 + "//NFC"], text), 1, b"x\xe9z")
        r = run(["--unicode-subst=<%04X>", "-f", "UTF-8", "-t", LATIN1 + "//NFC"], text)
        self.assertRun(r, 0, b"x\xe9<1EB9><0301>z")
        # with transliteration it comes as near as Latin-1 allows
        self.assertRun(run(["-f", "UTF-8", "-t", LATIN1 + "//NFC//TRANSLIT"], text), 0, b"x\xe9\xe9z")

    def test_undecodable_bytes_in_held_text(self):
        # the replacement comes after what is held; dropped bytes leave the
        # text as if they had not been there
        text = b"ae\xff\xcc\x81"
        r = run(["--byte-subst=<%02X>", "-f", "UTF-8", "-t", "UTF-8//NFC"], text)
        self.assertRun(r, 0, b"ae<FF>\xcc\x81")
        self.assertRun(run(["-f", "UTF-8", "-t", "UTF-8//NFC//IGNORE"], text), 0, "a\u00e9".encode())
        self.assertRun(run(["-f", "UTF-8", "-t", "UTF-8//NFC"], text), 1, b"ae", cannot_convert(1, 2))

    def test_an_input_ending_inside_a_character(self):
        text = b"ae\xcc\x81\xe2\x82"
        self.assertRun(run(["-f", "UTF-8", "-t", "UTF-8//NFC"], text), 1, "a\u00e9".encode(), incomplete(1, 2))
        r = run(["--byte-subst=<%02X>", "-f", "UTF-8", "-t", "UTF-8//NFC"], text)
        self.assertRun(r, 1, "a\u00e9<E2><82>".encode(), incomplete(1, 2))

    def test_each_input_on_its_own(self):
        a = self.file("a", b"e")
        b = self.file("b", "\u0301".encode())
        self.assertRun(run(["-f", "UTF-8", "-t", "UTF-8//NFC", a, b]), 0, "e\u0301".encode())


class Positions(ProgramTest):
    def test_columns_are_the_inputs(self):
        cases = [
            # composed: each letter and its mark take one column
            ([LATIN1 + "//NFC"], "e\u0301e\u0301x\u4e2d", b"\xe9\xe9x", (1, 3)),
            # transliterated: the input's columns, not the output's
            (["ASCII//TRANSLIT"], "\u20ac\u20ac\u4e2d", b"EUREUR", (1, 2)),
            (["ASCII//TRANSLIT"], "\u2026\n\u00e6\u00df\n\u00b0", b"...\naess\n", (3, 0)),
            (["ASCII//NFKC//TRANSLIT"], "\uff21\uff22\u00b0", b"AB", (1, 4)),
            # under an East Asian target the widths of its name's encoding
            (["EUC-JP//TRANSLIT"], "\u00e9\u00e9\U0001f600", b"\x8f\xab\xb1\x8f\xab\xb1", (1, 4)),
        ]
        for (to,), text, out, (line, column) in cases:
            with self.subTest(to=to, text=text):
                r = run(["-f", "UTF-8", "-t", to], text.encode())
                self.assertRun(r, 1, out, cannot_convert(line, column))


class Reads(ProgramTest):
    """Text held back across the program's reads of 4096 bytes: the
    sequence at every offset around the end of the first block."""

    def test_every_offset_at_a_block_boundary(self):
        cases = [
            ("UTF-8//NFC", "e\u0301\u0323\u1100\u1161\u11a8\ufb01", "\u1eb9\u0301\uac01\ufb01".encode()),
            (LATIN1 + "//TRANSLIT", "e\u0301\u20ac\u00c6\u0301", b"\xe9EUR\xc6"),
            ("ASCII//TRANSLIT", "a\u0301\u0323\ufb01\u2122", b"afi(TM)"),
            ("UTF-16BE//NFD", "\u00e9\u1e09", "e\u0301c\u0327\u0301".encode("utf-16-be")),
        ]
        for to, tail, out in cases:
            prefix_out = "x".encode("utf-16-be") if to.startswith("UTF-16") else b"x"
            for k in range(4086, 4098):
                with self.subTest(to=to, k=k):
                    path = self.file("in", b"x" * k + tail.encode())
                    self.assertRun(run(["-f", "UTF-8", "-t", to, path]), 0, prefix_out * k + out)

    def test_failure_positions_at_a_block_boundary(self):
        for k in range(4088, 4098):
            with self.subTest(k=k):
                path = self.file("in", b"x" * k + "e\u0301\u0323z".encode())
                r = run(["-f", "UTF-8", "-t", LATIN1 + "//NFC", path])
                self.assertRun(r, 1, b"x" * k, cannot_convert(1, k, path))
                path = self.file("in", b"x" * k + "\u00e9\u00b0z".encode())
                r = run(["-f", "UTF-8", "-t", "ASCII//TRANSLIT", path])
                self.assertRun(r, 1, b"x" * k + b"e", cannot_convert(1, k + 1, path))


if __name__ == "__main__":
    main()
