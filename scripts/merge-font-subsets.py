#!/usr/bin/env python3
"""Merges the subset files of one font weight (latin, latin-ext, ...) into one font file.

Every subset file names the same family and style, so the font database keeps only one of them
per style; merged, the one face carries every letter and a word never falls back to another font
for its accented letters.

Usage: merge-font-subsets.py OUTPUT INPUT [INPUT ...]; the output's extension picks its format
(.woff2 needs brotli).
"""
import os
import sys

from fontTools.merge import Merger


def main(argv):
    if len(argv) < 3:
        sys.stderr.write("usage: merge-font-subsets.py OUTPUT INPUT [INPUT ...]\n")
        return 2
    output, inputs = argv[1], argv[2:]
    font = Merger().merge(inputs)
    font.flavor = "woff2" if output.endswith(".woff2") else ("woff" if output.endswith(".woff") else None)
    os.makedirs(os.path.dirname(os.path.abspath(output)), exist_ok=True)
    partial = output + ".partial"
    font.save(partial)
    os.replace(partial, output)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
