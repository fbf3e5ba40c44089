#!/usr/bin/env python3
"""clang-tidy over the tree, with the checks in .clang-tidy.

  tools/lint.py                 every C++ source in git
  tools/lint.py --changed       those changed since the newest tag (or, with
                                no tag, since the commit in tools/lint-base),
                                committed, not yet or new; a changed header is checked
                                through one source that includes it
  tools/lint.py FILE...         those files

Each source is checked with the flags of the first build that compiles it:
build/debug, then build/windows (mingw-w64, checked as clang's mingw target),
then build/fuzz; configure them first (make lint does). A source no build
compiles is checked with -std=c++20 and the tree on the include path.
Findings in headers are reported once; findings in the files listed in
tools/lint-exclude are dropped. Exit status 1 when anything is reported.
"""
import argparse
import concurrent.futures
import fnmatch
import json
import os
import re
import shlex
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CLANG_TIDY = os.environ.get("CLANG_TIDY", "clang-tidy-14")
BUILDS = ["build/debug", "build/windows", "build/fuzz"]
SOURCE_EXTS = (".cpp", ".cc", ".c")
HEADER_EXTS = (".h", ".hpp")


def git(*args):
    return subprocess.run(["git", "-C", ROOT, *args], check=True, capture_output=True,
                          text=True).stdout


def tracked(exts):
    return [f for f in git("ls-files").split("\n") if f.endswith(exts)]


def load_builds():
    """Maps each source (relative path) to (build dir, arguments list)."""
    where = {}
    for build in BUILDS:
        db = os.path.join(ROOT, build, "compile_commands.json")
        if not os.path.exists(db):
            continue
        with open(db) as f:
            for entry in json.load(f):
                path = os.path.relpath(os.path.normpath(os.path.join(entry["directory"], entry["file"])), ROOT)
                if path.startswith("..") or path in where:
                    continue
                args = entry.get("arguments") or shlex.split(entry["command"])
                where[path] = (build, args)
    return where


_mingw_args = {}


def mingw_args(compiler):
    """clang does not find the C++ library of Debian's mingw-w64 g++ by itself:
    name the target and hand it g++'s own C++ include folders."""
    if compiler not in _mingw_args:
        out = subprocess.run([compiler, "-E", "-x", "c++", "-", "-v"], stdin=subprocess.DEVNULL,
                             capture_output=True, text=True).stderr
        dirs = re.findall(r"^ (\S+)$", out.split("#include <...> search starts here:")[-1], re.M)
        extra = ["--extra-arg-before=--target=x86_64-w64-mingw32", "--extra-arg=-nostdinc++"]
        extra += ["--extra-arg=-isystem" + os.path.normpath(d) for d in dirs if "/c++" in d]
        _mingw_args[compiler] = extra
    return _mingw_args[compiler]


def lint_base():
    tags = subprocess.run(["git", "-C", ROOT, "describe", "--tags", "--abbrev=0", "HEAD"],
                          capture_output=True, text=True)
    if tags.returncode == 0:
        return tags.stdout.strip()
    with open(os.path.join(ROOT, "tools", "lint-base")) as f:
        return next(line.split()[0] for line in f if line.strip() and not line.startswith("#"))


def changed_files():
    base = lint_base()
    if subprocess.run(["git", "-C", ROOT, "cat-file", "-e", base + "^{commit}"],
                      capture_output=True).returncode != 0:
        print(f"lint: {base} is not in this clone's history (shallow?): checking every file", flush=True)
        return None, base
    names = git("diff", "--name-only", "--diff-filter=d", base, "--").split("\n")
    names += git("ls-files", "--others", "--exclude-standard").split("\n")
    return [n for n in names if n.endswith(SOURCE_EXTS + HEADER_EXTS)], base


def source_for_header(header, sources, where):
    """One compiled source that includes the header: the one of the same name,
    then one in its folder, then any."""
    name = os.path.basename(header)
    pattern = re.compile(r'^\s*#\s*include\s*"([^"]*/)?' + re.escape(name) + '"', re.M)
    stem = os.path.splitext(header)[0]
    users = []
    for src in sources:
        if src not in where:
            continue
        if os.path.splitext(src)[0] == stem:
            return src
        with open(os.path.join(ROOT, src), errors="replace") as f:
            if pattern.search(f.read()):
                users.append(src)
    users.sort(key=lambda s: os.path.dirname(s) != os.path.dirname(header))
    return users[0] if users else None


def excluded_patterns():
    path = os.path.join(ROOT, "tools", "lint-exclude")
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return [line.split()[0] for line in f if line.strip() and not line.startswith("#")]


def header_filter():
    dirs = sorted({f.split("/")[0] for f in tracked(SOURCE_EXTS + HEADER_EXTS) if "/" in f})
    return "^" + re.escape(ROOT) + "/(" + "|".join(map(re.escape, dirs)) + ")/"


def run_one(src, where):
    cmd = [CLANG_TIDY, "--quiet", "--header-filter=" + header_filter(), "--extra-arg=-Wno-unknown-warning-option"]
    if src in where:
        build, args = where[src]
        cmd += ["-p", os.path.join(ROOT, build)]
        if "mingw32" in os.path.basename(args[0]):
            cmd += mingw_args(args[0])
        cmd.append(os.path.join(ROOT, src))
    else:
        cmd += [os.path.join(ROOT, src), "--", "-std=c++20", "-I" + ROOT]
    out = subprocess.run(cmd, capture_output=True, text=True, cwd=ROOT)
    # clang-tidy says why it could not check a file on stderr.
    return out.returncode, out.stdout + ("" if out.returncode == 0 else out.stderr)


DIAG = re.compile(r"^(/[^:\n]+):(\d+):(\d+): (warning|error): (.*?)(?: \[([\w.,-]+)\])?$")


def findings(output):
    """Splits clang-tidy's output into (key, path, text) per diagnostic, notes
    and source lines kept with the diagnostic they belong to."""
    block = None
    for line in output.splitlines():
        m = DIAG.match(line)
        if m:
            if block:
                yield block
            key = m.group(1, 2, 3, 5)
            block = [key, m.group(1), [line]]
        elif block:
            block[2].append(line)
    if block:
        yield block


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--changed", action="store_true", help="only files changed since the last tag or tools/lint-base")
    ap.add_argument("-j", "--jobs", type=int, default=os.cpu_count() or 1)
    ap.add_argument("files", nargs="*")
    opts = ap.parse_args()

    start = time.monotonic()
    where = load_builds()
    if not where:
        sys.exit("lint: no compile_commands.json in " + ", ".join(BUILDS) + ": configure first (make lint does)")
    sources = tracked(SOURCE_EXTS)
    if opts.files:
        wanted = [os.path.relpath(os.path.abspath(f), ROOT) for f in opts.files]
    elif opts.changed:
        wanted, base = changed_files()
        if wanted is None:
            wanted = sources
        else:
            print(f"lint: {len(wanted)} C++ files changed since {base}", flush=True)
    else:
        wanted = sources

    skip = excluded_patterns()
    is_skipped = lambda path: any(fnmatch.fnmatch(path, p) for p in skip)
    units = []
    for f in wanted:
        if is_skipped(f):
            continue
        if f.endswith(HEADER_EXTS):
            src = source_for_header(f, sources, where)
            if src is None:
                print(f"lint: {f}: no compiled source includes it, not checked", flush=True)
                continue
            f = src
        if f not in units:
            units.append(f)
    for f in units:
        if f not in where:
            print(f"lint: {f}: in no build's compile_commands.json, checked with -std=c++20 only", flush=True)

    seen = set()
    reported = 0
    failed_units = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, opts.jobs)) as pool:
        for src, (rc, out) in zip(units, pool.map(lambda s: run_one(s, where), units)):
            shown = 0
            for key, path, text in findings(out):
                rel = os.path.relpath(path, ROOT)
                if key in seen or is_skipped(rel):
                    continue
                seen.add(key)
                shown += 1
                print("\n".join(text), flush=True)
            reported += shown
            if rc != 0 and shown == 0 and not any(k for k, p, _ in findings(out)):
                failed_units.append(src)
                print(f"lint: clang-tidy failed on {src}:\n{out}", flush=True)

    seconds = time.monotonic() - start
    print(f"lint: {len(units)} sources checked in {seconds:.0f} s, {reported} findings")
    if reported or failed_units:
        print("lint: fix them, or if a check is wrong for this code say why in a NOLINT(check) comment")
        sys.exit(1)


if __name__ == "__main__":
    main()
