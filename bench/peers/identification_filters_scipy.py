#!/usr/bin/python3
"""The three zero-phase filters of one joint from bench_dynamics_identification with
scipy.signal.lfilter: each signal padded by odd reflection at both ends (3 x the filter's order
samples), filtered forward from rest, reversed, filtered again and cut back.

    identification_filters_scipy.py IN OUT REPEATS

IN: the angle filter's b and a, the torque filter's b and a, the angle samples and the torque
samples, one line each. OUT gets the three filtered signals (angle, torque, angle), one line
each. Prints the milliseconds of the three filters.
"""
import sys
import timeit

import numpy as np
from scipy.signal import lfilter


def zero_phase(b, a, x):
    e = max(1, 3 * (max(len(a), len(b)) - 1))
    padded = np.concatenate([2.0 * x[0] - x[e:0:-1], x, 2.0 * x[-1] - x[-2:-e - 2:-1]])
    forward = lfilter(b, a, padded)
    backward = lfilter(b, a, forward[::-1])
    return backward[::-1][e:e + len(x)]


def three(ab, aa, tb, ta, angle, torque):
    return zero_phase(ab, aa, angle), zero_phase(tb, ta, torque), zero_phase(ab, aa, angle)


def main():
    rows = [np.array([float(v) for v in line.split()]) for line in open(sys.argv[1]).read().strip().split("\n")]
    ab, aa, tb, ta, angle, torque = rows
    out = three(ab, aa, tb, ta, angle, torque)
    with open(sys.argv[2], "w") as f:
        for signal in out:
            f.write(" ".join(repr(v) for v in signal) + "\n")
    repeats = int(sys.argv[3])
    seconds = min(timeit.repeat(lambda: three(ab, aa, tb, ta, angle, torque), number=repeats, repeat=3)) / repeats
    print(seconds * 1e3)


if __name__ == "__main__":
    main()
