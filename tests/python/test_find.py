# SPDX-License-Identifier: Apache-2.0
"""tallyread.find over the built library: symbols at known places on a page, the options, room
for any number of symbols, and threads finding at once."""
import threading

import pytest

import tallyread
from pages import STAND_IN, Painter, Placement, expected_corners, finder_is_stand_in, paint_page

# Corners come from the finder's scan lines; on clean pasted symbols they lie near the painted bars (the
# bars are 120 pixels tall, so a corner on the wrong end or the wrong side is far outside this).
CORNER_TOLERANCE = 8.0


@pytest.fixture(scope="module")
def painter():
    return Painter()


@pytest.fixture(scope="module")
def finder(painter):
    """Skips the tests that are for the finder itself where the library has the stand-in."""
    if finder_is_stand_in(painter):
        pytest.skip(STAND_IN)


# Lines top to bottom; the first line holds two symbols side by side, so order runs left to right there.
PAGE = [
    Placement("*LEFT-0*", 40, 60, 0),
    Placement("*RIGHT-180*", 700, 60, 2),
    Placement("*UP-90*", 100, 400, 1),
    Placement("*DOWN-270*", 600, 1000, 3),
    Placement("*LAST*", 300, 1600, 0),
]


@pytest.fixture(scope="module")
def page(painter):
    return paint_page(painter, 1400, 1800, PAGE)


def test_symbols_come_in_page_order_with_orientation_and_corners(finder, painter, page):
    found = tallyread.find(page)
    assert [(s.text, s.orientation, s.mirrored) for s in found] == [(p.text, p.orientation, False) for p in PAGE]
    for symbol, placement in zip(found, PAGE):
        assert symbol.lines >= 2, symbol  # bars 120 pixels tall: at least two scan lines agree
        for corner, expected in zip(symbol.corners, expected_corners(painter, placement)):
            assert corner == pytest.approx(expected, abs=CORNER_TOLERANCE), (symbol.text, symbol.corners)


@pytest.mark.parametrize("first_capacity", [1, 4, 5])
def test_a_page_with_more_symbols_than_the_first_room_is_asked_again(finder, page, monkeypatch, first_capacity):
    everything = tallyread.find(page)
    monkeypatch.setattr(tallyread, "_FIRST_CAPACITY", first_capacity)
    assert tallyread.find(page) == everything


# The check character of each is the sum of the printed characters' values modulo 43: "CODE39" sums to 75,
# 32 is "W"; "A+B" sums to 10 + 41 + 11 = 62, 19 is "J".
OPTIONS = [
    ("*CODE39W*", {}, ["CODE39W"]),
    ("*CODE39W*", {"check_digit": True}, ["CODE39"]),
    ("*CODE39X*", {"check_digit": True}, []),
    ("*A+B%UC*", {}, ["A+B%UC"]),
    ("*A+B%UC*", {"full_ascii": True}, ["Ab\0C"]),  # the NUL of %U is kept: the text's length counts
    ("*A+1*", {"full_ascii": True}, []),  # "+1" means nothing
    ("*A+BJ*", {"check_digit": True, "full_ascii": True}, ["Ab"]),
]


@pytest.mark.parametrize("printed, options, texts", OPTIONS, ids=[f"{o[0]} {o[1]}" for o in OPTIONS])
def test_options(finder, painter, printed, options, texts):
    assert [s.text for s in tallyread.find(painter.symbol(printed), **options)] == texts


def test_symbols_are_plain_python_values(painter):
    (symbol,) = tallyread.find(painter.symbol("*PLAIN*"))
    assert isinstance(symbol, tallyread.Symbol)
    assert (symbol.text, symbol.orientation, symbol.mirrored) == ("PLAIN", 0, False)
    assert len(symbol.corners) == 4
    assert all(type(x) is float and type(y) is float for x, y in symbol.corners)


def test_threads_find_at_once_each_with_its_own_symbols(painter):
    # The library keeps each thread's texts until that thread calls again, and ctypes lets the calls overlap.
    texts = [f"THREAD-{index}" for index in range(4)]
    pictures = [painter.symbol(f"*{text}*") for text in texts]
    results = [[] for _ in texts]

    def find_repeatedly(index):
        for _ in range(50):
            results[index].append([s.text for s in tallyread.find(pictures[index])])

    threads = [threading.Thread(target=find_repeatedly, args=(index,)) for index in range(len(texts))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert results == [[[text]] * 50 for text in texts]
