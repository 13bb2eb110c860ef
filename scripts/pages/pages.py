# SPDX-License-Identifier: Apache-2.0
"""Generated pages: what goes on a page and where (its plan), drawing it, the conditions it is
seen under (blur, uneven light, low contrast, noise, JPEG), and its ground truth.

Every page comes from its own random generator, seeded by the run's seed and the page's number,
so a page is the same whatever else is generated with it."""

import io
import math
from dataclasses import dataclass, field

import numpy as np
from PIL import Image

import code39
import marks
import raster

A4_MM = (210.0, 297.0)
MM_PER_INCH = 25.4
TAN_5_DEGREES = math.tan(math.radians(5))

# How often each thing happens: for a page (text, others, edge, skew, and the conditions blur to
# jpeg) or for each group of symbols on it (caption, beside, turned).
DEFAULT_CHANCES = {
    "text": 0.85,      # blocks of text lines on the page
    "caption": 0.5,    # a line of text under or over a Code 39 symbol
    "beside": 0.35,    # text or other symbols on the same line as a Code 39 symbol
    "others": 0.7,     # symbols of other symbologies on the page
    "edge": 0.1,       # a symbol whose quiet zone the page's edge cuts
    "skew": 0.5,       # the page turned a few degrees off
    "turned": 0.3,     # a group turned another way than the rest of its page
    "blur": 0.5,
    "light": 0.5,      # uneven light
    "contrast": 0.2,   # low contrast: paper at grey 100 next to bars at 50
    "noise": 0.5,
    "jpeg": 0.5,       # JPEG at the run's quality
}
CONDITIONS = ("blur", "light", "contrast", "noise", "jpeg")
# Noise grains: white noise blurred by this much, which leaves its spread at GRAIN_SPREAD.
GRAIN_SIGMA = 0.6
GRAIN_SPREAD = raster.blurred_noise_spread(GRAIN_SIGMA)


@dataclass
class Settings:
    seed: int = 39
    layout: str = "document"     # "document" (A4 pages) or "label" (a photo of a label)
    size: tuple = None           # pixels (width, height); None: A4 at the page's dpi, or 4000 x 3000 for a label
    dpis: tuple = (200, 300)
    symbols: tuple = (0, 3)      # Code 39 symbols a page, fewest and most
    lengths: tuple = (1, 40)     # data characters a symbol
    narrow: tuple = None         # pixels; None: 2 up to half a millimetre at the page's dpi
    ratio: tuple = (2.0, 3.0)    # wide to narrow
    gap: tuple = (1.0, 1.5)      # between characters, in narrow widths
    quiet: tuple = (5.0, 15.0)   # on each side, in narrow widths
    height: tuple = None         # bars' height in pixels; None: 5 to 15 mm
    turns: tuple = (0, 90, 180, 270)
    skew: float = 5.0            # most degrees a skewed page is off its turn
    text: str = None             # every symbol's data, instead of random ones
    check_digit: bool = False    # a modulo 43 check character after the data
    others: tuple = tuple(marks.SYMBOLOGIES)
    blocks: tuple = (1, 5)       # blocks of text on a page with text, fewest and most
    chances: dict = field(default_factory=lambda: dict(DEFAULT_CHANCES))
    jpeg_quality: int = 60


# ---- Random words -------------------------------------------------------------------------------

LETTERS = "etaoinshrdlcumwfgypbvkjxqz"
LETTER_WEIGHTS = np.array([12.7, 9.1, 8.2, 7.5, 7.0, 6.7, 6.3, 6.1, 6.0, 4.3, 4.0, 2.8, 2.8, 2.4, 2.4, 2.2, 2.0,
                           2.0, 1.9, 1.5, 1.0, 0.8, 0.2, 0.2, 0.1, 0.1])
LETTER_WEIGHTS = LETTER_WEIGHTS / LETTER_WEIGHTS.sum()


def random_word(rng):
    kind = rng.random()
    if kind < 0.12:
        return "".join(rng.choice(list("0123456789"), size=rng.integers(1, 9)))
    word = "".join(rng.choice(list(LETTERS), size=rng.integers(1, 11), p=LETTER_WEIGHTS))
    if kind < 0.25:
        return word.upper()
    if kind < 0.45:
        return word.capitalize()
    return word + (rng.choice([",", ".", ":", ";"]) if rng.random() < 0.1 else "")


def random_line(rng, font_px, width_px):
    """Words enough to fill about width_px at font_px."""
    words = []
    length = 0.0
    while length < width_px:
        words.append(random_word(rng))
        length += (len(words[-1]) + 1) * font_px * 0.55
    return " ".join(words[:-1] or words)


def random_text(rng, alphabet, lengths):
    return "".join(rng.choice(list(alphabet), size=int(rng.integers(lengths[0], lengths[1] + 1))))


def uniform(rng, bounds):
    low, high = bounds
    return float(low) if high <= low else float(rng.uniform(low, high))


# ---- Groups: what is drawn together, in one frame -------------------------------------------------

@dataclass
class Item:
    u: float                 # where the item's own frame starts within its group's
    v: float
    shade: float             # the reflectance it is drawn in
    mark: object = None      # a marks.Mark ...
    picture: object = None   # ... or a coverage picture
    truth: dict = None       # a Code 39 symbol's truth (its corners are added once placed)
    other: dict = None       # another symbology's truth


@dataclass
class Group:
    """Items laid out in a frame of their own, u along the line, v across: one line of symbols
    and text, a text block, or a label. Nothing else is drawn inside its box (0..width x
    0..height); its inner box (quiet zones at either end of the line left out) stays on the
    page."""

    width: float
    height: float
    items: list
    inner: tuple             # (u0, v0, u1, v1)
    turn: int = 0
    angle: float = 0.0
    line: bool = False       # a line of symbols, which may lie against the page's edge
    frame: raster.Frame = None


@dataclass
class Page:
    width: int
    height: int
    dpi: int
    rng: np.random.Generator
    settings: Settings
    fonts: list
    conditions: dict
    paper: float               # grey of white paper under full light
    symbol_shade: float
    text_shade: float
    base_turn: int = 0
    skew: float = 0.0

    def mm(self, millimetres):
        return millimetres * self.dpi / MM_PER_INCH

    def chance(self, name):
        return self.rng.random() < self.settings.chances.get(name, 0.0)

    def font(self):
        return self.fonts[int(self.rng.integers(len(self.fonts)))] if self.fonts else None

    def group_angle(self):
        turn = self.base_turn
        if len(self.settings.turns) > 1 and self.chance("turned"):
            turn = int(self.rng.choice(self.settings.turns))
        angle = turn + self.skew
        if self.skew != 0.0:
            jitter = float(self.rng.normal(0.0, 0.3))
            angle = turn + float(np.clip(self.skew + jitter, -self.settings.skew, self.settings.skew))
        return turn, angle

    def along(self, turn):
        """Pixels of page a line turned this way has."""
        return self.width if turn % 180 == 0 else self.height


# ---- Code 39 symbols ----------------------------------------------------------------------------

def symbol_text(page):
    settings = page.settings
    data = settings.text if settings.text is not None else random_text(page.rng, code39.DATA_CHARACTERS, settings.lengths)
    return data, data + code39.check_character(data) if settings.check_digit else data


def narrow_bounds(page, label):
    if page.settings.narrow is not None:
        return page.settings.narrow
    if label:
        return (max(2.0, page.width / 800), max(2.0, page.width / 330))
    return (2.0, max(2.0, page.mm(0.5)))


def code39_symbol(page, room, label=False):
    """A Code 39 symbol drawn to fit `room` pixels with its quiet zones: its mark and truth, or
    None when even the narrowest allowed bars do not fit."""
    rng = page.rng
    settings = page.settings
    data, printed = symbol_text(page)
    low, high = narrow_bounds(page, label)
    narrow = uniform(rng, (low, min(high, low + 0.5))) if rng.random() < 0.25 else uniform(rng, (low, high))
    ratio = uniform(rng, settings.ratio)
    gap_widths = uniform(rng, settings.gap)
    quiet_low, quiet_high = settings.quiet
    quiet_widths = uniform(rng, (quiet_low, min(quiet_high, quiet_low + 1))) if rng.random() < 0.25 else uniform(
        rng, settings.quiet)
    while True:
        widths = code39.element_widths(printed, narrow, ratio, narrow * gap_widths)
        length = float(sum(widths))
        if length + 2 * quiet_widths * narrow <= room:
            break
        narrow *= room / (length + 2 * quiet_widths * narrow) * 0.99
        if narrow < low:
            if settings.text is not None or len(data) <= 1:
                return None
            data = data[:max(1, len(data) * 3 // 4)]
            printed = data + code39.check_character(data) if settings.check_digit else data
            narrow = low
    if settings.height is not None:
        height = uniform(rng, settings.height)
    elif label:
        height = uniform(rng, (0.12, 0.3)) * min(page.width, page.height)
    else:
        height = page.mm(uniform(rng, (5.0, 15.0)))
    height = max(height, math.ceil(1.15 * length * TAN_5_DEGREES), 4.0)
    truth = {"text": printed, "orientation": 0, "mirrored": False, "narrow": round(narrow, 3), "ratio": round(ratio, 3),
             "gap": round(narrow * gap_widths, 3), "quiet": round(narrow * quiet_widths, 3), "length": round(length, 3),
             "height": round(height, 3), "capabilities": []}
    if settings.check_digit:
        truth["data"] = data
    return marks.code39_mark(printed, narrow, ratio, narrow * gap_widths, height), truth


def symbol_capabilities(truth):
    tags = []
    if truth["narrow"] < 2.5:
        tags.append("narrow-2")
    if truth["ratio"] < 2.25:
        tags.append("ratio-2")
    elif truth["ratio"] > 2.75:
        tags.append("ratio-3")
    characters = len(truth["text"])
    if characters <= 3:
        tags.append("length-1-3")
    elif characters >= 30:
        tags.append("length-30-40")
    if truth["quiet"] < 6 * truth["narrow"]:
        tags.append("quiet-5-6")
    return tags


# ---- Other symbologies and text -----------------------------------------------------------------

def other_symbol(page, module, height):
    """A symbol of another symbology, or None without zint or with none allowed."""
    if not page.settings.others or not marks.zint_available():
        return None
    name = str(page.rng.choice(page.settings.others))
    symbology = marks.SYMBOLOGIES[name]
    text = symbology.frame[0] + random_text(page.rng, symbology.alphabet, symbology.lengths) + symbology.frame[1]
    rows = marks.zint_modules(symbology, text)
    if symbology.matrix:
        module = max(module, 3.0)
    return marks.modules_mark(rows, module, height), {"symbology": name, "text": text}


def text_picture(page, lines, font_px):
    return marks.text_coverage(lines, page.font(), font_px)


def short_label_text(rng):
    prefix = str(rng.choice(["Lot", "PN", "REF", "S/N", "Qty", "Item", "No.", "Batch", "Box"]))
    return prefix + " " + random_text(rng, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-/", (2, 10))


# ---- Lines of symbols -----------------------------------------------------------------------------

@dataclass
class Piece:
    width: float
    height: float
    item: Item
    quiet: float = 0.0      # a Code 39 symbol's quiet zone on each side


def symbol_piece(page, room, label=False):
    made = code39_symbol(page, room, label)
    if made is None:
        return None
    mark, truth = made
    return Piece(mark.width, mark.height, Item(0, 0, page.symbol_shade, mark=mark, truth=truth), truth["quiet"])


def neighbour_piece(page, main, room_left, symbols_left):
    """Something beside a Code 39 symbol on its line: text, another symbology or another Code 39
    symbol (then it counts among the page's symbols)."""
    rng = page.rng
    kind = rng.random()
    if kind < 0.25 and symbols_left > 0:
        piece = symbol_piece(page, room_left)
        if piece is not None:
            return piece, "several-on-line"
    if kind < 0.5:
        made = other_symbol(page, main.item.truth["narrow"] * uniform(rng, (0.8, 1.3)),
                            main.height * uniform(rng, (0.6, 1.1)))
        if made is not None and made[0].width < room_left:
            mark, other = made
            return Piece(mark.width, mark.height, Item(0, 0, page.symbol_shade, mark=mark, other=other)), "beside-symbol"
    font_px = min(main.height * uniform(rng, (0.3, 0.9)), page.mm(8))
    picture = text_picture(page, [short_label_text(rng)], font_px)
    return Piece(picture.shape[1], picture.shape[0], Item(0, 0, page.text_shade, picture=picture)), "beside-text"


def item_width(item):
    return item.mark.width if item.mark is not None else item.picture.shape[1]


def line_group(page, symbols_left):
    """A line with one Code 39 symbol, maybe with neighbours and a caption; returns the group and
    how many Code 39 symbols it holds."""
    rng = page.rng
    turn, angle = page.group_angle()
    room = page.along(turn) - 4
    main = symbol_piece(page, room)
    if main is None:
        return None, 0
    pieces = [main]
    tags = []
    used = 1
    if page.chance("beside"):
        for side in range(int(rng.integers(1, 3))):
            spent = sum(p.width + 2 * p.quiet for p in pieces)
            neighbour = neighbour_piece(page, main, room - spent - 2 * main.quiet, symbols_left - used)
            if neighbour is None:
                continue
            piece, tag = neighbour
            if spent + piece.width + 2 * max(piece.quiet, main.quiet) > room:
                continue
            tags.append(tag)
            used += 1 if piece.item.truth else 0
            if side == 0 and rng.random() < 0.5:
                pieces.insert(0, piece)
            else:
                pieces.append(piece)
    # Lay the pieces out along u, centred across. Next to a Code 39 symbol the gap is its quiet
    # zone; between two other pieces, the main symbol's.
    line_height = max(p.height for p in pieces)
    caption = None
    if page.chance("caption"):
        font_px = min(max(main.height * uniform(rng, (0.12, 0.3)), page.mm(2)), page.mm(5))
        words = main.item.truth["text"]
        caption = text_picture(page, ["*" + words + "*" if rng.random() < 0.5 else words], font_px)
        caption_gap = font_px * uniform(rng, (0.2, 0.8))
    above = caption is not None and rng.random() < 0.3
    top = caption.shape[0] + caption_gap if above else 0.0
    u = pieces[0].quiet
    for index, piece in enumerate(pieces):
        piece.item.u = u
        piece.item.v = top + (line_height - piece.height) / 2
        if index + 1 < len(pieces):
            gap = max(piece.quiet, pieces[index + 1].quiet) or main.quiet
            u += piece.width + gap * uniform(rng, (1.0, 1.25))
    height = top + line_height
    items = [p.item for p in pieces]
    if caption is not None:
        cv = 0.0 if above else height + caption_gap
        items.append(Item(main.item.u + (main.width - caption.shape[1]) / 2, cv, page.text_shade, picture=caption))
        height = max(height, cv + caption.shape[0])
    # A caption wider than the line widens the group.
    shift = max(0.0, -min(i.u for i in items))
    for item in items:
        item.u += shift
    width = max(pieces[-1].item.u + pieces[-1].width + pieces[-1].quiet, max(i.u + item_width(i) for i in items))
    inner = (min(i.u for i in items), 0.0, max(i.u + item_width(i) for i in items), height)
    for piece in pieces:
        if piece.item.truth is not None:
            piece.item.truth["capabilities"] += sorted(set(tags))
    if caption is not None:
        main.item.truth["capabilities"].append("caption")
    return Group(width, height, items, inner, turn, angle, line=True), used


def other_group(page):
    rng = page.rng
    turn, angle = page.group_angle()
    module = max(1.5, page.mm(uniform(rng, (0.19, 0.4))))
    made = other_symbol(page, module, page.mm(uniform(rng, (8.0, 25.0))))
    if made is None:
        return None
    mark, other = made
    quiet = 10 * module
    if mark.width + 2 * quiet > page.along(turn) - 4:
        return None
    item = Item(quiet, quiet, page.symbol_shade, mark=mark, other=other)
    return Group(mark.width + 2 * quiet, mark.height + 2 * quiet, [item],
                 (quiet, quiet, quiet + mark.width, quiet + mark.height), turn, angle)


def text_block(page):
    rng = page.rng
    turn, angle = page.group_angle()
    font_px = page.mm(uniform(rng, (7.0, 14.0)) * MM_PER_INCH / 72)
    width = page.along(turn) * uniform(rng, (0.25, 0.85))
    lines = [random_line(rng, font_px, width * uniform(rng, (0.6, 1.0))) for _ in range(int(rng.integers(2, 19)))]
    picture = text_picture(page, lines, font_px)
    margin = font_px * 0.5
    item = Item(margin, margin, page.text_shade, picture=picture)
    height, width = picture.shape
    return Group(width + 2 * margin, height + 2 * margin, [item], (margin, margin, margin + width, margin + height),
                 turn, angle)


def label_group(page, count):
    """A label: paper with a title, its Code 39 symbols one under another, and a line of text
    each; turned as a whole."""
    rng = page.rng
    turn, angle = page.group_angle()
    along = page.along(turn)
    across = page.height if turn % 180 == 0 else page.width
    label_width = along * uniform(rng, (0.55, 0.8))
    margin = label_width * 0.05
    items = []
    v = margin
    title_px = across * uniform(rng, (0.03, 0.05))
    title = text_picture(page, [short_label_text(rng).upper()], title_px)
    items.append(Item(margin, v, page.text_shade, picture=title))
    v += title.shape[0] + title_px * 0.5
    for _ in range(count):
        piece = symbol_piece(page, label_width - 2 * margin, label=True)
        if piece is None:
            continue
        piece.item.u = margin + max(piece.quiet, (label_width - 2 * margin - piece.width) / 2)
        piece.item.v = v
        items.append(piece.item)
        v += piece.height + title_px * 0.3
        line = text_picture(page, [random_line(rng, title_px * 0.6, label_width * 0.5)], title_px * 0.6)
        items.append(Item(margin, v, page.text_shade, picture=line))
        v += line.shape[0] + title_px * 0.6
    height = v + margin
    paper = Item(0, 0, uniform(rng, (0.82, 0.95)), mark=marks.filled_mark(label_width, height))
    return Group(label_width, height, [paper] + items, (0, 0, label_width, height), turn, angle)


# ---- Placing groups -----------------------------------------------------------------------------

def centred_frame(group, cx, cy):
    """The group's frame with the centre of its box at page point (cx, cy)."""
    origin = raster.Frame(0.0, 0.0, group.angle)
    mx, my = origin.to_page(group.width / 2, group.height / 2)
    return raster.Frame(cx - mx, cy - my, group.angle)


def inner_box(group, frame):
    u0, v0, u1, v1 = group.inner
    return raster.page_box(frame.moved(u0, v0), u1 - u0, v1 - v0)


def overlaps(a, b):
    return a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]


def place(page, group, taken, edge):
    """Finds the group a place where it overlaps nothing placed before and its whole box lies on
    the page, or where that cannot be, its inner box; against the page's edge at one end of its
    line when `edge`. False when there is none after many tries."""
    rng = page.rng
    probe = centred_frame(group, 0.0, 0.0)
    inner = inner_box(group, probe)
    whole = raster.page_box(probe, group.width, group.height)
    for x0, y0, x1, y1 in ((inner,) if edge else (whole, inner)):
        low_x, high_x = 1 - x0, page.width - 1 - x1
        low_y, high_y = 1 - y0, page.height - 1 - y1
        if high_x >= low_x and high_y >= low_y:
            break
    else:
        return False
    for _ in range(300):
        cx, cy = uniform(rng, (low_x, high_x)), uniform(rng, (low_y, high_y))
        if edge:
            # One end of the line against the page's edge, in the quiet zone's width.
            (ux, uy), _ = probe.axes()
            sign = 1 if rng.random() < 0.5 else -1
            cut = uniform(rng, (1.0, 12.0))
            if abs(ux) > abs(uy):
                cx = high_x - cut + 1 if sign * ux > 0 else low_x + cut - 1
            else:
                cy = high_y - cut + 1 if sign * uy > 0 else low_y + cut - 1
        frame = centred_frame(group, cx, cy)
        box = raster.page_box(frame, group.width, group.height)
        if any(overlaps(box, other) for other in taken):
            continue
        taken.append(box)
        group.frame = frame
        return True
    return False


# ---- Conditions ---------------------------------------------------------------------------------

def light_field(page):
    """Light falling on the page, 1 at its brightest: a gradient, a fall-off towards the
    corners, and sometimes a soft shadow."""
    rng = page.rng
    ys = (np.arange(page.height, dtype=np.float32) / page.height)[:, np.newaxis]
    xs = (np.arange(page.width, dtype=np.float32) / page.width)[np.newaxis, :]
    direction = uniform(rng, (0, 2 * math.pi))
    along = xs * math.cos(direction) + ys * math.sin(direction)
    along = (along - along.min()) / max(1e-6, float(along.max() - along.min()))
    light = 1 - uniform(rng, (0.15, 0.5)) * along
    cx, cy = uniform(rng, (0.2, 0.8)), uniform(rng, (0.2, 0.8))
    light = light * (1 - uniform(rng, (0.0, 0.3)) * ((xs - cx) ** 2 + (ys - cy) ** 2))
    if rng.random() < 0.5:
        turn = uniform(rng, (0, 2 * math.pi))
        offset = uniform(rng, (0.2, 0.8))
        soft = uniform(rng, (0.01, 0.15))
        across = (xs - 0.5) * math.cos(turn) + (ys - 0.5) * math.sin(turn) + 0.5 - offset
        light = light * (1 - uniform(rng, (0.2, 0.45)) / (1 + np.exp(-across / soft)))
    return (light / light.max()).astype(np.float32)


def background(page):
    """A table under a label: mid grey with blotches and grain, as reflectance."""
    rng = page.rng
    coarse = rng.random((12, 16)).astype(np.float32)
    blotches = np.asarray(Image.fromarray(coarse, "F").resize((page.width, page.height), Image.BICUBIC))
    base = uniform(rng, (0.2, 0.5))
    return np.clip(base + 0.15 * (blotches - 0.5) + rng.normal(0, 0.02, (page.height, page.width)).astype(np.float32),
                   0.02, 1.0).astype(np.float32)


def specks(page, reflectance):
    rng = page.rng
    for _ in range(int(rng.integers(50, 400))):
        x, y = int(rng.integers(page.width)), int(rng.integers(page.height))
        size = int(rng.integers(1, 4))
        reflectance[y:y + size, x:x + size] *= uniform(rng, (0.2, 0.8))


def jpeg_round_trip(grey, quality):
    buffer = io.BytesIO()
    Image.fromarray(grey, "L").save(buffer, format="JPEG", quality=quality)
    return buffer.getvalue(), np.asarray(Image.open(io.BytesIO(buffer.getvalue())).convert("L"))


# ---- The whole page -------------------------------------------------------------------------------

def page_size(settings, dpi):
    if settings.size is not None:
        return settings.size
    if settings.layout == "label":
        return 4000, 3000
    return tuple(int(round(mm * dpi / MM_PER_INCH)) for mm in A4_MM)


def start_page(settings, index):
    rng = np.random.default_rng([settings.seed, index])
    dpi = int(rng.choice(settings.dpis))
    width, height = page_size(settings, dpi)
    conditions = {name: bool(rng.random() < settings.chances.get(name, 0.0)) for name in CONDITIONS}
    if conditions["contrast"]:
        paper, symbol_shade, text_shade = uniform(rng, (100, 110)), 0.5, 0.5
    else:
        paper, symbol_shade, text_shade = uniform(rng, (205, 250)), uniform(rng, (0.04, 0.2)), uniform(rng, (0.05, 0.3))
    page = Page(width, height, dpi, rng, settings, marks.available_fonts(), conditions, paper, symbol_shade, text_shade)
    page.base_turn = int(rng.choice(settings.turns))
    if settings.skew > 0 and page.chance("skew"):
        page.skew = uniform(rng, (-settings.skew, settings.skew))
    return page


def plan_groups(page):
    rng = page.rng
    settings = page.settings
    wanted = int(rng.integers(settings.symbols[0], settings.symbols[1] + 1))
    groups = []
    if settings.layout == "label":
        return [label_group(page, wanted)]
    while wanted > 0:
        group, used = line_group(page, wanted)
        if group is None:
            break
        groups.append(group)
        wanted -= used
    if page.chance("others"):
        groups += [g for g in (other_group(page) for _ in range(int(rng.integers(1, 4)))) if g is not None]
    if page.chance("text"):
        groups += [text_block(page) for _ in range(int(rng.integers(settings.blocks[0], settings.blocks[1] + 1)))]
    return groups


def draw_groups(page, groups, reflectance):
    for group in groups:
        for item in group.items:
            frame = group.frame.moved(item.u, item.v)
            if item.mark is not None:
                raster.draw_mark(reflectance, item.mark, frame, item.shade)
            else:
                raster.draw_picture(reflectance, item.picture, frame, item.shade)


def quiet_zone_cut(page, frame, truth):
    """Whether the page's edge cuts into the symbol's quiet zones."""
    quiet = truth["quiet"]
    ends = [frame.to_page(u, v) for u in (-quiet, truth["length"] + quiet) for v in (0, truth["height"])]
    return any(not (0 <= x <= page.width and 0 <= y <= page.height) for x, y in ends)


def corners_of(frame, width, height):
    return [[round(c, 2) for c in frame.to_page(u, v)] for u, v in ((0, 0), (width, 0), (width, height), (0, height))]


def make_page(settings, index):
    """Page `index` of the run: its grey pixels (rows of uint8), the bytes of its JPEG file when
    the JPEG condition holds (else None), and its ground truth."""
    page = start_page(settings, index)
    groups = plan_groups(page)
    taken = []
    placed = [g for g in groups if place(page, g, taken, edge=g.line and page.chance("edge"))]
    reflectance = background(page) if settings.layout == "label" else np.ones((page.height, page.width), np.float32)
    draw_groups(page, placed, reflectance)
    conditions = page.conditions
    narrowest = min((i.truth["narrow"] for g in placed for i in g.items if i.truth), default=page.mm(0.25))
    blur = None
    if conditions["blur"]:
        blur = round(max(0.5, uniform(page.rng, (0.35, 0.6)) * narrowest), 3)
        reflectance = raster.gaussian_blur(reflectance, blur)
    if conditions["noise"]:
        specks(page, reflectance)
    grey = reflectance * np.float32(page.paper)
    if conditions["light"]:
        grey *= light_field(page)
    noise = None
    if conditions["noise"]:
        # Sensor noise, in proportion to the light the paper sends back, its grains a little over
        # a pixel wide, as a camera's or scanner's processing leaves them.
        noise = round(uniform(page.rng, (2.0, 6.0)) * page.paper / 230, 3)
        grain = raster.gaussian_blur(page.rng.standard_normal(grey.shape, dtype=np.float32), GRAIN_SIGMA)
        grey += grain * np.float32(noise / GRAIN_SPREAD)
    pixels = np.clip(np.rint(grey), 0, 255).astype(np.uint8)
    jpeg = None
    if conditions["jpeg"]:
        jpeg, pixels = jpeg_round_trip(pixels, settings.jpeg_quality)
    names = {"blur": "blur", "light": "uneven-light", "contrast": "low-contrast", "noise": "noise", "jpeg": "jpeg"}
    page_tags = [names[c] for c in CONDITIONS if conditions[c]] or ["clean"]
    symbols = []
    others = []
    for group in placed:
        for item in group.items:
            frame = group.frame.moved(item.u, item.v)
            if item.truth is not None:
                truth = item.truth
                truth["orientation"] = group.turn
                truth["angle"] = round(group.angle, 3)
                truth["corners"] = corners_of(frame, item.mark.width, item.mark.height)
                turn_tags = ["turn-%d" % group.turn] + (["skew"] if abs(group.angle - group.turn) >= 0.5 else [])
                if quiet_zone_cut(page, frame, truth):
                    turn_tags.append("edge")
                truth["capabilities"] = sorted(set(turn_tags + symbol_capabilities(truth) + truth["capabilities"] +
                                                   page_tags + ["dpi-%d" % page.dpi] +
                                                   (["label"] if settings.layout == "label" else [])))
                symbols.append(truth)
            elif item.other is not None:
                others.append(dict(item.other, orientation=group.turn,
                                   corners=corners_of(frame, item.mark.width, item.mark.height)))
    truth = {
        "width": page.width, "height": page.height, "dpi": page.dpi, "seed": settings.seed, "index": index,
        "layout": settings.layout,
        "conditions": {"blur": blur, "uneven_light": conditions["light"], "low_contrast": conditions["contrast"],
                       "noise": noise, "jpeg": settings.jpeg_quality if conditions["jpeg"] else None,
                       "paper": round(page.paper, 1), "skew": round(page.skew, 3)},
        "symbols": symbols,
        "others": others,
        "text_blocks": sum(1 for g in placed if g.items and g.items[0].picture is not None and len(g.items) == 1),
    }
    return pixels, jpeg, truth

