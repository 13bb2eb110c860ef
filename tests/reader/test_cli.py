# SPDX-License-Identifier: Apache-2.0
"""The tallyread program as users run it: what it prints, where, and its exit status."""
import json
import os
import subprocess

import pytest

PROGRAM = os.environ["TALLYREAD_PROGRAM"]
PICTURE_MAKER = os.environ["TALLY_SAMPLE_BARCODE"]


def make_picture(path, text):
    subprocess.run([PICTURE_MAKER, os.fspath(path), text], check=True)


@pytest.fixture(scope="module")
def folder(tmp_path_factory):
    """Pictures and things that are none, named so that names and contents disagree."""
    folder = tmp_path_factory.mktemp("pictures")
    make_picture(folder / "code.bmp", "*BMP-39*")
    make_picture(folder / "code.jpg", "*JPEG-39*")
    make_picture(folder / "blank.bmp", "")
    (folder / "jpeg-named.bmp").write_bytes((folder / "code.jpg").read_bytes())
    (folder / "broken.bmp").write_bytes(b"BM" + bytes(40))
    (folder / "notes.txt").write_text("not a picture\n")
    (folder / "empty.jpg").write_bytes(b"")
    os.mkfifo(folder / "pipe.bmp")
    (folder / "folder.bmp").mkdir()
    return folder


def run(folder, *arguments):
    # A program that blocks on the FIFO fails here instead of hanging the suite.
    return subprocess.run([PROGRAM, *arguments], cwd=folder, capture_output=True, timeout=20)


def lines(output):
    return output.decode().splitlines()


UNKNOWN = "not a BMP or JPEG picture (--type forces a reader)"

# arguments, exit status, standard output, standard error
RUNS = [
    (["code.bmp", "code.jpg", "jpeg-named.bmp"], 0,
     ["code.bmp: BMP-39", "code.jpg: JPEG-39", "jpeg-named.bmp: JPEG-39"], []),
    (["code.bmp", "blank.bmp"], 1, ["code.bmp: BMP-39", "blank.bmp: "], []),
    (["absent.bmp", "code.bmp"], 2, ["code.bmp: BMP-39"], ["tallyread: absent.bmp: Cannot open file absent.bmp"]),
    (["blank.bmp", "broken.bmp", "code.jpg"], 2,
     ["blank.bmp: ", "code.jpg: JPEG-39"], ["tallyread: broken.bmp: Bitmap image is not valid"]),
    (["-q", "code.jpg", "blank.bmp", "code.bmp"], 1, ["JPEG-39", "", "BMP-39"], []),
    (["-q", "absent.bmp", "code.bmp"], 2, ["BMP-39"], ["tallyread: absent.bmp: Cannot open file absent.bmp"]),
    (["--type=bmp", "jpeg-named.bmp"], 2, [], ["tallyread: jpeg-named.bmp: Bitmap image is not valid"]),
    (["--type", "jpeg", "code.bmp"], 2, [], ["tallyread: code.bmp: JPEG error #53"]),
    (["--type=jpeg", "code.jpg"], 0, ["code.jpg: JPEG-39"], []),
    (["notes.txt", "empty.jpg"], 2, [], [f"tallyread: notes.txt: {UNKNOWN}", f"tallyread: empty.jpg: {UNKNOWN}"]),
    # Only regular files are opened, and never so that the program waits for a writer.
    (["pipe.bmp", "folder.bmp", "--type=bmp"], 2, [],
     ["tallyread: pipe.bmp: Cannot open file pipe.bmp", "tallyread: folder.bmp: Cannot open file folder.bmp"]),
    (["code.bmp", "--", "-q"], 2, ["code.bmp: BMP-39"], ["tallyread: -q: Cannot open file -q"]),
]


@pytest.mark.parametrize("arguments, status, stdout, stderr", RUNS, ids=[" ".join(r[0]) for r in RUNS])
def test_output_and_exit_status(folder, arguments, status, stdout, stderr):
    result = run(folder, *arguments)
    assert (result.returncode, lines(result.stdout), lines(result.stderr)) == (status, stdout, stderr)


USAGE_ERRORS = [
    ([], "no files given"),
    (["--bogus", "code.bmp"], "unknown option '--bogus'"),
    (["-j", "0", "code.bmp"], "-j needs a whole number from 1 to 256, not '0'"),
    (["--type=gif", "code.bmp"], "unknown type 'gif' (use bmp or jpeg)"),
    (["-q", "--json", "code.bmp"], "-q and --json cannot be used together"),
    (["code.bmp", "--jobs"], "option '--jobs' needs a value"),
]


@pytest.mark.parametrize("arguments, message", USAGE_ERRORS, ids=[m for _, m in USAGE_ERRORS])
def test_usage_errors_read_nothing(folder, arguments, message):
    result = run(folder, *arguments)
    assert result.returncode == 2
    assert result.stdout == b""
    assert lines(result.stderr) == [f"tallyread: {message}", "Try 'tallyread --help' for more information."]


def test_help_and_version(folder):
    help_run = run(folder, "--help")
    assert help_run.returncode == 0 and lines(help_run.stdout)[0] == "Usage: tallyread [OPTION]... FILE..."
    version_run = run(folder, "code.bmp", "--version")
    assert (version_run.returncode, lines(version_run.stdout)) == (0, [f"tallyread {os.environ['TALLYREAD_VERSION']}"])


def test_parallel_output_keeps_the_order_of_the_arguments(folder):
    # Slow and quick files mixed, so that a worker finishes later files before earlier ones.
    names, expected_out, expected_err = [], [], []
    for i in range(24):
        name = f"n{i:02}.{'jpg' if i % 3 else 'bmp'}"
        make_picture(folder / name, f"*N{i:02}*" * (1 + i % 5))
        names.append(name)
        text = f"N{i:02}" + f"**N{i:02}" * (i % 5)
        expected_out.append(f"{name}: {text}")
        if i % 7 == 3:
            names.append(f"gone{i}.bmp")
            expected_err.append(f"tallyread: gone{i}.bmp: Cannot open file gone{i}.bmp")
    for jobs in ([], ["-j", "1"], ["-j8"], ["--jobs=256"]):
        result = run(folder, *jobs, *names)
        assert (result.returncode, lines(result.stdout), lines(result.stderr)) == (2, expected_out, expected_err), jobs


def test_json_keeps_every_byte_of_odd_names(folder):
    odd = [b'quote"back\\slash.bmp', b"new\nline.bmp", b"tab\t.bmp", b"latin1-\xe9.bmp", b"utf8-\xc3\xa9.bmp",
           b"ctrl-\x01\x7f.bmp", b"bad-utf8-\xed\xa0\x80.bmp"]
    for name in odd:
        os.link(folder / "code.bmp", os.path.join(os.fsencode(folder), name))
    absent = b"absent-\xff\n.bmp"
    arguments = ["--json", *odd, absent, b"blank.bmp"]
    result = subprocess.run([os.fsencode(PROGRAM), *arguments], cwd=folder, capture_output=True, timeout=20)
    assert result.returncode == 2
    objects = [json.loads(line) for line in result.stdout.splitlines()]
    assert [os.fsencode(o["file"]) for o in objects] == [*odd, absent, b"blank.bmp"]
    assert [(o["text"], o["error"]) for o in objects[:len(odd)]] == [("BMP-39", None)] * len(odd)
    assert objects[len(odd)]["text"] is None
    assert os.fsencode(objects[len(odd)]["error"]) == b"Cannot open file " + absent
    assert (objects[-1]["text"], objects[-1]["error"]) == ("", None)
    # The error also goes to standard error, as in the other output styles.
    assert result.stderr == b"tallyread: " + absent + b": Cannot open file " + absent + b"\n"
