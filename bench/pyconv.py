#!/usr/bin/env python3
"""Python's codecs as a streaming converter, the benchmark's second peer.

    pyconv.py FROM TO < input > output

FROM and TO are Python codec names.  Reads standard input in 64 KiB blocks
through an incremental decoder and encoder, as a user's own streaming
script would.  TO may end in "+bom" to write the codec's byte-order mark
first (Python's utf-32-be writes none; verov's UTF-32 is big-endian with
one).
"""
import codecs
import sys


def main():
    src, dst = sys.argv[1], sys.argv[2]
    bom = b""
    if dst.endswith("+bom"):
        dst = dst[:-4]
        bom = "\ufeff".encode(dst)
    dec = codecs.getincrementaldecoder(src)("strict")
    enc = codecs.getincrementalencoder(dst)("strict")
    read = sys.stdin.buffer.read
    write = sys.stdout.buffer.write
    if bom:
        write(bom)
    while True:
        block = read(65536)
        if not block:
            break
        write(enc.encode(dec.decode(block)))
    write(enc.encode(dec.decode(b"", True), True))
    sys.stdout.buffer.flush()


if __name__ == "__main__":
    main()
