"""Runs the unittest file given as CTest runs a test: exit status 0 when every
test passed, 1 when one failed (or none ran, none skipped), and 77, the tests'
SKIP_RETURN_CODE, when none failed but some were skipped, each named with
its reason, so that a run that could not check everything says so.

    python3 tests/run_python_test.py tests/oracle/foo_test.py
"""
import importlib.util
import os
import sys
import unittest

SKIPPED = 77


def main(path):
    sys.path.insert(0, os.path.dirname(os.path.abspath(path)))
    name = os.path.splitext(os.path.basename(path))[0]
    spec = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(spec)
    sys.modules[name] = module
    spec.loader.exec_module(module)
    suite = unittest.defaultTestLoader.loadTestsFromModule(module)
    result = unittest.TextTestRunner(verbosity=1, stream=sys.stdout).run(suite)
    if not result.wasSuccessful() or (result.testsRun == 0 and not result.skipped):
        return 1
    if result.skipped:
        for test, why in result.skipped:
            print("skipped: %s: %s" % (test.id(), why))
        return SKIPPED
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
