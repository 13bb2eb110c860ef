# SPDX-License-Identifier: Apache-2.0
"""Reads Code 39 barcodes from pictures in memory, through the Tallyread library.

    >>> import numpy, tallyread
    >>> tallyread.decode(grey)                      # a NumPy array, H x W, H x W x 3 or H x W x 4
    'HELLO-39'
    >>> tallyread.decode(PIL.Image.open("label.jpg"))
    'HELLO-39'
    >>> tallyread.decode(raw, width=640, height=120, stride=640, format="GREY8")
    ''
    >>> tallyread.find(PIL.Image.open("page.png"))
    [Symbol(text='HELLO-39', orientation=0, mirrored=False, corners=((30.0, 0.0), ...), lines=12),
     Symbol(text='0042', orientation=90, ...)]

Two readings, each with its own rules:

- decode() reads the one symbol across the picture's middle row, as Tallyglass's decode button
  does, and returns the text between its start and stop characters, or "" when there is none.
- find() finds every symbol anywhere in the picture, upright, sideways or upside down, and
  returns a list of Symbol (text, orientation, corners, ...) in page order: top to bottom, and
  left to right along a line. full_ascii=True and check_digit=True set its options.

Both take the same pictures, read the same way. The library reads the pixels where they are:

- A NumPy array of uint8 is read without a copy when the library's bitmap layout can describe it:
  each pixel's channels next to each other, pixels next to each other in a row, rows any number of
  bytes apart (so a crop of a bigger picture is read in place). Any other array (every other
  column, rows in reverse order, ...) is first copied into a contiguous one.
- A PIL image is copied once, into bytes the library reads as they are (Pillow's own "L", "RGB",
  "RGBA" and "RGBX" pixels). Images in other modes (palette, bilevel, CMYK, 16-bit, ...) are first
  converted by Pillow to "RGB", or to "L" for the grey ones.
- bytes, bytearray, memoryview or any other contiguous buffer is read in place, given its width,
  height, format and, when rows are padded, stride (bytes from one row to the next).

Each thread has its own results in the library, so threads may decode and find at the same time.

The library is the versioned libtallyread.so.N of the runtime package; the environment variable
TALLYREAD_LIBRARY names another file to load instead (a build tree's, say).
"""

import ctypes
import enum
import operator
import os
import sys
import typing

import numpy

from ._version import __version__, _LIBRARY_NAME

__all__ = ["PixelFormat", "Symbol", "decode", "find", "__version__"]

LIBRARY_VARIABLE = "TALLYREAD_LIBRARY"


class PixelFormat(enum.IntEnum):
    """How one pixel is stored, as the library's header names the formats."""

    RGBX32 = 1  # bytes red, green, blue, ignored (also RGBA: the alpha byte is ignored)
    BGRX32 = 2  # bytes blue, green, red, ignored (OpenCV's BGRA)
    RGB24 = 3  # bytes red, green, blue
    BGR24 = 4  # bytes blue, green, red (OpenCV's default)
    GREY8 = 5  # one byte


_BYTES_PER_PIXEL = {
    PixelFormat.RGBX32: 4,
    PixelFormat.BGRX32: 4,
    PixelFormat.RGB24: 3,
    PixelFormat.BGR24: 3,
    PixelFormat.GREY8: 1,
}

# Channels of an array, and the formats it may be read as; the first is the default.
_ARRAY_FORMATS = {
    1: (PixelFormat.GREY8,),
    3: (PixelFormat.RGB24, PixelFormat.BGR24),
    4: (PixelFormat.RGBX32, PixelFormat.BGRX32),
}

# PIL modes whose bytes the library reads as they are.
_PIL_FORMATS = {
    "L": PixelFormat.GREY8,
    "RGB": PixelFormat.RGB24,
    "RGBA": PixelFormat.RGBX32,
    "RGBX": PixelFormat.RGBX32,
}
# Other grey modes become "L"; the rest become "RGB".
_PIL_GREY_MODES = {"1", "LA", "La", "I", "I;16", "I;16L", "I;16B", "I;16N", "F"}

_INT32_MAX = 2**31 - 1
_INT64_MAX = 2**63 - 1


class Bitmap(ctypes.Structure):
    """struct TallyreadBitmap of the library's header: what getImage39Code reads."""

    _fields_ = [
        ("size", ctypes.c_uint32),
        ("format", ctypes.c_uint32),
        ("width", ctypes.c_int32),
        ("height", ctypes.c_int32),
        ("stride", ctypes.c_int64),
        ("pixels", ctypes.c_void_p),
        ("owned", ctypes.c_uint32),
        ("reserved", ctypes.c_uint32),
    ]


class FindOptions(ctypes.Structure):
    """struct TallyreadFindOptions of the library's header: how findImage39Codes reads."""

    _fields_ = [
        ("size", ctypes.c_uint32),
        ("flags", ctypes.c_uint32),
    ]


# TallyreadFindFlag bits.
_CHECK_DIGIT = 1
_FULL_ASCII = 2


class RawSymbol(ctypes.Structure):
    """struct TallyreadSymbol of the library's header: one symbol as findImage39Codes writes it."""

    _fields_ = [
        ("size", ctypes.c_uint32),
        ("length", ctypes.c_int32),
        ("text", ctypes.c_void_p),  # not c_char_p: a full ASCII text may hold a NUL, so length counts
        ("orientation", ctypes.c_int32),
        ("mirrored", ctypes.c_int32),
        ("lines", ctypes.c_int32),
        ("reserved", ctypes.c_int32),
        ("corners", (ctypes.c_float * 2) * 4),
    ]


class Symbol(typing.NamedTuple):
    """One symbol that find() found.

    text: the characters between start and stop (after the check digit and full ASCII options),
        one character per byte (latin-1).
    orientation: clockwise degrees, 0, 90, 180 or 270, that turn the picture so that the symbol
        reads left to right.
    mirrored: whether, so turned, it reads right to left. A one-dimensional symbol mirrored looks
        the same as one turned by 180 degrees, so this is always False.
    corners: (x, y) of start-top, stop-top, stop-bottom and start-bottom (top as the turned picture
        has it), enclosing the bars without their quiet zones; pixel (x, y) covers x to x + 1.
    lines: how many scan lines read this same symbol.
    """

    text: str
    orientation: int
    mirrored: bool
    corners: tuple
    lines: int


# Symbols find() makes room for before it knows how many there are; a picture that holds more is
# asked again with room for all of them.
_FIRST_CAPACITY = 32


def _load_library():
    name = os.environ.get(LIBRARY_VARIABLE) or _LIBRARY_NAME
    try:
        library = ctypes.CDLL(name)
    except OSError as error:
        raise OSError(
            f"cannot load the Tallyread library {name} ({error}); install the package "
            f"libtallyread{_LIBRARY_NAME.rsplit('.', 1)[-1]}, or set {LIBRARY_VARIABLE} to the library's file"
        ) from None
    decode_function = library.getImage39Code
    decode_function.argtypes = [ctypes.POINTER(Bitmap)]
    decode_function.restype = ctypes.c_char_p
    find_function = library.findImage39Codes
    find_function.argtypes = [ctypes.POINTER(Bitmap), ctypes.POINTER(FindOptions), ctypes.POINTER(RawSymbol),
                              ctypes.c_int]
    find_function.restype = ctypes.c_int
    return decode_function, find_function


_getImage39Code, _findImage39Codes = _load_library()


def _require_int32_size(width, height):
    if width > _INT32_MAX or height > _INT32_MAX:
        raise ValueError(f"a picture of {width} x {height} pixels is too large for the library")


class _View:
    """A bitmap over pixels, with the object that holds them kept alive beside it."""

    __slots__ = ("bitmap", "owner")

    def __init__(self, owner, pixels, width, height, stride, pixel_format):
        _require_int32_size(width, height)
        if stride > _INT64_MAX:
            raise ValueError(f"a stride of {stride} bytes is too large for the library")
        self.owner = owner
        self.bitmap = Bitmap(ctypes.sizeof(Bitmap), pixel_format, width, height, stride, pixels, 0, 0)


def decode(image, width=None, height=None, stride=None, format=None):
    """Returns the text of the Code 39 symbol in image, or "" when there is none.

    image is a NumPy array of uint8 (H x W grey, H x W x 3 RGB, H x W x 4 RGBX or RGBA), a PIL
    image, or a buffer of raw pixels (bytes, bytearray, memoryview, ...) with width, height and
    format, and stride when rows are more than width pixels apart. format is a PixelFormat or its
    name; for an array it picks the channel order (BGR24 or BGRX32 for OpenCV's pictures). Arrays
    are read without a copy when they can be; PIL images are copied once (see the module's help).

    Raises TypeError or ValueError for what is no picture or does not fit its buffer.
    """
    view = _view(image, width, height, stride, format)
    return _getImage39Code(ctypes.byref(view.bitmap)).decode("latin-1")


def find(image, width=None, height=None, stride=None, format=None, *, full_ascii=False, check_digit=False):
    """Returns every Code 39 symbol in image as a list of Symbol, in page order.

    Page order is top to bottom by each symbol's centre, and left to right among symbols whose
    centres are less than half the smaller one's height apart. Symbols are found anywhere, with
    their bars upright, sideways or upside down, several per picture; an empty list means none.
    This is a reading of its own, not decode()'s: see the module's help.

    image, width, height, stride and format are read exactly as decode() reads them (NumPy
    arrays in place, PIL images copied once, raw buffers in place). check_digit=True takes the
    last character as a modulo 43 check character: it is verified and removed, and a symbol that
    fails is left out. full_ascii=True then translates the pairs +X, %X, $X and /X into the 128
    ASCII characters, and leaves out a symbol with a pair that means nothing.

    Raises TypeError or ValueError for what is no picture or does not fit its buffer.
    """
    view = _view(image, width, height, stride, format)
    flags = (_CHECK_DIGIT if check_digit else 0) | (_FULL_ASCII if full_ascii else 0)
    options = FindOptions(ctypes.sizeof(FindOptions), flags)
    capacity = _FIRST_CAPACITY
    while True:
        symbols = (RawSymbol * capacity)()
        symbols[0].size = ctypes.sizeof(RawSymbol)
        count = _findImage39Codes(ctypes.byref(view.bitmap), ctypes.byref(options), symbols, capacity)
        if count < 0:
            # The checks above are the library's own, so only a failed allocation gets here.
            raise MemoryError("the Tallyread library could not find symbols in the picture: out of memory")
        if count <= capacity:
            # The texts live in the library until this thread calls again: copy them now.
            return [_symbol(symbols[index]) for index in range(count)]
        capacity = count


def _symbol(raw):
    text = ctypes.string_at(raw.text, raw.length).decode("latin-1") if raw.length > 0 else ""
    corners = tuple((float(x), float(y)) for x, y in raw.corners)
    return Symbol(text, raw.orientation, bool(raw.mirrored), corners, raw.lines)


def _view(image, width=None, height=None, stride=None, pixel_format=None):
    if isinstance(image, numpy.ndarray):
        _refuse_sizes(width, height, stride, "an array has its own shape")
        return _array_view(image, pixel_format)
    pil = sys.modules.get("PIL.Image")
    if pil is not None and isinstance(image, pil.Image):
        _refuse_sizes(width, height, stride, "a PIL image has its own size")
        if pixel_format is not None:
            raise TypeError("format is not for PIL images: their mode says it")
        return _pil_view(image, pil)
    try:
        buffer = memoryview(image)
    except TypeError:
        raise TypeError(
            f"a {type(image).__name__} is no picture: give a NumPy array, a PIL image, "
            "or a buffer of pixels with width, height and format"
        ) from None
    return _buffer_view(image, buffer, width, height, stride, pixel_format)


def _refuse_sizes(width, height, stride, reason):
    if width is not None or height is not None or stride is not None:
        raise TypeError(f"width, height and stride are for raw pixels: {reason}")


def _pixel_format(value):
    if isinstance(value, str):
        try:
            return PixelFormat[value.upper()]
        except KeyError:
            raise ValueError(f"unknown pixel format {value!r}; use one of {', '.join(PixelFormat.__members__)}") from None
    try:
        return PixelFormat(value)
    except ValueError:
        raise ValueError(f"unknown pixel format {value!r}") from None


def _array_view(array, pixel_format):
    if array.dtype != numpy.uint8:
        raise TypeError(f"an array of {array.dtype} is no picture: the library reads uint8 pixels")
    if array.ndim == 2:
        channels = 1
    elif array.ndim == 3 and array.shape[2] in _ARRAY_FORMATS:
        channels = array.shape[2]
    else:
        raise ValueError(f"an array of shape {array.shape} is no picture: use H x W, H x W x 3 or H x W x 4")
    formats = _ARRAY_FORMATS[channels]
    chosen = formats[0] if pixel_format is None else _pixel_format(pixel_format)
    if chosen not in formats:
        raise ValueError(f"{chosen.name} does not fit an array of {channels} channels")
    height, width = array.shape[0], array.shape[1]
    _require_int32_size(width, height)  # before any copy of a picture the library would refuse
    pixel_bytes = _BYTES_PER_PIXEL[chosen]
    if not _layout_fits(array, width, height, pixel_bytes):
        array = numpy.ascontiguousarray(array)
    # A single row's stride is never used; numpy may report any value for it.
    stride = array.strides[0] if height > 1 else width * pixel_bytes
    return _View(array, array.ctypes.data, width, height, stride, chosen)


def _layout_fits(array, width, height, pixel_bytes):
    """Whether the library's layout (packed pixels, rows a stride apart) describes the array."""
    strides = array.strides
    if array.ndim == 3 and array.shape[2] > 1 and strides[2] != 1:
        return False
    if width > 1 and strides[1] != pixel_bytes:
        return False
    return height <= 1 or strides[0] >= width * pixel_bytes


def _pil_view(image, pil):
    if image.mode not in _PIL_FORMATS:
        image = image.convert("L" if image.mode in _PIL_GREY_MODES else "RGB")
    pixel_format = _PIL_FORMATS[image.mode]
    pixels = image.tobytes()  # the one copy: rows packed, top row first
    return _buffer_view(pixels, memoryview(pixels), image.width, image.height, None, pixel_format)


def _buffer_view(owner, buffer, width, height, stride, pixel_format):
    if width is None or height is None or pixel_format is None:
        raise TypeError("raw pixels need width, height and format")
    chosen = _pixel_format(pixel_format)
    width, height = operator.index(width), operator.index(height)
    if width < 0 or height < 0:
        raise ValueError(f"a picture cannot be {width} x {height} pixels")
    row_bytes = width * _BYTES_PER_PIXEL[chosen]
    stride = row_bytes if stride is None else operator.index(stride)
    if stride < row_bytes:
        raise ValueError(f"a stride of {stride} bytes is shorter than a row of {row_bytes}")
    if not buffer.contiguous:
        raise ValueError("the pixels' buffer must be contiguous")
    needed = stride * (height - 1) + row_bytes if width and height else 0
    if buffer.nbytes < needed:
        raise ValueError(f"{buffer.nbytes} bytes are too few for {height} rows of {row_bytes} bytes, {stride} apart")
    # numpy finds the address of any buffer, read-only ones included, without copying it.
    pixels = numpy.frombuffer(buffer.cast("B") if buffer.format != "B" or buffer.ndim != 1 else buffer, numpy.uint8)
    return _View((owner, pixels), pixels.ctypes.data, width, height, stride, chosen)
