"""Reference solutions of the kinematic calibrations, computed independently with numpy/scipy.

Input (argv[1]), whitespace separated lines:
  mode                      20, 12 or sphere
  alpha a theta d  x 6      link table (radians, mm), standard DH     (not for sphere)
  9 values                  our joint offsets (6) and tool tip (3) (not for sphere)
  rows                      joint rows (radians), or points x y z for sphere
Output: one "key values..." line per result.
"""
import sys

import numpy as np
from scipy.optimize import least_squares


def link(alpha, a, theta, d):
    ct, st, ca, sa = np.cos(theta), np.sin(theta), np.cos(alpha), np.sin(alpha)
    return np.array([[ct, -st * ca, st * sa, a * ct],
                     [st, ct * ca, -ct * sa, a * st],
                     [0.0, sa, ca, d],
                     [0.0, 0.0, 0.0, 1.0]])


def flange(dh, q):
    t = np.eye(4)
    for (alpha, a, theta, d), qi in zip(dh, q):
        t = t @ link(alpha, a, theta + qi, d)
    return t


def tip(dh, q, tool):
    f = flange(dh, q)
    return f[:3, :3] @ tool + f[:3, 3]


def out(key, values):
    print(key, " ".join(repr(float(v)) for v in np.atleast_1d(values)))


def tight(fun, x0, **kw):
    return least_squares(fun, x0, method="lm", xtol=1e-15, ftol=1e-15, gtol=1e-15, max_nfev=100000, **kw)


def main():
    lines = [l.split() for l in open(sys.argv[1]).read().strip().split("\n")]
    mode = lines[0][0]
    if mode == "sphere":
        pts = np.array([[float(v) for v in l] for l in lines[1:]])
        m = np.hstack([pts, -np.ones((len(pts), 1))])
        b = (pts ** 2).sum(axis=1)
        r = tight(lambda s: m @ s - b, np.zeros(4))
        out("s", r.x)
        return
    dh = np.array([float(v) for v in lines[1]]).reshape(6, 4)
    ours = np.array([float(v) for v in lines[2]])
    rows = np.array([[float(v) for v in l] for l in lines[3:]])

    if mode == "20":
        joints = list(range(6))
        pairs = [(k, k + 10) for k in range(10)]
        # Tool from the flange rotations alone: (R_k' - R_k) t = p_k - p_k'.
        rm = np.vstack([flange(dh, rows[k2])[:3, :3] - flange(dh, rows[k1])[:3, :3] for k1, k2 in pairs])
        rv = np.hstack([flange(dh, rows[k1])[:3, 3] - flange(dh, rows[k2])[:3, 3] for k1, k2 in pairs])
        t0 = np.linalg.lstsq(rm, rv, rcond=None)[0]
    else:
        joints = [1, 2, 3, 4]
        pairs = [(4 + k, 8 + k) for k in range(4)]
        f1, f2, f3, f4 = (flange(dh, rows[i]) for i in range(4))
        dr, dp = f1[:3, :3] - f2[:3, :3], f2[:3, 3] - f1[:3, 3]
        txy = np.linalg.solve(dr[:2, :2], dp[:2])
        dr, dp = f3[:3, :3] - f4[:3, :3], f4[:3, 3] - f3[:3, 3]
        tz = (dp[0] - dr[0, 0] * txy[0] - dr[0, 1] * txy[1]) / dr[0, 2]
        t0 = np.array([txy[0], txy[1], tz])
    n = len(joints) + 3
    ours = np.hstack([ours[joints], ours[6:9] - t0])

    def pair_residual(x):
        dq = np.zeros(6, dtype=np.asarray(x).dtype)
        dq[joints] = x[:len(joints)]
        tool = t0 + x[len(joints):]
        return np.hstack([tip(dh, rows[i] + dq, tool) - tip(dh, rows[k] + dq, tool) for i, k in pairs])

    # The linearised system around x = 0 from an independent forward kinematics, differentiated
    # by complex steps (exact to rounding). pair_residual(x) ~ b - A x, b = p_i - p_k, A = J_k - J_i.
    h = 1e-30
    b = pair_residual(np.zeros(n))
    a = np.zeros((len(b), n))
    for j in range(n):
        e = np.zeros(n, dtype=complex)
        e[j] = 1j * h
        a[:, j] = -pair_residual(e).imag / h
    # Directions the pairs cannot see (joint 6 against the tool's x and y, for one) are left out,
    # as the truncated pseudo-inverse leaves them out: the minimum-norm solution.
    u, s, vt = np.linalg.svd(a)
    seen = vt[s >= 1e-9 * s[0]].T
    lin = tight(lambda y: a @ (seen @ y) - b, np.zeros(seen.shape[1]))
    x = seen @ lin.x
    out("t0", t0)
    out("x", x)
    out("res_ref", np.linalg.norm(a @ x - b))
    out("res_ours", np.linalg.norm(a @ ours - b))
    out("gap_ours", np.linalg.norm(pair_residual(ours)))
    opt = tight(pair_residual, ours)
    out("gap_opt", np.linalg.norm(opt.fun))


main()
