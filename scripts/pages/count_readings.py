#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""Counts what each reader finds on generated pages (see make_pages.py): this project's
`tallyread`, ZBar's `zbarimg` and zxing-cpp's `ZXingReader`, each run once per page in a process
of its own.

For each reader: symbols found, missed and wrong (a text that is not on the page, or a symbol
reported twice), pages where the reader crashed, and for the readers that say where a symbol is,
found symbols reported the wrong way up or away from where they are ("misplaced"). Then the same
per capability (each symbol's tags in its page's JSON file), so that what fails shows.

  count_readings.py PAGES                      every reader there is, on PAGES/*.json
  count_readings.py PAGES --readers tallyread --details
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
from collections import Counter, defaultdict
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import readers  # noqa: E402

READER_NAMES = ("tallyread", "zbar", "zxing")


def checkout_of(folder):
    """The top of the git checkout holding folder, or None."""
    try:
        done = subprocess.run(["git", "-C", str(folder), "rev-parse", "--show-toplevel"], capture_output=True,
                              text=True, check=False)
    except OSError:
        return None
    return Path(done.stdout.strip()) if done.returncode == 0 and done.stdout.strip() else None


def default_tallyread():
    """The default build's reader in the checkout we are run from, else in this script's one."""
    for top in (checkout_of(Path.cwd()), checkout_of(Path(__file__).resolve().parent),
                Path(__file__).resolve().parents[2]):
        if top is not None and (top / "build/default/reader/tallyread").exists():
            return top / "build/default/reader/tallyread"
    return Path("build/default/reader/tallyread")


# ---- Matching readings with the truth ---------------------------------------------------------

def inside(point, corners, margin):
    """Whether point lies in the quadrilateral of corners grown by margin pixels."""
    x, y = point
    signs = []
    for (ax, ay), (bx, by) in zip(corners, corners[1:] + corners[:1]):
        length = max(1e-9, ((bx - ax) ** 2 + (by - ay) ** 2) ** 0.5)
        signs.append(((bx - ax) * (y - ay) - (by - ay) * (x - ax)) / length)
    return all(s >= -margin for s in signs) or all(s <= margin for s in signs)


def centre(corners):
    return sum(c[0] for c in corners) / 4, sum(c[1] for c in corners) / 4


def well_placed(reading, truth):
    if reading.orientation is not None and reading.orientation != truth["orientation"]:
        return False
    if reading.corners is not None:
        margin = 0.25 * truth.get("height", 0) + 2
        return inside(centre(reading.corners), [list(c) for c in truth["corners"]], margin)
    return True


def match(truths, readings, key="text"):
    """What a page's readings come to: the truths found (with whether each is well placed), the
    truths missed, and the wrong readings with why."""
    found = []
    wrong = []
    left = list(range(len(truths)))
    for reading in readings:
        same = [i for i in left if truths[i].get(key, truths[i]["text"]) == reading.text]
        if same:
            chosen = next((i for i in same if well_placed(reading, truths[i])), same[0])
            left.remove(chosen)
            found.append((chosen, well_placed(reading, truths[chosen])))
        elif any(t.get(key, t["text"]) == reading.text for t in truths):
            wrong.append((reading, "reported twice"))
        else:
            wrong.append((reading, "not on the page"))
    return found, left, wrong


class Tally:
    def __init__(self):
        self.found = self.missed = self.wrong = self.misplaced = self.crashed = self.errors = 0
        self.by_capability = Counter()
        self.seconds = []
        self.details = []

    def add(self, page, outcome, key):
        truths = page["symbols"]
        self.seconds.append(outcome.seconds)
        if outcome.crashed:
            self.crashed += 1
            self.missed += len(truths)
            self.details.append(f"{page['file']}: crashed ({outcome.crashed}), {len(truths)} symbols missed")
            return
        if outcome.error:
            self.errors += 1
            self.details.append(f"{page['file']}: error: {outcome.error}")
        found, missed, wrong = match(truths, outcome.readings, key)
        self.found += len(found)
        self.missed += len(missed)
        self.wrong += len(wrong)
        for index, placed in found:
            self.by_capability.update(truths[index]["capabilities"])
            if not placed:
                self.misplaced += 1
                self.details.append(f"{page['file']}: misplaced {describe(truths[index])}")
        for index in missed:
            self.details.append(f"{page['file']}: missed {describe(truths[index])}")
        for reading, why in wrong:
            self.details.append(f"{page['file']}: wrong {reading.text!r} ({why})")


def describe(truth):
    return f"{truth['text']!r} turn {truth['orientation']} narrow {truth['narrow']} [{' '.join(truth['capabilities'])}]"


# ---- Running ----------------------------------------------------------------------------------

def load_pages(sources):
    pages = []
    for source in sources:
        files = sorted(source.glob("*.json")) if source.is_dir() else [source]
        for file in files:
            page = json.loads(file.read_text())
            if "symbols" in page and "file" in page:
                page["path"] = file.parent / page["file"]
                pages.append(page)
    return pages


def chosen_readers(arguments):
    made = {"tallyread": lambda: readers.Tallyread(arguments.tallyread, arguments.tallyread_option),
            "zbar": readers.Zbar, "zxing": readers.Zxing}
    chosen = []
    for name in arguments.readers:
        reader = made[name]()
        if reader.available():
            chosen.append(reader)
        else:
            print(f"count_readings: {name}: {getattr(reader, 'program', name)} not found, left out", file=sys.stderr)
    return chosen


def print_report(pages, tallies, out):
    symbols = sum(len(p["symbols"]) for p in pages)
    out.write(f"{len(pages)} pages, {symbols} Code 39 symbols\n\n")
    names = list(tallies)
    out.write(f"{'reader':<10} {'found':>6} {'missed':>6} {'wrong':>6} {'misplaced':>9} {'crashed':>7} "
              f"{'errors':>6} {'ms/page':>8}\n")
    for name, tally in tallies.items():
        milliseconds = 1000 * statistics.median(tally.seconds) if tally.seconds else 0.0
        out.write(f"{name:<10} {tally.found:>6} {tally.missed:>6} {tally.wrong:>6} {tally.misplaced:>9} "
                  f"{tally.crashed:>7} {tally.errors:>6} {milliseconds:>8.0f}\n")
    out.write("(misplaced: found, but the wrong way up or away from the symbol; crashed: pages; ms/page: median\n"
              " wall time of one process per page, several running at once)\n\n")
    totals = Counter(tag for p in pages for s in p["symbols"] for tag in s["capabilities"])
    out.write(f"{'capability':<16} {'symbols':>7}" + "".join(f" {n:>10}" for n in names) + "\n")
    for tag in sorted(totals):
        out.write(f"{tag:<16} {totals[tag]:>7}" + "".join(f" {tallies[n].by_capability[tag]:>10}" for n in names) + "\n")


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("pages", nargs="+", type=Path, help="folders of pages (or single page JSON files)")
    parser.add_argument("--readers", type=lambda t: [n for n in t.split(",") if n], default=list(READER_NAMES),
                        help="which readers, of " + ", ".join(READER_NAMES) + " (default all there are)")
    parser.add_argument("--tallyread", type=Path, default=None,
                        help="the tallyread program (default build/default/reader/tallyread of this checkout)")
    parser.add_argument("--tallyread-option", action="append", default=[],
                        help="an option for tallyread, written --tallyread-option=--check-digit (with that one, "
                             "tallyread's texts are held against the symbols' data, without the check character)")
    parser.add_argument("-j", "--jobs", type=int, default=6, help="processes at once (default 6)")
    parser.add_argument("--timeout", type=float, default=120.0, help="seconds a reader may take a page")
    parser.add_argument("--details", action="store_true", help="print every miss, wrong and misplaced reading")
    parser.add_argument("--json", type=Path, help="write every page's readings to this file")
    arguments = parser.parse_args(argv)
    unknown = [n for n in arguments.readers if n not in READER_NAMES]
    if unknown:
        parser.error(f"unknown readers {', '.join(unknown)}")
    if arguments.tallyread is None:
        arguments.tallyread = default_tallyread()
    pages = load_pages(arguments.pages)
    if not pages:
        parser.error("no pages found")
    chosen = chosen_readers(arguments)
    check_digit = "--check-digit" in arguments.tallyread_option
    jobs = [(reader, page) for page in pages for reader in chosen]
    with ThreadPoolExecutor(max(1, arguments.jobs)) as pool:
        outcomes = list(pool.map(lambda job: job[0].read(job[1]["path"], arguments.timeout), jobs))
    tallies = {reader.name: Tally() for reader in chosen}
    record = defaultdict(dict)
    for (reader, page), outcome in zip(jobs, outcomes):
        key = "data" if check_digit and reader.name == "tallyread" else "text"
        tallies[reader.name].add(page, outcome, key)
        record[str(page["path"])][reader.name] = {
            "readings": [vars(r) for r in outcome.readings], "crashed": outcome.crashed, "error": outcome.error,
            "seconds": round(outcome.seconds, 4)}
    if arguments.details:
        for name, tally in tallies.items():
            for line in tally.details:
                print(f"{name}: {line}")
        print()
    print_report(pages, tallies, sys.stdout)
    if arguments.json:
        arguments.json.write_text(json.dumps(record, indent=1) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
