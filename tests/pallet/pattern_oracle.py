"""Piece offsets of a layer pattern computed independently with numpy rotation matrices.

Reads one JSON object on stdin: {"kind": "ranks"|"gear"|"custom", "W", "L", "gX", "gY",
"numX", "numY", "whole", "single", "justified", "trans": [x, y], "pieces": [[X, Y, t, h], ...]}
and prints a JSON list of [x, y, z, rz] rows.
"""
import json
import sys

import numpy as np


def main():
    p = json.load(sys.stdin)
    W, L, gX, gY = p["W"], p["L"], p["gX"], p["gY"]
    if p["kind"] == "ranks":
        ii, jj = np.meshgrid(np.arange(p["numX"]), np.arange(p["numY"]), indexing="ij")
        xy = np.stack([ii.ravel() * (W + gX), jj.ravel() * (L + gY)], axis=1).astype(float)
        z = np.zeros(len(xy))
        rz = np.zeros(len(xy))
        centre = np.array([(W + gX) * (p["numX"] - 1) / 2, (L + gY) * (p["numY"] - 1) / 2])
    elif p["kind"] == "gear":
        xy = np.array([[0, 0], [(L - W) / 2, (L + W) / 2 + gY], [L + gX, W + gY], [(W + L) / 2 + gX, (W - L) / 2]],
                      dtype=float)
        z = np.zeros(4)
        rz = np.array([0, np.pi / 2, np.pi, -np.pi / 2])
        centre = np.array([(L + gX) / 2, (W + gY) / 2])
    else:
        pieces = np.array(p["pieces"], dtype=float)
        xy = pieces[:, 0:2]
        z = pieces[:, 3]
        rz = np.deg2rad(pieces[:, 2])
        centre = (xy.min(axis=0) + xy.max(axis=0)) / 2
    # A whole turn by +a degrees moves the points by -a (clockwise) about the centre when
    # justified, about the origin otherwise, and turns every piece by +a.
    a = np.deg2rad(p["whole"])
    rot = np.array([[np.cos(-a), -np.sin(-a)], [np.sin(-a), np.cos(-a)]])
    pivot = centre if p["justified"] else np.zeros(2)
    xy = (xy - pivot) @ rot.T + pivot + np.array(p["trans"], dtype=float)
    rz = rz + a + (np.deg2rad(p["single"]) if p["kind"] != "custom" else 0.0)
    rz = np.angle(np.exp(1j * rz))
    out = [[float(xy[k, 0]), float(xy[k, 1]), float(z[k]), float(rz[k])] for k in range(len(xy))]
    json.dump(out, sys.stdout)


main()
