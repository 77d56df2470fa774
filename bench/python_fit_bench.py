"""python_fit_bench: QUELBClassifier.fit on a scipy CSR matrix against the
program quelb on the same data.

Generates a reproducible sparse problem (by default 200000 instances of
200000 features with 50 stored entries each, 10^7 in all), writes it as
training and test files for the program, then alternates fresh processes:
the program on the files (reading them, training, predicting the test set)
and Python fitting the same matrix, already in memory as CSR (the
conversion into the core's rows, then training).  Prints the median wall
time and peak resident memory of each and their ratio, and checks that both
give the same decision values on the test set, bit for bit.

    <venv>/bin/python bench/python_fit_bench.py --quelb build/quelb

with a virtual environment that has the package installed (ctest's is
build/tests/python/venv).  Machines are shared and noisy: compare the
medians and ratios of one run.
"""

import argparse
import json
import statistics
import subprocess
import sys
import tempfile

import numpy as np
import scipy.sparse as sp

# Runs in a child process: load the matrix, fit, report.
FIT_CHILD = r"""
import json, resource, sys, time
import numpy as np, scipy.sparse as sp
from quelb import QUELBClassifier
folder, lam, mu, theta = sys.argv[1], *map(float, sys.argv[2:5])
X = sp.load_npz(folder + "/train.npz").tocsr()
y = np.load(folder + "/train_labels.npy")
X_test = sp.load_npz(folder + "/test.npz").tocsr()
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
start = time.perf_counter()
clf = QUELBClassifier(lam=lam, mu=mu, theta=theta).fit(X, y)
seconds = time.perf_counter() - start
after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
np.save(folder + "/python_values.npy", clf.decision_function(X_test))
print(json.dumps(dict(seconds=seconds, rss_before_kib=before, rss_after_kib=after)))
"""


def generate(l, n, per_row, l_test, seed):
    """Rows of per_row distinct features, the lower indices more frequent
    (a text-like skew), values multiples of 1/1024 (short exact decimals,
    so the text files hold the very same numbers), labels from a hidden
    linear rule with a tenth flipped."""
    rng = np.random.default_rng(seed)
    rows = l + l_test
    weights = 1.0 / np.arange(1, n + 1)
    weights /= weights.sum()
    columns = np.empty((rows, per_row), dtype=np.int32)
    block = 10000
    for start in range(0, rows, block):
        stop = min(rows, start + block)
        # Draw with a margin, keep the first per_row distinct ones per row.
        draw = rng.choice(n, size=(stop - start, 3 * per_row), p=weights)
        for r in range(stop - start):
            distinct = np.unique(draw[r])
            if distinct.shape[0] < per_row:
                extra = rng.choice(n, size=4 * per_row, replace=False)
                distinct = np.unique(np.r_[distinct, extra])
            columns[start + r] = np.sort(rng.permutation(distinct)[:per_row])
    values = rng.integers(-1024, 1025, size=(rows, per_row)) / 1024.0
    values[values == 0] = 1 / 1024.0
    indptr = np.arange(0, rows * per_row + 1, per_row, dtype=np.int64)
    X = sp.csr_matrix((values.ravel(), columns.ravel(), indptr), shape=(rows, n))
    hidden = rng.standard_normal(n)
    y = np.where(X @ hidden >= 0, 1.0, -1.0)
    flip = rng.random(rows) < 0.1
    y[flip] = -y[flip]
    return X[:l], y[:l], X[l:], y[l:]


def write_text(path, X, y):
    """label index:value ... with 1-based indices."""
    with open(path, "w") as f:
        for i in range(X.shape[0]):
            start, stop = X.indptr[i], X.indptr[i + 1]
            entries = " ".join(
                "%d:%r" % (j + 1, v) for j, v in zip(X.indices[start:stop], X.data[start:stop])
            )
            f.write("%d %s\n" % (y[i], entries))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--quelb", required=True, help="the program quelb")
    parser.add_argument("--rows", type=int, default=200000)
    parser.add_argument("--features", type=int, default=200000)
    parser.add_argument("--per-row", type=int, default=50)
    parser.add_argument("--test-rows", type=int, default=1000)
    parser.add_argument("--reps", type=int, default=5)
    parser.add_argument("--parameters", default="10,1,0.3", help="lambda,mu,theta")
    parser.add_argument("--json", action="store_true")
    args = parser.parse_args()
    lam, mu, theta = map(float, args.parameters.split(","))

    with tempfile.TemporaryDirectory(prefix="quelb-bench-") as folder:
        X, y, X_test, y_test = generate(args.rows, args.features, args.per_row, args.test_rows, 1)
        sp.save_npz(folder + "/train.npz", X, compressed=False)
        np.save(folder + "/train_labels.npy", y)
        sp.save_npz(folder + "/test.npz", X_test, compressed=False)
        write_text(folder + "/train.txt", X, y)
        write_text(folder + "/test.txt", X_test, y_test)

        program = [args.quelb, "-q", "-p", args.parameters,
                   folder + "/train.txt", folder + "/test.txt", folder + "/predictions.txt"]
        python = [sys.executable, "-c", FIT_CHILD, folder, str(lam), str(mu), str(theta)]
        # Each child's peak is measured in a process of its own: the
        # children's maximum only grows, so a measuring parent per run.
        measure = [sys.executable, "-c", MEASURE]
        runs = {"program": [], "python": []}
        for _ in range(args.reps):
            for name, command in (("program", program), ("python", python)):
                result = json.loads(subprocess.run(
                    measure + command, check=True, stdout=subprocess.PIPE).stdout)
                runs[name].append(result)

        program_values = np.loadtxt(folder + "/predictions.txt")[:, 1]
        python_values = np.load(folder + "/python_values.npy")
        same_bits = np.array_equal(program_values.view(np.uint64), python_values.view(np.uint64))

    program_wall = statistics.median(r["wall"] for r in runs["program"])
    python_wall = statistics.median(r["wall"] for r in runs["python"])
    fit = statistics.median(json.loads(r["out"])["seconds"] for r in runs["python"])
    report = dict(
        stored_entries=int(X.nnz),
        rows=args.rows,
        features=args.features,
        reps=args.reps,
        program_wall_s=program_wall,
        program_peak_mib=max(r["peak_kib"] for r in runs["program"]) / 1024,
        python_fit_s=fit,
        python_process_wall_s=python_wall,
        python_peak_mib=max(r["peak_kib"] for r in runs["python"]) / 1024,
        python_peak_before_fit_mib=max(json.loads(r["out"])["rss_before_kib"] for r in runs["python"]) / 1024,
        fit_over_program=fit / program_wall,
        same_decision_bits=bool(same_bits),
    )
    if args.json:
        print(json.dumps(report, indent=2))
    else:
        print("%d instances, %d features, %d stored entries; medians of %d runs"
              % (args.rows, args.features, X.nnz, args.reps))
        print("%-34s %10s %12s" % ("", "seconds", "peak MiB"))
        print("%-34s %10.3f %12.0f" % ("program quelb (read, train, predict)",
                                         program_wall, report["program_peak_mib"]))
        print("%-34s %10.3f %12.0f" % ("QUELBClassifier.fit on CSR", fit, report["python_peak_mib"]))
        print("%-34s %10s %12.0f" % ("  (Python process before fit)", "",
                                       report["python_peak_before_fit_mib"]))
        print("fit / program: %.3f" % report["fit_over_program"])
        print("same decision values, bit for bit: %s" % ("yes" if same_bits else "NO"))
    return 0 if same_bits else 1


# Runs one command as its only child: wall time, peak memory, its output.
MEASURE = r"""
import json, resource, subprocess, sys, time
start = time.perf_counter()
done = subprocess.run(sys.argv[1:], check=True, stdout=subprocess.PIPE, text=True)
wall = time.perf_counter() - start
peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
print(json.dumps(dict(wall=wall, peak_kib=peak, out=done.stdout)))
"""

if __name__ == "__main__":
    sys.exit(main())
