"""What the table generators under tools/ share: the options -o and --check,
the exit status that says their data sources are not on this machine, the
rows of a C array, and the last step of each, which writes the generated
header or, with --check, compares it with a file."""
import argparse
import difflib
import os
import sys
import tempfile

# The generators' exit status when their data sources are missing (ctest and
# the oracle tests take it for "skipped").
EXIT_NO_DATA = 77


class NoData(Exception):
    """A data source a generator needs is missing or of another version."""


def arguments(doc, default_output):
    """A parser of the options every generator takes, -o/--output FILE (by
    default DEFAULT_OUTPUT) and --check FILE, described by the first
    paragraph of DOC; each generator adds its own."""
    ap = argparse.ArgumentParser(description=doc.split("\n\n")[0])
    ap.add_argument("-o", "--output", default=default_output)
    ap.add_argument("--check", metavar="FILE", help="compare with FILE instead of writing")
    return ap


def no_data(error):
    """Says on stderr which data is missing; returns EXIT_NO_DATA."""
    print("no data: " + str(error), file=sys.stderr)
    return EXIT_NO_DATA


def array_rows(values, per_row, form="{}"):
    """The lines of a C array's VALUES, PER_ROW to a line, each written as
    FORM.format(value) and followed by a comma, the line indented."""
    return ["    " + ", ".join(form.format(v) for v in values[i:i + per_row]) + ","
            for i in range(0, len(values), per_row)]


def finish(text, output, check, source, prefix):
    """With check set, compares the file check with text: 0 when they are the
    same, else 1 after the first lines of their difference on stderr (check
    "differs from what <source> gives").  Without it, writes text to output
    through a temporary file beside it (named prefix...) renamed over it, so
    that an interrupted run leaves the old file whole.  Returns the exit
    status."""
    if check:
        with open(check, encoding="utf-8") as f:
            committed = f.read()
        if committed != text:
            print(f"{check} differs from what {source} gives:", file=sys.stderr)
            diff = difflib.unified_diff(committed.splitlines(True), text.splitlines(True), check,
                                        "regenerated")
            sys.stderr.writelines(list(diff)[:60])
            return 1
        return 0
    out_dir = os.path.dirname(os.path.abspath(output))
    fd, tmp = tempfile.mkstemp(dir=out_dir, prefix=prefix)
    with os.fdopen(fd, "w", encoding="utf-8") as f:
        f.write(text)
    os.chmod(tmp, 0o644)
    os.replace(tmp, output)
    return 0
