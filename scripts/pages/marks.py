# SPDX-License-Identifier: Apache-2.0
"""What a page is drawn from: marks (cells on a grid of columns and rows, dark or not), made from
Code 39 element widths or from the modules that zint dumps for other symbologies, and lines of
text as coverage pictures."""

import shutil
import subprocess
from dataclasses import dataclass
from pathlib import Path

import numpy as np
from PIL import Image, ImageDraw, ImageFont

import code39


@dataclass
class Mark:
    """Cells in a frame of its own, in pixels: column edges from 0 to the width, row edges from 0
    to the height, and which cells are dark."""

    columns: np.ndarray
    rows: np.ndarray
    dark: np.ndarray  # bool, one row per row of cells

    @property
    def width(self):
        return float(self.columns[-1])

    @property
    def height(self):
        return float(self.rows[-1])


def bars_mark(widths, height):
    """A linear symbol: elements of the given widths side by side, the first one dark."""
    columns = np.concatenate(([0.0], np.cumsum(np.asarray(widths, dtype=np.float64))))
    dark = (np.arange(len(widths)) % 2 == 0)[np.newaxis, :]
    return Mark(columns, np.array([0.0, float(height)]), dark)


def filled_mark(width, height):
    """One dark rectangle (a label's paper when drawn light)."""
    return Mark(np.array([0.0, float(width)]), np.array([0.0, float(height)]), np.ones((1, 1), dtype=bool))


def code39_mark(text, narrow, ratio, gap, height):
    return bars_mark(code39.element_widths(text, narrow, ratio, gap), height)


def modules_mark(module_rows, module, height=None):
    """Modules of a symbol as zint dumps them (one string of 0 and 1 per row), `module` pixels
    wide. A one-row symbol is a linear one, drawn `height` pixels tall."""
    dark = np.array([[bit == "1" for bit in row] for row in module_rows], dtype=bool)
    columns = np.arange(dark.shape[1] + 1, dtype=np.float64) * module
    if dark.shape[0] == 1:
        return Mark(columns, np.array([0.0, float(height)]), dark)
    return Mark(columns, np.arange(dark.shape[0] + 1, dtype=np.float64) * module, dark)


# ---- Other symbologies, through zint ----------------------------------------------------------

@dataclass(frozen=True)
class Symbology:
    barcode: str               # zint's name of it
    alphabet: str              # characters its random texts are made of
    lengths: tuple             # shortest and longest random text
    matrix: bool = False       # two-dimensional (square), else linear
    frame: tuple = ("", "")    # put around the random text (Codabar's start and stop)
    options: tuple = ()        # further zint arguments


DIGITS = "0123456789"
ALPHANUMERIC = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-. "

# What other symbols a page may carry beside its Code 39 ones. None of them is a Code 39 symbol
# in disguise (zint's LOGMARS, Code 32, HIBC 39 and VIN are, so they are not here).
SYMBOLOGIES = {
    "code128": Symbology("CODE128", ALPHANUMERIC, (3, 24)),
    "ean13": Symbology("EANX", DIGITS, (12, 12)),
    "upca": Symbology("UPCA", DIGITS, (11, 11)),
    "itf": Symbology("C25INTER", DIGITS, (6, 18)),
    "codabar": Symbology("CODABAR", DIGITS + "-$:/.+", (4, 16), frame=("A", "B")),
    "code93": Symbology("CODE93", "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%", (3, 20)),
    "code11": Symbology("CODE11", DIGITS + "-", (4, 14)),
    "msi": Symbology("MSI_PLESSEY", DIGITS, (4, 14)),
    "industrial25": Symbology("C25IND", DIGITS, (4, 12)),
    "telepen": Symbology("TELEPEN", "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ", (3, 12)),
    "qr": Symbology("QRCODE", ALPHANUMERIC, (5, 40), matrix=True),
    "datamatrix": Symbology("DATAMATRIX", ALPHANUMERIC, (5, 40), matrix=True, options=("--square",)),
}


def zint_available():
    return shutil.which("zint") is not None


def zint_modules(symbology, text):
    """The module rows zint makes of text: one row for a linear symbol, trimmed to its first and
    last bar; every row of a square matrix symbol, as many modules wide as it has rows. Raises
    RuntimeError when zint refuses the text."""
    done = subprocess.run(["zint", "--barcode", symbology.barcode, "--dump", "--data", text, *symbology.options],
                          capture_output=True, text=True, check=False)
    lines = [line.replace(" ", "") for line in done.stdout.splitlines() if line.strip()]
    if done.returncode != 0 or not lines:
        raise RuntimeError(f"zint {symbology.barcode} {text!r}: {done.stderr.strip() or done.stdout.strip()}")
    # The dump is in hexadecimal digits, four modules each; the last digit is padded with spaces.
    rows = ["".join(f"{int(digit, 16):04b}" for digit in line) for line in lines]
    if symbology.matrix:
        return [row[:len(rows)] for row in rows]
    return [rows[0][:rows[0].rindex("1") + 1]]


# ---- Text ---------------------------------------------------------------------------------------

FONT_FOLDER = Path("/usr/share/fonts/truetype/dejavu")
FONT_FILES = ("DejaVuSans.ttf", "DejaVuSerif.ttf", "DejaVuSansMono.ttf", "DejaVuSans-Bold.ttf",
              "DejaVuSansCondensed.ttf")


def available_fonts():
    return [str(FONT_FOLDER / name) for name in FONT_FILES if (FONT_FOLDER / name).is_file()]


def text_coverage(lines, font_file, pixels, line_spacing=1.3):
    """Lines of text, `pixels` tall a line, as coverage from 0 (paper) to 1 (ink), one array row
    per pixel row. Without a font file, PIL's own small bitmap font."""
    font = ImageFont.truetype(font_file, max(4, int(round(pixels)))) if font_file else ImageFont.load_default()
    step = max(1, int(round(pixels * line_spacing)))
    width = max(1, max(int(np.ceil(font.getlength(line))) for line in lines) + 2)
    picture = Image.new("L", (width, step * len(lines) + 2), 0)
    draw = ImageDraw.Draw(picture)
    for index, line in enumerate(lines):
        draw.text((1, 1 + index * step), line, fill=255, font=font)
    return np.asarray(picture, dtype=np.float32) / 255.0
