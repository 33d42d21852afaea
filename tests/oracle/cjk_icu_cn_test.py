"""ICU's Chinese converters."""
import unittest

import cjk_common

cjk_common.make_tests(globals(), ["ibm1373", "windows950", "ibm950", "ibm1375", "ibm5471",
                                  "ibm1386", "ibm1383", "ibm5478", "ibm964"])

if __name__ == "__main__":
    unittest.main()
