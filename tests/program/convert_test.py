"""verov's stream conversion: blocks and carried characters, output that
needs more than one buffer, conversion problems and their messages, -c and
-s, unreadable inputs and failing standard output."""
import os
import subprocess
import sys

from verovtest import VEROV, ProgramTest, cannot_convert, environment, incomplete, invocation, main, run

UTF8_UTF16LE = ["-f", "UTF-8", "-t", "UTF-16LE"]


def utf16be_bom(text):
    return b"\xfe\xff" + text.encode("utf-16-be")


class Streaming(ProgramTest):
    def test_empty_input(self):
        for target in ("UTF-8", "UTF-16", "UCS-4", "UTF-7"):
            with self.subTest(target=target):
                self.assertRun(run(["-f", "UTF-8", "-t", target], b""), 0, b"")
        self.assertRun(run([self.file("empty", b"")]), 0, b"")

    def test_character_cut_by_the_block_boundary(self):
        # A file delivers whole 4096-byte blocks, so a multibyte character
        # placed here straddles the first block's end at every cut.
        for char in ("é", "€", "😀"):
            n = len(char.encode())
            for start in range(4096 - n, 4097):
                text = "a" * start + char + "z" * 50
                with self.subTest(char=char, start=start):
                    path = self.file("in", text.encode())
                    self.assertRun(run(UTF8_UTF16LE + [path]), 0, text.encode("utf-16-le"))

    def test_incomplete_character_at_the_end(self):
        for stdin, converted in [(b"h\xc3", "h"), (b"ab\xe2\x82", "ab"),
                                 (b"x" * 4095 + b"\xf0\x9f\x98", "x" * 4095),
                                 (b"x" * 4096 + b"\xf0", "x" * 4096)]:
            expected = converted.encode("utf-16-le")
            message = incomplete(1, len(converted))
            with self.subTest(length=len(stdin)):
                self.assertRun(run(UTF8_UTF16LE, stdin), 1, expected, message)
                self.assertRun(run(["-s"] + UTF8_UTF16LE, stdin), 1, expected)
                self.assertRun(run(["-c"] + UTF8_UTF16LE, stdin), 1, expected, message)

    def test_slow_pipe(self):
        # A writer that delivers three bytes at a time, cutting characters.
        text = "Grüße, 世界! 😀 " * 40
        writer = subprocess.Popen(
            [sys.executable, "-c",
             "import os, sys, time\n"
             "data = sys.stdin.buffer.read()\n"
             "for i in range(0, len(data), 3):\n"
             "    os.write(1, data[i:i + 3])\n"
             "    time.sleep(0.0005)\n"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        writer.stdin.write(text.encode())
        writer.stdin.close()
        r = run(UTF8_UTF16LE, stdin=writer.stdout)
        writer.stdout.close()
        self.assertEqual(writer.wait(), 0)
        self.assertRun(r, 0, text.encode("utf-16-le"))

    def test_output_larger_than_the_buffer(self):
        # Every block grows four-fold into UCS-4 and doubles into UTF-16,
        # which begins with a byte-order mark.
        text = "".join(chr(0x20 + (i * 7919) % 0xd000) for i in range(30000))
        data = text.encode()
        path = self.file("big", data)
        cases = [
            ("UCS-4", text.encode("utf-32-be")),
            ("UTF-16", utf16be_bom(text)),
            ("UTF-32", b"\0\0\xfe\xff" + text.encode("utf-32-be")),
            ("UTF-8", data),
        ]
        for target, expected in cases:
            with self.subTest(target=target):
                self.assertRun(run(["-f", "UTF-8", "-t", target, path]), 0, expected)
        # and back, from a pipe
        self.assertRun(run(["-f", "UCS-4", "-t", "UTF-8"], text.encode("utf-32-be")), 0, data)

    def test_several_files_in_order(self):
        a = self.file("a", "α\n".encode())
        b = self.file("b", "β\n".encode())
        self.assertRun(run(["-f", "UTF-8", "-t", "UTF-16LE", a, b, a]), 0,
                       "α\nβ\nα\n".encode("utf-16-le"))

    def test_every_input_starts_in_the_initial_state(self):
        # UTF-7 output ends each input with its closing shift.  The inputs
        # make one output: one byte-order mark (a second one would be a
        # U+FEFF in the middle of the text) or signature, BOCU-1 going on
        # from where the input before left it; an input with a mark of its
        # own is read from its own start.
        a = self.file("a", "é".encode())
        b = self.file("b", "é\n".encode())
        self.assertRun(run(["-f", "UTF-8", "-t", "UTF-7", a, a]), 0, b"+AOk-+AOk-")
        for target, codec in (("UTF-16", "utf-16-be"), ("UTF-32", "utf-32-be"), ("UTF-8-SIG", "utf-8")):
            with self.subTest(target):
                self.assertRun(run(["-f", "UTF-8", "-t", target, a, b, a]), 0,
                               "\ufefféé\né".encode(codec))
        self.assertRun(run(["-f", "UTF-8", "-t", "BOCU-1", a, a, b]), 0,
                       run(["-f", "UTF-8", "-t", "BOCU-1"], "ééé\n".encode()).stdout)
        marked = self.file("m", "\ufeffé".encode("utf-16-le"))
        self.assertRun(run(["-f", "UTF-16", "-t", "UTF-8", marked, marked]), 0, "éé".encode())


class ConversionProblems(ProgramTest):
    def test_unconvertible_character_stops_the_input(self):
        good = self.file("good", b"fine\n")
        bad = self.file("bad", "ab€cd\n".encode() + b"x" * 10000)
        r = run(["-f", "UTF-8", "-t", "ASCII", bad, good])
        self.assertRun(r, 1, b"abfine\n", cannot_convert(1, 2, bad))
        r = run(["-s", "-f", "UTF-8", "-t", "ASCII", bad, good])
        self.assertRun(r, 1, b"abfine\n")

    def test_undecodable_bytes(self):
        self.assertRun(run(["-f", "UTF-8", "-t", "UTF-16LE"], b"ok\xffrest"), 1, "ok".encode("utf-16-le"),
                       cannot_convert(1, 2))
        # the locale's encoding in the C locale is ASCII
        self.assertRun(run([], "aé".encode(), locale="C"), 1, b"a", cannot_convert(1, 1))
        self.assertRun(run([], b"plain ascii\n", locale="C"), 0, b"plain ascii\n")
        self.assertRun(run([], "aé".encode(), locale="C.UTF-8"), 0, "aé".encode())

    def test_discard(self):
        # -c drops every unconvertible character of the run, the first one
        # making the result 1; nothing is reported.
        a = self.file("a", b"a" + "€".encode() + b"b\xffc")
        b = self.file("b", "d€e\n".encode())
        r = run(["-c", "-f", "UTF-8", "-t", "ASCII", a, b])
        self.assertRun(r, 1, b"abcde\n")
        self.assertRun(run(["-c", "-f", "UTF-8", "-t", "ASCII"], b"clean"), 0, b"clean")
        self.assertRun(run(["-c", "-f", "UTF-8", "-t", "UTF-16LE"], b"x\xff\xfey"), 1,
                       "xy".encode("utf-16-le"))
        # -c with -s is the same, and an incomplete end is still reported
        self.assertRun(run(["-cs", "-f", "UTF-8", "-t", "ASCII"], "é€x".encode()), 1, b"x")

    def test_messages_and_output_keep_their_order(self):
        # Standard output is flushed before every diagnostic, so with both
        # streams on one file the text comes out in the order it arose.
        a = self.file("a", b"first\nsecond\xff tail")
        b = self.file("b", b"third\n")
        out = os.path.join(self.dir, "out")
        with open(out, "wb") as f:
            subprocess.run(**invocation(["-f", "UTF-8", "-t", "UTF-8", a, os.path.join(self.dir, "none"), b],
                                        env=environment("C.UTF-8")), stdout=f, stderr=f)
        with open(out, "rb") as f:
            self.assertEqual(f.read(),
                             b"first\nsecond" + cannot_convert(2, 6, a)
                             + f"verov: {self.dir}/none: No such file or directory\n".encode()
                             + b"third\n")

    def test_incomplete_utf7_at_the_end(self):
        self.assertRun(run(["-f", "UTF-7", "-t", "UTF-8"], b"a+2D3"), 1, b"a", incomplete(1, 1))


class InputAndOutputErrors(ProgramTest):
    def test_directory_as_input(self):
        good = self.file("good", b"ok\n")
        message = f"verov: {self.dir}: I/O error: Is a directory\n".encode()
        self.assertRun(run([self.dir, good]), 1, b"ok\n", message)
        # reported under -s as well
        self.assertRun(run(["-s", self.dir, good]), 1, b"ok\n", message)
        fd = os.open(self.dir, os.O_RDONLY)
        try:
            self.assertRun(run([], stdin=fd), 1, b"",
                           b"verov: (stdin): I/O error: Is a directory\n")
        finally:
            os.close(fd)

    def test_full_output(self):
        big = self.file("big", "x€\n".encode() * 100000)
        for args in ([], [big], [big, big], ["-f", "UTF-8", "-t", "UTF-16", big]):
            with self.subTest(args=args), open("/dev/full", "wb") as full:
                r = run(args, b"small\n", stdout=full)
                self.assertRun(r, 1, None, b"verov: I/O error\n")

    def test_closed_output(self):
        def close_stdout():
            os.close(1)
        f = self.file("f", b"data\n")
        for args in ([], [f], [f, f]):
            with self.subTest(args=args):
                r = run(args, b"data\n", stdout=None, preexec_fn=close_stdout)
                self.assertRun(r, 1, None, b"verov: I/O error\n")

    def test_fixed_texts_to_a_full_output(self):
        for args in (["--help"], ["--version"], ["-l"]):
            with self.subTest(args=args), open("/dev/full", "wb") as full:
                self.assertRun(run(args, stdout=full), 1, None, b"verov: I/O error\n")


if __name__ == "__main__":
    main()
