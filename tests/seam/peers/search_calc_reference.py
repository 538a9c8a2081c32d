#!/usr/bin/python3
"""Reference results of the search calculations, by plain linear algebra (numpy/scipy).

    search_calc_reference.py INPUT_JSON

INPUT_JSON: a list of cases {"type": n, "base": [[x, y, z, a, b, c], ...], "searched": [...],
"distance": d, "touch": [[3 values] of the first touch]}. Prints a list, one entry a case:
{"point": [x, y, z, a, b, c]} for the point types 1, 3, 4, 8, 10 and {"O": [3], "X": [3],
"Y": [3]} for the frame types 5 and 9. Orientations are Rz(c) Ry(b) Rx(a), radians.
"""
import json
import sys

import numpy as np
from scipy.spatial.transform import Rotation


def xyz(p):
    return np.array(p[:3], dtype=float)


def unit(v):
    return v / np.linalg.norm(v)


def foot(a, b, c):
    """The point of the line a-b nearest to c."""
    d = unit(b - a)
    return a + np.dot(c - a, d) * d


def nearest_between_lines(a, u, c, v):
    """Least-squares parameters of the mutually nearest points of a + t u and c + w v."""
    (t, w), _, _, _ = np.linalg.lstsq(np.column_stack([u, -v]), c - a, rcond=None)
    return a + t * u, c + w * v


def tool_z(p):
    return Rotation.from_euler("ZYX", [p[5], p[4], p[3]]).as_matrix()[:, 2]


def point_result(position, orientation):
    return {"point": list(position) + list(orientation)}


def frame_result(o, x, y):
    return {"O": list(o), "X": list(x), "Y": list(y)}


def calc(case):
    kind = case["type"]
    s = [xyz(p) for p in case["searched"]]
    b = [xyz(p) for p in case.get("base", [])]
    orientation = case["searched"][0][3:6]
    if kind == 1:
        d = (s[0] - b[0]) + (s[1] - b[1])
        d[2] *= 0.5
        return point_result(d, [0, 0, 0])
    if kind == 3:
        return point_result(foot(s[0], s[1], s[2]), orientation)
    if kind == 4:
        p, r = nearest_between_lines(s[0], s[1] - s[0], s[2], s[3] - s[2])
        return point_result((p + r) / 2, orientation)
    if kind == 5:
        o = foot(s[0], s[1], s[2])
        x = s[0] - o
        w = s[2] - o
        y = unit(w - np.dot(w, x) / np.dot(x, x) * x)
        return frame_result(o, s[0], o + y)
    if kind == 8:
        na, nb = tool_z(case["searched"][0]), tool_z(case["searched"][1])
        k = unit(np.cross(na, nb))
        # Any point of the seam line where the two plates' planes meet.
        c, _, _, _ = np.linalg.lstsq(np.array([na, nb]), np.array([na @ s[0], nb @ s[1]]), rcond=None)
        qa = c + np.dot(s[0] - c, k) * k
        qb = c + np.dot(s[1] - c, k) * k
        return point_result((qa + qb) / 2, case["touch"][0])
    if kind == 9:
        na = unit(np.cross(s[1] - s[0], s[2] - s[0]))
        nb = unit(np.cross(s[4] - s[3], na))
        nc = unit(np.cross(na, nb))
        corner = np.linalg.solve(np.array([na, nb, nc]), np.array([na @ s[0], nb @ s[3], nc @ s[5]]))
        return frame_result(corner, corner + na, corner + nb)
    if kind == 10:
        return point_result(s[0] + case["distance"] * unit(s[1] - s[0]), orientation)
    raise ValueError("type %d has no reference" % kind)


def main():
    cases = json.load(open(sys.argv[1], encoding="utf-8"))
    print(json.dumps([{k: [float(x) for x in v] for k, v in calc(c).items()} for c in cases]))


if __name__ == "__main__":
    main()
