# Steps of the test command, side by side. Sourced by scripts/test.sh.
#
#   steps_begin LOG_DIR             a fresh folder for the logs
#   run_step NAME [--after S]... [--needs S]... COMMAND...
#                                   runs COMMAND in the background, its whole
#                                   output to LOG_DIR/NAME.log. It starts once
#                                   every --after step has ended and every
#                                   --needs step has passed (a failed --needs
#                                   step fails this one unrun); both must
#                                   name steps started before.
#   step NAME COMMAND...            the same, waited for; returns its status
#   steps_end                       waits for every step, prints each log in
#                                   full and a summary; returns 1 when any
#                                   step failed
#
# COMMAND runs with errexit in a subshell of its own, so a shell function
# of several commands stops at its first failure. A line is printed when a
# step starts and when it ends.

steps_log=""
steps_started=$SECONDS

steps_begin() {
  steps_log="$1"
  rm -rf "$steps_log"
  mkdir -p "$steps_log"
  : >"$steps_log/order"
  steps_started=$SECONDS
}

# Waits until step NAME has ended; its status is in NAME.rc.
_step_wait() {
  while [ ! -f "$steps_log/$1.rc" ]; do sleep 0.2; done
}

_step_say() { printf '[%4d s] %s\n' $((SECONDS - steps_started)) "$*"; }

run_step() {
  local name="$1"
  shift
  local after=() needs=()
  while [ $# -gt 0 ]; do
    case "$1" in
      --after) after+=("$2"); shift 2 ;;
      --needs) needs+=("$2"); shift 2 ;;
      *) break ;;
    esac
  done
  grep -qx "$name" "$steps_log/order" && { echo "run_step: $name twice" >&2; return 1; }
  local s
  for s in "${after[@]}" "${needs[@]}"; do
    grep -qx "$s" "$steps_log/order" || { echo "run_step: $name waits for $s, not started" >&2; return 1; }
  done
  echo "$name" >>"$steps_log/order"
  local log="$steps_log/$name.log"
  (
    local rc=0
    for s in "${after[@]}" "${needs[@]}"; do _step_wait "$s"; done
    for s in "${needs[@]}"; do
      if [ "$(cat "$steps_log/$s.rc")" != 0 ]; then
        echo "not run: step $s failed" >"$log"
        echo "$s" >"$steps_log/$name.unrun"
        echo 1 >"$steps_log/$name.rc"
        _step_say "$name: not run, $s failed"
        exit 0
      fi
    done
    local begun=$SECONDS
    _step_say "$name: started"
    (set -e; "$@") >"$log" 2>&1 </dev/null &
    wait $! || rc=$?
    echo $((SECONDS - begun)) >"$steps_log/$name.time"
    echo "$rc" >"$steps_log/$name.rc"
    if [ "$rc" = 0 ]; then
      _step_say "$name: ok ($((SECONDS - begun)) s)"
    else
      _step_say "$name: FAILED with exit code $rc ($((SECONDS - begun)) s)"
    fi
  ) &
}

step() {
  run_step "$@"
  _step_wait "$1"
  [ "$(cat "$steps_log/$1.rc")" = 0 ]
}

steps_end() {
  wait
  local name failed=() unrun=()
  while read -r name; do
    printf '\n==== %s: %s\n' "$name" "$(_step_result "$name")"
    cat "$steps_log/$name.log"
    if [ -f "$steps_log/$name.unrun" ]; then
      unrun+=("$name")
    elif [ "$(cat "$steps_log/$name.rc")" != 0 ]; then
      failed+=("$name")
    fi
  done <"$steps_log/order"
  printf '\n==== summary (%d s in all; logs in %s)\n' $((SECONDS - steps_started)) "$steps_log"
  while read -r name; do
    printf '  %-16s %s\n' "$name" "$(_step_result "$name")"
  done <"$steps_log/order"
  if [ ${#failed[@]} -gt 0 ]; then
    echo "FAILED: ${failed[*]}${unrun[*]:+ (so not run: ${unrun[*]})}"
    return 1
  fi
  echo "every step passed"
}

_step_result() {
  local rc time
  rc="$(cat "$steps_log/$1.rc")"
  time="$(cat "$steps_log/$1.time" 2>/dev/null || echo 0)"
  if [ -f "$steps_log/$1.unrun" ]; then
    echo "not run, $(cat "$steps_log/$1.unrun") failed"
  elif [ "$rc" = 0 ]; then echo "ok (${time} s)"; else echo "FAILED, exit code $rc (${time} s)"; fi
}
