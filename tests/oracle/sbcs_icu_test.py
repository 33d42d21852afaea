"""The single-byte encodings against ICU, through $ICU_ORACLE (tools/icu_oracle);
skipped when it is not set (see sbcs_oracles.py)."""
import concurrent.futures
import os
import unittest

from sbcs_oracles import ICU_ORACLE, ORACLE_SETS, SingleByte, icu_oracle, kestrel_decoding


@unittest.skipUnless(ICU_ORACLE and os.access(ICU_ORACLE, os.X_OK), "ICU_ORACLE not set")
class IcuOracle(SingleByte, unittest.TestCase):
    def test_sets_icu_has(self):
        jobs = [(s, conv) for s in ORACLE_SETS for conv in s["icu"]]
        with concurrent.futures.ThreadPoolExecutor(8) as pool:
            oracles = list(pool.map(lambda job: icu_oracle(*job), jobs))
        decodings = {}
        for (s, conv), oracle in zip(jobs, oracles):
            with self.subTest(f"{s['name']} ({conv})"):
                if s["name"] not in decodings:
                    decodings[s["name"]] = kestrel_decoding(s)
                mine = decodings[s["name"]]
                accept = None
                if s["kind"] == "gsm":
                    # ICU reads a 0x1B that has no extension character (or
                    # ends the input) as a space; it is invalid here.
                    def accept(seq, theirs, mine):
                        return seq[0] == 0x1B and theirs == 0x20 and mine is None
                self.check_set(s, oracle, mine, accept or (lambda *a: False))


if __name__ == "__main__":
    unittest.main()
