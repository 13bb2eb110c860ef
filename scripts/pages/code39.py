# SPDX-License-Identifier: Apache-2.0
"""Code 39 as bars and spaces: the characters' patterns, built the way the library builds its
table, and the element widths of a whole symbol at any narrow width and wide to narrow ratio."""

# Bars are numbered 1 to 5 and spaces 1 to 4. The k-th character of a group takes the k-th pair of
# wide bars and the group's wide space; four characters have five narrow bars and three wide spaces.
_GROUPS = (("1234567890", 2), ("ABCDEFGHIJ", 3), ("KLMNOPQRST", 4), ("UVWXYZ-. *", 1))
_WIDE_BAR_PAIRS = ((1, 5), (2, 5), (1, 2), (3, 5), (1, 3), (2, 3), (4, 5), (1, 4), (2, 4), (3, 4))
_ALL_BARS_NARROW = (("$", (1, 2, 3)), ("/", (1, 2, 4)), ("+", (1, 3, 4)), ("%", (2, 3, 4)))

START_STOP = "*"
# The 43 characters a symbol may carry between its start and stop characters, in the order of
# their values for the modulo 43 check character.
DATA_CHARACTERS = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%"


def _bar_slot(bar):
    return 2 * bar - 2


def _space_slot(space):
    return 2 * space - 1


def _build_patterns():
    wide_slots = {}
    for characters, wide_space in _GROUPS:
        for character, bars in zip(characters, _WIDE_BAR_PAIRS):
            wide_slots[character] = {_bar_slot(bar) for bar in bars} | {_space_slot(wide_space)}
    for character, spaces in _ALL_BARS_NARROW:
        wide_slots[character] = {_space_slot(space) for space in spaces}
    return {character: tuple(slot in wide for slot in range(9)) for character, wide in wide_slots.items()}


# For each character, whether each of its nine elements (bar, space, ..., bar) is wide.
PATTERNS = _build_patterns()


def check_character(text):
    """The modulo 43 check character of the data characters in text."""
    return DATA_CHARACTERS[sum(DATA_CHARACTERS.index(c) for c in text) % 43]


def element_widths(text, narrow, ratio, gap):
    """Widths of the elements of the symbol *text* (start and stop added), first and last a bar,
    in pixels: narrow elements `narrow` wide, wide ones `ratio` times that, characters `gap`
    apart. Raises ValueError for a character that Code 39 does not carry."""
    unknown = sorted(set(c for c in text if c not in DATA_CHARACTERS))
    if unknown:
        raise ValueError(f"not Code 39 data characters: {''.join(unknown)!r}")
    widths = []
    for index, character in enumerate(START_STOP + text + START_STOP):
        if index > 0:
            widths.append(gap)
        widths.extend(narrow * ratio if wide else narrow for wide in PATTERNS[character])
    return widths
