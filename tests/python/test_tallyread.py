# SPDX-License-Identifier: Apache-2.0
"""The Python module over the built library: every kind of picture decode() and find() take, and what they
refuse."""
import ctypes
import json
import os
import pydoc
import subprocess
import sys

import numpy
import pytest
from PIL import Image

import tallyread

TEXT = "PY-39"


@pytest.fixture(scope="module")
def rgb(tmp_path_factory):
    """The symbol as an H x W x 3 array, from a BMP written by the project's own painter."""
    path = tmp_path_factory.mktemp("picture") / "code.bmp"
    subprocess.run([os.environ["TALLY_SAMPLE_BARCODE"], os.fspath(path), f"*{TEXT}*"], check=True)
    with Image.open(path) as image:
        return numpy.asarray(image.convert("RGB")).copy()


def with_alpha(rgb, alpha):
    return numpy.dstack([rgb, numpy.full(rgb.shape[:2], alpha, numpy.uint8)])


def framed(picture, top=7, left=9):
    """picture inside a bigger black canvas; a view that misses the crop reads black bars."""
    canvas = numpy.zeros((picture.shape[0] + 2 * top, picture.shape[1] + 2 * left) + picture.shape[2:], numpy.uint8)
    canvas[top:top + picture.shape[0], left:left + picture.shape[1]] = picture
    return canvas[top:top + picture.shape[0], left:left + picture.shape[1]]


def found_texts(*arguments, **keywords):
    """find()'s texts joined: for the one-symbol pictures here, what decode() gives."""
    return "|".join(symbol.text for symbol in tallyread.find(*arguments, **keywords))


# Both readings take their pictures the same way.
READINGS = pytest.mark.parametrize("read", [tallyread.decode, found_texts], ids=["decode", "find"])


@pytest.mark.parametrize("structure, name", [(tallyread.Bitmap, "TallyreadBitmap"),
                                             (tallyread.FindOptions, "TallyreadFindOptions"),
                                             (tallyread.RawSymbol, "TallyreadSymbol")])
def test_layout_matches_the_header(structure, name):
    probe = json.loads(subprocess.run([os.environ["TALLY_LAYOUT_PROBE"]], capture_output=True, check=True).stdout)
    assert ctypes.sizeof(structure) == probe[name]["size"]
    ours = [(field, getattr(structure, field).offset, getattr(structure, field).size) for field, _ in structure._fields_]
    assert ours == [tuple(field) for field in probe[name]["fields"]]


def test_help_shows_both_readings():
    text = pydoc.render_doc(tallyread, renderer=pydoc.plaintext)
    for signature in ("decode(image, width=None, height=None, stride=None, format=None)",
                      "find(image, width=None, height=None, stride=None, format=None, *, full_ascii=False, "
                      "check_digit=False)", "class Symbol("):
        assert signature in text


# name, how to make the array from the RGB picture, the format to pass, whether the module reads it in place
ARRAYS = [
    ("grey", lambda rgb: rgb[:, :, 0].copy(), None, True),
    ("grey H x W x 1", lambda rgb: rgb[:, :, :1].copy(), None, True),
    ("rgb", lambda rgb: rgb, None, True),
    ("bgr", lambda rgb: rgb[:, :, ::-1].copy(), "BGR24", True),
    ("rgba, alpha 0", lambda rgb: with_alpha(rgb, 0), None, True),
    ("bgrx", lambda rgb: with_alpha(rgb[:, :, ::-1], 255), tallyread.PixelFormat.BGRX32, True),
    ("grey crop of a bigger picture", lambda rgb: framed(rgb[:, :, 0]), None, True),
    ("rgb crop of a bigger picture", lambda rgb: framed(rgb), None, True),
    ("read-only", lambda rgb: numpy.frombuffer(rgb.tobytes(), numpy.uint8).reshape(rgb.shape), None, True),
    ("one row", lambda rgb: rgb[rgb.shape[0] // 2:rgb.shape[0] // 2 + 1], None, True),
    # Layouts the library cannot describe are copied first.
    ("column-major", lambda rgb: numpy.asfortranarray(rgb[:, :, 0]), None, False),
    ("every other column", lambda rgb: numpy.repeat(rgb, 2, axis=1)[:, ::2], None, False),
    ("rows bottom up", lambda rgb: rgb[::-1], None, False),
    ("rgb of an rgba", lambda rgb: with_alpha(rgb, 0)[:, :, :3], None, False),
    ("planar channels", lambda rgb: numpy.moveaxis(numpy.ascontiguousarray(numpy.moveaxis(rgb, 2, 0)), 0, 2),
     None, False),
    ("one row broadcast", lambda rgb: numpy.broadcast_to(rgb[rgb.shape[0] // 2], rgb.shape), None, False),
]


@READINGS
@pytest.mark.parametrize("make, pixel_format, in_place", [a[1:] for a in ARRAYS], ids=[a[0] for a in ARRAYS])
def test_arrays_are_read_in_place_when_the_layout_can_view_them(rgb, make, pixel_format, in_place, read):
    array = make(rgb)
    view = tallyread._view(array, pixel_format=pixel_format)
    assert (view.bitmap.pixels == array.ctypes.data) == in_place
    if in_place and array.shape[0] > 1:
        assert view.bitmap.stride == array.strides[0]
    assert read(array, format=pixel_format) == TEXT


# Each mode as Pillow converts to it, from RGB or, where it cannot, from L.
PIL_MODES = ["L", "RGB", "RGBA", "RGBX", "P", "1", "LA", "CMYK", "I", "F", "YCbCr", "L>I;16"]


@READINGS
@pytest.mark.parametrize("modes", PIL_MODES)
def test_pil_images_of_every_mode(rgb, modes, read):
    image = Image.fromarray(rgb)
    for mode in modes.split(">"):
        image = image.convert(mode)
    assert read(image) == TEXT


@READINGS
def test_pil_images_are_copied_once_into_their_own_bytes(rgb, monkeypatch, read):
    image = Image.fromarray(rgb)
    copies = []
    original = Image.Image.tobytes
    monkeypatch.setattr(Image.Image, "tobytes", lambda self, *a, **k: copies.append(self.mode) or original(self, *a, **k))
    assert read(image) == TEXT
    assert copies == ["RGB"]


def padded_rows(grey, stride, padding):
    rows = numpy.full((grey.shape[0], stride), padding, numpy.uint8)
    rows[:, :grey.shape[1]] = grey
    return rows


@READINGS
def test_raw_pixels_with_and_without_stride(rgb, read):
    grey = rgb[:, :, 0]
    height, width = grey.shape
    # Black padding: a stride read wrongly finds bars that are not there.
    padded = padded_rows(grey, width + 13, 0)
    for buffer in (padded.tobytes(), bytearray(padded.tobytes()), memoryview(padded), memoryview(padded.tobytes())):
        assert read(buffer, width=width, height=height, stride=width + 13, format="grey8") == TEXT
    # Without a stride rows are packed; a buffer longer than the rows is fine.
    assert read(rgb.tobytes() + b"\0" * 5, width=width, height=height, format="RGB24") == TEXT
    # The last row need not be padded.
    assert read(padded.tobytes()[:-13], width=width, height=height, stride=width + 13, format=5) == TEXT


def test_raw_pixels_are_read_in_place(rgb):
    data = bytearray(rgb.tobytes())
    view = tallyread._view(data, rgb.shape[1], rgb.shape[0], None, "RGB24")
    assert view.bitmap.pixels == ctypes.addressof(ctypes.c_char.from_buffer(data))


@READINGS
def test_empty_pictures_have_no_symbol(read):
    assert read(numpy.zeros((0, 0), numpy.uint8)) == ""
    assert read(numpy.zeros((5, 0, 3), numpy.uint8)) == ""
    assert read(b"", width=0, height=0, format="GREY8") == ""


def grey_bytes(g, **sizes):
    return (g.tobytes(),), {"width": g.shape[1], "height": g.shape[0], "format": "GREY8", **sizes}


# name, the arguments made from a grey picture, the error
WRONG = [
    ("float pixels", lambda g: ((g.astype(numpy.float32),), {}), TypeError),
    ("16-bit pixels", lambda g: ((g.astype(numpy.uint16),), {}), TypeError),
    ("one dimension", lambda g: ((g.ravel(),), {}), ValueError),
    ("two channels", lambda g: ((numpy.dstack([g, g]),), {}), ValueError),
    ("format of another channel count", lambda g: ((g,), {"format": "RGB24"}), ValueError),
    ("size for an array", lambda g: ((g,), {"width": 3}), TypeError),
    ("format for a PIL image", lambda g: ((Image.fromarray(g),), {"format": "GREY8"}), TypeError),
    ("unknown format", lambda g: grey_bytes(g, format="YUV"), ValueError),
    ("unknown format number", lambda g: grey_bytes(g, format=6), ValueError),
    ("bytes without a size", lambda g: ((g.tobytes(),), {"format": "GREY8"}), TypeError),
    ("too few bytes", lambda g: grey_bytes(g, height=g.shape[0] + 1), ValueError),
    ("stride shorter than a row", lambda g: grey_bytes(g, height=2, stride=g.shape[1] - 1), ValueError),
    ("stride too long for the bytes", lambda g: grey_bytes(g, stride=g.shape[1] + 1), ValueError),
    ("negative size", lambda g: grey_bytes(g, width=-1, height=1), ValueError),
    ("width beyond 32 bits", lambda g: ((numpy.broadcast_to(g[:1, :1], (1, 2**31)),), {}), ValueError),
    ("non-contiguous buffer", lambda g: ((memoryview(g[:, ::2]),), {"width": 2, "height": 2, "format": "GREY8"}),
     ValueError),
    ("no picture at all", lambda g: ((42,), {}), TypeError),
]


@READINGS
@pytest.mark.parametrize("make, error", [w[1:] for w in WRONG], ids=[w[0] for w in WRONG])
def test_refuses_what_is_no_picture(rgb, make, error, read):
    arguments, keywords = make(rgb[:, :, 0].copy())
    with pytest.raises(error):
        read(*arguments, **keywords)


def test_a_missing_library_is_named_in_an_os_error():
    missing = "/nonexistent/libtallyread.so.2"
    result = subprocess.run([sys.executable, "-c", "import tallyread"], capture_output=True, text=True,
                            env={**os.environ, tallyread.LIBRARY_VARIABLE: missing})
    assert result.returncode != 0
    last_line = result.stderr.strip().splitlines()[-1]
    assert last_line.startswith(f"OSError: cannot load the Tallyread library {missing} (")
    assert "install the package libtallyread2" in last_line
