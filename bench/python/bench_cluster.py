# SPDX-License-Identifier: Apache-2.0
"""Pages per second of examples/find_archive.py on a local Dask cluster of 1, 2 and 4 workers.

The pages (96 by default) are A4 at 300 dots per inch (2480 x 3508), grey PNG, two symbols each,
written once into a scratch folder and read once before timing, so that the rounds read them from
memory. One cluster of 4 worker processes of one thread each, as the script starts it, every worker
pinned to a core of its own; a run on n workers keeps its tasks on the first n of them. Each round times every worker count once, the
order turning from round to round, and the medians of the rounds are compared. The client, the
scheduler and the workers' nannies share one more core.

Run it through the bench_cluster launcher the build writes, on 5 free cores:
    taskset -c 2-6 build/default/bench/python/bench_cluster [--pages 96] [--rounds 5] [--batch 1]
The first core of the set runs the client, the next four one worker each.
"""
import argparse
import json
import os
import statistics
import sys
import tempfile
import time

from PIL import Image

import find_archive
from pages import Painter, Placement, paint_page

WIDTH, HEIGHT = 2480, 3508
WORKER_COUNTS = (1, 2, 4)
TARGET_SPEED_UP = 3.2


class Discard:
    def writelines(self, lines):
        pass


class Keep:
    def __init__(self):
        self.records = []

    def writelines(self, lines):
        self.records.extend(json.loads(line) for line in lines)


def pin_every_thread(core):
    """Binds every thread of the calling process, and so the threads they start, to core."""
    for thread in os.listdir("/proc/self/task"):
        os.sched_setaffinity(int(thread), {core})


def write_pages(folder, count, painter):
    paths = []
    for index in range(count):
        # One symbol across the middle row, one sideways above it.
        placements = [Placement(f"*SHEET-{index:03d}*", 1800, 300, 1),
                      Placement(f"*PAGE-{index:03d}*", 300, 1700, 0)]
        path = os.path.join(folder, f"page-{index:03d}.png")
        Image.fromarray(paint_page(painter, WIDTH, HEIGHT, placements)).save(path)
        paths.append(path)
    return paths


def read_once(client, paths, workers, batch):
    started = time.perf_counter()
    find_archive.read_archive(client, paths, Discard(), batch_size=batch, workers=workers)
    return len(paths) / (time.perf_counter() - started)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n", 1)[0])
    parser.add_argument("--pages", type=int, default=96)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--batch", type=int, default=1, help="files one task reads")
    command = parser.parse_args()
    cores = sorted(os.sched_getaffinity(0))
    if len(cores) < 1 + max(WORKER_COUNTS):
        sys.exit(f"needs {1 + max(WORKER_COUNTS)} cores (one for the client, one for each worker), "
                 f"has {len(cores)}: run it as taskset -c 2-6 {sys.argv[0]}")
    client_core, worker_cores = cores[0], cores[1:1 + max(WORKER_COUNTS)]
    pin_every_thread(client_core)  # before the cluster starts, so its threads and processes start here

    from dask.distributed import Client

    with tempfile.TemporaryDirectory(prefix="tally-cluster-") as folder:
        paths = write_pages(folder, command.pages, Painter())
        with find_archive.local_cluster(max(WORKER_COUNTS)) as cluster, Client(cluster) as client:
            addresses = sorted(client.nthreads())
            for address, core in zip(addresses, worker_cores):
                client.run(pin_every_thread, core, workers=[address])
            if client.run(os.sched_getaffinity, 0) != {a: {c} for a, c in zip(addresses, worker_cores)}:
                sys.exit("the workers could not be pinned to cores of their own")
            # A warm-up on every worker: the pages come into memory and every worker imports the module.
            kept = Keep()
            find_archive.read_archive(client, paths, kept, batch_size=command.batch)
            if len(kept.records) != len(paths) or not all(record["symbols"] for record in kept.records):
                sys.exit("the warm-up did not find a symbol on every page")
            rates = {count: [] for count in WORKER_COUNTS}
            for round_index in range(command.rounds):
                turn = round_index % len(WORKER_COUNTS)
                for count in WORKER_COUNTS[turn:] + WORKER_COUNTS[:turn]:
                    rates[count].append(read_once(client, paths, addresses[:count], command.batch))

    medians = {count: statistics.median(values) for count, values in rates.items()}
    print(f"{command.pages} pages of {WIDTH} x {HEIGHT} grey PNG, two symbols each, {command.batch} a task, "
          f"medians of {command.rounds} rounds; client on core {client_core}, workers on cores "
          f"{', '.join(map(str, worker_cores))}")
    for count in WORKER_COUNTS:
        print(f"{count} worker{'s' if count > 1 else ' '} of 1 thread: {medians[count]:7.1f} pages/s  "
              f"(rounds {', '.join(f'{rate:.1f}' for rate in rates[count])})")
    for count in WORKER_COUNTS[1:]:
        ratio = medians[count] / medians[1]
        verdict = f" (target at least {TARGET_SPEED_UP}: {'met' if ratio >= TARGET_SPEED_UP else 'NOT met'})" \
            if count == max(WORKER_COUNTS) else ""
        print(f"ratio {count} to 1 worker: {ratio:.2f}{verdict}")


if __name__ == "__main__":
    main()
