#!/usr/bin/env python3
"""Pipe-intersection workpiece from six points (three per circle), by least squares.

Reads 18 numbers (A1 A2 A3 B1 B2 B3, x y z each) from argv[1]; prints
"R r e delta", "origin x y z" and "z x y z" (the frame's z axis)."""
import sys

import numpy as np
from scipy.linalg import lstsq, svd


def circle(p):
    # Centre: on the points' plane and equidistant from all three.
    n = np.cross(p[1] - p[0], p[2] - p[0])
    a = np.array([p[1] - p[0], p[2] - p[0], n])
    b = np.array([(p[1] @ p[1] - p[0] @ p[0]) / 2, (p[2] @ p[2] - p[0] @ p[0]) / 2, n @ p[0]])
    c = lstsq(a, b)[0]
    # Plane normal as the smallest singular direction of the centred points.
    normal = svd(p - p.mean(axis=0))[2][-1]
    return c, np.linalg.norm(p[0] - c), normal


v = np.array([float(x) for x in open(sys.argv[1]).read().split()]).reshape(6, 3)
ca, ra, na = circle(v[:3])
cb, rb, nb = circle(v[3:])
if na[2] < 0:
    na = -na
if nb[1] < 0:
    nb = -nb
# Closest points of the two axes: ca + s na and cb + t nb.
s, t = lstsq(np.array([na, -nb]).T, cb - ca)[0]
foot = ca + s * na
e = np.linalg.norm(foot - (cb + t * nb))
delta = np.arccos(np.clip(na @ nb, -1, 1)) - np.pi / 2
print("R", rb, ra, e, delta)
print("origin", *foot)
print("z", *(na if na[2] > 0 else -na))
