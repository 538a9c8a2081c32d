#!/usr/bin/env python3
"""Joint torques of a six-link arm in gravity by Newton-Euler in the base frame.

Reads one JSON object on stdin: {"cases": [{"alpha": 6, "offset": 6, "a": 6, "d": 6,
"q": 6, "dq": 6, "ddq": 6, "links": 6 x [XX, XY, XZ, YY, YZ, ZZ, MX, MY, MZ, M],
"joints": 6 x [Ia, Fv, Fc, Off, Fq]}]} and writes {"tau": [[6 numbers] per case]}.
Link inertia is about the link frame's origin, expressed in that frame (frames at the far end
of each link, standard Denavit-Hartenberg).
"""
import json
import sys

import numpy as np


def dh(theta, d, a, alpha):
    ct, st, ca, sa = np.cos(theta), np.sin(theta), np.cos(alpha), np.sin(alpha)
    return np.array([[ct, -st * ca, st * sa, a * ct],
                     [st, ct * ca, -ct * sa, a * st],
                     [0.0, sa, ca, d],
                     [0.0, 0.0, 0.0, 1.0]])


def torques(case):
    g = np.array([0.0, 0.0, -9.81])
    q, dq, ddq = (np.array(case[k], float) for k in ("q", "dq", "ddq"))
    frames = [np.eye(4)]
    for j in range(6):
        frames.append(frames[-1] @ dh(q[j] + case["offset"][j], case["d"][j], case["a"][j], case["alpha"][j]))
    # Forward pass in base coordinates: joint j turns about z of frame j-1.
    w = np.zeros(3)
    wd = np.zeros(3)
    acc = -g  # acceleration of the previous frame origin, gravity folded in
    state = []
    for j in range(6):
        z = frames[j][:3, 2]
        wd = wd + ddq[j] * z + dq[j] * np.cross(w, z)
        w = w + dq[j] * z
        r = frames[j + 1][:3, 3] - frames[j][:3, 3]
        acc = acc + np.cross(wd, r) + np.cross(w, np.cross(w, r))
        state.append((w.copy(), wd.copy(), acc.copy()))
    forces = []
    for j in range(6):
        xx, xy, xz, yy, yz, zz, mx, my, mz, m = case["links"][j]
        rot = frames[j + 1][:3, :3]
        inertia = rot @ np.array([[xx, xy, xz], [xy, yy, yz], [xz, yz, zz]]) @ rot.T
        s = rot @ np.array([mx, my, mz])
        w, wd, acc = state[j]
        f = m * acc + np.cross(wd, s) + np.cross(w, np.cross(w, s))
        n = inertia @ wd + np.cross(w, inertia @ w) + np.cross(s, acc)
        forces.append((f, n))  # about the origin of frame j+1
    tau = np.zeros(6)
    f_out = np.zeros(3)
    n_out = np.zeros(3)
    for j in reversed(range(6)):
        origin = frames[j + 1][:3, 3]
        f_link, n_link = forces[j]
        # Moments about the origin of frame j+1; the child's wrench acts there too.
        f_out = f_out + f_link
        n_out = n_out + n_link
        joint_origin = frames[j][:3, 3]
        n_at_joint = n_out + np.cross(origin - joint_origin, f_out)
        ia, fv, fc, off, fq = case["joints"][j]
        tau[j] = (n_at_joint @ frames[j][:3, 2] + ia * ddq[j] + fv * dq[j] + fc * np.sign(dq[j]) + off
                  + fq * dq[j] * abs(dq[j]))
        n_out = n_at_joint
    return tau.tolist()


def main():
    request = json.load(sys.stdin)
    json.dump({"tau": [torques(c) for c in request["cases"]]}, sys.stdout)


if __name__ == "__main__":
    main()
