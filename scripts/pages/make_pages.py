#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""Writes generated pages with Code 39 symbols and their ground truth.

Each page is a picture (JPEG when it is seen through JPEG, else an 8-bit grey BMP, or the format
asked for) and a JSON file of the same name: every Code 39 symbol's text, orientation and corners,
the other symbols, and the conditions the page was made under. The same seed gives the same pages.

  make_pages.py OUT                          200 A4 pages of the usual mix
  make_pages.py OUT --clean --mix blur=1     pages with blur and nothing else
  make_pages.py OUT --clean --size 1200x500 --symbols 1 --turns 90 --count 4
"""

import argparse
import json
import os
import re
import sys
from concurrent.futures import ProcessPoolExecutor
from dataclasses import replace
from pathlib import Path

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import marks  # noqa: E402
import pages  # noqa: E402

FORMATS = ("auto", "jpeg", "bmp", "pgm", "png")


def pair(kind):
    def parse(text):
        values = text.split(",")
        if len(values) == 1:
            values = values * 2
        if len(values) != 2:
            raise argparse.ArgumentTypeError(f"expected one value or two as LOW,HIGH: {text!r}")
        values = tuple(kind(v) for v in values)
        if values[0] > values[1]:
            raise argparse.ArgumentTypeError(f"LOW above HIGH: {text!r}")
        return values
    return parse


def size(text):
    try:
        width, height = (int(p) for p in text.lower().split("x"))
    except ValueError:
        raise argparse.ArgumentTypeError(f"expected WIDTHxHEIGHT: {text!r}") from None
    if width < 16 or height < 16:
        raise argparse.ArgumentTypeError("a page is at least 16 x 16 pixels")
    return width, height


def chances(text):
    result = {}
    for entry in filter(None, text.split(",")):
        name, _, value = entry.partition("=")
        if name not in pages.DEFAULT_CHANCES:
            raise argparse.ArgumentTypeError(f"unknown name {name!r}; known: {', '.join(pages.DEFAULT_CHANCES)}")
        try:
            result[name] = float(value) if value else 1.0
        except ValueError:
            raise argparse.ArgumentTypeError(f"not a chance: {entry!r}") from None
    return result


def names_of(known, what):
    def parse(text):
        chosen = tuple(filter(None, text.split(","))) if text != "none" else ()
        unknown = [n for n in chosen if n not in known]
        if unknown:
            raise argparse.ArgumentTypeError(f"unknown {what} {', '.join(unknown)}; known: {', '.join(known)}")
        return chosen
    return parse


def turns(text):
    values = tuple(int(t) for t in text.split(","))
    if not values or any(t not in (0, 90, 180, 270) for t in values):
        raise argparse.ArgumentTypeError("turns are 0, 90, 180 or 270")
    return values


def parse_arguments(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("out", type=Path, help="folder to write the pages into (made if missing)")
    parser.add_argument("--count", type=int, default=200, help="pages to write (default 200)")
    parser.add_argument("--first", type=int, default=1, help="number of the first page (default 1)")
    parser.add_argument("--seed", type=int, default=39, help="the run's seed (default 39)")
    parser.add_argument("--layout", choices=("document", "label"), default="document",
                        help="A4 document pages, or a photo of a label (4000 x 3000 unless --size)")
    parser.add_argument("--size", type=size, help="page size in pixels, WIDTHxHEIGHT, instead of A4")
    parser.add_argument("--dpi", type=lambda t: tuple(int(d) for d in t.split(",")), default=(200, 300),
                        help="resolutions to pick from (default 200,300)")
    parser.add_argument("--symbols", type=pair(int),
                        help="Code 39 symbols a page, N or LOW,HIGH (default 0,3; 1 on a label)")
    parser.add_argument("--length", type=pair(int), default=(1, 40), help="data characters a symbol")
    parser.add_argument("--narrow", type=pair(float), help="narrow element in pixels (default 2 to 0.5 mm)")
    parser.add_argument("--ratio", type=pair(float), default=(2.0, 3.0), help="wide to narrow (default 2,3)")
    parser.add_argument("--gap", type=pair(float), default=(1.0, 1.5), help="between characters, in narrow widths")
    parser.add_argument("--quiet", type=pair(float), default=(5.0, 15.0), help="quiet zones, in narrow widths")
    parser.add_argument("--height", type=pair(float), help="bars' height in pixels (default 5 to 15 mm)")
    parser.add_argument("--turns", type=turns, default=(0, 90, 180, 270), help="turns to pick from")
    parser.add_argument("--skew", type=float, default=5.0, help="most degrees a skewed page is off (default 5)")
    parser.add_argument("--text", help="every symbol's data instead of random texts")
    parser.add_argument("--check-digit", action="store_true", help="a modulo 43 check character after the data")
    parser.add_argument("--others", type=names_of(tuple(marks.SYMBOLOGIES), "symbology"),
                        default=tuple(marks.SYMBOLOGIES), help="other symbologies to draw, or none")
    parser.add_argument("--blocks", type=pair(int), default=(1, 5), help="blocks of text on a page that has text")
    parser.add_argument("--clean", action="store_true",
                        help="first set every chance below to 0: no conditions, no text, no other symbols")
    parser.add_argument("--mix", type=chances, default={},
                        help="chances, NAME=P,...: " + ", ".join(f"{k} ({v})" for k, v in pages.DEFAULT_CHANCES.items()))
    parser.add_argument("--jpeg-quality", type=int, default=60)
    parser.add_argument("--format", choices=FORMATS, default="auto",
                        help="picture files: auto (JPEG when seen through JPEG, else BMP), or always one "
                             "format, holding the pixels as the conditions left them")
    parser.add_argument("-j", "--jobs", type=int, default=min(6, os.cpu_count() or 1))
    arguments = parser.parse_args(argv)
    if arguments.count < 0 or arguments.jobs < 1:
        parser.error("--count must be 0 or more and --jobs 1 or more")
    if arguments.symbols is None:
        arguments.symbols = (1, 1) if arguments.layout == "label" else (0, 3)
    if arguments.symbols[0] < 0 or arguments.blocks[0] < 0 or arguments.length[0] < 1 or arguments.length[1] > 200:
        parser.error("--symbols and --blocks must be 0 or more and --length 1 to 200")
    if arguments.narrow is not None and arguments.narrow[0] <= 0:
        parser.error("--narrow must be above 0")
    if arguments.text is not None:
        unknown = [c for c in arguments.text if c not in pages.code39.DATA_CHARACTERS]
        if unknown or not arguments.text:
            parser.error("--text holds characters Code 39 does not carry, or none")
    return arguments


def settings_of(arguments):
    chosen = {name: 0.0 for name in pages.DEFAULT_CHANCES} if arguments.clean else dict(pages.DEFAULT_CHANCES)
    chosen.update(arguments.mix)
    return replace(pages.Settings(), seed=arguments.seed, layout=arguments.layout, size=arguments.size,
                   dpis=arguments.dpi, symbols=arguments.symbols, lengths=arguments.length, narrow=arguments.narrow,
                   ratio=arguments.ratio, gap=arguments.gap, quiet=arguments.quiet, height=arguments.height,
                   turns=arguments.turns, skew=arguments.skew, text=arguments.text,
                   check_digit=arguments.check_digit, others=arguments.others, blocks=arguments.blocks, chances=chosen,
                   jpeg_quality=arguments.jpeg_quality)


def truth_text(truth):
    """The truth as JSON, one line for each symbol's corners."""
    text = json.dumps(truth, indent=1)
    return re.sub(r"\[\s*(-?[\d.]+),\s*(-?[\d.]+)\s*\]", r"[\1, \2]", text) + "\n"


def write_page(job):
    settings, index, out, chosen_format = job
    pixels, jpeg, truth = pages.make_page(settings, index)
    kind = chosen_format if chosen_format != "auto" else ("jpeg" if jpeg is not None else "bmp")
    name = f"page-{index:04d}.{'jpg' if kind == 'jpeg' else kind}"
    if kind == "jpeg" and jpeg is not None:
        (out / name).write_bytes(jpeg)
    else:
        options = {"quality": settings.jpeg_quality} if kind == "jpeg" else {}
        Image.fromarray(pixels, "L").save(out / name, format={"pgm": "PPM"}.get(kind, kind.upper()), **options)
    truth = {"file": name, **truth}
    (out / f"page-{index:04d}.json").write_text(truth_text(truth))
    return name, len(truth["symbols"])


def main(argv=None):
    arguments = parse_arguments(argv)
    settings = settings_of(arguments)
    if settings.others and settings.chances.get("others", 0) + settings.chances.get("beside", 0) > 0 \
            and not marks.zint_available():
        print("make_pages: zint not found: pages get no other symbologies", file=sys.stderr)
    if not marks.available_fonts():
        print(f"make_pages: no fonts in {marks.FONT_FOLDER}: text is drawn in a small bitmap font", file=sys.stderr)
    arguments.out.mkdir(parents=True, exist_ok=True)
    jobs = [(settings, index, arguments.out, arguments.format)
            for index in range(arguments.first, arguments.first + arguments.count)]
    total = 0
    if arguments.jobs == 1:
        results = map(write_page, jobs)
    else:
        executor = ProcessPoolExecutor(arguments.jobs)
        results = executor.map(write_page, jobs)
    for name, symbols in results:
        total += symbols
    print(f"make_pages: {arguments.count} pages, {total} Code 39 symbols, in {arguments.out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
