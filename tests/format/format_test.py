"""Every C and C++ source that git tracks, outside the generated tables, is
formatted as the tree's .clang-format says.

    tests/format/format_test.py [SOURCE_DIR]

CLANG_FORMAT names the clang-format to run (default: the one on PATH).

Exits 0 when all are, 1 naming those that are not (with what clang-format
would change in the first of them), and 77 (skipped) where clang-format or
the git checkout is missing, or where clang-format is not the major version
that the tree is formatted with: other versions lay out some constructs
differently, so their verdict says nothing about the tree.
"""
import os
import re
import shutil
import subprocess
import sys

# The clang-format that the tree is formatted with (Debian 12's).
FORMAT_MAJOR = 14
SOURCES = ["*.c", "*.cc", "*.h", "*.hpp"]
SKIP = 77


def skip(why):
    print("skipped: " + why)
    sys.exit(SKIP)


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.dirname(
        os.path.abspath(__file__))))
    tool = shutil.which(os.environ.get("CLANG_FORMAT") or "clang-format")
    if not tool:
        skip("clang-format is not installed")
    version = subprocess.run([tool, "--version"], capture_output=True, text=True).stdout
    m = re.search(r"version (\d+)\.", version)
    if not m or int(m.group(1)) != FORMAT_MAJOR:
        skip("%s is not clang-format %d, which the tree is formatted with" % (version.strip() or tool,
                                                                              FORMAT_MAJOR))
    if not shutil.which("git"):
        skip("git is not installed")
    listed = subprocess.run(["git", "-C", root, "ls-files", "-z", "--"] + SOURCES, capture_output=True)
    if listed.returncode != 0:
        skip("%s is not a git checkout" % root)
    files = [f for f in listed.stdout.decode().split("\0") if f and "/generated/" not in "/" + f]
    if not files:
        print("no sources listed under %s" % root)
        return 1
    unformatted = []
    for i in range(0, len(files), 64):
        batch = files[i:i + 64]
        r = subprocess.run([tool, "--dry-run", "--Werror", "--style=file"] + batch, cwd=root, capture_output=True,
                           text=True)
        if r.returncode == 0:
            continue
        for f in batch:
            one = subprocess.run([tool, "--dry-run", "--Werror", "--style=file", f], cwd=root, capture_output=True,
                                 text=True)
            if one.returncode != 0:
                unformatted.append((f, one.stderr))
    if unformatted:
        print("%d of %d sources are not formatted (clang-format -i FILE mends one):" % (len(unformatted),
                                                                                       len(files)))
        for f, _ in unformatted:
            print("  " + f)
        print("\n".join(unformatted[0][1].splitlines()[:20]))
        return 1
    print("%d sources formatted" % len(files))
    return 0


if __name__ == "__main__":
    sys.exit(main())
