# SPDX-License-Identifier: Apache-2.0
"""tallyread.decode() from Python against the C++ call on the same pixels.

A clean 2500 x 1200 grey array, 10,000 decodes on each side, timed one by one and interleaved in
blocks of 100 (the order of the two sides alternating), so that a busy machine slows both alike.
Prints both medians and their difference; the target is a difference of at most 20 us.
Run it through the bench_python launcher the build writes, pinned to one core.
"""
import ctypes
import statistics
import sys
import time

import numpy

import tallyread

WIDTH, HEIGHT = 2500, 1200
TEXT = "TALLYREAD-0123456789"
BLOCKS, PER_BLOCK = 100, 100
TARGET_US = 20.0


def main(timer_library):
    timer = ctypes.CDLL(timer_library)
    timer.tallybench_paint_clean.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
    timer.tallybench_time_decodes.argtypes = [ctypes.POINTER(tallyread.Bitmap), ctypes.c_int,
                                              ctypes.POINTER(ctypes.c_int64)]
    grey = numpy.empty((HEIGHT, WIDTH), numpy.uint8)
    timer.tallybench_paint_clean(grey.ctypes.data, WIDTH, HEIGHT)
    if tallyread.decode(grey) != TEXT:
        sys.exit("the clean symbol was not read")
    view = tallyread._view(grey)  # the same pixels, for the C++ side

    decode, clock = tallyread.decode, time.perf_counter_ns
    python_ns = []
    cpp_ns = (ctypes.c_int64 * (BLOCKS * PER_BLOCK))()
    for block in range(BLOCKS):
        for side in ((0, 1) if block % 2 == 0 else (1, 0)):
            if side == 0:
                for _ in range(PER_BLOCK):
                    started = clock()
                    decode(grey)
                    python_ns.append(clock() - started)
            else:
                start = ctypes.cast(ctypes.byref(cpp_ns, block * PER_BLOCK * 8), ctypes.POINTER(ctypes.c_int64))
                timer.tallybench_time_decodes(ctypes.byref(view.bitmap), PER_BLOCK, start)

    python_us = statistics.median(python_ns) / 1000
    cpp_us = statistics.median(cpp_ns) / 1000
    difference = python_us - cpp_us
    print(f"decodes per side: {len(python_ns)} ({WIDTH} x {HEIGHT} grey, clean symbol)")
    print(f"median, Python tallyread.decode(array): {python_us:.2f} us")
    print(f"median, C++ getImage39Code(&bitmap):    {cpp_us:.2f} us")
    print(f"difference: {difference:.2f} us (target at most {TARGET_US:.0f} us): "
          f"{'met' if difference <= TARGET_US else 'NOT met'}")


if __name__ == "__main__":
    main(sys.argv[1])
