#!/bin/bash
# quelb-mpi train -s 1 on K = 1, 2 and 4 ranks of one thread each (more
# with QUELB_MPI_BENCH_RANKS="1 2 4 8", more threads a rank with
# QUELB_MPI_BENCH_THREADS="1 2", ranks then bound to nothing), on one
# machine: the median wall
# time of QUELB_MPI_BENCH_REPS runs (3) per K; the median of as many runs
# of quelb-mpi predict -q over the same file (the start of MPI, the reading
# of the shares and one product a row); their difference, the training
# proper, and its ratio to one rank's beside the target 1.4 / K; the
# largest peak resident memory of a rank beside rows / K + 8 n doubles +
# 64 MiB; and whether every K wrote the model file of quelb train.  Not
# run by ctest.
#   bash bench/mpi_bench.sh [build_folder]
# The problem (QUELB_MPI_BENCH_PROBLEM="instances entries_per_instance
# features", default "1000000 20 1000000") is written once into the build
# folder.
set -euo pipefail
build=${1:-build}
read -r L per n <<< "${QUELB_MPI_BENCH_PROBLEM:-1000000 20 1000000}"
ranks=${QUELB_MPI_BENCH_RANKS:-1 2 4}
thread_counts=${QUELB_MPI_BENCH_THREADS:-1}
reps=${QUELB_MPI_BENCH_REPS:-3}
options=(-q -s 1 -e 0.0001 -p 10000,0.5,0.2)
dir=$build/bench/mpi_bench
mkdir -p "$dir"
data=$dir/train.$L.$per.$n
if [ ! -f "$data" ]; then
  "$build/bench/write_problem_file" "$data" "$L" "$per" "$n" 1 > "$data.entries"
fi
entries=$(cat "$data.entries")
root=()
[ "$(id -u)" -eq 0 ] && root=(--allow-run-as-root)

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
seconds() { date +%s.%N; }

t0=$(seconds)
QUELB_THREADS=1 taskset -c 0 "$build/quelb" train "${options[@]}" "$data" "$dir/quelb.model"
t1=$(seconds)
echo "problem: $L instances, $n features, $entries stored entries; quelb train (1 thread): $(echo "$t1 - $t0" | bc) s"
rows_mib=$(echo "($entries + $L) * 16 / 1048576" | bc)
echo "rows: $rows_mib MiB"
printf "%6s %7s %9s %10s %9s %8s %8s %14s %10s %s\n" ranks threads train_s predict_s proper_s ratio target \
  peak_rank_MiB bound_MiB same_model
one=""
for T in $thread_counts; do
flags=("${root[@]}" --bind-to "$([ "$T" -eq 1 ] && echo core || echo none)")
for K in $ranks; do
  times=()
  reads=()
  peak=0
  for ((r = 0; r < reps; r++)); do
    s=$(seconds)
    QUELB_THREADS=$T mpirun "${flags[@]}" -x QUELB_THREADS -n "$K" "$build/quelb-mpi" predict -q "$data" "$dir/quelb.model"
    e=$(seconds)
    reads+=("$(echo "$e - $s" | bc)")
    rm -f "$dir"/mem.*
    s=$(seconds)
    QUELB_THREADS=$T mpirun "${flags[@]}" -x QUELB_THREADS -n "$K" \
      sh -c "exec /usr/bin/time -f %M -o $dir/mem.\$OMPI_COMM_WORLD_RANK $build/quelb-mpi train ${options[*]} $data $dir/mpi.$K.model"
    e=$(seconds)
    times+=("$(echo "$e - $s" | bc)")
    for f in "$dir"/mem.*; do
      kib=$(tail -1 "$f")
      [ "$kib" -gt "$peak" ] && peak=$kib
    done
  done
  med=$(printf "%s\n" "${times[@]}" | median)
  read_med=$(printf "%s\n" "${reads[@]}" | median)
  proper=$(echo "$med - $read_med" | bc -l)
  [ -z "$one" ] && one=$proper
  same=$(cmp -s "$dir/quelb.model" "$dir/mpi.$K.model" && echo yes || echo NO)
  bound=$(echo "$rows_mib / $K + 8 * $n * 8 / 1048576 + 64" | bc)
  printf "%6s %7s %9.2f %10.2f %9.2f %8.3f %8.3f %14d %10d %s\n" "$K" "$T" "$med" "$read_med" "$proper" \
    "$(echo "$proper / $one" | bc -l)" "$(echo "1.4 / $K" | bc -l)" "$((peak / 1024))" "$bound" "$same"
done
done
