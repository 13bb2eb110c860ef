# SPDX-License-Identifier: Apache-2.0
"""The page generator and the counting tool (scripts/pages): what a page shows agrees with its
truth, pages come back the same from the same seed, and the counts come out right."""

import json
import os
import shutil
import subprocess
import sys
from dataclasses import replace
from pathlib import Path

import numpy as np
import pytest

SCRIPTS = Path(__file__).resolve().parents[2] / "scripts" / "pages"
sys.path.insert(0, str(SCRIPTS))

import code39  # noqa: E402
import count_readings  # noqa: E402
import marks  # noqa: E402
import pages  # noqa: E402
import readers  # noqa: E402

NO_CHANCES = {name: 0.0 for name in pages.DEFAULT_CHANCES}


def clean_settings(**changes):
    return replace(pages.Settings(), **{"size": (700, 500), "symbols": (1, 1), "chances": dict(NO_CHANCES), **changes})


# ---- What the pixels show against the truth -----------------------------------------------------

BY_PATTERN = {pattern: character for character, pattern in code39.PATTERNS.items()}


def between_pixels(pixels, xs, ys):
    """Grey at page points, interpolated between pixel centres, so that edges keep their place
    between pixel borders."""
    fx = np.clip(xs - 0.5, 0, pixels.shape[1] - 1.001)
    fy = np.clip(ys - 0.5, 0, pixels.shape[0] - 1.001)
    x, y = fx.astype(int), fy.astype(int)
    a, b = fx - x, fy - y
    grey = pixels.astype(np.float64)
    top = grey[y, x] * (1 - a) + grey[y, x + 1] * a
    bottom = grey[y + 1, x] * (1 - a) + grey[y + 1, x + 1] * a
    return top * (1 - b) + bottom * b


def read_along(pixels, start, stop, beyond):
    """Reads the symbol along the line from start to stop, as a scanner would: the characters,
    and where along the line (in pixels from start) the first and last bar begin and end."""
    length = float(np.hypot(stop[0] - start[0], stop[1] - start[1]))
    steps = np.arange(-beyond, length + beyond, 0.25)
    xs = start[0] + (stop[0] - start[0]) * steps / length
    ys = start[1] + (stop[1] - start[1]) * steps / length
    grey = between_pixels(pixels, xs, ys)
    dark = grey < (grey.min() + grey.max()) / 2
    where = np.flatnonzero(dark)
    runs = []
    for value in dark[where[0]:where[-1] + 1]:
        if runs and runs[-1][0] == value:
            runs[-1][1] += 1
        else:
            runs.append([value, 1])
    widths = [count for _, count in runs]
    text = ""
    for first in range(0, len(widths), 10):
        elements = widths[first:first + 9]
        wide = sorted(range(9), key=lambda i: -elements[i])[:3] if len(elements) == 9 else []
        text += BY_PATTERN.get(tuple(i in wide for i in range(9)), "?")
    return text, steps[where[0]], steps[where[-1]] + 0.25


@pytest.mark.parametrize("turn,skew", [(0, 0.0), (90, 0.0), (180, 0.0), (270, 0.0), (0, 4.5), (90, -4.5),
                                       (180, 3.0), (270, -3.0)])
@pytest.mark.parametrize("narrow,ratio", [(2.0, 2.0), (2.7, 3.0)])
def test_the_truth_says_where_the_symbol_is_and_which_way_it_reads(turn, skew, narrow, ratio):
    settings = clean_settings(turns=(turn,), skew=abs(skew), narrow=(narrow, narrow), ratio=(ratio, ratio),
                              lengths=(5, 12), chances=dict(NO_CHANCES, skew=1.0 if skew else 0.0))
    pixels, _, truth = pages.make_page(settings, 7)
    (symbol,) = truth["symbols"]
    assert symbol["orientation"] == turn and symbol["mirrored"] is False
    assert abs(symbol["angle"] - turn) <= 5
    start_top, stop_top, stop_bottom, start_bottom = (np.array(c) for c in symbol["corners"])
    # The line through the middle of the bars, from the start character to the stop character.
    start, stop = (start_top + start_bottom) / 2, (stop_top + stop_bottom) / 2
    text, first_bar, last_bar = read_along(pixels, start, stop, beyond=4 * narrow)
    assert text == "*" + symbol["text"] + "*"
    assert abs(first_bar) <= 0.5 and abs(last_bar - symbol["length"]) <= 0.5
    assert np.hypot(*(stop - start)) == pytest.approx(symbol["length"], abs=0.01)
    assert np.hypot(*(start_bottom - start_top)) == pytest.approx(symbol["height"], abs=0.01)


@pytest.mark.skipif(not marks.zint_available(), reason="zint is not installed")
@pytest.mark.parametrize("text", ["0123456789", "ABCDEFGHIJKLM", "NOPQRSTUVWXYZ", "-. $/+%", "A"])
def test_code39_bars_are_those_zint_draws(text):
    # zint draws wide elements twice as wide as narrow ones, with a narrow gap between characters.
    (modules,) = marks.zint_modules(marks.Symbology("CODE39", "", (1, 1)), text)
    widths = code39.element_widths(text, 1, 2, 1)
    assert modules == "".join(("1" if i % 2 == 0 else "0") * int(w) for i, w in enumerate(widths))


def test_code39_refuses_what_it_cannot_carry():
    with pytest.raises(ValueError, match="a"):
        code39.element_widths("abc", 2, 3, 2)
    assert code39.check_character("CODE39") == "W"  # 12 + 24 + 13 + 14 + 3 + 9 = 75 = 43 + 32 ("W")


# ---- Seeds and switches ----------------------------------------------------------------------

def test_a_page_depends_on_its_seed_and_number_only():
    settings = replace(pages.Settings(), size=(900, 700), others=())
    first, _, truth = pages.make_page(settings, 3)
    again, _, truth_again = pages.make_page(settings, 3)
    assert np.array_equal(first, again) and truth == truth_again
    other, _, _ = pages.make_page(replace(settings, seed=40), 3)
    assert not np.array_equal(first, other)


@pytest.mark.parametrize("condition,tag", [("blur", "blur"), ("light", "uneven-light"), ("contrast", "low-contrast"),
                                           ("noise", "noise"), ("jpeg", "jpeg")])
def test_each_condition_comes_alone(condition, tag):
    pixels, jpeg, truth = pages.make_page(clean_settings(chances=dict(NO_CHANCES, **{condition: 1.0})), 2)
    conditions = [t for s in truth["symbols"] for t in s["capabilities"]
                  if t in ("blur", "uneven-light", "low-contrast", "noise", "jpeg", "clean")]
    assert conditions == [tag]
    assert (jpeg is not None) == (condition == "jpeg")
    assert truth["others"] == [] and truth["text_blocks"] == 0


def test_low_contrast_is_paper_at_100_and_bars_at_50():
    pixels, _, truth = pages.make_page(clean_settings(narrow=(4.0, 4.0), chances=dict(NO_CHANCES, contrast=1.0)), 5)
    assert 100 <= np.median(pixels) <= 110
    assert 49 <= pixels.min() <= 56


# ---- Counting ---------------------------------------------------------------------------------

SQUARE = [[10, 10], [110, 10], [110, 40], [10, 40]]


def truth(text, orientation=0, corners=SQUARE):
    return {"text": text, "orientation": orientation, "corners": corners, "height": 30, "capabilities": []}


@pytest.mark.parametrize("truths,readings,found,placed,missed,wrong", [
    ([truth("A1"), truth("B2")], [readers.Reading("A1")], 1, 1, 1, []),
    ([truth("A1")], [readers.Reading("A1"), readers.Reading("A1")], 1, 1, 0, ["reported twice"]),
    ([truth("A1")], [readers.Reading("ZZ")], 0, 0, 1, ["not on the page"]),
    ([truth("A1"), truth("A1", corners=[[x + 500, y] for x, y in SQUARE])],
     [readers.Reading("A1", 0, [[x + 500, y] for x, y in SQUARE]), readers.Reading("A1", 0, SQUARE)], 2, 2, 0, []),
    ([truth("A1", 90)], [readers.Reading("A1", 270)], 1, 0, 0, []),
    ([truth("A1")], [readers.Reading("A1", 0, [[x + 300, y] for x, y in SQUARE])], 1, 0, 0, []),
])
def test_readings_are_matched_with_the_truth(truths, readings, found, placed, missed, wrong):
    matched, left, wrongs = count_readings.match(truths, readings)
    assert (len(matched), sum(p for _, p in matched), len(left)) == (found, placed, missed)
    assert [why for _, why in wrongs] == wrong


def test_what_the_readers_print_becomes_readings():
    finding = (b'{"file":"p.jpg","symbols":[{"text":"AB","orientation":90,"mirrored":false,'
               b'"corners":[[1,2],[3,4],[5,6],[7,8]],"lines":3},{"text":"C","orientation":0,"mirrored":true,'
               b'"corners":[[0,0],[1,0],[1,1],[0,1]],"lines":1}],"error":null}\n')
    assert [(r.text, r.orientation) for r in readers.parse_tallyread(finding)[0]] == [("AB", 90), ("C", 180)]
    middle_row = b'{"file":"p.bmp","text":"HELLO","error":null}\n{"file":"q.bmp","text":"","error":null}\n'
    assert [r.text for r in readers.parse_tallyread(middle_row)[0]] == ["HELLO"]
    broken = b'{"file":"b.bmp","text":null,"error":"Bitmap image is not valid"}\n'
    assert readers.parse_tallyread(broken) == ([], "Bitmap image is not valid")

    zxing = (b'Text:       "A B"\nBytes:      41 20 42\nFormat:     Code39\nPosition:   347x0 347x773 48x773 48x0 \n'
             b'Rotation:   90 deg\nIsMirrored: false\n\nText:       "Q"\nBytes:      51\nRotation:   0 deg\n')
    assert [(r.text, r.orientation, r.corners and r.corners[0]) for r in readers.parse_zxing(zxing)] == [
        ("A B", 270, [347.0, 0.0]), ("Q", 0, None)]
    assert readers.parse_zxing(b"No barcode found\n") == []

    zbar = (b"<barcodes xmlns='http://zbar.sourceforge.net/2008/barcode'><source href='p.png'><index num='0'>"
            b"<symbol type='CODE-39' quality='300' orientation='RIGHT'><data><![CDATA[HI 39]]></data></symbol>"
            b"<symbol type='CODE-128' quality='1' orientation='UP'><data><![CDATA[X]]></data></symbol>"
            b"</index></source></barcodes>")
    assert [(r.text, r.orientation) for r in readers.parse_zbar(zbar)] == [("HI 39", 270)]


@pytest.mark.parametrize("script,crashed", [("kill -ABRT $$", "signal 6"), ("sleep 5", "timed out after 0.5 s"),
                                            ("echo '{\"file\":\"x\",\"text\":\"A\",\"error\":null}'", None)])
def test_a_reader_that_aborts_or_hangs_counts_as_crashed(tmp_path, script, crashed):
    program = tmp_path / "reader"
    program.write_text("#!/bin/sh\n" + script + "\n")
    program.chmod(0o755)
    outcome = readers.Tallyread(program).read(tmp_path / "page.bmp", timeout=0.5)
    assert outcome.crashed == crashed
    assert [r.text for r in outcome.readings] == ([] if crashed else ["A"])


@pytest.mark.skipif(not os.environ.get("TALLYREAD_PROGRAM"), reason="TALLYREAD_PROGRAM names no reader")
def test_the_tools_run_end_to_end(tmp_path):
    python = sys.executable
    made = subprocess.run([python, SCRIPTS / "make_pages.py", tmp_path, "--count", "3", "--size", "600x400",
                           "--symbols", "1,2", "--others", "none", "-j", "1"], capture_output=True, text=True)
    assert made.returncode == 0, made.stderr
    files = sorted(p.name for p in tmp_path.iterdir())
    assert len([f for f in files if f.endswith(".json")]) == 3 and len(files) == 6
    symbols = sum(len(json.loads((tmp_path / f).read_text())["symbols"]) for f in files if f.endswith(".json"))
    counted = subprocess.run([python, SCRIPTS / "count_readings.py", tmp_path, "--readers", "tallyread",
                              "--tallyread", os.environ["TALLYREAD_PROGRAM"], "--json", tmp_path / "readings.json"],
                             capture_output=True, text=True)
    assert counted.returncode == 0, counted.stderr
    row = next(line.split() for line in counted.stdout.splitlines() if line.startswith("tallyread "))
    found, missed, wrong, misplaced, crashed = map(int, row[1:6])
    assert found + missed == symbols and crashed == 0
    assert len(json.loads((tmp_path / "readings.json").read_text())) == 3
