"""verov -f AUTO: each input detected on its own in one run, standard input
too, marks consumed, the positions of a problem after the decision, and
AUTO refused as a target."""
from verovtest import ProgramTest, cannot_convert, incomplete, main, run

FRENCH = ("Le vieux pêcheur s'était levé avant l'aube, comme chaque matin depuis quarante ans. Il "
          "prépara son café noir, enfila sa veste de laine épaisse et descendit vers le port où son "
          "bateau l'attendait. La mer était calme, presque silencieuse.\n")
RUSSIAN = ("Каждое лето я проводил в деревне у бабушки, в старом деревянном доме на берегу реки. "
           "Утром мы вставали рано, пили чай с молоком и свежим хлебом, а потом шли в лес за грибами.\n")
JAPANESE = ("私が子供のころ、毎年夏休みになると祖母の家に遊びに行きました。\n祖母の家は山のふもとにある"
            "小さな村にあり、家の前には田んぼが広がっていました。\n朝は早く起きて、祖父と一緒に川へ魚を"
            "釣りに行きました。\n")


def has_detector():
    """Whether the library finds its charset detector: without it, KOI8-R
    is taken for CP1252."""
    r = run(["-f", "AUTO", "-t", "UTF-8"], RUSSIAN.encode("koi8_r"))
    return r.status == 0 and r.stdout == RUSSIAN.encode()


class Auto(ProgramTest):
    def test_files_in_several_encodings_in_one_run(self):
        inputs = [
            (FRENCH, lambda t: b"\xef\xbb\xbf" + t.encode("utf-8")),
            (RUSSIAN, lambda t: b"\xff\xfe" + t.encode("utf-16-le")),
            ("plain ASCII first\n" * 300 + FRENCH, lambda t: t.encode("utf-8")),
            (JAPANESE, lambda t: t.encode("utf-16-be")),
            (RUSSIAN, lambda t: t.encode("utf-32-le")),
            ("just ASCII\n", lambda t: t.encode("ascii")),
            (JAPANESE, lambda t: t.encode("iso2022_jp")),
            (FRENCH, lambda t: t.encode("utf-8")),
        ]
        if has_detector():
            inputs += [(FRENCH, lambda t: t.encode("latin-1")), (RUSSIAN, lambda t: t.encode("koi8_r")),
                       (JAPANESE, lambda t: t.encode("shift_jis")), (RUSSIAN, lambda t: t.encode("cp1251")),
                       (FRENCH, lambda t: t.encode("utf-8"))]
        paths = [self.file("in%d" % i, encode(text)) for i, (text, encode) in enumerate(inputs)]
        expected = "".join(text for text, _ in inputs).encode("utf-8")
        for name in ("AUTO", "DETECT", "auto"):
            with self.subTest(name=name):
                self.assertRun(run(["-f", name, "-t", "UTF-8"] + paths), 0, expected)
        # and to another target
        self.assertRun(run(["-f", "AUTO", "-t", "UTF-16LE"] + paths), 0,
                       "".join(text for text, _ in inputs).encode("utf-16-le"))

    def test_standard_input(self):
        self.assertRun(run(["-f", "AUTO", "-t", "UTF-8"], b"\xfe\xff" + RUSSIAN.encode("utf-16-be")), 0,
                       RUSSIAN.encode())
        self.assertRun(run(["-f", "AUTO", "-t", "UTF-8"], b""), 0, b"")

    def test_a_problem_after_the_decision(self):
        # UTF-8 with one byte that is not, on the third line: the input is
        # taken for UTF-8 and the byte is reported where it is.
        text = FRENCH * 3 + "ab"
        data = text.encode() + b"\xff rest\n"
        path = self.file("bad", data)
        self.assertRun(run(["-f", "AUTO", "-t", "UTF-8", path]), 1, text.encode(), cannot_convert(4, 2, path))
        # a UTF-16 input cut inside a character
        cut = b"\xff\xfe" + "hé\n".encode("utf-16-le") + b"x"
        self.assertRun(run(["-f", "AUTO", "-t", "UTF-8"], cut), 1, "hé\n".encode(), incomplete(2, 0))
        # the next input is detected anew, and converted
        good = self.file("good", RUSSIAN.encode("utf-32-be"))
        self.assertRun(run(["-f", "AUTO", "-t", "UTF-8", path, good]), 1, text.encode() + RUSSIAN.encode(),
                       cannot_convert(4, 2, path))

    def test_undecided_ascii_then_a_block_that_decides(self):
        text = "x" * 4095 + "\n"
        data = (text * 30).encode() + FRENCH.encode("utf-8")
        self.assertRun(run(["-f", "AUTO", "-t", "UTF-16BE"], data), 0, (text * 30 + FRENCH).encode("utf-16-be"))

    def test_not_a_target(self):
        r = run(["-f", "UTF-8", "-t", "AUTO"], b"x")
        self.assertRun(r, 1, b"", b"verov: conversion to AUTO unsupported\n"
                                  b"verov: try 'verov -l' to get the list of supported encodings\n")


if __name__ == "__main__":
    main()
