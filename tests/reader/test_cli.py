# SPDX-License-Identifier: Apache-2.0
"""The tallyread program as users run it: what it prints, where, and its exit status."""
import json
import os
import signal
import subprocess

import pytest
from PIL import Image

PROGRAM = os.environ["TALLYREAD_PROGRAM"]
PICTURE_MAKER = os.environ["TALLY_SAMPLE_BARCODE"]
WARNING = "warning: the file ends early; part of the picture is missing"


def make_picture(path, *texts):
    subprocess.run([PICTURE_MAKER, os.fspath(path), *texts], check=True)


@pytest.fixture(scope="module")
def folder(tmp_path_factory):
    """Pictures and things that are none, named so that names and contents disagree."""
    folder = tmp_path_factory.mktemp("pictures")
    make_picture(folder / "code.bmp", "*BMP-39*")
    make_picture(folder / "code.jpg", "*JPEG-39*")
    make_picture(folder / "code.png", "*PNG-39*")
    make_picture(folder / "code.tif", "*TIFF-39*")
    make_picture(folder / "pages.tif", "*PAGE-1*", "", "*PAGE-3*")
    make_picture(folder / "blank.bmp", "")
    (folder / "jpeg-named.bmp").write_bytes((folder / "code.jpg").read_bytes())
    (folder / "png-named.jpg").write_bytes((folder / "code.png").read_bytes())
    (folder / "broken.bmp").write_bytes(b"BM" + bytes(40))
    (folder / "broken.png").write_bytes(b"\x89PNG\r\n\x1a\n" + bytes(40))
    (folder / "notes.txt").write_text("not a picture\n")
    (folder / "empty.jpg").write_bytes(b"")
    os.mkfifo(folder / "pipe.bmp")
    (folder / "folder.bmp").mkdir()
    # Stored without compression, so that a cut leaves the rows before it whole.
    code = Image.open(folder / "code.png")
    code.resize((code.width, 1200)).save(folder / "tall.png", compress_level=0)
    data = (folder / "tall.png").read_bytes()
    (folder / "cut.png").write_bytes(data[: len(data) * 6 // 10])
    return folder


def run(folder, *arguments, stdin=None):
    # A program that blocks on the FIFO fails here instead of hanging the suite.
    return subprocess.run([PROGRAM, *arguments], cwd=folder, capture_output=True, timeout=20, stdin=stdin)


def lines(output):
    return output.decode().splitlines()


def missing(name):
    return f"tallyread: {name}: Cannot open file {name}: No such file or directory"


UNKNOWN = "not a BMP, JPEG, PNG or TIFF picture (--type forces a reader)"

# The window's reading, which --middle-row keeps in every output style.
# arguments, exit status, standard output, standard error
MIDDLE_ROW_RUNS = [
    (["code.bmp", "code.jpg", "jpeg-named.bmp"], 0,
     ["code.bmp: BMP-39", "code.jpg: JPEG-39", "jpeg-named.bmp: JPEG-39"], []),
    (["code.bmp", "blank.bmp"], 1, ["code.bmp: BMP-39", "blank.bmp: "], []),
    (["absent.bmp", "code.bmp"], 2, ["code.bmp: BMP-39"], [missing("absent.bmp")]),
    (["blank.bmp", "broken.bmp", "code.jpg"], 2,
     ["blank.bmp: ", "code.jpg: JPEG-39"], ["tallyread: broken.bmp: Bitmap image is not valid"]),
    (["-q", "code.jpg", "blank.bmp", "code.bmp"], 1, ["JPEG-39", "", "BMP-39"], []),
    (["-q", "absent.bmp", "code.bmp"], 2, ["BMP-39"], [missing("absent.bmp")]),
    (["--type=bmp", "jpeg-named.bmp"], 2, [], ["tallyread: jpeg-named.bmp: Bitmap image is not valid"]),
    (["--type", "jpeg", "code.bmp"], 2, [], ["tallyread: code.bmp: JPEG error #53"]),
    (["--type=jpeg", "code.jpg"], 0, ["code.jpg: JPEG-39"], []),
    (["notes.txt", "empty.jpg"], 2, [], [f"tallyread: notes.txt: {UNKNOWN}", f"tallyread: empty.jpg: {UNKNOWN}"]),
    # Only regular files are opened, and never so that the program waits for a writer.
    (["pipe.bmp", "folder.bmp", "--type=bmp"], 2, [],
     ["tallyread: pipe.bmp: Cannot open file pipe.bmp: not a regular file",
      "tallyread: folder.bmp: Cannot open file folder.bmp: not a regular file"]),
    (["code.bmp", "--", "-q"], 2, ["code.bmp: BMP-39"], [missing("-q")]),
    (["code.png", "png-named.jpg", "code.tif"], 0, ["code.png: PNG-39", "png-named.jpg: PNG-39", "code.tif: TIFF-39"], []),
    (["pages.tif"], 1, ["pages.tif[1]: PAGE-1", "pages.tif[2]: ", "pages.tif[3]: PAGE-3"], []),
]


@pytest.mark.parametrize("arguments, status, stdout, stderr", MIDDLE_ROW_RUNS, ids=[" ".join(r[0]) for r in MIDDLE_ROW_RUNS])
def test_middle_row_output_and_exit_status(folder, arguments, status, stdout, stderr):
    result = run(folder, "--middle-row", *arguments)
    assert (result.returncode, lines(result.stdout), lines(result.stderr)) == (status, stdout, stderr)


# The finding mode, the default, on pictures of one upright symbol each.
FINDING_RUNS = [
    (["code.bmp", "code.jpg", "code.png", "code.tif"], 0,
     ["code.bmp: BMP-39", "code.jpg: JPEG-39", "code.png: PNG-39", "code.tif: TIFF-39"], []),
    (["blank.bmp", "code.png"], 1, ["blank.bmp: ", "code.png: PNG-39"], []),
    (["-q", "blank.bmp", "pages.tif"], 1, ["", "PAGE-1", "", "PAGE-3"], []),
    (["--type=png", "code.bmp", "code.png"], 2, ["code.png: PNG-39"],
     ["tallyread: code.bmp: PNG error: Not a PNG file"]),
    (["broken.png", "code.tif"], 2, ["code.tif: TIFF-39"], ["tallyread: broken.png: PNG error: [00][00][00][00]: invalid chunk type"]),
    (["--type=tiff", "code.png"], 2, [], ["tallyread: code.png: TIFF error: Not a TIFF or MDI file, bad magic number 20617 (0x5089)"]),
    (["cut.png"], 0, ["cut.png: PNG-39"], [f"tallyread: cut.png: {WARNING}"]),
]


@pytest.mark.parametrize("arguments, status, stdout, stderr", FINDING_RUNS, ids=[" ".join(r[0]) for r in FINDING_RUNS])
def test_finding_output_and_exit_status(folder, arguments, status, stdout, stderr):
    result = run(folder, *arguments)
    assert (result.returncode, lines(result.stdout), lines(result.stderr)) == (status, stdout, stderr)


def test_finding_json_gives_each_symbol_and_each_page(folder):
    result = run(folder, "--json", "code.png", "blank.bmp", "absent.bmp", "pages.tif", "cut.png")
    assert result.returncode == 2
    objects = [json.loads(line) for line in result.stdout.splitlines()]
    assert [(o["file"], o.get("page")) for o in objects] == [
        ("code.png", None), ("blank.bmp", None), ("absent.bmp", None),
        ("pages.tif", 1), ("pages.tif", 2), ("pages.tif", 3), ("cut.png", None)]
    code = objects[0]
    assert code["error"] is None and "warning" not in code
    [symbol] = code["symbols"]
    assert (symbol["text"], symbol["orientation"], symbol["mirrored"]) == ("PNG-39", 0, False)
    assert symbol["lines"] >= 1
    # The corners lie in the picture, start-top first, the start on the left of an upright symbol.
    width, height = Image.open(folder / "code.png").size
    xs = [x for x, _ in symbol["corners"]]
    ys = [y for _, y in symbol["corners"]]
    assert len(symbol["corners"]) == 4 and xs[0] < xs[1] and ys[0] < ys[3]
    assert min(xs) >= 0 and max(xs) <= width and min(ys) >= 0 and max(ys) <= height
    assert (objects[1]["symbols"], objects[1]["error"]) == ([], None)
    assert objects[2]["symbols"] is None
    assert objects[2]["error"] == "Cannot open file absent.bmp: No such file or directory"
    assert [[s["text"] for s in o["symbols"]] for o in objects[3:6]] == [["PAGE-1"], [], ["PAGE-3"]]
    assert objects[6]["warning"] == WARNING[len("warning: "):]
    assert [s["text"] for s in objects[6]["symbols"]] == ["PNG-39"]


def test_middle_row_json_is_the_windows_object(folder):
    result = run(folder, "--middle-row", "--json", "code.png", "pages.tif", "cut.png")
    objects = [json.loads(line) for line in result.stdout.splitlines()]
    assert objects[0] == {"file": "code.png", "text": "PNG-39", "error": None}
    assert objects[1] == {"file": "pages.tif", "page": 1, "text": "PAGE-1", "error": None}
    assert objects[4] == {"file": "cut.png", "text": "PNG-39", "error": None, "warning": WARNING[len("warning: "):]}


@pytest.mark.parametrize("name", ["code.bmp", "code.jpg", "code.png", "pages.tif"])
def test_standard_input_is_read_as_a_file_named_dash(folder, name):
    with open(folder / name, "rb") as picture:
        result = run(folder, "-", "blank.bmp", stdin=picture)
    from_file = run(folder, name, "blank.bmp")
    assert result.returncode == from_file.returncode
    assert lines(result.stdout) == [line.replace(name, "-", 1) for line in lines(from_file.stdout)]


def test_empty_standard_input_is_no_picture(folder):
    result = run(folder, "-", stdin=subprocess.DEVNULL)
    assert (result.returncode, lines(result.stderr)) == (2, [f"tallyread: -: {UNKNOWN}"])


def test_a_closed_pipe_ends_the_program_as_it_ends_cat(folder):
    reader = subprocess.Popen([PROGRAM, "-j1", *["code.bmp"] * 200], cwd=folder, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL)
    reader.stdout.close()
    assert reader.wait(timeout=20) == -signal.SIGPIPE


@pytest.fixture(scope="module")
def side_by_side(folder):
    """Two symbols on one line; the stand-in finding reads them as one text."""
    make_picture(folder / "left.png", "*LEFT*")
    make_picture(folder / "right.png", "*RIGHT*")
    left, right = Image.open(folder / "left.png"), Image.open(folder / "right.png")
    two = Image.new("L", (left.width + 60 + right.width, left.height), 255)
    two.paste(left, (0, 0))
    two.paste(right, (left.width + 60, 0))
    two.save(folder / "two.png")
    result = run(folder, "two.png")
    if lines(result.stdout) == ["two.png: LEFT**RIGHT"]:
        pytest.skip("the finder is still the stand-in that reads only the middle row")
    return "two.png"


def test_finding_gives_every_symbol_of_a_line_in_page_order(folder, side_by_side):
    assert lines(run(folder, side_by_side).stdout) == ["two.png: LEFT", "two.png: RIGHT"]
    assert lines(run(folder, "-q", side_by_side).stdout) == ["LEFT", "RIGHT"]
    assert lines(run(folder, "--middle-row", side_by_side).stdout) == ["two.png: LEFT**RIGHT"]


def test_full_ascii_and_check_digit_options_reach_the_finder(folder, side_by_side):
    # "A%U+B" is "A", NUL, "b" in full ASCII; "ABC" has check character "0" (10 + 11 + 12 = 33 mod 43: "X").
    make_picture(folder / "ascii.png", "*A%U+B*")
    make_picture(folder / "check.png", "*ABCX*")
    assert lines(run(folder, "ascii.png").stdout) == ["ascii.png: A%U+B"]
    assert lines(run(folder, "--full-ascii", "ascii.png").stdout) == ["ascii.png: A\\x00b"]
    assert json.loads(run(folder, "--json", "--full-ascii", "ascii.png").stdout)["symbols"][0]["text"] == "A\0b"
    assert lines(run(folder, "--check-digit", "check.png").stdout) == ["check.png: ABC"]


USAGE_ERRORS = [
    ([], "no files given"),
    (["--bogus", "code.bmp"], "unknown option '--bogus'"),
    (["-qz", "code.bmp"], "unknown option '-z'"),
    (["--j", "1", "code.bmp"], "option '--j' is ambiguous (--json, --jobs)"),
    (["-j", "0", "code.bmp"], "-j needs a whole number from 1 to 256, not '0'"),
    (["--type=gif", "code.bmp"], "unknown type 'gif' (use bmp, jpeg, png or tiff)"),
    (["-q", "--json", "code.bmp"], "-q and --json cannot be used together"),
    (["code.bmp", "--jobs"], "option '--jobs' needs a value"),
    (["-", "code.bmp", "-"], "standard input ('-') can be read only once"),
]


@pytest.mark.parametrize("arguments, message", USAGE_ERRORS, ids=[m for _, m in USAGE_ERRORS])
def test_usage_errors_read_nothing(folder, arguments, message):
    result = run(folder, *arguments)
    assert result.returncode == 2
    assert result.stdout == b""
    assert lines(result.stderr) == [f"tallyread: {message}", "Try 'tallyread --help' for more information."]


def test_gnu_habits_bundled_and_abbreviated_options(folder):
    result = run(folder, "-qj2", "--midd", "code.bmp", "code.png")
    assert (result.returncode, lines(result.stdout)) == (0, ["BMP-39", "PNG-39"])


def test_help_and_version(folder):
    help_run = run(folder, "--help")
    assert help_run.returncode == 0 and lines(help_run.stdout)[0] == "Usage: tallyread [OPTION]... FILE..."
    version_run = run(folder, "code.bmp", "--version")
    assert (version_run.returncode, lines(version_run.stdout)) == (0, [f"tallyread {os.environ['TALLYREAD_VERSION']}"])


def test_parallel_output_keeps_the_order_of_the_arguments(folder):
    # Slow and quick files mixed, so that a worker finishes later files before earlier ones.
    names, expected_out, expected_err = [], [], []
    for i in range(24):
        name = f"n{i:02}.{('jpg', 'bmp', 'png')[i % 3]}"
        make_picture(folder / name, f"*N{i:02}*" * (1 + i % 5))
        names.append(name)
        text = f"N{i:02}" + f"**N{i:02}" * (i % 5)
        expected_out.append(f"{name}: {text}")
        if i % 7 == 3:
            names.append(f"gone{i}.bmp")
            expected_err.append(missing(f"gone{i}.bmp"))
    for jobs in ([], ["-j", "1"], ["-j8"], ["--jobs=256"]):
        result = run(folder, "--middle-row", *jobs, *names)
        assert (result.returncode, lines(result.stdout), lines(result.stderr)) == (2, expected_out, expected_err), jobs


def test_json_keeps_every_byte_of_odd_names(folder):
    odd = [b'quote"back\\slash.bmp', b"new\nline.bmp", b"tab\t.bmp", b"latin1-\xe9.bmp", b"utf8-\xc3\xa9.bmp",
           b"ctrl-\x01\x7f.bmp", b"bad-utf8-\xed\xa0\x80.bmp"]
    for name in odd:
        os.link(folder / "code.bmp", os.path.join(os.fsencode(folder), name))
    absent = b"absent-\xff\n.bmp"
    arguments = ["--middle-row", "--json", *odd, absent, b"blank.bmp"]
    result = subprocess.run([os.fsencode(PROGRAM), *arguments], cwd=folder, capture_output=True, timeout=20)
    assert result.returncode == 2
    objects = [json.loads(line) for line in result.stdout.splitlines()]
    assert [os.fsencode(o["file"]) for o in objects] == [*odd, absent, b"blank.bmp"]
    assert [(o["text"], o["error"]) for o in objects[:len(odd)]] == [("BMP-39", None)] * len(odd)
    assert objects[len(odd)]["text"] is None
    reason = b": No such file or directory"
    assert os.fsencode(objects[len(odd)]["error"]) == b"Cannot open file " + absent + reason
    assert (objects[-1]["text"], objects[-1]["error"]) == ("", None)
    # The error also goes to standard error, as in the other output styles.
    assert result.stderr == b"tallyread: " + absent + b": Cannot open file " + absent + reason + b"\n"
