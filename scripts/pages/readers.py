# SPDX-License-Identifier: Apache-2.0
"""The readers the counting tool runs on a picture file, each in a process of its own, and what
they print turned into readings: text, and where the reader says so, orientation and corners.

Orientation is this project's: the clockwise turn, 0, 90, 180 or 270 degrees, that makes the
symbol read left to right."""

import json
import shutil
import subprocess
import time
import xml.etree.ElementTree as ElementTree
from dataclasses import dataclass, field


@dataclass
class Reading:
    text: str
    orientation: int = None
    corners: list = None      # four [x, y]: start-top, stop-top, stop-bottom, start-bottom


@dataclass
class Outcome:
    readings: list = field(default_factory=list)
    crashed: str = None       # how the process ended when it did not end normally
    error: str = None         # what the reader said when it could not read the file
    seconds: float = 0.0


def run(command, timeout):
    """Runs command; returns (stdout, stderr, return code or None, seconds, how it crashed)."""
    started = time.monotonic()
    try:
        done = subprocess.run(command, capture_output=True, timeout=timeout, check=False)
    except subprocess.TimeoutExpired:
        return b"", b"", None, time.monotonic() - started, f"timed out after {timeout} s"
    seconds = time.monotonic() - started
    crashed = None
    if done.returncode < 0:
        crashed = f"signal {-done.returncode}"
    elif done.returncode >= 128:  # a shell or wrapper passing on a signal
        crashed = f"exit status {done.returncode}"
    return done.stdout, done.stderr, done.returncode, seconds, crashed


def normal_orientation(orientation, mirrored=False):
    """A mirrored reading is the unmirrored one turned half way round: the bars look alike."""
    return (int(orientation) + (180 if mirrored else 0)) % 360


# ---- This project's command-line reader ---------------------------------------------------------

def parse_tallyread(stdout):
    """Readings from `tallyread --json` output: the finding mode's {"file", "symbols", "error"}
    object, or the middle row's {"file", "text", "error"}, one per line. Returns (readings,
    error)."""
    readings = []
    error = None
    for line in stdout.decode("utf-8", "surrogateescape").splitlines():
        if not line.strip():
            continue
        answer = json.loads(line)
        if answer.get("error"):
            error = answer["error"]
        if answer.get("symbols") is not None:
            for symbol in answer["symbols"]:
                corners = symbol.get("corners")
                readings.append(Reading(symbol["text"], normal_orientation(symbol.get("orientation", 0),
                                                                            symbol.get("mirrored", False)),
                                        [list(map(float, c)) for c in corners] if corners else None))
        elif answer.get("text"):
            readings.append(Reading(answer["text"]))
    return readings, error


class Tallyread:
    name = "tallyread"

    def __init__(self, program, options=()):
        self.program = str(program)
        self.options = list(options)

    def available(self):
        return shutil.which(self.program) is not None

    def read(self, file, timeout):
        stdout, stderr, status, seconds, crashed = run([self.program, "--json", *self.options, str(file)], timeout)
        outcome = Outcome(crashed=crashed, seconds=seconds)
        if crashed is None:
            try:
                outcome.readings, outcome.error = parse_tallyread(stdout)
            except (ValueError, KeyError, TypeError) as problem:
                outcome.error = f"unreadable output ({problem}): {stdout[:200]!r}"
            if status == 2 and outcome.error is None:
                outcome.error = stderr.decode("utf-8", "replace").strip() or "exit status 2"
        return outcome


# ---- ZBar -------------------------------------------------------------------------------------

# ZBar names the way a symbol lies by where the top of its bars points: UP reads as printed,
# RIGHT reads from the top of the picture down (turned a quarter clockwise).
ZBAR_ORIENTATIONS = {"UP": 0, "RIGHT": 270, "DOWN": 180, "LEFT": 90}


def parse_zbar(stdout):
    readings = []
    text = stdout.decode("utf-8", "replace")
    if not text.strip():
        return readings
    root = ElementTree.fromstring(text)
    for symbol in root.iter():
        if not symbol.tag.endswith("symbol") or symbol.get("type") != "CODE-39":
            continue
        data = next((child.text or "" for child in symbol if child.tag.endswith("data")), "")
        readings.append(Reading(data, ZBAR_ORIENTATIONS.get(symbol.get("orientation", ""))))
    return readings


class Zbar:
    name = "zbar"
    program = "zbarimg"

    def available(self):
        return shutil.which(self.program) is not None

    def read(self, file, timeout):
        stdout, stderr, status, seconds, crashed = run(
            [self.program, "--nodbus", "--xml", "-q", "-Sdisable", "-Scode39.enable", str(file)], timeout)
        outcome = Outcome(crashed=crashed, seconds=seconds)
        if crashed is None:
            if status not in (0, 4):  # 4: read, nothing found
                outcome.error = stderr.decode("utf-8", "replace").strip() or f"exit status {status}"
            else:
                outcome.readings = parse_zbar(stdout)
        return outcome


# ---- zxing-cpp --------------------------------------------------------------------------------

def parse_zxing(stdout):
    """Readings from ZXingReader's blocks of "Name: value" lines, one block per symbol."""
    readings = []
    current = {}

    def finish():
        if "Bytes" in current:
            text = bytes.fromhex(current["Bytes"]).decode("latin-1")
            orientation = None
            if "Rotation" in current:
                # zxing-cpp gives the counterclockwise turn that makes it read left to right.
                orientation = (360 - int(current["Rotation"].split()[0])) % 360
                orientation = normal_orientation(orientation, current.get("IsMirrored") == "true")
            corners = None
            if "Position" in current:
                corners = [[float(v) for v in point.split("x")] for point in current["Position"].split()]
            readings.append(Reading(text, orientation, corners if corners and len(corners) == 4 else None))
        current.clear()

    for line in stdout.decode("utf-8", "replace").splitlines():
        name, colon, value = line.partition(":")
        if not colon:
            continue
        if name.strip() == "Text" and current:
            finish()
        current[name.strip()] = value.strip()
    finish()
    return readings


class Zxing:
    name = "zxing"
    program = "ZXingReader"

    def available(self):
        return shutil.which(self.program) is not None

    def read(self, file, timeout):
        # Trying harder and turning the picture are ZXingReader's defaults.
        stdout, stderr, status, seconds, crashed = run([self.program, "-format", "Code39", str(file)], timeout)
        outcome = Outcome(crashed=crashed, seconds=seconds)
        if crashed is None:
            if status != 0:
                outcome.error = stderr.decode("utf-8", "replace").strip() or f"exit status {status}"
            else:
                outcome.readings = parse_zxing(stdout)
        return outcome
