# SPDX-License-Identifier: Apache-2.0
"""Drawing onto a page of reflectances (1 is white paper, 0 black ink): marks and text pictures
placed in a turned frame of their own, and the page-wide blur.

Page coordinates follow the library's: pixel (x, y) covers x to x + 1 and y to y + 1."""

import math
from dataclasses import dataclass

import numpy as np

# Samples per pixel along each axis where a mark is drawn: edges anywhere between pixel borders
# come out as the grey of the share of the pixel they cover, to a sixteenth.
SAMPLES = 4
# Samples handled at once, to keep the working arrays to some tens of megabytes.
CHUNK_SAMPLES = 1 << 22


@dataclass(frozen=True)
class Frame:
    """A frame turned on the page: its origin's page position, and the angle in degrees by which
    it is turned counterclockwise as seen (page y runs down). Its u axis runs along what is drawn
    in it, its v axis across, down when the angle is 0."""

    x: float
    y: float
    angle: float

    def axes(self):
        turn = math.radians(self.angle)
        return (math.cos(turn), -math.sin(turn)), (math.sin(turn), math.cos(turn))

    def to_page(self, u, v):
        (ux, uy), (vx, vy) = self.axes()
        return self.x + u * ux + v * vx, self.y + u * uy + v * vy

    def moved(self, u, v):
        """The same frame with its origin at (u, v) of this one."""
        x, y = self.to_page(u, v)
        return Frame(x, y, self.angle)


def page_box(frame, width, height):
    """The axis-aligned page box (x0, y0, x1, y1) around the rectangle 0..width x 0..height of
    the frame."""
    points = [frame.to_page(u, v) for u, v in ((0, 0), (width, 0), (width, height), (0, height))]
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    return min(xs), min(ys), max(xs), max(ys)


def _pixel_range(page, box):
    height, width = page.shape
    x0 = max(0, int(math.floor(box[0])))
    y0 = max(0, int(math.floor(box[1])))
    x1 = min(width, int(math.ceil(box[2])))
    y1 = min(height, int(math.ceil(box[3])))
    return x0, y0, x1, y1


def _frame_coordinates(frame, xs, ys):
    """u and v of the page points (xs[j], ys[i]), as arrays of len(ys) x len(xs)."""
    (ux, uy), (vx, vy) = frame.axes()
    dx = (xs - frame.x)[np.newaxis, :]
    dy = (ys - frame.y)[:, np.newaxis]
    return dx * ux + dy * uy, dx * vx + dy * vy


def _cover(page, x0, y, x1, coverage, shade):
    """Lays shade over the page where coverage says, in place: paint, not a filter."""
    target = page[y:y + coverage.shape[0], x0:x1]
    target += (shade - target) * coverage


def draw_mark(page, mark, frame, shade):
    """Draws the dark cells of mark, placed in frame, in reflectance shade."""
    x0, y0, x1, y1 = _pixel_range(page, page_box(frame, mark.width, mark.height))
    if x1 <= x0 or y1 <= y0:
        return
    offsets = (np.arange(SAMPLES) + 0.5) / SAMPLES
    xs = (np.arange(x0, x1)[:, np.newaxis] + offsets).ravel()
    rows_at_once = max(1, CHUNK_SAMPLES // (len(xs) * SAMPLES))
    for y in range(y0, y1, rows_at_once):
        count = min(rows_at_once, y1 - y)
        ys = (np.arange(y, y + count)[:, np.newaxis] + offsets).ravel()
        u, v = _frame_coordinates(frame, xs, ys)
        column = np.searchsorted(mark.columns, u, side="right") - 1
        row = np.searchsorted(mark.rows, v, side="right") - 1
        inside = (u >= 0) & (u < mark.width) & (v >= 0) & (v < mark.height)
        dark = mark.dark[np.clip(row, 0, mark.dark.shape[0] - 1), np.clip(column, 0, mark.dark.shape[1] - 1)] & inside
        coverage = dark.reshape(count, SAMPLES, x1 - x0, SAMPLES).mean(axis=(1, 3), dtype=np.float32)
        _cover(page, x0, y, x1, coverage, shade)


def draw_picture(page, coverage, frame, shade):
    """Draws a coverage picture (one value per pixel, 0 to 1; its top left corner at the frame's
    origin), sampled between its pixels, in reflectance shade."""
    height, width = coverage.shape
    x0, y0, x1, y1 = _pixel_range(page, page_box(frame, width, height))
    if x1 <= x0 or y1 <= y0:
        return
    padded = np.pad(coverage, 1)
    xs = np.arange(x0, x1) + 0.5
    rows_at_once = max(1, CHUNK_SAMPLES // len(xs))
    for y in range(y0, y1, rows_at_once):
        count = min(rows_at_once, y1 - y)
        u, v = _frame_coordinates(frame, xs, np.arange(y, y + count) + 0.5)
        # Picture pixel (i, j) is sampled at its centre; padded by one pixel of paper all round.
        fu = np.clip(u - 0.5 + 1, 0, width + 0.999)
        fv = np.clip(v - 0.5 + 1, 0, height + 0.999)
        j = fu.astype(np.int64)
        i = fv.astype(np.int64)
        a = (fu - j).astype(np.float32)
        b = (fv - i).astype(np.float32)
        top = padded[i, j] * (1 - a) + padded[i, j + 1] * a
        bottom = padded[i + 1, j] * (1 - a) + padded[i + 1, j + 1] * a
        _cover(page, x0, y, x1, top * (1 - b) + bottom * b, shade)


def gaussian_taps(sigma):
    radius = max(1, int(math.ceil(3 * sigma)))
    taps = np.exp(-0.5 * (np.arange(-radius, radius + 1) / sigma) ** 2)
    return (taps / taps.sum()).astype(np.float32)


def blurred_noise_spread(sigma):
    """The spread that white noise of spread 1 keeps once blurred by gaussian_blur(sigma)."""
    return float((gaussian_taps(sigma).astype(np.float64) ** 2).sum())


def gaussian_blur(page, sigma):
    """The page blurred by a Gaussian of sigma pixels, its edges continued outwards."""
    taps = gaussian_taps(sigma)
    radius = len(taps) // 2
    result = page
    for axis in (0, 1):
        padding = [(0, 0), (0, 0)]
        padding[axis] = (radius, radius)
        padded = np.pad(result, padding, mode="edge")
        blurred = np.zeros_like(result)
        length = result.shape[axis]
        for k, weight in enumerate(taps):
            blurred += weight * (padded[k:k + length] if axis == 0 else padded[:, k:k + length])
        result = blurred
    return result
