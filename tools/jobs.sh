#!/bin/sh
# Prints the number of parallel build jobs for this machine: one per core,
# at most one per GiB of available memory and at most 32, at least 1.
# Used by the README's commands and CI as `cmake --build build -j$(tools/jobs.sh)`.
cores=$(nproc 2>/dev/null || getconf _NPROCESSORS_ONLN 2>/dev/null || echo 2)
mem_kib=$(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo 2>/dev/null)
jobs=$cores
if [ -n "$mem_kib" ]; then
    by_mem=$((mem_kib / 1048576))
    [ "$by_mem" -lt "$jobs" ] && jobs=$by_mem
fi
[ "$jobs" -gt 32 ] && jobs=32
[ "$jobs" -lt 1 ] && jobs=1
echo "$jobs"
