#!/usr/bin/python3
"""The interception search of bench_conveyor_intercept in numpy: every candidate's move time
at once (distance, speed reduction for short moves, the rest-to-rest time), the first one that
is at its point no later than the workpiece.

    conveyor_intercept_numpy.py REPEATS RX RY RZ WX WY WZ CONVEY_SPEED MAX_VEL ACC START_X RANGE_X

Prints the microseconds of one search and the X of the interception (-1 when none is taken).
"""
import sys
import timeit

import numpy as np


def reduce_for_distance(d, vel, acc):
    vel = np.full(d.shape, vel)
    acc = np.full(d.shape, acc)
    wanted = np.sqrt(acc * d) < 0.98 * vel
    for _ in range(1000):
        m = wanted & (np.sqrt(acc * d) < vel)
        if not m.any():
            break
        vel[m] *= 0.98
        acc[m] *= 0.98
    return vel, acc


def search(robot, work, v, vel, acc, start, stop):
    x = start + 5.0 * np.arange(max(1, int(np.ceil((stop - start) / 5.0))))
    d = np.sqrt((x - robot[0])**2 + (work[1] - robot[1])**2 + (work[2] - robot[2])**2)
    vv, aa = reduce_for_distance(d, vel, acc)
    s = vv * vv / aa
    t = np.where(d <= s, 2.0 * np.sqrt(d / aa), 2.0 * vv / aa + (d - s) / vv)
    t[d < 0.1] = 0.0
    taken = np.flatnonzero(work[0] + v * t <= x)
    if taken.size == 0:
        return -1.0, 0.0
    k = taken[0]
    return x[k], (x[k] - work[0]) / v - t[k]


def main():
    repeats = int(sys.argv[1])
    values = [float(a) for a in sys.argv[2:]]
    robot, work = values[0:3], values[3:6]
    v, vel, acc, start, stop = values[6:11]
    found, _ = search(robot, work, v, vel, acc, start, stop)
    seconds = min(timeit.repeat(lambda: search(robot, work, v, vel, acc, start, stop), number=repeats,
                                repeat=3)) / repeats
    print(seconds * 1e6, found)


if __name__ == "__main__":
    main()
