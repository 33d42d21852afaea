"""Every name users type, from the WHATWG Encoding Standard's labels, Python's
encodings package and ICU's converters, opens here the encoding its source
defines, checked by behaviour (see names.py), or is an exception listed with
its reason in name_exceptions.py.  The ICU part is skipped without
$ICU_ORACLE (tools/icu_oracle); Python's names are those of the running
interpreter."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kestrel  # noqa: E402
import name_exceptions  # noqa: E402
import names  # noqa: E402


def setUpModule():
    if not kestrel.IN_PROCESS:
        raise unittest.SkipTest("the library's 1.1 functions are called in this process only, not through a driver")


ICU_ORACLE = os.environ.get("ICU_ORACLE") or ""
KESTREL_ORACLE = os.environ.get("KESTREL_ORACLE") or ""
EXCEPTIONS = name_exceptions.table()


@unittest.skipUnless(KESTREL_ORACLE, "KESTREL_ORACLE not set")
class Names(unittest.TestCase):
    def check(self, source_names, least):
        report = names.measure(source_names, kestrel.lookup, EXCEPTIONS, KESTREL_ORACLE, ICU_ORACLE or None,
                               jobs=min(4, os.cpu_count() or 1))
        problems = report.problems()
        self.assertEqual(problems, [], "\n" + "\n".join(problems))
        # Most names are checked by behaviour, not excused.
        self.assertGreaterEqual(report.agree, least)

    def test_whatwg_labels(self):
        labels = names.whatwg_names()
        self.assertGreater(len(labels), 200)
        self.check(labels, 120)

    def test_python_names(self):
        self.check(names.python_names(), 300)

    @unittest.skipUnless(ICU_ORACLE, "ICU_ORACLE not set")
    def test_icu_names(self):
        self.check(names.icu_names(ICU_ORACLE), 800)


class Exceptions(unittest.TestCase):
    def test_each_listed_once_with_a_reason(self):
        for g in name_exceptions.GROUPS:
            self.assertIn(g.source, ("whatwg", "python", "icu"))
            self.assertGreater(len(g.reason), 40)
            for here in g.names:
                if here is not None:
                    self.assertEqual(kestrel.lookup(here), here, "not a canonical name here")
        self.assertGreater(len(EXCEPTIONS), 0)


if __name__ == "__main__":
    unittest.main()
