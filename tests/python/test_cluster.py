# SPDX-License-Identifier: Apache-2.0
"""examples/find_archive.py on a Dask cluster of 2 local workers over 40 generated grey PNG pages:
what it writes against tallyread.find in this process, against the command-line reader, and against
the symbols painted on the pages."""
import json
import os
import subprocess
import sys

import numpy
import pytest
from PIL import Image

import tallyread
from pages import STAND_IN, Painter, finder_is_stand_in, write_png_pages

SCRIPT = os.environ["TALLY_FIND_ARCHIVE"]
READER = os.environ["TALLYREAD_PROGRAM"]
PAGES = 40


@pytest.fixture(scope="module")
def painter():
    return Painter()


@pytest.fixture(scope="module")
def archive(tmp_path_factory, painter):
    folder = tmp_path_factory.mktemp("archive")
    return folder, write_png_pages(os.fspath(folder), PAGES, painter=painter)


@pytest.fixture(scope="module")
def cluster_run(archive):
    """The script's lines and exit status; batches of 3 files, so each worker reads several."""
    folder, _ = archive
    result = subprocess.run([sys.executable, SCRIPT, "--workers", "2", "--batch", "3", os.fspath(folder)],
                            capture_output=True, timeout=300)
    assert result.returncode in (0, 1), result.stderr.decode()
    return [json.loads(line) for line in result.stdout.decode().splitlines()], result.returncode


def as_float32(corners):
    # The lines give each coordinate in the shortest form of its 32-bit float.
    return [tuple(numpy.float32(value) for value in corner) for corner in corners]


def symbol_values(symbol):
    return symbol["text"], symbol["orientation"], symbol["mirrored"], as_float32(symbol["corners"]), symbol["lines"]


def test_one_line_per_page_in_order_as_find_reads_it(archive, cluster_run):
    _, pages = archive
    records, status = cluster_run
    assert [record["file"] for record in records] == [path for path, _ in pages]
    expected = []
    for path, _ in pages:
        with Image.open(path) as page:
            expected.append([(s.text, s.orientation, s.mirrored, as_float32(s.corners), s.lines)
                             for s in tallyread.find(page)])
    assert [list(record) for record in records] == [["file", "symbols", "error"]] * PAGES
    assert [[symbol_values(symbol) for symbol in record["symbols"]] for record in records] == expected
    assert all(record["error"] is None for record in records)
    assert status == (0 if all(expected) else 1)


def test_the_command_line_reader_reads_the_same(archive, cluster_run):
    _, pages = archive
    records, _ = cluster_run
    result = subprocess.run([READER, "--json", *[path for path, _ in pages]], capture_output=True, timeout=120)
    answers = [json.loads(line) for line in result.stdout.decode().splitlines()]
    first = answers[0] if answers else {}
    if first.get("error") is not None or not answers:
        pytest.skip(f"the command-line reader cannot read PNG pages yet: {first.get('error') or result.stderr!r}")
    if "symbols" not in first:
        pytest.skip(f"the command-line reader has no finding mode yet: its --json gives the keys {list(first)}")
    assert [list(answer) for answer in answers] == [list(record) for record in records]
    for ours, theirs in zip(records, answers):
        assert ours["file"] == theirs["file"]
        assert [(s["text"], s["orientation"], s["mirrored"], list(s)) for s in ours["symbols"]] == \
               [(s["text"], s["orientation"], s["mirrored"], list(s)) for s in theirs["symbols"]], ours["file"]
        for our_symbol, their_symbol in zip(ours["symbols"], theirs["symbols"]):
            for our_corner, their_corner in zip(our_symbol["corners"], their_symbol["corners"]):
                assert our_corner == pytest.approx(their_corner, abs=1.0), (ours["file"], our_symbol["text"])


def test_the_pages_symbols_are_found(painter, archive, cluster_run):
    if finder_is_stand_in(painter):
        pytest.skip(STAND_IN)
    _, pages = archive
    records, status = cluster_run
    assert [[(s["text"], s["orientation"]) for s in record["symbols"]] for record in records] == \
           [[(p.text, p.orientation) for p in placements] for _, placements in pages]
    assert status == 0
