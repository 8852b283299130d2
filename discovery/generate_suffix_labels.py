#!/usr/bin/env python3
"""Writes the registry label lists of the WPAD name walk as C++ source.

Usage: generate_suffix_labels.py PUBLIC_SUFFIX_LIST OUTPUT_CC

From every rule of the Public Suffix List (both its ICANN and its private section) it takes
the rightmost label into the first list (the top-level labels) and, for a rule of two or more
labels, the label left of it into the second list (the second-level labels under which
registries and hosting services hand out names). Wildcard labels ("*") carry no name and
exception rules ("!") name no public suffix, so both are left out. Labels in Unicode are
written both as UTF-8 and in their ASCII form (xn--, RFC 3492), the form a DNS name carries.
Each list is lower case, sorted by byte value and ends with a null entry, so that lookups
can search it by bisection.
"""

import os
import sys

ASCII_LOWER = str.maketrans("ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz")


def rules(path):
    with open(path, encoding="utf-8") as stream:
        for line in stream:
            words = line.split()
            if not words or words[0].startswith("//"):
                continue
            yield words[0].translate(ASCII_LOWER)


def label_forms(label):
    if label == "*" or not label:
        return []
    if label.isascii():
        return [label]
    return [label, "xn--" + label.encode("punycode").decode("ascii")]


def collect(path):
    first, second = set(), set()
    for rule in rules(path):
        if rule.startswith("!"):
            continue
        labels = rule.split(".")
        first.update(label_forms(labels[-1]))
        if len(labels) >= 2:
            second.update(label_forms(labels[-2]))
    return first, second


def c_literal(label):
    out = []
    for byte in label.encode("utf-8"):
        char = chr(byte)
        if byte < 0x80 and char.isprintable() and char not in '"\\?':
            out.append(char)
        else:
            out.append("\\%03o" % byte)
    return '"' + "".join(out) + '"'


def emit_list(name, labels):
    ordered = sorted(labels, key=lambda label: label.encode("utf-8"))
    lines = ["const char* const %s[] = {" % name]
    lines += ["    %s," % c_literal(label) for label in ordered]
    lines.append("    nullptr};")
    lines.append("const size_t k%sCount = %d;" % (name, len(ordered)))
    return lines


def main(argv):
    if len(argv) != 3:
        sys.stderr.write("usage: generate_suffix_labels.py PUBLIC_SUFFIX_LIST OUTPUT_CC\n")
        return 2
    first, second = collect(argv[1])
    if not first:
        sys.stderr.write("generate_suffix_labels.py: no rules in %s\n" % argv[1])
        return 1
    lines = [
        "// Generated at build time by discovery/generate_suffix_labels.py",
        "// from %s. Do not edit." % argv[1],
        "",
        '#include "discovery/suffix_labels.h"',
        "",
        "namespace signpost {",
        "",
    ]
    lines += emit_list("SuffixLabelsFirst", first)
    lines.append("")
    lines += emit_list("SuffixLabelsSecond", second)
    lines += ["", "}  // namespace signpost", ""]
    # Written aside and renamed, so that a failed run never leaves a half file for the build.
    partial = argv[2] + ".partial"
    with open(partial, "w", encoding="ascii") as stream:
        stream.write("\n".join(lines))
    os.replace(partial, argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
