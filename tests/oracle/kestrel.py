"""The kestrel library seen from Python, for oracle tests.

The library is loaded through ctypes from $KESTREL_LIBRARY; or, when
$KESTREL_DRIVER is set, it is driven through a pipe by the program that
variable names (tests/oracle/kestrel_driver.cc, a command line that may
start with an emulator), for a library built for another processor.  Both
give the same answers to the same calls."""
import ctypes
import errno as _errno
import os
import shlex
import subprocess
import sys
import traceback

SET_DISCARD = 4
SET_HOOKS = 5
SET_FALLBACKS = 6
SET_NO_BOM = 8

# What one call of _call does, in this order.
_RESET, _CONVERT, _FLUSH = 1, 2, 4


class _CTypes:
    """The library loaded into this process."""

    def __init__(self, path):
        lib = self.lib = ctypes.CDLL(path, use_errno=True)
        lib.verov_open.restype = ctypes.c_void_p
        lib.verov_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
        lib.verov.restype = ctypes.c_size_t
        lib.verov.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.c_size_t),
                              ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.c_size_t)]
        lib.verov_close.argtypes = [ctypes.c_void_p]
        lib.kestrelctl.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_void_p]
        lib.verov_canonicalize.restype = ctypes.c_char_p
        lib.verov_canonicalize.argtypes = [ctypes.c_char_p]
        lib.kestrellist.argtypes = [self._LISTFN, ctypes.c_void_p]
        self.err = ctypes.c_size_t(-1).value
        self.fallback_records = {}
        self.hook_functions = {}
        self.out = ctypes.create_string_buffer(1 << 16)
        self.input = (0, 0)  # where the input of the call running now lies

    _LISTFN = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_uint, ctypes.POINTER(ctypes.c_char_p), ctypes.c_void_p)
    _UC_WRITE = ctypes.CFUNCTYPE(None, ctypes.POINTER(ctypes.c_uint), ctypes.c_size_t, ctypes.c_void_p)
    _MB_WRITE = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_size_t, ctypes.c_void_p)
    _MB_TO_UC = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_size_t, _UC_WRITE, ctypes.c_void_p, ctypes.c_void_p)
    _UC_TO_MB = ctypes.CFUNCTYPE(None, ctypes.c_uint, _MB_WRITE, ctypes.c_void_p, ctypes.c_void_p)

    class _Fallbacks(ctypes.Structure):
        _fields_ = [("mb_to_uc", ctypes.c_void_p), ("uc_to_mb", ctypes.c_void_p), ("mb_to_wc", ctypes.c_void_p),
                    ("wc_to_mb", ctypes.c_void_p), ("data", ctypes.c_void_p)]

    def machine(self):
        return sys.byteorder, ctypes.sizeof(ctypes.c_wchar)

    def encodings(self):
        result = []

        def one(count, names, _data):
            result.append([names[i].decode() for i in range(count)])
            return 0

        self.lib.kestrellist(self._LISTFN(one), None)
        return result

    def canonicalize(self, name):
        return self.lib.verov_canonicalize(name.encode()).decode()

    def open(self, tocode, fromcode):
        cd = self.lib.verov_open(tocode.encode(), fromcode.encode())
        return None if cd is None or cd == ctypes.c_void_p(-1).value else cd

    def close(self, cd):
        self.fallback_records.pop(cd, None)
        self.hook_functions.pop(cd, None)
        self.lib.verov_close(cd)

    def control(self, cd, request, value):
        v = ctypes.c_int(value)
        return self.lib.kestrelctl(cd, request, ctypes.byref(v))

    def fallbacks(self, cd, undecodable_at, unencodable):
        def mb_to_uc(inbuf, n, write, arg, _data):
            base, length = self.input
            offset = inbuf - base if base and base <= inbuf and inbuf + n <= base + length else None
            ucs = undecodable_at(offset, ctypes.string_at(inbuf, n))
            write((ctypes.c_uint * max(len(ucs), 1))(*ucs), len(ucs), arg)

        def uc_to_mb(code, write, arg, _data):
            b = unencodable(code)
            buf = ctypes.create_string_buffer(b, max(len(b), 1))
            write(ctypes.addressof(buf), len(b), arg)

        functions = (self._MB_TO_UC(mb_to_uc) if undecodable_at else None,
                     self._UC_TO_MB(uc_to_mb) if unencodable else None)
        record = self._Fallbacks(*[ctypes.cast(f, ctypes.c_void_p) if f else None for f in functions], None, None,
                                 None)
        # (the library copies the record; the functions must outlive it)
        self.fallback_records[cd] = functions
        self.lib.kestrelctl(cd, SET_FALLBACKS, ctypes.byref(record))

    _HOOK = ctypes.CFUNCTYPE(None, ctypes.c_uint, ctypes.c_void_p)

    class _Hooks(ctypes.Structure):
        _fields_ = [("uc", ctypes.c_void_p), ("wc", ctypes.c_void_p), ("data", ctypes.c_void_p)]

    def hooks(self, cd, each):
        function = self._HOOK(lambda uc, _data: each(uc)) if each else None
        record = self._Hooks(ctypes.cast(function, ctypes.c_void_p) if function else None, None, None)
        self.hook_functions[cd] = function
        self.lib.kestrelctl(cd, SET_HOOKS, ctypes.byref(record))

    def call(self, cd, what, data, room):
        lib = self.lib
        if len(self.out) < room + 1:
            self.out = ctypes.create_string_buffer(room + 1)
        op = ctypes.c_char_p(ctypes.addressof(self.out))
        ol = ctypes.c_size_t(room)
        r, err, consumed = 0, 0, 0
        if what & _RESET:
            lib.verov(cd, None, None, None, None)
        if what & _CONVERT:
            inbuf = ctypes.create_string_buffer(data, max(len(data), 1))
            ip = ctypes.c_char_p(ctypes.addressof(inbuf))
            il = ctypes.c_size_t(len(data))
            self.input = (ctypes.addressof(inbuf), len(data))
            ctypes.set_errno(0)
            r = lib.verov(cd, ctypes.byref(ip), ctypes.byref(il), ctypes.byref(op), ctypes.byref(ol))
            err = ctypes.get_errno() if r == self.err else 0
            self.input = (0, 0)
            consumed = len(data) - il.value
        if what & _FLUSH and r != self.err:
            ctypes.set_errno(0)
            r = lib.verov(cd, None, None, ctypes.byref(op), ctypes.byref(ol))
            err = ctypes.get_errno() if r == self.err else 0
        return (None if r == self.err else r), err, consumed, ctypes.string_at(self.out, room - ol.value)


class _Driver:
    """The library in a driver program, over a pipe."""

    _ERRORS = {1: _errno.EILSEQ, 2: _errno.EINVAL, 3: _errno.E2BIG}

    def __init__(self, command):
        self.proc = subprocess.Popen(shlex.split(command), stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.callbacks = {}
        self.hook_functions = {}

    def _send(self, op, *fields):
        parts = [op]
        for f in fields:
            if isinstance(f, (bytes, bytearray)):
                parts += [len(f).to_bytes(8, "little"), bytes(f)]
            else:
                parts.append((f & (2**64 - 1)).to_bytes(8, "little"))
        self.proc.stdin.write(b"".join(parts))
        self.proc.stdin.flush()

    def _read(self, n):
        data = self.proc.stdout.read(n)
        if len(data) != n:
            raise RuntimeError(f"kestrel_driver stopped (status {self.proc.poll()})")
        return data

    def _number(self):
        return int.from_bytes(self._read(8), "little")

    def _string(self):
        return self._read(self._number())

    def machine(self):
        self._send(b"i")
        return {1: "little", 2: "big"}[self._number()], self._number()

    def encodings(self):
        self._send(b"l")
        return [[self._string().decode() for _ in range(self._number())] for _ in range(self._number())]

    def canonicalize(self, name):
        self._send(b"n", name.encode())
        return self._string().decode()

    def open(self, tocode, fromcode):
        self._send(b"o", tocode.encode(), fromcode.encode())
        return self._number() or None

    def close(self, cd):
        self.callbacks.pop(cd, None)
        self.hook_functions.pop(cd, None)
        self._send(b"c", cd)
        self._number()

    def control(self, cd, request, value):
        self._send(b"t", cd, request, value)
        r = self._number()
        return r - 2**64 if r >= 2**63 else r

    def fallbacks(self, cd, undecodable_at, unencodable):
        self.callbacks[cd] = (undecodable_at, unencodable)
        self._send(b"f", cd, (1 if undecodable_at else 0) | (2 if unencodable else 0))
        self._number()

    def hooks(self, cd, each):
        self.hook_functions[cd] = each
        self._send(b"h", cd, 1 if each else 0)
        self._number()

    def call(self, cd, what, data, room):
        self._send(b"v", cd, what, bytes(data), room)
        undecodable_at, unencodable = self.callbacks.get(cd, (None, None))
        each = self.hook_functions.get(cd)
        while True:
            kind = self._read(1)
            if kind == b"R":
                break
            if kind == b"H":
                uc = self._number()
                if each:
                    self._answer(each, uc)
                continue
            if kind == b"U":
                offset = self._number()
                unit = self._string()
                ucs = self._answer(undecodable_at, None if offset == 2**64 - 1 else offset, unit) or []
                self.proc.stdin.write(b"".join(x.to_bytes(8, "little") for x in [len(ucs)] + list(ucs)))
            elif kind == b"E":
                b = self._answer(unencodable, self._number()) or b""
                self.proc.stdin.write(len(b).to_bytes(8, "little") + b)
            else:
                raise RuntimeError(f"kestrel_driver: unexpected answer {kind!r}")
            self.proc.stdin.flush()
        r, err, consumed, out = self._number(), self._number(), self._number(), self._string()
        if r == 2**64 - 1:
            return None, self._ERRORS.get(err, err - 1000), consumed, out
        return r, 0, consumed, out

    @staticmethod
    def _answer(fn, *args):
        # (as ctypes does with an exception in a callback: shown, and the
        # conversion goes on)
        try:
            return fn(*args)
        except Exception:
            traceback.print_exc(file=sys.stderr)
            return None


if os.environ.get("KESTREL_DRIVER"):
    _backend = _Driver(os.environ["KESTREL_DRIVER"])
else:
    _backend = _CTypes(os.environ.get("KESTREL_LIBRARY", "libkestrel.so"))

# The byte order of the machine the library runs on ("little" or "big"),
# which its native forms ("UCS-4-INTERNAL", "UCS-2-INTERNAL", "wchar_t")
# follow, and the size of its wchar_t.
BYTE_ORDER, WCHAR_SIZE = _backend.machine()


class ConversionError(Exception):
    """verov failed: errno name, input offset, output produced so far."""

    def __init__(self, err, offset, output):
        super().__init__(f"{_errno.errorcode.get(err, err)} at input offset {offset}")
        self.errno = err
        self.offset = offset
        self.output = output


def encodings():
    """Every listed encoding as a list of its names, canonical first."""
    return _backend.encodings()


def canonicalize(name):
    return _backend.canonicalize(name)


class Converter:
    def __init__(self, tocode, fromcode):
        self.cd = _backend.open(tocode, fromcode)
        if self.cd is None:
            raise ValueError(f"cannot open {fromcode} -> {tocode}")

    def close(self):
        if self.cd:
            _backend.close(self.cd)
            self.cd = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        self.close()

    def discard(self, on=True):
        _backend.control(self.cd, SET_DISCARD, 1 if on else 0)

    def control(self, request, value):
        """kestrelctl with a pointer to the int VALUE: its result."""
        return _backend.control(self.cd, request, value)

    def fallbacks(self, undecodable=None, unencodable=None, undecodable_at=None):
        """Installs Python fallbacks: undecodable(bytes) -> list of code points,
        or undecodable_at(offset, bytes) for the offset of the bytes in the
        input of the step that meets them (None when they do not lie there);
        unencodable(code point) -> bytes.  Any may be None."""
        if undecodable:
            undecodable_at = lambda _offset, unit: undecodable(unit)  # noqa: E731
        _backend.fallbacks(self.cd, undecodable_at, unencodable)

    def hooks(self, each):
        """Installs the character hook: each(code point) for every character
        the library decodes (None removes it)."""
        _backend.hooks(self.cd, each)

    def reset(self):
        _backend.call(self.cd, _RESET, b"", 0)

    def step(self, data, outsize):
        """One verov call: returns (result or None, errno, consumed, output bytes)."""
        return _backend.call(self.cd, _CONVERT, data, outsize)

    def flush_step(self, outsize):
        r, err, _consumed, out = _backend.call(self.cd, _FLUSH, b"", outsize)
        return r, err, out

    def convert(self, data, outsize=65536, final=True):
        """Converts all of data (and flushes when final); raises ConversionError."""
        out = bytearray()
        pos = 0
        while pos < len(data):
            r, err, consumed, produced = self.step(data[pos:], outsize)
            pos += consumed
            out += produced
            if r is not None:
                break
            if err == _errno.E2BIG and (consumed or produced):
                continue
            if err == _errno.E2BIG:
                outsize *= 2
                continue
            raise ConversionError(err, pos, bytes(out))
        if final:
            while True:
                r, err, produced = self.flush_step(outsize)
                out += produced
                if r is not None:
                    break
                if err == _errno.E2BIG:
                    outsize *= 2
                    continue
                raise ConversionError(err, pos, bytes(out))
        return bytes(out)


class Raw:
    """One descriptor driven through verov directly, for many small calls
    into one output buffer."""

    def __init__(self, tocode, fromcode, room=1 << 16):
        self.conv = Converter(tocode, fromcode)
        self.room = room

    def close(self):
        self.conv.close()

    def run(self, data, flush=False):
        """Converts data in one call from the initial state, and flushes
        after it when flush: (output, errno or 0, input offset)."""
        _r, err, consumed, out = _backend.call(self.conv.cd, _RESET | _CONVERT | (_FLUSH if flush else 0), data,
                                               self.room)
        return out, err, consumed


def convert(data, tocode, fromcode, **kw):
    with Converter(tocode, fromcode) as c:
        return c.convert(data, **kw)


# The additions of 1.1: names, byte-order marks and the one-call conversion,
# called in this process only: through a driver they are not there, and the
# tests of them skip (IN_PROCESS is false).
_lib = getattr(_backend, "lib", None)
IN_PROCESS = _lib is not None
_ERR = ctypes.c_size_t(-1).value
_UC_WRITE, _MB_WRITE = _CTypes._UC_WRITE, _CTypes._MB_WRITE
_MB_TO_UC, _UC_TO_MB = _CTypes._MB_TO_UC, _CTypes._UC_TO_MB


class _Fallbacks(ctypes.Structure):
    _fields_ = [("mb_to_uc", _MB_TO_UC), ("uc_to_mb", _UC_TO_MB), ("mb_to_wc", ctypes.c_void_p),
                ("wc_to_mb", ctypes.c_void_p), ("data", ctypes.c_void_p)]

if IN_PROCESS:
    _lib.kestrel_lookup.restype = ctypes.c_char_p
    _lib.kestrel_lookup.argtypes = [ctypes.c_char_p]
    _lib.kestrel_aliases.restype = ctypes.POINTER(ctypes.c_char_p)
    _lib.kestrel_aliases.argtypes = [ctypes.c_char_p]
    _lib.kestrel_detect_bom.restype = ctypes.c_char_p
    _lib.kestrel_detect_bom.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.POINTER(ctypes.c_size_t)]

CONVERT_DISCARD = 0x1
CONVERT_NO_BOM = 0x2
CONVERT_TRANSLITERATE = 0x4
FAILURE_NONE, FAILURE_UNDECODABLE, FAILURE_INCOMPLETE, FAILURE_UNENCODABLE = 0, 1, 2, 3


class _Failure(ctypes.Structure):
    _fields_ = [("kind", ctypes.c_int), ("offset", ctypes.c_size_t), ("code", ctypes.c_uint)]


if IN_PROCESS:
    _lib.kestrel_convert.restype = ctypes.c_size_t
    _lib.kestrel_convert.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_size_t,
                                     ctypes.POINTER(ctypes.c_void_p), ctypes.POINTER(ctypes.c_size_t), ctypes.c_uint,
                                     ctypes.c_void_p, ctypes.POINTER(_Failure)]
    _libc = ctypes.CDLL(None)
    _libc.free.argtypes = [ctypes.c_void_p]


def lookup(name):
    r = _lib.kestrel_lookup(name.encode())
    return None if r is None else r.decode()


def aliases(name):
    p = _lib.kestrel_aliases(name.encode())
    if not p:
        return None
    res = []
    while p[len(res)] is not None:
        res.append(p[len(res)].decode())
    return res


def detect_bom(data):
    n = ctypes.c_size_t(99)
    r = _lib.kestrel_detect_bom(data, len(data), ctypes.byref(n))
    return (None if r is None else r.decode()), n.value


class OneCall:
    """What kestrel_convert returned: result (None on failure), errno, the
    output (None when there was none), the failure's kind, offset and code,
    and the four bytes after the output."""

    def __init__(self, result, err, output, failure, tail):
        self.result, self.errno, self.output, self.tail = result, err, output, tail
        self.kind, self.offset, self.code = failure.kind, failure.offset, failure.code

    def __repr__(self):
        return (f"OneCall(result={self.result}, errno={_errno.errorcode.get(self.errno, self.errno)}, "
                f"output={self.output!r}, kind={self.kind}, offset={self.offset}, code={self.code:#x})")


def convert_once(data, tocode, fromcode, flags=0, undecodable=None, unencodable=None):
    """kestrel_convert, with Python fallbacks as Converter.fallbacks takes them."""
    fb = None
    if undecodable or unencodable:
        def mb_to_uc(inbuf, n, write, arg, _data):
            ucs = undecodable(ctypes.string_at(inbuf, n))
            write((ctypes.c_uint * max(len(ucs), 1))(*ucs), len(ucs), arg)

        def uc_to_mb(code, write, arg, _data):
            b = unencodable(code)
            buf = ctypes.create_string_buffer(b, max(len(b), 1))
            write(ctypes.addressof(buf), len(b), arg)

        fb = _Fallbacks(_MB_TO_UC(mb_to_uc) if undecodable else _MB_TO_UC(),
                        _UC_TO_MB(uc_to_mb) if unencodable else _UC_TO_MB(), None, None, None)
    out = ctypes.c_void_p()
    outlen = ctypes.c_size_t(12345)
    failure = _Failure(-1, 12345, 12345)
    ctypes.set_errno(0)
    r = _lib.kestrel_convert(tocode.encode(), fromcode.encode(), data, len(data), ctypes.byref(out),
                             ctypes.byref(outlen), flags, ctypes.cast(ctypes.byref(fb), ctypes.c_void_p) if fb else None,
                             ctypes.byref(failure))
    err = ctypes.get_errno() if r == _ERR else 0
    output = tail = None
    if out.value:
        output = ctypes.string_at(out.value, outlen.value)
        tail = ctypes.string_at(out.value + outlen.value, 4)
        _libc.free(out.value)
    elif outlen.value != 0:
        raise AssertionError("no output but a length of %d" % outlen.value)
    return OneCall(None if r == _ERR else r, err, output, failure, tail)
