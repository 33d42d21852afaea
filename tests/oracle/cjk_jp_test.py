"""Japanese encodings against Python's codecs and ICU."""
import unittest

import cjk_common

cjk_common.make_tests(globals(), [
    "euc_jp", "shift_jis", "cp932", "euc_jisx0213", "euc_jis_2004", "shift_jisx0213",
    "shift_jis_2004"])

if __name__ == "__main__":
    unittest.main()
