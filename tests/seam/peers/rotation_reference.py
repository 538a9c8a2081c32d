#!/usr/bin/python3
"""Reference orientations of a pose turned about an axis of the base frame (scipy).

    rotation_reference.py INPUT_JSON

INPUT_JSON: a list of cases {"convention": "XYZ", "axis": [3], "angle": rad, "pose": [x, y, z,
a, b, c]}; the pose's angles are intrinsic rotations in the named order (R = R1(a) R2(b)
R3(c)). Prints a list, one 3x3 rotation matrix (rows) a case: the rotation about the unit
axis by the angle, right-hand rule, applied in the base frame to the pose's orientation.
"""
import json
import sys

import numpy as np
from scipy.spatial.transform import Rotation


def main():
    with open(sys.argv[1]) as f:
        cases = json.load(f)
    out = []
    for c in cases:
        axis = np.array(c["axis"], dtype=float)
        turn = Rotation.from_rotvec(c["angle"] * axis / np.linalg.norm(axis))
        pose = Rotation.from_euler(c["convention"], c["pose"][3:6])
        out.append((turn * pose).as_matrix().tolist())
    json.dump(out, sys.stdout)


main()
