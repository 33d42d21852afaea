"""ICU's Korean converters."""
import unittest

import cjk_common

cjk_common.make_tests(globals(), ["ibm949", "ibm949c", "ibm970", "ibm971", "ibm1363",
                                  "ibm1363_p110", "windows949"])

if __name__ == "__main__":
    unittest.main()
