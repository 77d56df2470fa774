#!/usr/bin/python3
"""Writes a reproducible dense-ish classification problem as two data files
(training and test) for end-to-end runs of the quelb program: every instance
belongs to one of a few clusters with its own label, features and centre,
and scatters its values around the centre; a fraction of labels is flipped
(FLIP, 0.005 by default: nearly separable sets with few support instances;
0.12 gives sets near 88% accuracy, where an SMO solver keeps many).

usage: make_kernel_files.py L L_TEST OUT_PREFIX [FEATURES PER_ROW SEED FLIP]
writes OUT_PREFIX.train and OUT_PREFIX.test."""
import random
import sys


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    l, l_test, prefix = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    n = int(sys.argv[4]) if len(sys.argv) > 4 else 100
    per_row = int(sys.argv[5]) if len(sys.argv) > 5 else 50
    g = random.Random(int(sys.argv[6]) if len(sys.argv) > 6 else 1)
    flip = float(sys.argv[7]) if len(sys.argv) > 7 else 0.005
    clusters = []
    for c in range(8):
        features = sorted(g.sample(range(1, n + 1), per_row))
        centre = {k: g.uniform(-1, 1) for k in features}
        clusters.append((1 if c % 2 == 0 else -1, features, centre))

    def write(path, count):
        with open(path, "w") as f:
            for _ in range(count):
                label, features, centre = g.choice(clusters)
                if g.random() < flip:
                    label = -label
                row = {k: centre[k] + g.gauss(0, 0.3) for k in features}
                f.write("%d %s\n" % (label, " ".join(
                    "%d:%.6g" % (k, row[k]) for k in sorted(row))))

    write(prefix + ".train", l)
    write(prefix + ".test", l_test)


main()
