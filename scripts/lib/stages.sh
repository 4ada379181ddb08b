# Sourced by scripts/test: each stage says when it starts and how long it took,
# and the last lines of the run say what ran, what was skipped and why, and
# the total time, also when a stage fails.

HF_STAGE_PREFIX="${HF_STAGE_PREFIX:-test}"
HF_RUN_STARTED=$SECONDS
HF_RAN=()
HF_SKIPPED=()
HF_CURRENT=""

hf_minutes() { printf '%d min %02d s' $(($1 / 60)) $(($1 % 60)); }

# hf_stage NAME COMMAND...: runs COMMAND as the stage NAME.
hf_stage() {
  local name="$1" started=$SECONDS
  shift
  HF_CURRENT="$name"
  echo "$HF_STAGE_PREFIX: ---- $name"
  "$@"
  HF_CURRENT=""
  HF_RAN+=("$name ($(hf_minutes $((SECONDS - started))))")
  echo "$HF_STAGE_PREFIX: ---- $name: passed in $(hf_minutes $((SECONDS - started)))"
}

# hf_skip NAME REASON
hf_skip() {
  HF_SKIPPED+=("$1: $2")
  echo "$HF_STAGE_PREFIX: ---- $1: SKIPPED: $2"
}

hf_summary() {
  local rc=$?
  echo "$HF_STAGE_PREFIX: ==== summary"
  local s
  for s in "${HF_RAN[@]}"; do echo "$HF_STAGE_PREFIX:   ran      $s"; done
  for s in "${HF_SKIPPED[@]}"; do echo "$HF_STAGE_PREFIX:   skipped  $s"; done
  [ -n "$HF_CURRENT" ] && echo "$HF_STAGE_PREFIX:   FAILED   $HF_CURRENT"
  if [ "$rc" -eq 0 ]; then
    echo "$HF_STAGE_PREFIX: all passed in $(hf_minutes $((SECONDS - HF_RUN_STARTED)))"
  else
    echo "$HF_STAGE_PREFIX: FAILED after $(hf_minutes $((SECONDS - HF_RUN_STARTED)))"
  fi
}
trap hf_summary EXIT
