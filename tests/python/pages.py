# SPDX-License-Identifier: Apache-2.0
"""Grey pages with Code 39 symbols at known places, for the Python tests and benchmarks.

Each symbol comes from the project's own sample painter (its path in TALLY_SAMPLE_BARCODE): a
white picture with the symbol's bars on every row and a quiet zone of QUIET_ZONE pixels left and
right. A page is white with such pictures pasted onto it, each turned by a multiple of 90 degrees,
so every symbol's place is known exactly and nothing is lost to resampling.
"""
import os
import random
import subprocess
import tempfile

import numpy
from PIL import Image

QUIET_ZONE = 30  # pixels the painter leaves light left and right of the bars
SYMBOL_HEIGHT = 120  # rows the painter paints
CHARACTER_WIDTH = 45  # pixels of one character and the gap after it (3 wide of 8, 6 narrow of 3, gap 3)
CODE39_CHARACTERS = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%"


class Painter:
    """The sample painter's symbols as grey arrays, each text painted once."""

    def __init__(self, program=None):
        self.program = program or os.environ["TALLY_SAMPLE_BARCODE"]
        self.symbols = {}

    def symbol(self, printed):
        """The grey picture of printed (start and stop '*' included)."""
        if printed not in self.symbols:
            with tempfile.TemporaryDirectory() as folder:
                path = os.path.join(folder, "symbol.bmp")
                subprocess.run([self.program, path, printed], check=True)
                with Image.open(path) as picture:
                    self.symbols[printed] = numpy.asarray(picture.convert("L")).copy()
        return self.symbols[printed]


class Placement:
    """A symbol pasted at (left, top) of a page, turned counterclockwise by quarter_turns x 90 degrees."""

    def __init__(self, printed, left, top, quarter_turns=0):
        self.printed, self.left, self.top, self.quarter_turns = printed, left, top, quarter_turns % 4

    @property
    def text(self):
        return self.printed.strip("*")

    @property
    def orientation(self):
        # Turning the page clockwise by what the symbol was turned counterclockwise brings it upright.
        return 90 * self.quarter_turns

    def corners(self, painted):
        """Start-top, stop-top, stop-bottom, start-bottom of the bars on the page."""
        height, width = painted.shape
        points = [(QUIET_ZONE, 0), (width - QUIET_ZONE, 0), (width - QUIET_ZONE, height), (QUIET_ZONE, height)]
        for _ in range(self.quarter_turns):
            # A turn by 90 degrees counterclockwise takes (x, y) of a width-wide picture to (y, width - x).
            points = [(y, width - x) for x, y in points]
            width, height = height, width
        return [(x + self.left, y + self.top) for x, y in points]


def paint_page(painter, width, height, placements):
    """A white grey page of width x height with the placements' symbols on it."""
    page = numpy.full((height, width), 255, numpy.uint8)
    for placement in placements:
        symbol = numpy.rot90(painter.symbol(placement.printed), placement.quarter_turns)
        rows, columns = symbol.shape
        page[placement.top:placement.top + rows, placement.left:placement.left + columns] = symbol
    return page


def finder_is_stand_in(painter):
    """Whether the library's findImage39Codes is still the stand-in, which reports the middle row's
    symbol as spanning the whole picture, rather than the finder."""
    import tallyread

    symbol = painter.symbol("*PROBE*")
    height, width = symbol.shape
    whole_picture = ((0.0, 0.0), (float(width), 0.0), (float(width), float(height)), (0.0, float(height)))
    return [found.corners for found in tallyread.find(symbol)] == [whole_picture]


STAND_IN = "this library's findImage39Codes is the stand-in (the middle row's symbol across the whole picture), " \
           "not the finder"


def expected_corners(painter, placement):
    return placement.corners(painter.symbol(placement.printed))


def random_printed(rng, characters):
    return "*" + "".join(rng.choice(CODE39_CHARACTERS[:38]) for _ in range(characters)) + "*"


# A4 at 150 dots per inch, cut into bands that each hold one symbol either way up.
PAGE_WIDTH, PAGE_HEIGHT = 1240, 1754
BAND_HEIGHT = PAGE_HEIGHT // 3


def random_layout(rng):
    """One to three symbols of 3 to 8 characters, one a band, each turned by a random quarter."""
    placements = []
    for band in sorted(rng.sample(range(3), rng.randint(1, 3))):
        printed = random_printed(rng, rng.randint(3, 8))
        turns = rng.randrange(4)
        long_side = len(printed) * CHARACTER_WIDTH + 2 * QUIET_ZONE
        columns, rows = (long_side, SYMBOL_HEIGHT) if turns % 2 == 0 else (SYMBOL_HEIGHT, long_side)
        left = rng.randrange(0, PAGE_WIDTH - columns)
        top = band * BAND_HEIGHT + rng.randrange(0, BAND_HEIGHT - rows)
        placements.append(Placement(printed, left, top, turns))
    return placements  # in page order: a band's symbol lies wholly above the next band's


def write_png_pages(folder, count, seed=39, painter=None):
    """count lossless grey PNG pages named page-000.png, ...; returns [(path, placements)]."""
    painter = painter or Painter()
    rng = random.Random(seed)
    pages = []
    for index in range(count):
        placements = random_layout(rng)
        path = os.path.join(folder, f"page-{index:03d}.png")
        # Level 1: the pages are mostly white, and the tests should not wait on zlib.
        Image.fromarray(paint_page(painter, PAGE_WIDTH, PAGE_HEIGHT, placements)).save(path, compress_level=1)
        pages.append((path, placements))
    return pages
