#!/usr/bin/env python3
"""Builds the Debian packages with CPack and uses them without installing.

The packages are made into a temporary directory (cpack -G DEB -B DIR),
their control fields and contents are checked, and they are unpacked
together into a scratch root with dpkg -x, where the program must run and
find its library on its own.  Skipped where cpack, dpkg-deb or
dpkg-shlibdeps is missing.

Environment (set by CTest): as for install_test.py, plus CPACK_COMMAND.
"""
import glob
import gzip
import os
import re
import shutil
import subprocess
import tempfile
import unittest

ENV = os.environ
VERSION = ENV.get("KESTREL_VERSION", "")
MAJOR = VERSION.split(".")[0]
TEXT = "Gr\u00fc\u00df \u20ac \U0001F600\n"


def ok(args, **kw):
    p = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False,
                       timeout=180, **kw)
    if p.returncode != 0:
        raise AssertionError("%s failed (%d):\n%s%s" % (
            " ".join(args), p.returncode, p.stdout.decode(errors="replace"),
            p.stderr.decode(errors="replace")))
    return p


@unittest.skipUnless(all(shutil.which(t) for t in ("dpkg-deb", "dpkg-shlibdeps", "file")),
                     "dpkg-deb, dpkg-shlibdeps or file is not installed")
class PackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="kestrel-package-")
        build = ENV["KESTREL_BUILD_DIR"]
        ok([ENV["CPACK_COMMAND"], "-G", "DEB", "-B", cls.tmp,
            "--config", os.path.join(build, "CPackConfig.cmake")], cwd=build)
        cls.debs = {}
        for deb in glob.glob(os.path.join(cls.tmp, "*.deb")):
            name = ok(["dpkg-deb", "-f", deb, "Package"]).stdout.decode().strip()
            cls.debs[name] = deb
        cls.root = os.path.join(cls.tmp, "root")
        for deb in cls.debs.values():
            ok(["dpkg-deb", "-x", deb, cls.root])

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def fields(self, package):
        out = ok(["dpkg-deb", "-f", self.debs[package]]).stdout.decode()
        result, key = {}, None
        for line in out.splitlines():
            if line.startswith(" ") and key:
                result[key] += "\n" + line
            else:
                key, _, value = line.partition(":")
                result[key] = value.strip()
        return result

    def contents(self, package):
        out = ok(["dpkg-deb", "-c", self.debs[package]]).stdout.decode()
        # (dpkg-deb lists the root directory, "./", as well.)
        return {line.split()[5].lstrip(".") for line in out.splitlines()} - {"/"}

    def expected_packages(self):
        names = {"libkestrel" + MAJOR, "libkestrel-dev"}
        if ENV.get("VEROV"):
            names.add("verov")
        return names

    def test_packages_and_control_fields(self):
        self.assertEqual(set(self.debs), self.expected_packages())
        for name in self.debs:
            f = self.fields(name)
            self.assertEqual(f["Version"], VERSION, name)
            self.assertTrue(f["Maintainer"].startswith("The verov developers"), name)
            self.assertTrue(f["Description"].strip(), name)
            self.assertRegex(os.path.basename(self.debs[name]),
                             r"^%s_%s_\w+\.deb$" % (name, VERSION))
        lib = self.fields("libkestrel" + MAJOR)
        self.assertIn("libc6", lib["Depends"])
        for name in self.debs.keys() - {"libkestrel" + MAJOR}:
            self.assertIn("libkestrel%s (= %s)" % (MAJOR, VERSION), self.fields(name)["Depends"])

    def test_shlibs_names_the_runtime_package(self):
        ctl = os.path.join(self.tmp, "control")
        ok(["dpkg-deb", "-e", self.debs["libkestrel" + MAJOR], ctl])
        with open(os.path.join(ctl, "shlibs")) as f:
            self.assertEqual(f.read().split(), ["libkestrel", MAJOR, "libkestrel" + MAJOR,
                                                "(=", VERSION + ")"])

    def test_files_go_to_their_packages(self):
        lib = self.contents("libkestrel" + MAJOR)
        dev = self.contents("libkestrel-dev")
        self.assertTrue(any(p.endswith("/libkestrel.so.%s" % VERSION) for p in lib))
        self.assertTrue(any(p.endswith("/libkestrel.so.%s" % MAJOR) for p in lib))
        self.assertFalse(any(p.endswith((".a", ".h", "/libkestrel.so")) for p in lib))
        for suffix in ("/include/kestrel.h", "/include/kestrel.hpp", "/libkestrel.a", "/libkestrel.so",
                       "/pkgconfig/kestrel.pc", "/cmake/kestrel/kestrelConfig.cmake",
                       "/man3/kestrel.3.gz", "/man3/kestrel_convert.3.gz", "/man3/kestrel.hpp.3.gz"):
            self.assertTrue(any(p.endswith(suffix) for p in dev), suffix)
        for path in lib | dev:
            self.assertTrue(path.startswith("/usr/"), path)
        if ENV.get("VEROV"):
            prog = self.contents("verov")
            for path in ("/usr/bin/verov", "/usr/share/man/man1/verov.1.gz",
                         "/usr/share/bash-completion/completions/verov"):
                self.assertIn(path, prog)

    def test_what_debian_wants(self):
        """A copyright file and the changelog in every package, manual pages
        compressed (those that only source another as links), and dpkg's
        ldconfig trigger instead of maintainer scripts that run ldconfig."""
        with open(os.path.join(ENV["KESTREL_SOURCE_DIR"], "cmake", "debian", "changelog")) as f:
            changelog = f.read()
        # The newest entry is this version.
        self.assertRegex(changelog.split("\n", 1)[0], r"^verov \(%s\) unstable; urgency=\w+$" % re.escape(VERSION))
        for name, deb in self.debs.items():
            with self.subTest(name):
                files = self.contents(name)
                doc = "/usr/share/doc/%s/" % name
                self.assertIn(doc + "copyright", files)
                self.assertIn(doc + "changelog.gz", files)
                with gzip.open(os.path.join(self.root, doc.lstrip("/"), "changelog.gz"), "rt") as f:
                    self.assertEqual(f.read(), changelog)
                pages = [p for p in files if "/share/man/man" in p and not p.endswith("/")]
                self.assertTrue(pages or name == "libkestrel" + MAJOR)
                for p in pages:
                    self.assertTrue(p.endswith(".gz"), p)
                ctl = os.path.join(self.tmp, "control-" + name)
                ok(["dpkg-deb", "-e", deb, ctl])
                scripts = set(os.listdir(ctl)) & {"preinst", "postinst", "prerm", "postrm"}
                self.assertEqual(scripts, set())
        ctl = os.path.join(self.tmp, "control-libkestrel" + MAJOR)
        with open(os.path.join(ctl, "triggers")) as f:
            self.assertIn("activate-noawait ldconfig", f.read().split("\n"))
        # The linked pages lead to a page that is there.
        for link in glob.glob(os.path.join(self.root, "usr", "share", "man", "man*", "*.gz")):
            if os.path.islink(link):
                self.assertTrue(os.path.isfile(os.path.realpath(link)), link)

    @unittest.skipUnless(shutil.which("lintian"), "lintian is not installed")
    def test_lintian(self):
        """Debian's package checker finds no error and no warning.  (Its
        informational tags, such as the missing symbols file and the
        hardening flags that Debian's own build adds, are left.)"""
        p = subprocess.run(["lintian", "--pedantic", "--no-tag-display-limit"] + sorted(self.debs.values()),
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600, check=False)
        out = p.stdout.decode(errors="replace")
        tags = [line for line in out.splitlines() if re.match(r"^[EW]: ", line)]
        self.assertEqual(tags, [], out + p.stderr.decode(errors="replace"))
        self.assertNotIn(p.returncode, (2,), p.stderr.decode(errors="replace"))

    def test_pkg_config_file_names_usr(self):
        pc = glob.glob(os.path.join(self.root, "usr", "lib", "**", "kestrel.pc"), recursive=True)
        self.assertEqual(len(pc), 1)
        with open(pc[0]) as f:
            self.assertIn("prefix=/usr\n", f.read())

    def test_unpacked_program_runs(self):
        if not ENV.get("VEROV"):
            self.skipTest("the program is not built")
        env = {k: v for k, v in ENV.items() if k != "LD_LIBRARY_PATH"}
        env["LC_ALL"] = "C.UTF-8"
        verov = os.path.join(self.root, "usr", "bin", "verov")
        p = ok([verov, "-f", "UTF-8", "-t", "UTF-16LE"], input=TEXT.encode(), env=env)
        self.assertEqual(p.stdout, TEXT.encode("utf-16-le"))
        if shutil.which("ldd"):
            libs = ok(["ldd", verov], env=env).stdout.decode()
            self.assertIn(self.root, libs)


if __name__ == "__main__":
    unittest.main()
