"""Reference results of the identification's filters from scipy.

Reads a JSON request on stdin:
  {"butter": [[order, cutoff], ...],
   "lfilter": [{"b": [...], "a": [...], "x": [...]}, ...],
   "zero_phase": [{"b": [...], "a": [...], "x": [...]}, ...],
   "loess": [{"y": [...], "span": odd}, ...]}
and writes {"butter": [[b, a], ...], "lfilter": [y, ...], "zero_phase": [y, ...], "loess": [c, ...]}.
The zero-phase result is lfilter forward and backward over the odd reflection of
max(1, 3 (m - 1)) samples at each end, both passes from a zero state.
"""
import json
import sys

import numpy as np
from scipy import signal


def zero_phase(b, a, x):
    b = np.asarray(b, dtype=float)
    a = np.asarray(a, dtype=float)
    x = np.asarray(x, dtype=float)
    edge = max(1, 3 * (max(len(b), len(a)) - 1))
    head = 2 * x[0] - x[edge:0:-1]
    tail = 2 * x[-1] - x[-2:-edge - 2:-1]
    padded = np.concatenate([head, x, tail])
    forward = signal.lfilter(b, a, padded)
    backward = signal.lfilter(b, a, forward[::-1])[::-1]
    return backward[edge:edge + len(x)]


def local_quadratic(y, span):
    """Local quadratic fits with tricube weights: interior points over the span - 2 samples
    around them, the first and last h points over the span - 1 samples at their end."""
    y = np.asarray(y, dtype=float)
    n = len(y)
    h = (span - 1) // 2
    out = np.empty(n)
    t = np.arange(-(h - 1), h)
    w = (1 - (np.abs(t) / h) ** 3) ** 1.5
    for i in range(h, n - h):
        coef = np.polyfit(t, y[i + t], 2, w=w)
        out[i] = np.polyval(coef, 0.0)
    rows = np.arange(span - 1)
    for j in range(h):
        we = (1 - (np.abs(rows - j) / (span - 1 - j)) ** 3) ** 1.5
        out[j] = np.polyval(np.polyfit(rows, y[:span - 1], 2, w=we), j)
        out[n - 1 - j] = np.polyval(np.polyfit(rows, y[::-1][:span - 1], 2, w=we), j)
    return out


def main():
    request = json.load(sys.stdin)
    reply = {"butter": [], "lfilter": [], "zero_phase": []}
    for order, cutoff in request.get("butter", []):
        b, a = signal.butter(order, cutoff)
        reply["butter"].append([list(b), list(a)])
    for case in request.get("lfilter", []):
        reply["lfilter"].append(list(signal.lfilter(case["b"], case["a"], case["x"])))
    for case in request.get("zero_phase", []):
        reply["zero_phase"].append(list(zero_phase(case["b"], case["a"], case["x"])))
    reply["loess"] = [list(local_quadratic(c["y"], c["span"])) for c in request.get("loess", [])]
    json.dump(reply, sys.stdout)


if __name__ == "__main__":
    main()
