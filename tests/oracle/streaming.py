"""Helpers for the oracle tests of the algorithmic encodings: ICU's answers
through $ICU_ORACLE, and conversion in pieces the way a streaming caller
does it."""
import errno
import os
import subprocess

import kestrel

ICU = os.environ.get("ICU_ORACLE") or None

# Every scalar value, in order.
ALL = "".join(chr(c) for c in range(0x110000) if not 0xD800 <= c < 0xE000)


def hexcps(text):
    return " ".join(format(ord(c), "x") for c in text)


def icu(mode, converter, lines):
    """ICU's answer per line: for "encode", lines of text give bytes (None
    where ICU cannot); for "decode", lines of bytes give text (None where ICU
    rejects them).  Each line is converted on its own from the initial state."""
    data = [hexcps(x) if mode == "encode" else x.hex() for x in lines]
    out = subprocess.run([ICU, mode, converter], input="".join(d + "\n" for d in data),
                         capture_output=True, text=True, check=True).stdout.split("\n")[:-1]
    assert len(out) == len(lines), (converter, len(out), len(lines))
    result = []
    for line in out:
        if line == "!":
            result.append(None)
        elif line == "-":
            result.append(b"" if mode == "encode" else "")
        elif mode == "encode":
            result.append(bytes.fromhex(line))
        else:
            result.append("".join(chr(int(x, 16)) for x in line.split()))
    return result


def pieces(text, size):
    return [text[i:i + size] for i in range(0, len(text), size)]


def stream(tocode, fromcode, data, split, room):
    """Converts data given in two parts (split at `split`), with `room` bytes
    of output per call (more only for a call that could not write anything),
    then flushes.  Returns (output, errno or 0, input offset of the failure)."""
    out = bytearray()
    with kestrel.Converter(tocode, fromcode) as c:
        pending = b""
        base = 0
        for last, part in ((False, data[:split]), (True, data[split:])):
            pending += part
            size = room
            while pending:
                r, err, consumed, produced = c.step(pending, size)
                out += produced
                pending = pending[consumed:]
                base += consumed
                if r is not None:
                    break
                if err == errno.E2BIG:
                    size = room if consumed or produced else size * 2
                    continue
                if err == errno.EINVAL and not last:
                    break
                return bytes(out), err, base
        size = room
        while True:
            r, err, produced = c.flush_step(size)
            out += produced
            if r is not None:
                return bytes(out), 0, base
            if err != errno.E2BIG:
                return bytes(out), err, base
            size *= 2
