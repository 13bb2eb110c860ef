#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""Finds the Code 39 symbols on every page of an archive of pictures with Dask, one JSON line per page.

Each line is what `tallyread --json` prints for the page, with the same keys in the same order:

    {"file":"scans/0001.png","symbols":[{"text":"HELLO-39","orientation":0,"mirrored":false,
     "corners":[[30,12],[612,12],[612,132],[30,132]],"lines":14}],"error":null}

(on one line), "page": n after "file" for the pages of a multi-page TIFF, and "symbols":null with
the reason in "error" for a file that cannot be read. Lines come in the order of the files: the
arguments as given, the files of a folder sorted by name. The exit status is the reader's: 0 when
every page held a symbol, 1 when some page held none, 2 when some file could not be read.

Workers open the files by their names, so on a cluster every worker must see the archive at the
same path (a shared file system), and have the tallyread module and its library installed.

    find_archive.py --workers 8 scans/ > symbols.jsonl            # a cluster on this machine
    find_archive.py --scheduler tcp://scheduler:8786 scans/ ...   # an existing cluster

See docs/cluster.md.
"""
import argparse
import collections
import contextlib
import itertools
import os
import signal
import stat
import sys
import traceback

import numpy
from PIL import Image, ImageSequence

import tallyread

# The suffixes of the files taken from a folder (any case); files named on the command line are
# read whatever their names say.
PICTURE_SUFFIXES = (".png", ".tif", ".tiff", ".jpg", ".jpeg", ".bmp")
# Batches each worker thread has queued beside the one it reads, so that none waits for work.
BATCHES_AHEAD_PER_THREAD = 3

# The C library's allocator in each worker process this script starts. Every page allocates and
# frees buffers of its size (Pillow's pixels, the copy that find() reads); by default a Dask worker
# hands freed memory back to the kernel at once, and touching it afresh for the next page costs
# half as much again as the rest of the page's reading. Buffers up to 32 MiB (a 300 dpi A4 page is
# 8.7 MB) come from the heap instead, and up to 256 MiB of freed memory is kept for the next page.
# The allocator reads these when a process starts, so they go to the workers before they are spawned.
WORKER_ALLOCATOR = {"MALLOC_MMAP_THRESHOLD_": str(32 << 20), "MALLOC_TRIM_THRESHOLD_": str(256 << 20)}

NO_SYMBOL, UNREADABLE = 1, 2
PROGRAM = "find_archive.py"


# ---- On the workers: reading the pages of files --------------------------------------------------

def find_in_files(paths, options):
    """The JSON lines of every page of each file, the exit status they add up to, and the errors
    as "FILE: MESSAGE"."""
    lines, status, errors = [], 0, []
    for path in paths:
        for record in _file_records(path, options):
            status = max(status, _status_of(record))
            if record["error"] is not None:
                errors.append(f"{record['file']}: {record['error']}")
            lines.append(_json_line(record))
    return lines, status, errors


def _file_records(path, options):
    shown = os.fsdecode(path)
    try:
        with _open_regular_file(path) as file, Image.open(file) as picture:
            # One page at a time: a multi-page file never holds more than one page's pixels.
            found = [_found(page, options) for page in ImageSequence.Iterator(picture)]
    except Image.UnidentifiedImageError:
        return [_error_record(shown, "not a picture that Pillow reads")]
    except (OSError, ValueError, SyntaxError, Image.DecompressionBombError) as error:
        # Pillow reports broken files as OSError, ValueError or SyntaxError, and pictures over its
        # pixel limit (about 179 million) as DecompressionBombError before it decodes them.
        return [_error_record(shown, _message(shown, error))]
    if len(found) == 1:
        return [{"file": shown, "symbols": found[0], "error": None}]
    return [{"file": shown, "page": number, "symbols": symbols, "error": None}
            for number, symbols in enumerate(found, 1)]


def _open_regular_file(path):
    """The file, opened without waiting; a FIFO, a device or a folder is refused, not read."""
    descriptor = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC)
    file = open(descriptor, "rb")
    if not stat.S_ISREG(os.fstat(descriptor).st_mode):
        file.close()
        raise OSError(f"Cannot open file {os.fsdecode(path)}: not a regular file")
    return file


def _error_record(shown, message):
    return {"file": shown, "symbols": None, "error": message}


def _message(shown, error):
    if isinstance(error, OSError) and error.strerror and error.filename is not None:
        return f"Cannot open file {shown}: {error.strerror}"
    return str(error) or type(error).__name__


def _found(page, options):
    if page.format == "JPEG":
        page.draft("L", page.size)  # libjpeg's own grey output, as the command-line reader decodes JPEG
    # find() takes every Pillow mode as decode() does.
    return [_symbol_record(symbol) for symbol in tallyread.find(page, **options)]


def _symbol_record(symbol):
    return {
        "text": symbol.text,
        "orientation": symbol.orientation,
        "mirrored": symbol.mirrored,
        "corners": [[x, y] for x, y in symbol.corners],
        "lines": symbol.lines,
    }


def _status_of(record):
    if record["error"] is not None:
        return UNREADABLE
    return 0 if record["symbols"] else NO_SYMBOL


# ---- JSON as the command-line reader writes it ----------------------------------------------------

_SHORT_ESCAPES = {'"': '\\"', "\\": "\\\\", "\b": "\\b", "\f": "\\f", "\n": "\\n", "\r": "\\r", "\t": "\\t"}


def _json_string(text):
    """text as a JSON string: UTF-8 kept, controls and DEL as \\u00XX, and a file name's bytes that
    are no UTF-8 (surrogates from os.fsdecode) as \\udcXX, so that os.fsencode gives them back."""
    out = ['"']
    for character in text:
        code = ord(character)
        if character in _SHORT_ESCAPES:
            out.append(_SHORT_ESCAPES[character])
        elif code < 0x20 or code == 0x7F or 0xD800 <= code <= 0xDFFF:
            out.append(f"\\u{code:04x}")
        else:
            out.append(character)
    out.append('"')
    return "".join(out)


def _json_number(value):
    """A corner's coordinate in the shortest form that reads back as the same 32-bit float."""
    return numpy.format_float_positional(numpy.float32(value), trim="-")


def _json_value(value):
    if value is None:
        return "null"
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, int):
        return str(value)
    if isinstance(value, float):
        return _json_number(value)
    if isinstance(value, str):
        return _json_string(value)
    if isinstance(value, list):
        return "[" + ",".join(_json_value(item) for item in value) + "]"
    return "{" + ",".join(f"{_json_string(key)}:{_json_value(item)}" for key, item in value.items()) + "}"


def _json_line(record):
    return _json_value(record) + "\n"


# ---- On the client: the archive, the cluster and the output ----------------------------------------

def archive_files(arguments):
    """The files named, with every picture file under the folders named, each folder sorted by name."""
    for argument in arguments:
        if os.path.isdir(argument):
            for folder, subfolders, names in os.walk(argument):
                subfolders.sort()
                for name in sorted(names):
                    if name.lower().endswith(PICTURE_SUFFIXES):
                        yield os.path.join(folder, name)
        else:
            yield argument


def _batches(paths, size):
    iterator = iter(paths)
    while batch := list(itertools.islice(iterator, size)):
        yield batch


def read_archive(client, paths, output, *, options=None, batch_size=8, workers=None):
    """Writes the JSON lines of every page of paths to output, in order; returns the exit status.

    workers, a list of worker addresses, keeps the reading on those workers; by default any.
    Only a few batches per worker thread are in flight at once, so an archive of millions of pages
    costs the client no more memory than a few thousand.
    """
    options = options or {}
    threads = client.nthreads()
    if workers is not None:
        threads = {address: count for address, count in threads.items() if address in workers}
    in_flight_limit = max(1, sum(threads.values())) * (1 + BATCHES_AHEAD_PER_THREAD)
    pending = collections.deque()
    status = 0

    def write_oldest():
        nonlocal status
        lines, batch_status, errors = pending.popleft().result()
        for error in errors:
            print(f"{PROGRAM}: {error}", file=sys.stderr)
        output.writelines(lines)
        status = max(status, batch_status)

    for batch in _batches(paths, batch_size):
        pending.append(client.submit(find_in_files, batch, options, workers=workers, allow_other_workers=False,
                                     pure=False))
        if len(pending) >= in_flight_limit:
            write_oldest()
    while pending:
        write_oldest()
    return status


def _command_line(arguments):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n", 1)[0])
    parser.add_argument("paths", nargs="+", metavar="PATH", help="picture files, or folders to read every picture of")
    where = parser.add_mutually_exclusive_group()
    where.add_argument("--scheduler", metavar="ADDRESS", help="the scheduler of a running cluster (tcp://host:8786)")
    where.add_argument("--workers", type=int, metavar="N",
                       help="start a cluster of N worker processes on this machine (default: one per core)")
    parser.add_argument("--threads-per-worker", type=int, default=1, metavar="N",
                        help="threads of each worker this script starts (default 1)")
    parser.add_argument("--batch", type=int, default=8, metavar="N", help="files one task reads (default 8)")
    parser.add_argument("--output", "-o", metavar="FILE", help="write the lines to FILE instead of standard output")
    parser.add_argument("--full-ascii", action="store_true", help="translate full ASCII pairs such as +A")
    parser.add_argument("--check-digit", action="store_true", help="verify and remove the modulo 43 check character")
    command = parser.parse_args(arguments)
    for name in ("workers", "threads_per_worker", "batch"):
        if getattr(command, name) is not None and getattr(command, name) < 1:
            parser.error(f"--{name.replace('_', '-')} needs a whole number of at least 1")
    return command


def local_cluster(workers, threads_per_worker=1):
    """A cluster of worker processes on this machine's loopback address, without a dashboard."""
    import dask
    from dask.distributed import LocalCluster

    environment = {**dask.config.get("distributed.nanny.pre-spawn-environ"), **WORKER_ALLOCATOR}
    with dask.config.set({"distributed.nanny.pre-spawn-environ": environment}):
        return LocalCluster(n_workers=workers, threads_per_worker=threads_per_worker, processes=True,
                            host="127.0.0.1", dashboard_address=None)


def _cluster(command):
    """The cluster the command line names (a context to close when done), and how to connect to it."""
    from dask.distributed import Client

    if command.scheduler:
        return contextlib.nullcontext(), lambda _: Client(command.scheduler)
    return local_cluster(command.workers or len(os.sched_getaffinity(0)), command.threads_per_worker), Client


def main(arguments=None):
    command = _command_line(arguments)
    options = {"full_ascii": command.full_ascii, "check_digit": command.check_digit}
    try:
        output = open(command.output, "w", encoding="utf-8") if command.output else sys.stdout
    except OSError as error:
        print(f"{PROGRAM}: cannot write {command.output}: {error.strerror}", file=sys.stderr)
        return UNREADABLE
    try:
        with contextlib.ExitStack() as stack:
            if output is not sys.stdout:
                stack.enter_context(output)
            cluster, connect = _cluster(command)
            stack.enter_context(cluster)
            client = stack.enter_context(connect(cluster))  # closed before the cluster it talks to
            return read_archive(client, archive_files(command.paths), output, options=options,
                                batch_size=command.batch)
    except BrokenPipeError:
        # Whoever read the lines has gone (head, say): stop quietly with the status a shell gives cat then.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return 128 + signal.SIGPIPE
    except Exception:  # a lost cluster or a task that failed on a worker: not a page without a symbol
        traceback.print_exc()
        return UNREADABLE


if __name__ == "__main__":
    sys.exit(main())
