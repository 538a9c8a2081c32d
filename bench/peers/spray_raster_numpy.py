#!/usr/bin/python3
"""The plane spray raster of bench_spray_raster in numpy: the layers' two ends from
the taught points, each end's pose through a rotation matrix and a unit quaternion
(vectorised over the layers), the passes of every layer in zig-zag order, the first point dropped.

    spray_raster_numpy.py LAYERS APPEND REPEATS X1 Y1 Z1 A1 B1 C1 ... X4 Y4 Z4 A4 B4 C4

Prints the microseconds of one raster, its number of points and the sum of their x, y and z.
"""
import sys
import timeit

import numpy as np


def matrices(angles, n):
    """n rotation matrices Rz(c) Ry(b) Rx(a) of the angles (a, b, c)."""
    sa, sb, sc = np.sin(angles)
    ca, cb, cc = np.cos(angles)
    r = np.array([[cc * cb, cc * sb * sa - sc * ca, cc * sb * ca + sc * sa],
                  [sc * cb, sc * sb * sa + cc * ca, sc * sb * ca - cc * sa], [-sb, cb * sa, cb * ca]])
    return np.broadcast_to(r, (n, 3, 3))


def unit_quaternions(r):
    """The unit quaternions (w, x, y, z) of the matrices r (n x 3 x 3)."""
    w = 0.5 * np.sqrt(np.maximum(0.0, 1.0 + r[:, 0, 0] + r[:, 1, 1] + r[:, 2, 2]))
    x = np.copysign(0.5 * np.sqrt(np.maximum(0.0, 1.0 + r[:, 0, 0] - r[:, 1, 1] - r[:, 2, 2])), r[:, 2, 1] - r[:, 1, 2])
    y = np.copysign(0.5 * np.sqrt(np.maximum(0.0, 1.0 - r[:, 0, 0] + r[:, 1, 1] - r[:, 2, 2])), r[:, 0, 2] - r[:, 2, 0])
    z = np.copysign(0.5 * np.sqrt(np.maximum(0.0, 1.0 - r[:, 0, 0] - r[:, 1, 1] + r[:, 2, 2])), r[:, 1, 0] - r[:, 0, 1])
    q = np.stack([w, x, y, z], axis=1)
    return q / np.linalg.norm(q, axis=1)[:, None]


def quaternion_matrices(q):
    w, x, y, z = q.T
    return np.stack([
        np.stack([1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)], axis=1),
        np.stack([2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)], axis=1),
        np.stack([2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)], axis=1)
    ],
                    axis=1)


def poses(xyz, angles):
    """Poses at the positions xyz (n x 3) with the orientation of the taught angles."""
    n = xyz.shape[0]
    r = quaternion_matrices(unit_quaternions(matrices(angles, n)))
    a = np.arctan2(r[:, 2, 1], r[:, 2, 2])
    b = np.arctan2(-r[:, 2, 0], np.hypot(r[:, 0, 0], r[:, 1, 0]))
    c = np.arctan2(r[:, 1, 0], r[:, 0, 0])
    return np.hstack([xyz, np.stack([a, b, c], axis=1), np.zeros((n, 1))])


def raster(p, layers, append):
    step = 1.0 / (layers - 1) if layers >= 2 else 0.0
    t = (np.arange(layers) * step)[:, None]
    e = p[2, :3] - p[1, :3]
    starts = poses(p[0, :3] + t * e, p[0, 3:6])
    ends = poses(p[1, :3] + t * e, p[1, 3:6])
    i = np.arange(layers)[:, None]
    k = np.arange(append + 2)[None, :]
    index = (((append + 1) % 2) * (i % 2) + k) % 2
    both = np.stack([starts, ends], axis=1)
    points = both[np.repeat(np.arange(layers), append + 2), index.ravel()]
    return points[1:]


def main():
    layers, append, repeats = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
    p = np.array([float(v) for v in sys.argv[4:28]]).reshape(4, 6)
    points = raster(p, layers, append)
    seconds = min(timeit.repeat(lambda: raster(p, layers, append), number=repeats, repeat=3)) / repeats
    print(seconds * 1e6, len(points), points[:, :3].sum())


if __name__ == "__main__":
    main()
