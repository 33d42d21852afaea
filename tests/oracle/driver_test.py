"""The library driven through tests/oracle/kestrel_driver.cc, as a cross
build's oracle tests drive it under the emulator, against the library
loaded through ctypes: the same calls give the same answers, fallbacks and
their offsets included."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import kestrel  # noqa: E402

PROGRAM = os.environ.get("KESTREL_DRIVER_PROGRAM")


def session(backend):
    """A run of calls through BACKEND: every answer, and every fallback
    call with what it was given, in order."""
    log = []

    def undecodable_at(offset, unit):
        log.append(("undecodable", offset, unit))
        return [0xFFFD] if unit != b"\xfe" else []

    def unencodable(code):
        log.append(("unencodable", code))
        return b"<%X>" % code if code != 0x20AC else b""

    log.append(backend.machine())
    log.append(backend.encodings())
    log.append([backend.canonicalize(n) for n in ["utf8", "latin1", "UCS-4-INTERNAL", "no such", ""]])
    log.append(backend.open("UTF-8", "NO-SUCH-ENCODING"))
    steps = [
        # (to, from, data, room, what) with what as kestrel's _RESET etc.
        ("UTF-16LE", "UTF-8", "Grüße \u4e00\U0001F600".encode(), 64, kestrel._CONVERT),
        ("UTF-16LE", "UTF-8", "Grüße".encode(), 5, kestrel._CONVERT),  # E2BIG part way
        ("UTF-8", "UTF-8", b"ab\xff", 16, kestrel._CONVERT),  # EILSEQ at 2
        ("UTF-8", "UTF-8", b"ab\xe2\x82", 16, kestrel._CONVERT),  # EINVAL at 2
        ("UTF-7", "UTF-8", "é".encode(), 16, kestrel._CONVERT),  # bits held back
        ("UTF-7", "UTF-8", b"", 16, kestrel._FLUSH),
        ("UTF-7", "UTF-8", "é".encode(), 16, kestrel._RESET | kestrel._CONVERT | kestrel._FLUSH),
        ("UTF-7", "UTF-8", b"", 0, kestrel._RESET),
        ("ISO-8859-1", "UTF-8", "a€b".encode(), 16, kestrel._CONVERT),
        ("UTF-8", "", b"", 0, kestrel._CONVERT),
    ]
    for to, fr, data, room, what in steps:
        cd = backend.open(to, fr or "ASCII")
        log.append(backend.call(cd, what, data, room))
        backend.close(cd)
    # discarding, then fallbacks in both directions, offsets counted from
    # the start of each call's input
    cd = backend.open("ISO-8859-1", "UTF-8")
    log.append(backend.control(cd, kestrel.SET_DISCARD, 1))
    log.append(backend.call(cd, kestrel._CONVERT, "a€b\u4e00c".encode(), 64))
    log.append(backend.control(cd, kestrel.SET_DISCARD, 0))
    log.append(backend.control(cd, 999, 0))
    backend.fallbacks(cd, undecodable_at, unencodable)
    log.append(backend.call(cd, kestrel._CONVERT, "x\xff€y\u4e00\xfe".encode() + b"\xff\xc3z\xfe", 64))
    log.append(backend.call(cd, kestrel._CONVERT, b"\xc3", 64))
    backend.fallbacks(cd, None, None)
    log.append(backend.call(cd, kestrel._CONVERT, "a€".encode(), 64))
    backend.close(cd)
    return log


@unittest.skipIf(os.environ.get("KESTREL_DRIVER"), "the library is driven already: ctypes cannot load it")
@unittest.skipUnless(PROGRAM, "KESTREL_DRIVER_PROGRAM does not name the driver")
class DriverAgainstCtypes(unittest.TestCase):
    def test_the_same_answers(self):
        driver = kestrel._Driver(PROGRAM)
        try:
            ours, theirs = session(driver), session(kestrel._backend)
        finally:
            driver.proc.stdin.close()
            self.assertEqual(driver.proc.wait(), 0)
            driver.proc.stdout.close()
        self.assertEqual(len(ours), len(theirs))
        for i, (a, b) in enumerate(zip(ours, theirs)):
            self.assertEqual(a, b, f"entry {i}")
        # (the session reached what it is meant to reach)
        self.assertIn(("unencodable", 0x4E00), theirs)
        self.assertTrue(any(e[0] == "undecodable" and e[1] is not None for e in theirs if isinstance(e, tuple)))
        self.assertIn((None, kestrel._errno.E2BIG, 2, b"G\x00r\x00"), theirs)


if __name__ == "__main__":
    unittest.main()
