"""ICU's Japanese converters."""
import unittest

import cjk_common

cjk_common.make_tests(globals(), ["ibm942", "ibm943", "ibm943_p130", "ibm33722",
                                  "ibm33722_p120", "ibm954", "eucjp2007"])

if __name__ == "__main__":
    unittest.main()
