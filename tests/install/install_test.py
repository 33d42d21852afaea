#!/usr/bin/env python3
"""Installs the build tree into a temporary DESTDIR and uses it as a user would.

Checks the installed layout (library names, SONAME, symbolic links, RUNPATH
of the program), builds a small C program against the installed header and
library through pkg-config and through find_package(kestrel), runs it and
compares its conversions with Python's codecs, and renders the installed
manual pages with groff and man.  Parts whose tool is missing are skipped.

Environment (set by CTest): CMAKE_COMMAND, KESTREL_BUILD_DIR,
KESTREL_SOURCE_DIR, KESTREL_CC, KESTREL_VERSION, KESTREL_LIBDIR and the other
KESTREL_*DIR install directories (relative to the prefix), VEROV when the
program is built.
"""
import os
import re
import shlex
import shutil
import subprocess
import tempfile
import unittest

ENV = os.environ
SOURCE = ENV.get("KESTREL_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
HERE = os.path.dirname(os.path.abspath(__file__))
PREFIX = "/opt/kestrel"
TEXT = "Gr\u00fc\u00df \u20ac \U0001F600\n"
# The manual pages of 1.1, each a page of its own.
NEW_PAGES = ("kestrel_convert", "kestrel_lookup", "kestrel_detect_bom", "kestrel.hpp")


def run(args, **kw):
    kw.setdefault("stdout", subprocess.PIPE)
    kw.setdefault("stderr", subprocess.PIPE)
    return subprocess.run(args, check=False, timeout=120, **kw)


def ok(args, **kw):
    p = run(args, **kw)
    if p.returncode != 0:
        raise AssertionError("%s failed (%d):\n%s%s" % (
            " ".join(args), p.returncode, p.stdout.decode(errors="replace"),
            p.stderr.decode(errors="replace")))
    return p


def expected_consumer_output():
    """What consumer.c must print, computed with Python's codecs."""
    fallback = "".join(c if ord(c) < 128 else "<U+%04X>" % ord(c) for c in TEXT)
    return [
        "version %d %d" % (version_word(), version_word()),
        "utf16le " + TEXT.encode("utf-16-le").hex(),
        "utf16le irreversible 0",
        "ascii " + fallback.encode("ascii").hex(),
        "ascii irreversible %d" % sum(ord(c) >= 128 for c in TEXT),
        "list 1 1 1",
        "canonical UTF-16LE",
    ]


def version_word():
    major, minor = ENV["KESTREL_VERSION"].split(".")[:2]
    return int(major) << 8 | int(minor)


def readme_examples():
    """The C and C++ examples of the README's section on using the library."""
    with open(os.path.join(SOURCE, "README.md")) as f:
        section = f.read().split("## Using kestrel from C and C++", 1)[1].split("\n## ", 1)[0]
    c = re.findall(r"```c\n(.*?)```", section, re.S)
    cxx = re.findall(r"```cpp\n(.*?)```", section, re.S)
    assert len(c) == 1 and len(cxx) == 1, "one C and one C++ example"
    return c[0], cxx[0]


def man_source(text):
    """Program text in a manual page, its groff escapes undone."""
    text = (text.replace("\\-", "-").replace("\\(aq", "'").replace("\\e", "\\")
            .replace("\\&", ""))
    assert not re.search(r"\\[(fB]", text), "unhandled groff escape in the example"
    return text


# What the README's examples must do, as Python's codecs say: (from, to,
# input); the C example converts in one call and stops at the first
# failure, the C++ one replaces what cannot be converted.
README_CASES = [
    ("UTF-8", "ISO-8859-1", "Gr\u00fc\u00df\n".encode()),
    ("UTF-8", "UTF-16LE", ("a\0" + TEXT).encode()),
    ("SHIFT_JIS", "UTF-8", ("\u3042\u30a2 \u4e9c" * 3000).encode("shift_jis")),
    ("UTF-8", "ISO-8859-1", "ab\u20acc".encode()),
    ("UTF-8", "UTF-16LE", b"ab\xffc"),
    ("UTF-8", "UTF-16LE", b"ab\xe2\x82"),
    ("UTF-16LE", "UTF-8", (TEXT * 20000).encode("utf-16-le")),
]


def python_one_call(frm, to, data):
    """(output, stderr line or None) of the C example, by Python's codecs."""
    try:
        text = data.decode(frm)
    except UnicodeDecodeError as e:
        kind = "incomplete" if e.reason == "unexpected end of data" else "undecodable"
        return data[:e.start].decode(frm).encode(to), "%s input at byte %d" % (kind, e.start)
    try:
        return text.encode(to), None
    except UnicodeEncodeError as e:
        return text[:e.start].encode(to), "unencodable input at byte %d" % len(text[:e.start].encode(frm))


def runpath_entries(dyn):
    """The entries of the RUNPATH (or RPATH) in readelf's dynamic section."""
    m = re.search(r"R(?:UN)?PATH.*\[(.*)\]", dyn)
    return m.group(1).split(":") if m else []


def readelf_dynamic(path):
    if not shutil.which("readelf"):
        return None
    return ok(["readelf", "-d", path]).stdout.decode()


class InstallTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="kestrel-install-")
        cls.destdir = os.path.join(cls.tmp, "root")
        cls.root = cls.destdir + PREFIX
        env = dict(ENV, DESTDIR=cls.destdir)
        ok([ENV["CMAKE_COMMAND"], "--install", ENV["KESTREL_BUILD_DIR"], "--prefix", PREFIX],
           env=env)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def path(self, kind, *rest):
        return os.path.join(self.root, ENV["KESTREL_%s" % kind], *rest)

    # The layout.

    def test_layout(self):
        major = ENV["KESTREL_VERSION"].split(".")[0]
        real = "libkestrel.so." + ENV["KESTREL_VERSION"]
        files = [
            self.path("LIBDIR", real),
            self.path("LIBDIR", "libkestrel.a"),
            self.path("INCLUDEDIR", "kestrel.h"),
            self.path("INCLUDEDIR", "kestrel.hpp"),
            self.path("LIBDIR", "pkgconfig", "kestrel.pc"),
            self.path("LIBDIR", "cmake", "kestrel", "kestrelConfig.cmake"),
            self.path("LIBDIR", "cmake", "kestrel", "kestrelConfigVersion.cmake"),
            self.path("LIBDIR", "cmake", "kestrel", "kestrelTargets.cmake"),
            self.path("MANDIR", "man3", "kestrel.3"),
        ]
        for name in ("verov_open", "verov", "verov_close", "kestrelctl", "kestrellist",
                     "verov_canonicalize") + NEW_PAGES + ("kestrel_aliases",):
            files.append(self.path("MANDIR", "man3", name + ".3"))
        if ENV.get("VEROV"):
            files += [self.path("BINDIR", "verov"), self.path("MANDIR", "man1", "verov.1"),
                      self.path("DATADIR", "bash-completion", "completions", "verov")]
        for f in files:
            self.assertTrue(os.path.isfile(f), f + " is not installed")
        # The linker name and the SONAME are links down to the real file.
        self.assertEqual(os.readlink(self.path("LIBDIR", "libkestrel.so." + major)), real)
        self.assertEqual(os.readlink(self.path("LIBDIR", "libkestrel.so")),
                         "libkestrel.so." + major)
        for header in ("kestrel.h", "kestrel.hpp"):
            with open(self.path("INCLUDEDIR", header), "rb") as a, \
                    open(os.path.join(SOURCE, "include", header), "rb") as b:
                self.assertEqual(a.read(), b.read(), header)
        dyn = readelf_dynamic(self.path("LIBDIR", real))
        if dyn is not None:
            self.assertIn("Library soname: [libkestrel.so.%s]" % major, dyn)

    def test_header_version_matches_project(self):
        with open(self.path("INCLUDEDIR", "kestrel.h")) as f:
            m = re.search(r"^#define _KESTREL_VERSION (0x[0-9A-Fa-f]+)$", f.read(), re.M)
        self.assertEqual(int(m.group(1), 16), version_word())

    def test_program_runs_from_the_installed_tree(self):
        if not ENV.get("VEROV"):
            self.skipTest("the program is not built")
        verov = self.path("BINDIR", "verov")
        dyn = readelf_dynamic(verov)
        if dyn is not None:
            rel = os.path.relpath(os.path.join(PREFIX, ENV["KESTREL_LIBDIR"]),
                                  os.path.join(PREFIX, ENV["KESTREL_BINDIR"]))
            self.assertIn("$ORIGIN/" + rel, runpath_entries(dyn))
            self.assertNotIn(ENV["KESTREL_BUILD_DIR"], dyn)
        env = {k: v for k, v in ENV.items() if k != "LD_LIBRARY_PATH"}
        env["LC_ALL"] = "C.UTF-8"
        p = ok([verov, "-f", "UTF-8", "-t", "UTF-16LE"], input=TEXT.encode(), env=env)
        self.assertEqual(p.stdout, TEXT.encode("utf-16-le"))
        if shutil.which("ldd"):
            libs = ok(["ldd", verov], env=env).stdout.decode()
            self.assertRegex(libs, r"libkestrel\.so\.\d+ => %s" % re.escape(self.root))

    def test_program_searches_no_directory_relative_to_where_it_runs(self):
        # (an empty or relative entry is looked up from the current
        # directory, where anyone may have put a library)
        if not ENV.get("VEROV"):
            self.skipTest("the program is not built")
        for verov in (ENV["VEROV"], self.path("BINDIR", "verov")):
            dyn = readelf_dynamic(verov)
            if dyn is None:
                self.skipTest("readelf is not installed")
            for entry in runpath_entries(dyn):
                self.assertTrue(entry.startswith(("/", "$ORIGIN")), "%s: %r" % (verov, entry))

    def test_program_loads_no_cpp_runtime(self):
        # (libstdc++ and libm add a megabyte to the program's resident set and
        # a third to its start-up; a guarded static is enough to pull them in)
        if not ENV.get("VEROV"):
            self.skipTest("the program is not built")
        dyn = readelf_dynamic(ENV["VEROV"])
        if dyn is None:
            self.skipTest("readelf is not installed")
        needed = re.findall(r"\(NEEDED\)\s+Shared library: \[(.*)\]", dyn)
        self.assertIn("libc.so.6", needed)
        for lib in needed:
            self.assertFalse(lib.startswith(("libstdc++", "libm.", "libgcc_s")), lib)

    # Programs built against the installed tree.

    def check_consumer(self, exe, static):
        env = dict(ENV, LD_LIBRARY_PATH=self.path("LIBDIR"))
        p = ok([exe], env=env)
        self.assertEqual(p.stdout.decode().splitlines(), expected_consumer_output())
        dyn = readelf_dynamic(exe)
        if dyn is not None:
            if static:
                self.assertNotIn("libkestrel", dyn)
            else:
                self.assertIn("[libkestrel.so.%s]" % ENV["KESTREL_VERSION"].split(".")[0], dyn)

    def pkg_config(self, *args):
        """What pkg-config prints with ARGS of the installed kestrel, a list of
        words (the test skipped where pkg-config is not installed)."""
        pkg_config = shutil.which("pkg-config") or shutil.which("pkgconf")
        if not pkg_config:
            self.skipTest("pkg-config is not installed")
        env = dict(ENV, PKG_CONFIG_SYSROOT_DIR=self.destdir,
                   PKG_CONFIG_LIBDIR=self.path("LIBDIR", "pkgconfig"))
        env.pop("PKG_CONFIG_PATH", None)
        return ok([pkg_config, *args, "kestrel"], env=env).stdout.decode().split()

    def test_pkg_config(self):
        self.assertEqual(self.pkg_config("--modversion"), [ENV["KESTREL_VERSION"]])
        cflags = self.pkg_config("--cflags")
        self.assertIn("-I" + self.path("INCLUDEDIR"), cflags)
        libs = self.pkg_config("--libs")
        static_libs = self.pkg_config("--libs", "--static")
        src = os.path.join(HERE, "consumer.c")
        cc = [ENV.get("KESTREL_CC", "cc"), "-std=c11", "-Wall", "-Wextra", "-Werror"]
        shared_exe = os.path.join(self.tmp, "pc_shared")
        ok(cc + cflags + [src, "-o", shared_exe] + libs)
        self.check_consumer(shared_exe, static=False)
        static_exe = os.path.join(self.tmp, "pc_static")
        ok(cc + cflags + [src, "-o", static_exe, "-Wl,-Bstatic"] + static_libs +
           ["-Wl,-Bdynamic"])
        self.check_consumer(static_exe, static=True)

    def test_find_package(self):
        build = os.path.join(self.tmp, "consumer-build")
        ok([ENV["CMAKE_COMMAND"], "-S", os.path.join(HERE, "consumer"), "-B", build,
            "-DCMAKE_PREFIX_PATH=" + self.root, "-DCMAKE_C_COMPILER=" + ENV.get("KESTREL_CC", "cc"),
            "-DCMAKE_BUILD_TYPE=Release"])
        ok([ENV["CMAKE_COMMAND"], "--build", build])
        self.check_consumer(os.path.join(build, "consumer_shared"), static=False)
        self.check_consumer(os.path.join(build, "consumer_static"), static=True)

    def write_readme_examples(self, name):
        """The README's examples, as onecall.c and stream.cc in a new folder
        NAME of the test's own; returns the folder."""
        c, cxx = readme_examples()
        d = os.path.join(self.tmp, name)
        os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, "onecall.c"), "w") as f:
            f.write(c)
        with open(os.path.join(d, "stream.cc"), "w") as f:
            f.write(cxx)
        return d

    def build_readme_examples_with_pkg_config(self):
        cflags = self.pkg_config("--cflags")
        libs = self.pkg_config("--libs")
        d = self.write_readme_examples("readme-pc")
        warn = ["-Wall", "-Wextra", "-Werror"]
        ok([ENV.get("KESTREL_CC", "cc"), "-std=c11"] + warn + cflags +
           [os.path.join(d, "onecall.c"), "-o", os.path.join(d, "onecall")] + libs)
        ok([ENV.get("KESTREL_CXX", "c++"), "-std=c++17"] + warn + cflags +
           [os.path.join(d, "stream.cc"), "-o", os.path.join(d, "stream")] + libs)
        return os.path.join(d, "onecall"), os.path.join(d, "stream")

    def check_readme_examples(self, onecall, stream):
        env = dict(ENV, LD_LIBRARY_PATH=self.path("LIBDIR"))
        for frm, to, data in README_CASES:
            with self.subTest(frm=frm, to=to, data=data[:20]):
                out, err = python_one_call(frm, to, data)
                p = run([onecall, frm, to], input=data, env=env)
                self.assertEqual((p.returncode, p.stdout), (1 if err else 0, out))
                self.assertEqual(p.stderr.decode().strip(), err or "")
                want = data.decode(frm, "replace").encode(to, "xmlcharrefreplace")
                p = run([stream, frm, to], input=data, env=env)
                self.assertEqual((p.returncode, p.stdout, p.stderr), (0, want, b""))
        for prog in (onecall, stream):
            p = run([prog, "NO-SUCH-ENCODING", "UTF-8"], input=b"x", env=env)
            self.assertEqual((p.returncode, p.stdout), (1, b""))
            self.assertNotEqual(p.stderr, b"")

    def test_readme_examples_with_pkg_config(self):
        self.check_readme_examples(*self.build_readme_examples_with_pkg_config())

    def test_readme_examples_with_find_package(self):
        d = self.write_readme_examples("readme-cmake")
        build = os.path.join(self.tmp, "readme-cmake-build")
        ok([ENV["CMAKE_COMMAND"], "-S", os.path.join(HERE, "consumer"), "-B", build,
            "-DCMAKE_PREFIX_PATH=" + self.root, "-DCMAKE_C_COMPILER=" + ENV.get("KESTREL_CC", "cc"),
            "-DCMAKE_CXX_COMPILER=" + ENV.get("KESTREL_CXX", "c++"), "-DCMAKE_BUILD_TYPE=Release",
            "-DREADME_EXAMPLES=" + d])
        ok([ENV["CMAKE_COMMAND"], "--build", build])
        self.check_readme_examples(os.path.join(build, "onecall"), os.path.join(build, "stream"))

    def test_find_package_rejects_another_major_version(self):
        major = int(ENV["KESTREL_VERSION"].split(".")[0])
        probe = os.path.join(self.tmp, "probe")
        os.makedirs(probe, exist_ok=True)
        with open(os.path.join(probe, "CMakeLists.txt"), "w") as f:
            f.write("cmake_minimum_required(VERSION 3.20)\nproject(probe NONE)\n"
                    "find_package(kestrel %d.0 REQUIRED)\n" % (major + 1))
        p = run([ENV["CMAKE_COMMAND"], "-S", probe, "-B", os.path.join(probe, "build"),
                 "-DCMAKE_PREFIX_PATH=" + self.root])
        self.assertNotEqual(p.returncode, 0)
        self.assertIn("kestrel", p.stderr.decode())

    # Manual pages.

    def man_pages(self):
        pages = [self.path("MANDIR", "man3", "kestrel.3")]
        pages += [self.path("MANDIR", "man3", name + ".3") for name in NEW_PAGES]
        if ENV.get("VEROV"):
            pages.append(self.path("MANDIR", "man1", "verov.1"))
        return pages

    def test_man_pages_render_without_warnings(self):
        if not shutil.which("groff"):
            self.skipTest("groff is not installed")
        for page in self.man_pages():
            p = ok(["groff", "-ww", "-z", "-t", "-man", page])
            self.assertEqual(p.stderr.decode(), "", page)
            # With the output too: a page that renders to almost nothing is
            # as broken as one that warns.
            text = ok(["groff", "-ww", "-t", "-man", "-Tutf8", page]).stdout.decode()
            least = 40 if os.path.basename(page)[:-2] in NEW_PAGES else 100
            self.assertGreater(len(text.splitlines()), least, page)
        if shutil.which("man"):
            env = dict(ENV, MANWIDTH="80", LC_ALL="C.UTF-8")
            for page in self.man_pages():
                p = ok(["man", "--warnings", "-l", page], env=env)
                self.assertEqual(p.stderr.decode(), "", page)

    def test_man_page_versions(self):
        major, minor = ENV["KESTREL_VERSION"].split(".")[:2]
        for page in self.man_pages():
            with open(page) as f:
                th = shlex.split(next(line for line in f if line.startswith(".TH ")))
            # .TH NAME SECTION DATE SOURCE MANUAL, the source being "verov 1.0".
            self.assertEqual(th[4].split()[-1], "%s.%s" % (major, minor), page)
        with open(self.path("MANDIR", "man3", "kestrel.3")) as f:
            self.assertIn("#define _KESTREL_VERSION 0x%04x" % version_word(), f.read())

    def test_program_manual_matches_the_program(self):
        """verov(1) documents every option of --help, and its transcripts hold."""
        if not ENV.get("VEROV"):
            self.skipTest("the program is not built")
        with open(self.path("MANDIR", "man1", "verov.1")) as f:
            page = f.read()
        plain = page.replace("\\-", "-")
        env = dict(ENV, LC_ALL="C.UTF-8")
        helptext = ok([ENV["VEROV"], "--help"], env=env).stdout.decode()
        options = set(re.findall(r"--[a-z][a-z-]*", helptext))
        self.assertGreater(len(options), 5)
        for option in options:
            self.assertIn(option, plain)
        # The transcript under DIAGNOSTICS: the command, its standard output
        # and its standard error as a terminal shows them.
        m = re.search(r"\.EX\n\$ printf \\\(aq(.*?)\\\(aq \| verov (.*)\n(.*)\n(verov: .*)\n\.EE",
                      page)
        self.assertIsNotNone(m, "transcript not found")
        data = m.group(1).replace("\\e", "\\").encode().decode("unicode_escape")
        data = data.encode("latin-1")
        args = m.group(2).replace("\\-", "-").split()
        p = run([ENV["VEROV"]] + args, input=data, env=env)
        self.assertEqual(p.returncode, 1)
        shown = (p.stdout + p.stderr).decode().replace(ENV["VEROV"] + ":", "verov:")
        self.assertEqual(shown.splitlines(), [m.group(3), m.group(4)])

    def test_function_pages_lead_to_the_library_page(self):
        if not shutil.which("man"):
            self.skipTest("man is not installed")
        env = dict(ENV, MANWIDTH="80", LC_ALL="C.UTF-8", MAN_KEEP_FORMATTING="0")
        for name in ("verov_open", "kestrelctl", "verov_canonicalize"):
            p = ok(["man", "-M", self.path("MANDIR"), "3", name], env=env)
            self.assertIn("KESTREL(3)", p.stdout.decode(), name)
            self.assertIn("kestrelctl", p.stdout.decode(), name)
        p = ok(["man", "-M", self.path("MANDIR"), "3", "kestrel_aliases"], env=env)
        self.assertIn("KESTREL_LOOKUP(3)", p.stdout.decode())
        # kestrel(3) covers every request of the header.
        with open(self.path("INCLUDEDIR", "kestrel.h")) as f:
            requests = re.findall(r"^#define (KESTREL_(?:SET|GET)_\w+) ", f.read(), re.M)
        with open(self.path("MANDIR", "man3", "kestrel.3")) as f:
            page = f.read()
        self.assertGreater(len(requests), 7)
        for r in requests:
            self.assertIn(".B " + r, page)

    def test_manual_example_program(self):
        """The example in kestrel(3) compiles cleanly and works."""
        with open(self.path("MANDIR", "man3", "kestrel.3")) as f:
            page = f.read()
        source = page.split(".SS Program source")[1].split(".EX\n", 1)[1].split(".EE\n")[0]
        source = (source.replace("\\-", "-").replace("\\(aq", "'").replace("\\e", "\\")
                  .replace("\\&", ""))
        self.assertNotRegex(source, r"\\[(fB]", "unhandled groff escape in the example")
        src = os.path.join(self.tmp, "convert.c")
        with open(src, "w") as f:
            f.write(source)
        exe = os.path.join(self.tmp, "convert")
        ok([ENV.get("KESTREL_CC", "cc"), "-std=c11", "-Wall", "-Wextra", "-Werror",
            "-I" + self.path("INCLUDEDIR"), src, "-o", exe, "-L" + self.path("LIBDIR"),
            "-lkestrel"])
        env = dict(ENV, LD_LIBRARY_PATH=self.path("LIBDIR"))
        # Input longer than the example's buffer, so that characters are split
        # between reads.
        text = TEXT * 1000
        p = ok([exe, "UTF-8", "UTF-16LE"], input=text.encode(), env=env)
        self.assertEqual(p.stdout, text.encode("utf-16-le"))
        p = run([exe, "UTF-8", "UTF-16LE"], input=b"ab\xffcd", env=env)
        self.assertEqual((p.returncode, p.stdout), (1, "ab".encode("utf-16-le")))
        self.assertIn("cannot convert at byte 2", p.stderr.decode())
        p = run([exe, "UTF-8", "UTF-16LE"], input=b"ab\xe2\x82", env=env)
        self.assertEqual(p.returncode, 1)
        self.assertIn("incomplete character", p.stderr.decode())
        # The transcript shown on the page.
        shown = re.search(r"od \\-An \\-tx1\\fP\n(.*)\n", page).group(1).split()
        p = ok([exe, "UTF-8", "UTF-16LE"], input="Gr\u00fc\u00dfe\n".encode(), env=env)
        self.assertEqual(shown, ["%02x" % b for b in p.stdout])

    def test_manual_examples_of_the_one_call_and_the_cxx_header(self):
        """The programs in kestrel_convert(3) and kestrel.hpp(3) compile
        cleanly and do what their pages say, against Python's codecs."""
        with open(self.path("MANDIR", "man3", "kestrel_convert.3")) as f:
            page = f.read()
        c = man_source(page.split(".SS Program source")[1].split(".EX\n", 1)[1].split(".EE\n")[0])
        with open(self.path("MANDIR", "man3", "kestrel.hpp.3")) as f:
            page = f.read()
        cxx = man_source(page.split(".SH EXAMPLES")[1].split(".EX\n", 1)[1].split(".EE\n")[0])
        srcs = {"onecall.c": c, "sjis.cc": cxx}
        for name, text in srcs.items():
            with open(os.path.join(self.tmp, name), "w") as f:
                f.write(text)
        inc, lib = "-I" + self.path("INCLUDEDIR"), "-L" + self.path("LIBDIR")
        warn = ["-Wall", "-Wextra", "-Werror"]
        onecall, sjis = os.path.join(self.tmp, "onecall"), os.path.join(self.tmp, "sjis")
        ok([ENV.get("KESTREL_CC", "cc"), "-std=c11"] + warn + [inc, os.path.join(self.tmp, "onecall.c"),
           "-o", onecall, lib, "-lkestrel"])
        ok([ENV.get("KESTREL_CXX", "c++"), "-std=c++17"] + warn + [inc, os.path.join(self.tmp, "sjis.cc"),
           "-o", sjis, lib, "-lkestrel"])
        env = dict(ENV, LD_LIBRARY_PATH=self.path("LIBDIR"))
        p = ok([onecall, "ISO-8859-1", "Gr\u00fc\u00df"], env=env)
        self.assertEqual(p.stdout.decode().split(), ["%02x" % b for b in "Gr\u00fc\u00df".encode("latin-1")])
        p = run([onecall, "ASCII", "Gr\u00fc\u00df"], env=env)
        self.assertEqual((p.returncode, p.stdout), (1, b"character U+00FC at byte 2 cannot be encoded\n"))
        text = "\u3042\uff5e\u2460 Windows \u8868" * 2000
        data = text.encode("cp932") + b"\x81"
        p = ok([sjis], input=data, env=env)
        self.assertEqual(p.stdout, data.decode("cp932", "replace").encode("utf-8"))
        self.assertEqual(p.stderr.decode(), "%d characters\n" % len(text))


if __name__ == "__main__":
    unittest.main()
