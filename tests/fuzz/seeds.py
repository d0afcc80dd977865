#!/usr/bin/env python3
"""Raw seed inputs for the fuzz targets, taken from the project's tests.

Usage: seeds.py OUTDIR  -- writes OUTDIR/TARGET/NNNN for every target. run.sh
--seed merges them into tests/fuzz/corpus/TARGET, keeping only the inputs that
add coverage. Multi-part inputs separate their parts with NUL bytes.
"""
import os
import re
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
SCRIPTS = os.path.join(ROOT, "tests", "scripts")


def commands(text):
    """Splits script text into command texts at newlines and semicolons that lie
    outside braces, quotes and brackets."""
    out, start, depth, brackets, quoted, i = [], 0, 0, 0, False, 0
    while i < len(text):
        c = text[i]
        if c == "\\":
            i += 2
            continue
        if c == "{" and not quoted:
            depth += 1
        elif c == "}" and not quoted and depth:
            depth -= 1
        elif c == '"' and depth == 0:
            quoted = not quoted
        elif c == "[" and depth == 0:
            brackets += 1
        elif c == "]" and depth == 0 and brackets:
            brackets -= 1
        elif c in "\n;" and depth == 0 and not quoted and brackets == 0:
            out.append(text[start:i])
            start = i + 1
        i += 1
    out.append(text[start:])
    return [c.strip() for c in out if c.strip() and not c.strip().startswith("#")]


def words(command):
    """The words of a command, braces and quotes removed, nothing substituted."""
    out, i, n = [], 0, len(command)
    while i < n:
        while i < n and command[i].isspace():
            i += 1
        if i >= n:
            break
        if command[i] == "{":
            depth, j = 1, i + 1
            while j < n and depth:
                if command[j] == "\\":
                    j += 1
                elif command[j] == "{":
                    depth += 1
                elif command[j] == "}":
                    depth -= 1
                j += 1
            out.append(command[i + 1:j - 1])
        elif command[i] == '"':
            j = i + 1
            while j < n and command[j] != '"':
                j += 2 if command[j] == "\\" else 1
            out.append(command[i + 1:j])
            j += 1
        else:
            j, brackets = i, 0
            while j < n and (brackets or not command[j].isspace()):
                if command[j] == "[":
                    brackets += 1
                elif command[j] == "]" and brackets:
                    brackets -= 1
                j += 2 if command[j] == "\\" else 1
            out.append(command[i:j])
        i = j
    return out


def tests():
    """(file, script, expected) for every test command of the script tests."""
    for name in sorted(os.listdir(SCRIPTS)):
        if not name.endswith(".qel"):
            continue
        with open(os.path.join(SCRIPTS, name), encoding="utf-8", errors="replace") as f:
            for command in commands(f.read()):
                w = words(command)
                if len(w) >= 3 and w[0] == "test":
                    yield name, w[2], w[3] if len(w) > 3 else ""
                elif w and w[0] == "proc":
                    yield name, command, ""


def inner(script):
    """Every command of script, and of the bracketed scripts inside it."""
    for command in commands(script):
        yield words(command)
        for nested in re.findall(r"\[([^\[\]]*)\]", command):
            yield words(nested)


def main(outdir):
    seeds = {t: [] for t in ("eval", "eval_events", "expr", "list", "match", "regexp",
                             "format_scan", "date", "history", "parse", "path", "channel")}
    history = []
    for file, script, expected in tests():
        seeds["eval"].append(script)
        if file in ("after.qel", "interp.qel", "control.qel", "procs.qel"):
            seeds["eval_events"].append(script)
            seeds["match"].append(script)
        seeds["list"] += [script, expected]
        for w in inner(script):
            if not w:
                continue
            head, args = w[0], w[1:]
            seeds["parse"] += [a[1:] if a.startswith("$") else a for a in w if len(a) < 40]
            seeds["list"] += args
            if head == "expr" and args:
                seeds["expr"].append(chr(len(seeds["expr"]) % 4) + " ".join(args))
            elif head == "string" and len(args) >= 3 and args[0] == "match":
                seeds["match"].append(args[2] + "\0" + args[1])
            elif head == "glob":
                seeds["match"] += ["abc.c\0" + a for a in args if not a.startswith("-")]
            elif head in ("regexp", "regsub"):
                rest = [a for a in args if not a.startswith("-")]
                if len(rest) >= 2:
                    seeds["regexp"].append(rest[0] + "\0" + rest[1])
            elif head == "format" and args:
                seeds["format_scan"].append("\0".join(args))
            elif head == "scan" and len(args) >= 2:
                seeds["format_scan"].append(args[1] + "\0" + args[0])
            elif head == "clock" and len(args) >= 2 and args[0] in ("scan", "s"):
                base = args[args.index("-base") + 1] if "-base" in args[:-1] else "0"
                seeds["date"].append(base + "\0gmt\0" + args[1] + "\0%Y-%m-%d %H:%M:%S %j %w")
            elif head == "clock" and len(args) >= 2 and args[0] == "format":
                form = args[args.index("-format") + 1] if "-format" in args[:-1] else "%c"
                seeds["date"].append(args[1] + "\0" + "0\0\0" + form)
            elif head == "history" and file == "history.qel":
                seeds["history"].append("\0".join(history[-3:] + [" ".join(args)]))
                if len(args) >= 2 and args[0] == "add":
                    history.append(args[1])
            elif head == "file" and len(args) >= 2:
                seeds["path"] += args[1:]
    with open(os.path.join(ROOT, "tests", "unit", "date_test.cpp"), encoding="utf-8") as f:
        for text in re.findall(r'\{k\w+, "([^"]*)"', f.read()):
            seeds["date"].append("0\0gmt\0" + text + "\0%a %b %d %H:%M:%S %Z %Y")
    # Channel input: translation, end-of-file character, buffer size, seed, bytes.
    texts = ("a\nb\rc\r\nd\n\re", "\r\r\n\n", "line one\r\nline two\r", "x" * 40 + "\r\n")
    for translation in range(6):
        for eof in (0, ord("x"), 26):
            header = chr(translation) + chr(eof) + chr(7) + chr(translation * 37 + 1)
            seeds["channel"] += [header + text for text in texts]
    # Test scripts go in groups, each under catch, so the corpus stays a few hundred
    # inputs.
    for target in ("eval", "eval_events"):
        scripts = seeds[target]
        seeds[target] = ["".join("catch {%s}\n" % s for s in scripts[i:i + 5])
                         for i in range(0, len(scripts), 5)]
    for target, items in seeds.items():
        directory = os.path.join(outdir, target)
        os.makedirs(directory, exist_ok=True)
        for n, item in enumerate(dict.fromkeys(items)):
            with open(os.path.join(directory, "%04d" % n), "wb") as f:
                f.write(item.encode("latin-1", "replace"))


if __name__ == "__main__":
    main(sys.argv[1])
