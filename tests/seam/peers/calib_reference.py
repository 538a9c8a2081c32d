#!/usr/bin/python3
"""Reference hand-eye solve of a laser sensor by least squares (numpy/scipy).

    calib_reference.py INPUT_JSON

INPUT_JSON: {"pose": [[x, y, z] of points 1..7], "rot": [9 values row by row of each point's
tool orientation], "reading": [[x, z] of points 1..7]}. Points 2 to 7 each see the feature of
point 1; prints {"matrix_r": 9 values row by row with columns a, a x b, b, "matrix_t": t}.
"""
import json
import sys

import numpy as np
from scipy.linalg import lstsq


def main():
    data = json.load(open(sys.argv[1], encoding="utf-8"))
    p = np.array(data["pose"], dtype=float)
    rows, rhs = [], []
    for k in range(1, 7):
        r = np.array(data["rot"][k], dtype=float).reshape(3, 3)
        rhs.append(r.T @ (p[0] - p[k]))
        x, z = data["reading"][k]
        rows.append([x, z, 1.0])
    solution, _, _, _ = lstsq(np.array(rows), np.array(rhs))
    a, b, t = solution[0], solution[1], solution[2]
    m = np.column_stack([a, np.cross(a, b), b])
    print(json.dumps({"matrix_r": m.reshape(-1).tolist(), "matrix_t": t.tolist()}))


if __name__ == "__main__":
    main()
