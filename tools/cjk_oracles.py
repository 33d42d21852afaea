"""Mapping oracles for the East Asian tables: Python's codecs, ICU through
build/tools/icu_oracle, and Node.js's TextDecoder.  Used by tools/gen_cjk.py
and by the oracle tests under tests/oracle.

Every oracle answers in batches: decode(list of byte strings) gives, per
string, a tuple of code points or None when the oracle rejects it (invalid or
incomplete); encode(list of code point tuples) gives bytes or None when the
oracle cannot encode them exactly.  Every item is converted on its own from
the initial state and flushed.
"""
import codecs
import os
import shutil
import subprocess
import sys

_HERE = os.path.dirname(os.path.abspath(__file__))
_ROOT = os.path.dirname(_HERE)


def icu_oracle_path():
    """The icu_oracle binary, or None when ICU is not on this machine."""
    p = os.environ.get("ICU_ORACLE")
    if p and os.path.exists(p):
        return p
    for cand in (os.path.join(_ROOT, "build", "tools", "icu_oracle"),):
        if os.path.exists(cand):
            return cand
    return None


def node_path():
    return shutil.which("node")


# The ICU inside Node.js that GB18030's 2022 readings were checked with (an
# ICU before 73 still has the 2005 edition).
NODE_ICU_VERSION = 78


def node_missing():
    """Why Node's TextDecoder cannot answer for GB 18030-2022 here, or None."""
    node = node_path()
    if not node:
        return "node not installed"
    r = subprocess.run([node, "-p", "process.versions.icu"], capture_output=True, text=True)
    major = r.stdout.split(".")[0]
    if r.returncode != 0 or major != str(NODE_ICU_VERSION):
        return "node's ICU is %s, the 2022 readings follow ICU %d" % (major or "unknown", NODE_ICU_VERSION)
    return None


# The versions the committed tables were generated from.
PYTHON_VERSION = (3, 11)
ICU_VERSION = 72


def icu_version():
    """The major version of the ICU that icu_oracle runs on, or None."""
    binary = icu_oracle_path()
    if not binary:
        return None
    try:
        r = subprocess.run(["ldd", binary], capture_output=True, text=True, check=True)
    except (OSError, subprocess.CalledProcessError):
        return None
    import re
    m = re.search(r"libicuuc\.so\.(\d+)", r.stdout)
    return int(m.group(1)) if m else None


def icu_missing():
    """Why the pinned ICU cannot answer here, or None."""
    if not icu_oracle_path():
        return "ICU oracle not built"
    v = icu_version()
    if v != ICU_VERSION:
        return "ICU %s here, the tables follow ICU %d" % (v, ICU_VERSION)
    return None


def python_missing():
    if sys.version_info[:2] != PYTHON_VERSION:
        return "Python %d.%d here, the tables follow Python %d.%d" % (
            sys.version_info[:2] + PYTHON_VERSION)
    return None


class PyOracle:
    kind = "python"

    def __init__(self, codec):
        self.codec = codec
        self.label = "python:" + codec
        codecs.lookup(codec)

    def decode(self, items):
        out = []
        c = self.codec
        for b in items:
            try:
                out.append(tuple(ord(ch) for ch in b.decode(c)))
            except UnicodeDecodeError:
                out.append(None)
        return out

    def encode(self, items):
        out = []
        c = self.codec
        for cps in items:
            try:
                out.append("".join(map(chr, cps)).encode(c))
            except UnicodeEncodeError:
                out.append(None)
        return out


def _parse_cps(line):
    if line == "!":
        return None
    if line == "-":
        return ()
    return tuple(int(x, 16) for x in line.split())


class IcuOracle:
    kind = "icu"

    def __init__(self, converter, binary=None):
        self.converter = converter
        self.label = "icu:" + converter
        self.binary = binary or icu_oracle_path()
        if not self.binary:
            raise RuntimeError("icu_oracle is not built")

    def _run(self, verb, lines):
        text = "\n".join(lines) + "\n" if lines else ""
        r = subprocess.run([self.binary, verb, self.converter], input=text, capture_output=True,
                           text=True, check=True)
        res = r.stdout.split("\n")
        assert len(res) >= len(lines), (self.converter, verb)
        return res[:len(lines)]

    def decode(self, items):
        return [_parse_cps(l) for l in self._run("decode", [b.hex() for b in items])]

    def encode(self, items):
        res = self._run("encode", [" ".join("%x" % u for u in cps) for cps in items])
        out = []
        for l in res:
            if l == "!":
                out.append(None)
            elif l == "-":
                # ICU skips default-ignorable code points it cannot map; for
                # us they are unmappable like any other character.
                out.append(None)
            else:
                out.append(bytes.fromhex(l))
        return out


_NODE_DECODER = r"""
const lines = require('fs').readFileSync(0, 'utf8').split('\n');
const d = new TextDecoder(process.argv[1], {fatal: true});
const out = [];
for (let i = 0; i + 1 < lines.length; i++) {
  try {
    const s = d.decode(Buffer.from(lines[i], 'hex'));
    out.push([...s].map(c => c.codePointAt(0).toString(16)).join(' ') || '-');
  } catch (e) { out.push('!'); }
}
process.stdout.write(out.join('\n') + '\n');
"""


def oracle(kind, arg):
    """The oracle of a recipe's or component's ("python" or "icu", codec or
    converter name)."""
    if kind == "python":
        return PyOracle(arg)
    if kind == "icu":
        return IcuOracle(arg)
    raise ValueError(kind)


def missing(kind):
    """Why the oracle of that kind cannot run here, or None."""
    return icu_missing() if kind == "icu" else python_missing()


class NodeOracle:
    """Decoding only: Node's TextDecoder (the WHATWG decoders on ICU)."""
    kind = "node"

    def __init__(self, label):
        self.encoding = label
        self.label = "node:" + label
        self.binary = node_path()
        if not self.binary:
            raise RuntimeError("node is not installed")

    def decode(self, items):
        text = "".join(b.hex() + "\n" for b in items)
        r = subprocess.run([self.binary, "-e", _NODE_DECODER, self.encoding], input=text,
                           capture_output=True, text=True, check=True)
        res = r.stdout.split("\n")[:len(items)]
        return [_parse_cps(l) for l in res]

    def encode(self, items):
        raise NotImplementedError("node has no legacy encoders")
