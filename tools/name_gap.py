#!/usr/bin/env python3
"""Measures how the names users type fare here: every label of the WHATWG
Encoding Standard, every name and alias of Python's encodings and every
converter name and alias of ICU, checked by behaviour against the encoding
its source defines (tests/oracle/names.py).

    tools/name_gap.py [--build DIR] [--raw] [--jobs N]

Prints, per source, how many names open the same encoding here, how many
are refused, how many open something that behaves otherwise, and how many
are listed exceptions (tests/oracle/name_exceptions.py); then each problem.
--raw leaves the exceptions out, which shows the whole gap.  Needs a build
(the library, tests/oracle/kestrel_oracle and, for ICU, tools/icu_oracle).
"""
import argparse
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--raw", action="store_true", help="without the listed exceptions")
    ap.add_argument("--jobs", type=int, default=os.cpu_count())
    args = ap.parse_args()
    os.environ.setdefault("KESTREL_LIBRARY", os.path.join(args.build, "libkestrel.so"))
    sys.path.insert(0, os.path.join(ROOT, "tests", "oracle"))
    import kestrel
    import name_exceptions
    import names

    kestrel_tool = os.path.join(args.build, "tests", "kestrel_oracle")
    icu_tool = os.path.join(args.build, "tools", "icu_oracle")
    if not os.path.exists(icu_tool):
        print(f"name_gap: no {icu_tool}; ICU's names left out", file=sys.stderr)
        icu_tool = None
    exceptions = {} if args.raw else name_exceptions.table()
    sources = [("WHATWG", names.whatwg_names()), ("Python", names.python_names())]
    if icu_tool:
        sources.append(("ICU", names.icu_names(icu_tool)))
    problems = []
    print(f"{'source':8} {'names':>6} {'same':>6} {'refused':>8} {'differ':>7} {'no codec':>9} {'excepted':>9}")
    for label, ns in sources:
        r = names.measure(ns, kestrel.lookup, exceptions, kestrel_tool, icu_tool, args.jobs)
        differ = sum(len(x[0]) for x in r.differ)
        print(f"{label:8} {len(ns):6} {r.agree:6} {len(r.rejected):8} {differ:7} {len(r.no_oracle):9} "
              f"{r.excepted:9}")
        problems += r.problems()
    for line in problems:
        print(line)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
