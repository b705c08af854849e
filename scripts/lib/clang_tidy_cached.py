#!/usr/bin/env python3
"""Runs clang-tidy over sources in parallel and prints each finding once, as path:line:column.

A source's findings are kept in <build>/lint-cache/ under a hash of everything they depend on:
clang-tidy's version, the .clang-tidy files, the compile command, the source as preprocessed and
the text of every file the preprocessor read (comments included: a NOLINT is a comment). A rerun
only checks the sources whose inputs changed.
"""
import argparse
import concurrent.futures
import hashlib
import json
import os
import re
import shlex
import subprocess
import sys

FINDING = re.compile(r"^[^ ].*:\d+:\d+: (warning|error): ")
LINE_MARKER = re.compile(rb'^# \d+ "([^"]*)"', re.MULTILINE)


def preprocess_command(entry):
    args = shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])
    if os.path.basename(args[0]) == "ccache":
        args = args[1:]
    kept, skip = [], False
    for arg in args:
        if skip:
            skip = False
        elif arg in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
        elif arg not in ("-c", "-MD", "-MMD"):
            kept.append(arg)
    return kept + ["-E", "-o", "-"]


def cache_key(entry, options, extra, preprocessed):
    """The hash of everything clang-tidy's findings for the source depend on."""
    key = hashlib.sha256(options + " ".join(extra).encode() + entry["command"].encode() +
                         preprocessed)
    # The preprocessor drops comments, so the files it read are hashed as written too.
    read = {m.group(1).decode(errors="replace") for m in LINE_MARKER.finditer(preprocessed)}
    for path in sorted(read):
        full = os.path.join(entry["directory"], path)
        if os.path.isfile(full):
            with open(full, "rb") as text:
                key.update(path.encode() + b"\0" + text.read())
    return key.hexdigest()


def check(entry, build, options, cache, root, extra):
    preprocessed = subprocess.run(preprocess_command(entry), cwd=entry["directory"],
                                  capture_output=True)
    key = cache_key(entry, options, extra, preprocessed.stdout)
    cached = os.path.join(cache, key)
    if preprocessed.returncode == 0 and os.path.exists(cached):
        with open(cached) as findings:
            return findings.read()
    tidy = subprocess.run(["clang-tidy", "-p", build, "--quiet", *extra, entry["file"]],
                          cwd=root, capture_output=True, text=True)
    findings = "".join(line + "\n" for line in tidy.stdout.splitlines() if FINDING.match(line))
    if tidy.returncode != 0 and not findings:
        findings = f"{entry['file']}:1:1: error: clang-tidy failed: {tidy.stderr.strip()}\n"
    if preprocessed.returncode == 0:
        with open(cached + ".part", "w") as out:
            out.write(findings)
        os.replace(cached + ".part", cached)
    return findings


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True, action="append",
                        help="a build folder with compile_commands.json; the first that "
                        "compiles a source checks it")
    parser.add_argument("--jobs", type=int, default=os.cpu_count())
    parser.add_argument("--headers", action="store_true",
                        help="also report findings in the tree's own headers")
    parser.add_argument("sources", nargs="+")
    args = parser.parse_args()
    root = os.getcwd()
    entries = {}
    for build in args.build:
        with open(os.path.join(build, "compile_commands.json")) as commands:
            for entry in json.load(commands):
                entries.setdefault(os.path.realpath(entry["file"]), (build, entry))
    paths = [os.path.realpath(source) for source in args.sources]
    wanted = [entries[path] for path in paths if path in entries]
    unchecked = [source for source, path in zip(args.sources, paths) if path not in entries]
    if unchecked:
        print(f"clang-tidy: not checked, as no build given compiles them: {' '.join(unchecked)}",
              file=sys.stderr)
    cache = os.path.join(args.build[0], "lint-cache")
    os.makedirs(cache, exist_ok=True)
    version = subprocess.run(["clang-tidy", "--version"], capture_output=True).stdout
    # Every configuration in the tree: a folder's own .clang-tidy adjusts the one above it.
    configs = subprocess.run(["git", "ls-files", "*.clang-tidy", ".clang-tidy"], cwd=root,
                             capture_output=True, text=True).stdout.split()
    options = version
    for config_path in sorted(configs):
        with open(os.path.join(root, config_path), "rb") as config:
            options += config_path.encode() + config.read()
    extra = []
    if args.headers:
        folders = "app|foundation|toolkit|updater|tools|tests|bench|fuzz"
        extra = [f"--header-filter=^{re.escape(root)}/({folders})/"]
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        results = pool.map(lambda w: check(w[1], w[0], options, cache, root, extra), wanted)
        findings = {line for result in results for line in result.splitlines()}
    for line in sorted(findings):
        print(line.removeprefix(root + "/"))
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
