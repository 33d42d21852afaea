"""Shared pieces of the single-byte oracle tests (sbcs_python_test.py,
sbcs_icu_test.py): the oracles' views of a set and the checks against one.

tests/oracle/sbcs_sets.json (written by tools/gen_sbcs.py) says which Python
codec and which ICU converters have each set's mapping.  Per set: all 256
bytes decoded, every BMP code point encoded, the whole repertoire round
trip, and failures at the right offset."""
import codecs
import errno
import itertools
import json
import os
import re
import subprocess
import sys
import tempfile

import kestrel

HERE_TOOLS = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "tools")
sys.path.insert(0, HERE_TOOLS)
from gen_sbcs import ENCODE_CHOICES as CHOICES  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(HERE, "sbcs_sets.json"), encoding="utf-8") as f:
    SETS = json.load(f)["sets"]
# ASCII has a codec of its own (lib/sbcs/ascii.cc) but is checked the same way.
ORACLE_SETS = SETS + [{"name": "ASCII", "kind": "ascii", "python": "ascii", "icu": ["US-ASCII"],
                       "x11": None}]
ICU_ORACLE = os.environ.get("ICU_ORACLE") or ""
BMP = [u for u in range(0x10000) if not 0xD800 <= u < 0xE000]
BMP_TEXT = "".join(map(chr, BMP))
BMP_HEX = "".join(f"{u:x}\n" for u in BMP).encode()


def sequences(s):
    """The inputs that can decode to one character."""
    seqs = [bytes([b]) for b in range(256)]
    if s["kind"] == "gsm":
        seqs += [bytes([0x1B, b]) for b in range(128)]
    return seqs


def kestrel_decoding(s):
    """{sequence: code point or None} by kestrel, one call per sequence."""
    dec = kestrel.Raw("UTF-32LE", s["name"])
    res = {}
    for seq in sequences(s):
        out, err, _ = dec.run(seq)
        res[seq] = int.from_bytes(out, "little") if err == 0 and len(out) == 4 else None
    dec.close()
    return res


def kestrel_encodes(s, cps):
    """kestrel's bytes for each code point of cps that it encodes ({u: bytes});
    one call per code point."""
    enc = kestrel.Raw(s["name"], "UTF-32LE")
    res = {}
    for u in cps:
        out, err, _ = enc.run(u.to_bytes(4, "little"))
        if err == 0:
            res[u] = out
        else:
            assert err == errno.EILSEQ, (s["name"], hex(u), err)
    enc.close()
    return res


class Oracle:
    """One oracle's view of a set: decode {sequence: code point or None}
    and exact encodings {u: bytes}."""

    def __init__(self, decode, encode):
        self.decode = decode
        self.encode = encode


def python_oracle(s):
    name = s["python"]
    dec = {}
    for seq in sequences(s):
        try:
            t = seq.decode(name)
            dec[seq] = ord(t) if len(t) == 1 else None
        except UnicodeDecodeError:
            dec[seq] = None
    # The whole BMP in one call, collecting the runs of code points it
    # rejects; the output is one byte for each of the others.
    rejected = [(0, 0)]

    def collect(e):
        rejected.append((e.start, e.end))
        return ("", e.end)

    codecs.register_error("sbcs_test_collect", collect)
    out = BMP_TEXT.encode(name, "sbcs_test_collect")
    rejected.append((len(BMP), len(BMP)))
    kept = [BMP[i] for (_, a), (b, _) in zip(rejected, rejected[1:]) for i in range(a, b)]
    enc = {u: out[k:k + 1] for k, u in enumerate(kept)}
    # The bytes chosen over Python's where several decode to one code point
    # (tools/gen_sbcs.py's ENCODE_CHOICES: CP875's U+001A is 0x3F).
    for u, b in CHOICES.get(name, {}).items():
        enc[u] = bytes([b])
    return Oracle(dec, enc)


def icu_run(verb, conv, text):
    """icu_oracle's answers to the lines of text, as one string.  The input
    comes from a file: feeding it through a pipe costs more than ICU's work."""
    with tempfile.TemporaryFile() as f:
        f.write(text)
        f.seek(0)
        r = subprocess.run([ICU_ORACLE, verb, conv], stdin=f, stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, check=True)
    return r.stdout


def icu_oracle(s, conv):
    seqs = sequences(s)
    dec = {}
    text = "".join(x.hex() + "\n" for x in seqs).encode()
    for seq, line in zip(seqs, icu_run("decode", conv, text).split(b"\n")):
        cps = line.split() if line not in (b"!", b"-") else []
        dec[seq] = int(cps[0], 16) if len(cps) == 1 else None
    # The few lines that are bytes, found without splitting all 63488.
    out = icu_run("encode", conv, BMP_HEX)
    enc = {}
    line = pos = 0
    for m in re.finditer(rb"^[0-9a-f]+$", out, re.M):
        line += out.count(b"\n", pos, m.start())
        pos = m.start()
        enc[BMP[line]] = bytes.fromhex(m.group().decode())
    return Oracle(dec, enc)


def table_oracle(t):
    """The oracle of a table of tools/gen_sbcs.py (its dec and enc)."""
    return Oracle({bytes([b]): u for b, u in enumerate(t.dec)}, {u: bytes([b]) for u, b in t.enc.items()})


class SingleByte:
    """The checks against one oracle; subclasses say which."""

    def check_set(self, s, oracle, mine_dec=None, accept_decode=lambda seq, theirs, mine: False):
        """Every check of set S against ORACLE: decoding and encoding (see
        compare), round trips and failures.  MINE_DEC is kestrel's decoding
        of S, found here when not given."""
        if mine_dec is None:
            mine_dec = kestrel_decoding(s)
        exact = self.compare(s, oracle, mine_dec, accept_decode)
        self.round_trip(s, mine_dec, exact)
        self.failures(s, oracle)

    def compare(self, s, oracle, mine_dec, accept_decode=lambda seq, theirs, mine: False):
        name = s["name"]
        # Decoding: every sequence.
        for seq in sequences(s):
            theirs, mine = oracle.decode[seq], mine_dec[seq]
            if theirs != mine and not accept_decode(seq, theirs, mine):
                self.fail(f"{name}: {seq.hex()} decodes to {mine}, oracle {theirs}")
        # Encoding, exact mappings: all in one call.
        exact = {u: b for u, b in oracle.encode.items() if oracle.decode.get(b) == u}
        text = "".join(chr(u) for u in exact).encode("utf-32-le")
        out, err, off = kestrel.Raw(name, "UTF-32LE").run(text)
        self.assertEqual(err, 0, f"{name}: U+{int.from_bytes(text[off:off + 4], 'little'):04X} "
                                 f"does not encode")
        self.assertEqual(out, b"".join(exact.values()), name)
        # Everything else fails: the oracle's one-way encodings (to bytes that
        # decode to something else) and the code points kestrel decodes to
        # that the oracle does not encode.  (sbcs_test.cc shows that kestrel
        # encodes no code point outside what it decodes to.)
        others = ({u for u in mine_dec.values() if u is not None} | set(oracle.encode)) - set(exact)
        self.assertEqual(kestrel_encodes(s, sorted(others)), {}, name)
        return exact

    def round_trip(self, s, mine_dec, exact):
        """The whole repertoire, mixed with ASCII runs where there is ASCII,
        to Unicode and back in one call each way: through UTF-8 (the fused
        pair loops) and UCS-2 (the engine's chunk loop)."""
        name = s["name"]
        rep = [seq for seq in sequences(s) if mine_dec[seq] is not None]
        data = bytearray()
        expect = []
        for i, seq in enumerate(rep * 2):
            data += seq
            expect.append(mine_dec[seq])
            if s["kind"] == "ascii":
                data += b"ab cd efgh"[:i % 11]
                expect += list(b"ab cd efgh"[:i % 11])
        text = "".join(map(chr, expect))
        back = "".join(chr(u) for u in expect if u in exact)
        want = b"".join(exact[u] for u in expect if u in exact)
        for form, codec in (("UTF-8", "utf-8"), ("UCS-2BE", "utf-16-be")):
            self.assertEqual(kestrel.convert(bytes(data), form, name).decode(codec), text, name)
            self.assertEqual(kestrel.convert(back.encode(codec), name, form), want, name)

    def failures(self, s, oracle):
        """Undecodable input fails at its offset, having converted what came
        before; so does an unencodable character."""
        name = s["name"]
        good = [seq for seq in sequences(s)
                if len(seq) == 1 and oracle.encode.get(oracle.decode[seq]) == seq]
        prefix = b"".join(good[40:43])
        head = "".join(chr(oracle.decode[b]) for b in good[40:43]).encode("utf-8")
        conv = kestrel.Raw("UTF-8", name)
        for seq in sequences(s):
            if len(seq) == 1 and oracle.decode[seq] is None:
                out, err, off = conv.run(prefix + seq + good[50])
                self.assertEqual((err, off, out), (errno.EILSEQ, 3, head), f"{name}: {seq.hex()}")
        conv.close()
        encodable = set(oracle.encode)
        conv = kestrel.Raw(name, "UTF-8")
        missing = list(itertools.islice((u for u in BMP if u not in encodable), 40))
        missing += [0xFFFD, 0xFEFF, 0x10000, 0x10FFFF]
        for u in missing:
            if u in encodable:
                continue
            out, err, off = conv.run(head + chr(u).encode("utf-8") + head)
            self.assertEqual((err, off, out), (errno.EILSEQ, len(head), prefix),
                             f"{name}: U+{u:04X}")
        conv.close()
