"""verov when the world around it fails: standard output that fills up
midway, a reader that goes away, inputs that cannot be opened or read, input
that arrives one byte at a time, a very long line, memory that runs out.  In
every case: the exact message, the exact status, and every byte converted
before the fault in the output."""
import ctypes
import hashlib
import os
import resource
import signal
import socket
import subprocess
import threading
import unittest

from verovtest import EMULATOR, VEROV, ProgramTest, cannot_convert, environment, incomplete, invocation, main, run

UTF8_UTF16LE = ["-f", "UTF-8", "-t", "UTF-16LE"]
TEXT = "Grüße, 世界! 😀 tab\there €\n"


def sanitized():
    """True when the binary runs under AddressSanitizer, which cannot start
    under an address-space limit but has an allocation limit of its own."""
    with open(VEROV, "rb") as f:
        return b"__asan_init" in f.read()


def start(args, locale="C.UTF-8", **kwargs):
    return subprocess.Popen(**invocation(args, env=environment(locale)), **kwargs)


def feed(sock, data, piece):
    """Writes DATA to SOCK in records of PIECE bytes from a thread, then
    closes it."""
    def write():
        for i in range(0, len(data), piece):
            sock.send(data[i:i + piece])
        sock.close()
    t = threading.Thread(target=write)
    t.start()
    return t


class OutputFaults(ProgramTest):
    def big_input(self):
        text = TEXT * 20000
        return self.file("big", text.encode()), text

    def test_output_that_fills_up_midway(self):
        # A file size limit makes standard output refuse the rest once
        # LIMIT bytes are in: everything before is there, to the byte.
        path, text = self.big_input()
        for target, codec in (("UTF-16LE", "utf-16-le"), ("UTF-7", "utf-7")):
            expected = text.encode(codec)
            for limit in (1, 4095, 4096, 100001):
                def limit_output(limit=limit):
                    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
                    resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
                with self.subTest(target=target, limit=limit):
                    out = os.path.join(self.dir, "out")
                    with open(out, "wb") as f:
                        r = run(["-f", "UTF-8", "-t", target, path, path], stdout=f, preexec_fn=limit_output)
                    with open(out, "rb") as f:
                        self.assertRun(r, 1, None, b"verov: I/O error\n")
                        self.assertEqual(f.read(), expected[:limit])

    def read_then_go_away(self, args, nbytes, sigpipe):
        """Runs verov into a pipe whose reader takes NBYTES and closes it;
        returns the status, what was read and standard error."""
        r, w = os.pipe()
        proc = start(args, stdout=w, stderr=subprocess.PIPE,
                     preexec_fn=lambda: signal.signal(signal.SIGPIPE, sigpipe))
        os.close(w)
        got = b""
        while len(got) < nbytes:
            chunk = os.read(r, nbytes - len(got))
            if not chunk:
                break
            got += chunk
        os.close(r)
        err = proc.stderr.read()
        proc.stderr.close()
        return proc.wait(), got, err

    def test_reader_gone(self):
        # With SIGPIPE at its default the process ends by the signal, as a
        # filter does; with SIGPIPE ignored the write fails, and verov says
        # "I/O error" once and exits with status 1.  The reader has seen
        # exactly the converted text up to where it stopped.
        path, text = self.big_input()
        expected = text.encode("utf-16-le") * 2
        for sigpipe, status, message in ((signal.SIG_DFL, -signal.SIGPIPE, b""),
                                         (signal.SIG_IGN, 1, b"verov: I/O error\n")):
            for nbytes in (0, 1, 70000):
                with self.subTest(sigpipe=sigpipe, nbytes=nbytes):
                    code, got, err = self.read_then_go_away(UTF8_UTF16LE + [path, path], nbytes, sigpipe)
                    self.assertEqual((code, err), (status, message))
                    self.assertEqual(got, expected[:nbytes])


class InputFaults(ProgramTest):
    def unprivileged(self, unreadable):
        """How to run verov so that the file UNREADABLE, without read
        permission, cannot be opened: as it is for other users; for root
        without the capabilities that override file permissions (dropped
        from the bounding set in the child, so the exec does not grant them
        again).  None where that cannot be done."""
        if os.geteuid() != 0:
            return lambda: None
        libc = ctypes.CDLL(None, use_errno=True)
        pr_capbset_drop, cap_dac_override, cap_dac_read_search = 24, 1, 2

        def drop():
            for cap in (cap_dac_override, cap_dac_read_search):
                if libc.prctl(pr_capbset_drop, cap, 0, 0, 0) != 0:
                    raise OSError(ctypes.get_errno(), "prctl")
        try:
            if b"Permission denied" in run([unreadable], preexec_fn=drop).stderr:
                return drop
        except subprocess.SubprocessError:
            pass
        return None

    def test_bad_inputs_among_good_ones(self):
        one = self.file("one", "première\n".encode())
        two = self.file("two", "zweite\n".encode())
        missing = os.path.join(self.dir, "missing")
        unreadable = self.file("unreadable", b"secret\n")
        os.chmod(unreadable, 0)
        preexec = self.unprivileged(unreadable)
        bad = [(missing, f"verov: {missing}: No such file or directory\n"),
               (unreadable, f"verov: {unreadable}: Permission denied\n"),
               (self.dir, f"verov: {self.dir}: I/O error: Is a directory\n"),
               # a file that opens but cannot be read
               ("/proc/self/mem", "verov: /proc/self/mem: I/O error: Input/output error\n")]
        if preexec is None:
            bad.pop(1)
        args = [one] + [name for name, _ in bad] + [two]
        for silent in ([], ["-s"]):
            with self.subTest(silent=silent):
                r = run(silent + ["-f", "UTF-8", "-t", "UTF-16BE"] + args, preexec_fn=preexec)
                self.assertRun(r, 1, "première\nzweite\n".encode("utf-16-be"),
                               "".join(message for _, message in bad).encode())

    def test_read_error_after_data(self):
        # A stream socket whose peer closed with data left unread fails with
        # ECONNRESET once the data sent before is read: that data is
        # converted and the target's closing shift written before the
        # message.  Ending inside a character, the input reports that.
        text = TEXT * 50
        for tail, message in ((b"", b"verov: (stdin): I/O error: Connection reset by peer\n"),
                              (b"\xe4\xb8", incomplete(51, 0))):
            for silent in ([], ["-s"]):
                with self.subTest(tail=tail, silent=silent):
                    ours, theirs = socket.socketpair(socket.AF_UNIX, socket.SOCK_STREAM)
                    ours.sendall(text.encode() + tail)
                    theirs.send(b"x")  # left unread: closing resets the connection
                    ours.close()
                    r = run(silent + ["-f", "UTF-8", "-t", "UTF-7"], stdin=theirs)
                    theirs.close()
                    self.assertRun(r, 1, text.encode("utf-7"), message if not (silent and tail) else b"")

    def test_closed_input(self):
        r = run([], stdin=None, preexec_fn=lambda: os.close(0))
        self.assertRun(r, 1, b"", b"verov: (stdin): I/O error: Bad file descriptor\n")

    def test_one_byte_per_read(self):
        # Every record of a packet socket is one read: the input arrives one
        # byte at a time, cutting every character, and comes out as from a
        # file, messages and positions included.
        cases = [
            (["-f", "UTF-8", "-t", "UTF-16"], (TEXT * 30).encode()),
            (["-f", "UTF-8", "-t", "UTF-7"], (TEXT * 30).encode()),
            (["-f", "UTF-8", "-t", "SHIFT_JIS"], ("かな漢字 " * 50 + "\n").encode() * 3 + b"x\xe2\x82"),
            (["-f", "GB18030", "-t", "UTF-8"], ("中文 😀 " * 100).encode("gb18030")),
            (["-f", "UTF-8", "-t", "ISO-8859-1"], "abc\ndéf ghi€ jkl".encode()),
            (["--byte-subst=<%02X>", "-f", "UTF-8", "-t", "UTF-8"], b"a\xffb\n" * 20 + b"\xf0\x9f\x98"),
        ]
        for args, data in cases:
            with self.subTest(args=args):
                whole = run(args, data)
                ours, theirs = socket.socketpair(socket.AF_UNIX, socket.SOCK_SEQPACKET)
                writer = feed(ours, data, 1)
                r = run(args, stdin=theirs)
                theirs.close()
                writer.join()
                self.assertRun(r, whole.status, whole.stdout, whole.stderr)
                if args == cases[0][0]:
                    self.assertRun(r, 0, b"\xfe\xff" + (TEXT * 30).encode("utf-16-be"))


class LongLine(ProgramTest):
    BLOCK = "a€" * 16384  # 65536 bytes of UTF-8
    BLOCKS = 1600          # 100 MiB, no newline

    def convert_blocks(self, blocks):
        """Streams BLOCKS blocks and one undecodable byte through verov into
        UTF-16LE; returns the status, the output's length and hash, standard
        error and the peak resident size in KiB."""
        proc = start(UTF8_UTF16LE, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        block = self.BLOCK.encode()

        def write():
            for _ in range(blocks):
                proc.stdin.write(block)
            proc.stdin.write(b"\xff")
            proc.stdin.close()
        writer = threading.Thread(target=write)
        writer.start()
        digest, length = hashlib.sha256(), 0
        while chunk := proc.stdout.read(1 << 20):
            digest.update(chunk)
            length += len(chunk)
        writer.join()
        err = proc.stderr.read()
        proc.stdout.close()
        proc.stderr.close()
        _, wait_status, usage = os.wait4(proc.pid, 0)
        proc.returncode = os.waitstatus_to_exitcode(wait_status)
        return proc.returncode, length, digest.hexdigest(), err, usage.ru_maxrss

    def test_100_mib_without_a_newline(self):
        status, length, digest, err, peak = self.convert_blocks(self.BLOCKS)
        expected = hashlib.sha256()
        encoded = self.BLOCK.encode("utf-16-le")
        for _ in range(self.BLOCKS):
            expected.update(encoded)
        self.assertEqual((status, err), (1, cannot_convert(1, 2 * 16384 * self.BLOCKS)))
        self.assertEqual((length, digest), (len(encoded) * self.BLOCKS, expected.hexdigest()))
        # Nothing accumulates: the peak is that of converting one block.
        small = self.convert_blocks(1)
        self.assertEqual(small[:1] + small[3:4], (1, cannot_convert(1, 2 * 16384)))
        self.assertLess(peak - small[4], 4096, f"peak {peak} KiB against {small[4]} KiB for one block")


@unittest.skipIf(EMULATOR, "an address-space limit binds the emulator, whose guest memory is reserved at its start")
class MemoryExhaustion(ProgramTest):
    # A byte template this wide needs 1 MiB for its text, 4 MiB for each of
    # its three conversion buffers, and an undecodable byte then gives a
    # replacement of 4 MiB in UTF-32: the output buffer grows to 8 MiB.
    WIDE = ["--byte-subst=%1048584x", "-f", "UTF-8", "-t", "UTF-32BE"]

    def limited(self, extra_kib):
        """preexec function and environment that make allocations beyond a
        point fail: an address-space limit EXTRA_KIB above what verov uses
        once it is set up, or under AddressSanitizer an allocation size
        limit of 6 MiB."""
        env = environment("C.UTF-8")
        if sanitized():
            # The sanitizer's warning about the refused allocation goes to
            # a log of its own.
            env["ASAN_OPTIONS"] = (os.environ.get("ASAN_OPTIONS", "") + ":allocator_may_return_null=1"
                                   f":max_allocation_size_mb=6:log_path={self.dir}/asan")
            return None, env
        base = self.set_up_size()
        limit = (base + extra_kib) * 1024
        return (lambda: resource.setrlimit(resource.RLIMIT_AS, (limit, limit))), env

    def set_up_size(self):
        """verov's address space in KiB once it has set up and converted a
        first block, read while it waits for more input."""
        proc = start(self.WIDE, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        proc.stdin.write(b"abc")
        proc.stdin.flush()
        self.assertEqual(proc.stdout.read(12), "abc".encode("utf-32-be"))
        with open(f"/proc/{proc.pid}/status") as f:
            size = next(int(line.split()[1]) for line in f if line.startswith("VmSize:"))
        proc.stdin.close()
        proc.stdout.read()
        proc.stderr.read()
        proc.stdout.close()
        proc.stderr.close()
        self.assertEqual(proc.wait(), 0)
        return size

    def run_limited(self, args, stdin, extra_kib):
        preexec, env = self.limited(extra_kib)
        proc = subprocess.run(**invocation(args, env=env), input=stdin, capture_output=True, preexec_fn=preexec)
        for log in os.listdir(self.dir):
            with open(os.path.join(self.dir, log)) as f:
                report = f.read()
            self.assertRegex(report, r"^==\d+==WARNING: AddressSanitizer failed to allocate 0x[0-9a-f]+ bytes\n$")
        return proc.returncode, proc.stdout, proc.stderr

    def test_during_set_up(self):
        r = self.run_limited(["--byte-subst=%1000000000x", "-f", "UTF-8", "-t", "UTF-32BE"], b"abc", 64 * 1024)
        self.assertEqual(r, (1, b"", b"verov: memory exhausted\n"))

    def test_while_the_output_buffer_grows(self):
        # The 4 MiB step fits, the 8 MiB one does not; the text before the
        # undecodable byte is out before the message.
        r = self.run_limited(self.WIDE, b"abc\xff", 6 * 1024)
        self.assertEqual(r, (1, "abc".encode("utf-32-be"), b"verov: memory exhausted\n"))
        # The same with room for it: the replacement is written whole.
        r = self.run_limited(self.WIDE, b"abc\xff", 64 * 1024) if not sanitized() else None
        if r is not None:
            self.assertEqual(r[0], 0)
            self.assertEqual(r[1], ("abc" + " " * (1048584 - 2) + "ff").encode("utf-32-be"))


if __name__ == "__main__":
    main()
