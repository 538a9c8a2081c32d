"""Least-squares reference: reads W (rows x 64, row-major doubles) and T from raw files and
writes the numpy lstsq solution as 64 raw doubles."""
import sys

import numpy as np

w = np.fromfile(sys.argv[1], dtype=np.float64).reshape(-1, 64)
t = np.fromfile(sys.argv[2], dtype=np.float64)
beta = np.linalg.lstsq(w, t, rcond=None)[0]
beta.astype(np.float64).tofile(sys.argv[3])
