"""The kestrel library seen from Python, through ctypes, for oracle tests."""
import ctypes
import errno as _errno
import os

_lib = ctypes.CDLL(os.environ.get("KESTREL_LIBRARY", "libkestrel.so"), use_errno=True)
_lib.verov_open.restype = ctypes.c_void_p
_lib.verov_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
_lib.verov.restype = ctypes.c_size_t
_lib.verov.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.c_size_t),
                       ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.c_size_t)]
_lib.verov_close.argtypes = [ctypes.c_void_p]
_lib.kestrelctl.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_void_p]
_lib.verov_canonicalize.restype = ctypes.c_char_p
_lib.verov_canonicalize.argtypes = [ctypes.c_char_p]
_ERR = ctypes.c_size_t(-1).value
_LISTFN = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_uint, ctypes.POINTER(ctypes.c_char_p), ctypes.c_void_p)
_lib.kestrellist.argtypes = [_LISTFN, ctypes.c_void_p]

SET_DISCARD = 4
SET_FALLBACKS = 6

_UC_WRITE = ctypes.CFUNCTYPE(None, ctypes.POINTER(ctypes.c_uint), ctypes.c_size_t, ctypes.c_void_p)
_MB_WRITE = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_size_t, ctypes.c_void_p)
_MB_TO_UC = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_size_t, _UC_WRITE, ctypes.c_void_p, ctypes.c_void_p)
_UC_TO_MB = ctypes.CFUNCTYPE(None, ctypes.c_uint, _MB_WRITE, ctypes.c_void_p, ctypes.c_void_p)


class _Fallbacks(ctypes.Structure):
    _fields_ = [("mb_to_uc", _MB_TO_UC), ("uc_to_mb", _UC_TO_MB), ("mb_to_wc", ctypes.c_void_p),
                ("wc_to_mb", ctypes.c_void_p), ("data", ctypes.c_void_p)]


class ConversionError(Exception):
    """verov failed: errno name, input offset, output produced so far."""

    def __init__(self, err, offset, output):
        super().__init__(f"{_errno.errorcode.get(err, err)} at input offset {offset}")
        self.errno = err
        self.offset = offset
        self.output = output


def encodings():
    """Every listed encoding as a list of its names, canonical first."""
    result = []

    def one(count, names, _data):
        result.append([names[i].decode() for i in range(count)])
        return 0

    _lib.kestrellist(_LISTFN(one), None)
    return result


def canonicalize(name):
    return _lib.verov_canonicalize(name.encode()).decode()


class Converter:
    def __init__(self, tocode, fromcode):
        self.cd = _lib.verov_open(tocode.encode(), fromcode.encode())
        if self.cd is None or self.cd == ctypes.c_void_p(-1).value:
            raise ValueError(f"cannot open {fromcode} -> {tocode}")

    def close(self):
        if self.cd:
            _lib.verov_close(self.cd)
            self.cd = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        self.close()

    def discard(self, on=True):
        v = ctypes.c_int(1 if on else 0)
        _lib.kestrelctl(self.cd, SET_DISCARD, ctypes.byref(v))

    def fallbacks(self, undecodable=None, unencodable=None):
        """Installs Python fallbacks: undecodable(bytes) -> list of code points,
        unencodable(code point) -> bytes.  Either may be None."""
        def mb_to_uc(inbuf, n, write, arg, _data):
            ucs = undecodable(ctypes.string_at(inbuf, n))
            write((ctypes.c_uint * max(len(ucs), 1))(*ucs), len(ucs), arg)

        def uc_to_mb(code, write, arg, _data):
            b = unencodable(code)
            buf = ctypes.create_string_buffer(b, max(len(b), 1))
            write(ctypes.addressof(buf), len(b), arg)

        self._fb = _Fallbacks(_MB_TO_UC(mb_to_uc) if undecodable else _MB_TO_UC(),
                              _UC_TO_MB(uc_to_mb) if unencodable else _UC_TO_MB(), None, None, None)
        _lib.kestrelctl(self.cd, SET_FALLBACKS, ctypes.byref(self._fb))

    def reset(self):
        _lib.verov(self.cd, None, None, None, None)

    def step(self, data, outsize):
        """One verov call: returns (result or None, errno, consumed, output bytes)."""
        inbuf = ctypes.create_string_buffer(data, len(data))
        inptr = ctypes.c_char_p(ctypes.addressof(inbuf))
        inleft = ctypes.c_size_t(len(data))
        outbuf = ctypes.create_string_buffer(max(outsize, 1))
        outptr = ctypes.c_char_p(ctypes.addressof(outbuf))
        outleft = ctypes.c_size_t(outsize)
        ctypes.set_errno(0)
        r = _lib.verov(self.cd, ctypes.byref(inptr), ctypes.byref(inleft), ctypes.byref(outptr),
                       ctypes.byref(outleft))
        err = ctypes.get_errno()
        consumed = len(data) - inleft.value
        produced = outsize - outleft.value
        return (None if r == _ERR else r), (err if r == _ERR else 0), consumed, outbuf.raw[:produced]

    def flush_step(self, outsize):
        outbuf = ctypes.create_string_buffer(max(outsize, 1))
        outptr = ctypes.c_char_p(ctypes.addressof(outbuf))
        outleft = ctypes.c_size_t(outsize)
        ctypes.set_errno(0)
        r = _lib.verov(self.cd, None, None, ctypes.byref(outptr), ctypes.byref(outleft))
        err = ctypes.get_errno()
        return (None if r == _ERR else r), (err if r == _ERR else 0), outbuf.raw[:outsize - outleft.value]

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
        self.out = ctypes.create_string_buffer(room)

    def close(self):
        self.conv.close()

    def run(self, data, flush=False):
        """Converts data in one call from the initial state, and flushes
        after it when flush: (output, errno or 0, input offset)."""
        cd = self.conv.cd
        _lib.verov(cd, None, None, None, None)
        ip = ctypes.c_char_p(data)
        il = ctypes.c_size_t(len(data))
        op = ctypes.c_char_p(ctypes.addressof(self.out))
        ol = ctypes.c_size_t(len(self.out))
        ctypes.set_errno(0)
        r = _lib.verov(cd, ctypes.byref(ip), ctypes.byref(il), ctypes.byref(op), ctypes.byref(ol))
        if r != _ERR and flush:
            r = _lib.verov(cd, None, None, ctypes.byref(op), ctypes.byref(ol))
        err = ctypes.get_errno() if r == _ERR else 0
        return ctypes.string_at(self.out, len(self.out) - ol.value), err, len(data) - il.value


def convert(data, tocode, fromcode, **kw):
    with Converter(tocode, fromcode) as c:
        return c.convert(data, **kw)


# The additions of 1.1: names, byte-order marks and the one-call conversion.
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
