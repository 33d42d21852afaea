"""Surrogates at their bounds in every form of 16-bit units, against Python's
codecs: every sequence of up to three units from both sides of each bound
(U+D7FF, U+D800, U+DBFF, U+DC00, U+DFFF, U+E000), after runs of ASCII of
every length that puts it elsewhere in a block of the fast loops, to targets
that take different loops, read as tokens (a code point, or "!N" for an
undecodable unit of N bytes); then the same bounds in UTF-7, CESU-8 and
SCSU, whose 16-bit units hide in other bytes."""
import errno
import itertools
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kestrel  # noqa: E402

BOUNDS = [0x0041, 0xD7FF, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xE000, 0x20AC]
NATIVE = kestrel.BYTE_ORDER[0:1] + "e"  # "le" or "be", the library's
SWAPPED = "be" if NATIVE == "le" else "le"


def ours(name, data, to="UTF-32LE", hooked=True):
    """Our tokens for DATA: hooks and a fallback that writes nothing (or,
    not hooked, the output with U+FFFD for each undecodable unit, so that the
    loops without hooks run)."""
    got = []
    with kestrel.Converter(to, name) as c:
        if hooked:
            c.hooks(lambda uc: got.append("%x" % uc))
            c.fallbacks(undecodable=lambda b: got.append("!%d" % len(b)) or [])
        else:
            c.fallbacks(undecodable=lambda b: [0xFFFD])
        try:
            out = c.convert(data)
        except kestrel.ConversionError as e:
            if not hooked:
                return e.errno
            if e.errno == errno.EINVAL:
                return got + ["?%d" % (len(data) - e.offset)]
            return got + ["E%s" % errno.errorcode[e.errno]]
    return got if hooked else out


def python_tokens(data, codec, surrogates=True):
    """Python's reading of DATA as tokens.  Without surrogates (UCS-2) each
    surrogate unit is undecodable alone."""
    toks = []
    pos = 0
    step = 2
    while pos < len(data):
        if not surrogates:
            u = int.from_bytes(data[pos:pos + 2], "big" if codec.endswith("be") else "little")
            toks.append("!2" if 0xD800 <= u < 0xE000 else "%x" % u)
            pos += step
            continue
        try:
            toks += ["%x" % ord(ch) for ch in data[pos:].decode(codec)]
            break
        except UnicodeDecodeError as e:
            toks += ["%x" % ord(ch) for ch in data[pos:pos + e.start].decode(codec)]
            if e.reason == "unexpected end of data":
                toks.append("?%d" % (len(data) - pos - e.start))
                break
            toks.append("!%d" % (e.end - e.start))
            pos += e.end
    return toks


FORMS = [("UTF-16BE", "utf-16-be", True), ("UTF-16LE", "utf-16-le", True), ("UTF-16", "utf-16-be", True),
         ("UCS-2BE", "utf-16-be", False), ("UCS-2LE", "utf-16-le", False), ("UCS-2", "utf-16-be", False),
         ("UCS-2-INTERNAL", "utf-16-" + NATIVE, False), ("UCS-2-SWAPPED", "utf-16-" + SWAPPED, False),
         ("UTF-16BE-BOM", "utf-16-be", True), ("UTF-16LE-BOM", "utf-16-le", True)]
SEQUENCES = [s for n in (1, 2, 3) for s in itertools.product(BOUNDS, repeat=n)]


class SixteenBitUnits(unittest.TestCase):
    def test_every_form_at_every_bound(self):
        for name, codec, surrogates in FORMS:
            with self.subTest(name):
                bad = []
                for seq in SEQUENCES:
                    units = "".join(map(chr, seq)).encode(codec, "surrogatepass")
                    want = python_tokens(units, codec, surrogates)
                    got = ours(name, units)
                    if got != want:
                        bad.append((units.hex(), got, want))
                self.assertEqual(bad[:5], [], "%d sequences differ" % len(bad))

    def test_in_the_fast_loops(self):
        # After k ASCII units, to UTF-8, UTF-32 and a single-byte set, with
        # and without hooks (without them the block functions run).
        for name, codec, surrogates in FORMS[:2] + FORMS[3:5]:
            for k in (0, 1, 7, 15, 16, 17, 31, 32, 33, 63, 64, 65):
                with self.subTest(name=name, ascii=k):
                    head = "a" * k
                    bad = []
                    for seq in SEQUENCES[len(BOUNDS):len(BOUNDS) + 64] + SEQUENCES[-120:]:
                        text = head + "".join(map(chr, seq)) + "z" * 40
                        units = text.encode(codec, "surrogatepass")
                        want = python_tokens(units, codec, surrogates)
                        replaced = "".join("\ufffd" if t[0] in "!?" else chr(int(t, 16)) for t in want)
                        for to in ("UTF-8", "UTF-32LE"):
                            got = ours(name, units, to)
                            if got != want:
                                bad.append((to, units.hex(), got))
                            out = ours(name, units, to, hooked=False)
                            if out != replaced.encode(to.replace("UTF-32LE", "utf-32-le")):
                                bad.append((to, units.hex(), out))
                        latin = ours(name, units, "ISO-8859-1", hooked=False)
                        if isinstance(latin, int) != any(ord(c) > 0xFF for c in replaced):
                            bad.append(("ISO-8859-1", units.hex(), latin))
                    self.assertEqual(bad[:5], [], "%d differ" % len(bad))


class HiddenUnits(unittest.TestCase):
    def test_utf7(self):
        # Python reads the surrogate that no other completes as itself; here
        # it is undecodable, so only what Python reads as scalar values is
        # compared, and the rest must fail.
        for seq in SEQUENCES:
            text = "".join(map(chr, seq))
            data = b"+" + __import__("base64").b64encode(text.encode("utf-16-be", "surrogatepass")).rstrip(b"=") + b"-"
            theirs = data.decode("utf-7")
            with kestrel.Converter("UTF-32LE", "UTF-7") as c:
                try:
                    got = c.convert(data).decode("utf-32-le")
                except kestrel.ConversionError:
                    got = None
            if any(0xD800 <= ord(ch) < 0xE000 for ch in theirs):
                self.assertIsNone(got, data)
            else:
                self.assertEqual(got, theirs, data)

    @unittest.skipUnless(os.environ.get("ICU_ORACLE"), "ICU oracle not built")
    def test_cesu8_and_scsu_against_icu(self):
        def scsu(seq):
            # In Unicode mode (SCU); a unit whose first byte is a tag there
            # is quoted (UQU).
            out = b"\x0f"
            for u in seq:
                out += (b"\xf0" if 0xE0 <= u >> 8 <= 0xF2 else b"") + u.to_bytes(2, "big")
            return out

        for name, conv, make, unit in [
                ("CESU-8", "CESU-8", lambda s: "".join(map(chr, s)).encode("utf-8", "surrogatepass"), 3),
                ("SCSU", "SCSU", scsu, 2)]:
            with self.subTest(name):
                items = [make(s) for s in SEQUENCES]
                r = subprocess.run([os.environ["ICU_ORACLE"], "units", conv], capture_output=True, text=True,
                                   input="".join(x.hex() + "\n" for x in items), check=True)
                theirs = r.stdout.split("\n")[:len(items)]
                bad = []
                for x, t in zip(items, theirs):
                    got = " ".join(ours(name, x)) or "-"
                    # Where ICU reads a lone surrogate as itself, it is an
                    # undecodable unit here (of its bytes); one at the end
                    # may be the start of a pair.
                    toks = t.split()
                    want = []
                    for i, tok in enumerate(toks):
                        cp = int(tok, 16) if tok[0] not in "!?-" else None
                        if cp is not None and 0xD800 <= cp < 0xE000:
                            tok = ("?%d" if cp < 0xDC00 and i == len(toks) - 1 else "!%d") % unit
                        want.append(tok)
                    if got != " ".join(want):
                        bad.append((x.hex(), got, t))
                self.assertEqual(bad[:5], [], "%d differ" % len(bad))


if __name__ == "__main__":
    unittest.main()
