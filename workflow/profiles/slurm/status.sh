#!/bin/sh
# snakemake's question about one SLURM job: prints running, success or failed.
# sacct knows a job a moment after it is submitted, squeue while it is queued
# or running; a job that neither knows yet is taken to be starting.
job="$1"
state=$(sacct -j "$job" -X -n -P -o State 2>/dev/null | head -n 1)
[ -n "$state" ] || state=$(squeue -h -j "$job" -o %T 2>/dev/null | head -n 1)
case "${state%% *}" in
  "" | PENDING | CONFIGURING | RUNNING | COMPLETING | REQUEUED | REQUEUE_HOLD | REQUEUE_FED | RESIZING | SUSPENDED | SIGNALING | STAGE_OUT)
    echo running ;;
  COMPLETED)
    echo success ;;
  *) # FAILED, CANCELLED, TIMEOUT, OUT_OF_MEMORY, NODE_FAIL, PREEMPTED, BOOT_FAIL, DEADLINE
    echo failed ;;
esac
