#!/usr/bin/env python3
"""Python's codecs as a streaming converter, the benchmark's second peer.

    pyconv.py FROM TO[+FORM] < input > output

FROM and TO are Python codec names.  Reads standard input in 64 KiB blocks
through an incremental decoder and encoder, as a user's own streaming
script would.  TO may end in "+bom" to write the codec's byte-order mark
first (Python's utf-32-be writes none; verov's UTF-32 is big-endian with
one), or in "+NFC", "+NFD", "+NFKC" or "+NFKD" to normalize the text
(unicodedata) on its way, each block up to its last ASCII character, which
nothing before it combines with, the rest with the next block.
"""
import codecs
import sys
import unicodedata

FORMS = ("NFC", "NFD", "NFKC", "NFKD")


def last_boundary(text):
    """The index of the last ASCII character of TEXT (0 when none)."""
    for i in range(len(text) - 1, -1, -1):
        if text[i] < "\x80":
            return i
    return 0


def main():
    src, dst = sys.argv[1], sys.argv[2]
    bom = b""
    form = None
    if dst.endswith("+bom"):
        dst = dst[:-4]
        bom = "\ufeff".encode(dst)
    elif dst.rsplit("+", 1)[-1] in FORMS:
        dst, form = dst.rsplit("+", 1)
    dec = codecs.getincrementaldecoder(src)("strict")
    enc = codecs.getincrementalencoder(dst)("strict")
    read = sys.stdin.buffer.read
    write = sys.stdout.buffer.write
    if bom:
        write(bom)
    held = ""
    while True:
        block = read(65536)
        if not block:
            break
        text = dec.decode(block)
        if form:
            text = held + text
            cut = last_boundary(text)
            held = text[cut:]
            text = unicodedata.normalize(form, text[:cut])
        write(enc.encode(text))
    text = held + dec.decode(b"", True)
    write(enc.encode(unicodedata.normalize(form, text) if form else text, True))
    sys.stdout.buffer.flush()


if __name__ == "__main__":
    main()
