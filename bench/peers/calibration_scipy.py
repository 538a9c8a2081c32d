"""Times scipy.optimize.least_squares on the calibration problems of bench_calibration.

argv[1]: a file as tests/kinematics/peers/calibration_ls.py reads it (mode 20, 12 or sphere).
Prints the microseconds of one least-squares solve of the stacked system (20, 12) or of the
algebraic sphere residual (sphere). Building the system is not timed.
"""
import sys
import timeit

import numpy as np
from scipy.optimize import least_squares


def link(alpha, a, theta, d):
    ct, st, ca, sa = np.cos(theta), np.sin(theta), np.cos(alpha), np.sin(alpha)
    return np.array([[ct, -st * ca, st * sa, a * ct], [st, ct * ca, -ct * sa, a * st], [0.0, sa, ca, d],
                     [0.0, 0.0, 0.0, 1.0]])


def flange(dh, q):
    t = np.eye(4)
    for (alpha, a, theta, d), qi in zip(dh, q):
        t = t @ link(alpha, a, theta + qi, d)
    return t


lines = [l.split() for l in open(sys.argv[1]).read().strip().split("\n")]
mode = lines[0][0]
if mode == "sphere":
    pts = np.array([[float(v) for v in l] for l in lines[1:]])
    m = np.hstack([pts, -np.ones((len(pts), 1))])
    b = (pts ** 2).sum(axis=1)
    fun, n = (lambda s: m @ s - b), 4
else:
    dh = np.array([float(v) for v in lines[1]]).reshape(6, 4)
    rows = np.array([[float(v) for v in l] for l in lines[3:]])
    joints = list(range(6)) if mode == "20" else [1, 2, 3, 4]
    pairs = [(k, k + 10) for k in range(10)] if mode == "20" else [(4 + k, 8 + k) for k in range(4)]
    n = len(joints) + 3

    def residual(x):
        dq = np.zeros(6, dtype=np.asarray(x).dtype)
        dq[joints] = x[:len(joints)]
        out = []
        for i, k in pairs:
            fi, fk = flange(dh, rows[i] + dq), flange(dh, rows[k] + dq)
            out.append(fi[:3, :3] @ x[len(joints):] + fi[:3, 3] - fk[:3, :3] @ x[len(joints):] - fk[:3, 3])
        return np.hstack(out)

    bb = residual(np.zeros(n))
    aa = np.zeros((len(bb), n))
    for j in range(n):
        e = np.zeros(n, dtype=complex)
        e[j] = 1e-30j
        aa[:, j] = -residual(e).imag / 1e-30
    fun = lambda x: aa @ x - bb
reps = 200
seconds = timeit.timeit(lambda: least_squares(fun, np.zeros(n)), number=reps) / reps
print(seconds * 1e6)
