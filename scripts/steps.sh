# Steps of the test command, side by side. Sourced by scripts/test.sh.
#
#   declare_step NAME "WHAT IT DOES" [--after S]... [--needs S]... COMMAND...
#                                   a step of the command, in the order the
#                                   steps start: it starts once every
#                                   --after step has ended and every --needs
#                                   step has passed (a failed --needs step
#                                   fails this one unrun); both must name
#                                   steps declared before
#   steps_list                      one line per step: its name and what it
#                                   does
#   steps_run LOG_DIR [NAME]...     runs the named steps (all when none is
#                                   named), with every step they --need,
#                                   then prints a summary; returns 1 when
#                                   any step failed
#
# COMMAND runs in the background, with errexit in a subshell of its own (so
# a shell function of several commands stops at its first failure), no
# standard input, its whole output in LOG_DIR/NAME.log and TMPDIR in a
# folder of its own, LOG_DIR/../tmp/NAME, which must be empty when the step
# ends. A line is printed when a step starts and when it ends (with its
# wall time and the processor time of the processes it waited for); the
# log of a step that failed is printed at the end (its tail when it is
# long). The command also fails when the run leaves a name of the
# project's in /tmp, or a lock file of an X server.

steps_names=()
declare -A steps_what=() steps_after=() steps_needs=() steps_command=()
steps_log=""
steps_tmp=""
steps_started=$SECONDS
# A failed step's log longer than this is printed as its tail.
steps_tail_lines=150

declare_step() {
  local name="$1" what="$2"
  shift 2
  local after="" needs="" s
  while [ $# -gt 0 ]; do
    case "$1" in
      --after) after+=" $2"; s="$2"; shift 2 ;;
      --needs) needs+=" $2"; s="$2"; shift 2 ;;
      *) break ;;
    esac
    [ -n "${steps_what[$s]+set}" ] || { echo "declare_step: $name waits for $s, not declared" >&2; return 1; }
  done
  [ -z "${steps_what[$name]+set}" ] || { echo "declare_step: $name twice" >&2; return 1; }
  steps_names+=("$name")
  steps_what[$name]="$what"
  steps_after[$name]="$after"
  steps_needs[$name]="$needs"
  steps_command[$name]="$(printf '%q ' "$@")"
}

steps_list() {
  local name
  for name in "${steps_names[@]}"; do
    printf '  %-14s %s%s\n' "$name" "${steps_what[$name]}" \
      "${steps_needs[$name]:+ (needs${steps_needs[$name]})}"
  done
}

# Waits until step NAME has ended; its status is in NAME.rc.
_step_wait() {
  while [ ! -f "$steps_log/$1.done" ]; do sleep 0.2; done
}

_step_say() { printf '[%4d s] %s\n' $((SECONDS - steps_started)) "$*"; }

# _steps_child_cpu FILE: the processor time (user and system, whole
# seconds) of this shell's ended children and of theirs, in FILE. (times
# runs in this very shell: in a command substitution it would see none.)
_steps_child_cpu() {
  times >"$1"
  awk 'NR == 2 { t = 0; for (i = 1; i <= 2; i++) { split($i, a, /[ms]/); t += a[1] * 60 + a[2] } printf "%d\n", t + 0.5 }' \
    "$1" >"$1.s"
  mv "$1.s" "$1"
}

# Names of the files in /tmp that the project or its X servers make.
_steps_tmp_names() {
  (
    cd /tmp || exit 0
    shopt -s nullglob dotglob
    printf '%s\n' glinto* GLINTO* .X*-lock .X11-unix/X*
  ) | sort
}

# Of the names in /tmp new since the start (on standard input), those this
# run left: every name of the project's; an X server's files when the
# server is gone (killed unclean) or is one of this run's still running
# (it carries GLINTO_STEPS_RUN). Servers of other work on the machine are
# not this run's.
_steps_tmp_left() {
  local name display pid
  while read -r name; do
    case "$name" in
      .X*-lock) display="${name#.X}"; display="${display%-lock}" ;;
      .X11-unix/X*) display="${name#.X11-unix/X}" ;;
      *) echo "$name"; continue ;;
    esac
    # The server listening on the display's socket, else the one its lock
    # file names.
    pid="$(ss -xlpH "src /tmp/.X11-unix/X$display" 2>/dev/null | grep -o 'pid=[0-9]*' | head -n 1 || true)"
    pid="${pid#pid=}"
    [ -n "$pid" ] || pid="$(tr -dc 0-9 2>/dev/null </tmp/.X"$display"-lock || true)"
    if [ -z "$pid" ] || [ ! -d "/proc/$pid" ] ||
      tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qx "GLINTO_STEPS_RUN=$GLINTO_STEPS_RUN"; then
      echo "$name"
    fi
  done
}

_step_start() {
  local name="$1" s
  local log="$steps_log/$name.log" tmp="$steps_tmp/$name"
  (
    local rc=0
    for s in ${steps_after[$name]} ${steps_needs[$name]}; do
      # An --after step that is not run this time orders nothing.
      grep -qx "$s" "$steps_log/order" && _step_wait "$s"
    done
    for s in ${steps_needs[$name]}; do
      if [ "$(cat "$steps_log/$s.rc")" != 0 ]; then
        echo "not run: step $s failed" >"$log"
        echo "$s" >"$steps_log/$name.unrun"
        echo 1 >"$steps_log/$name.rc"
        _step_say "$name: not run, $s failed"
        : >"$steps_log/$name.done"
        exit 0
      fi
    done
    local begun=$SECONDS cpu
    _steps_child_cpu "$steps_log/$name.cpu"
    cpu="$(cat "$steps_log/$name.cpu")"
    _step_say "$name: started"
    mkdir -p "$tmp"
    (set -e; export TMPDIR="$tmp"; eval "${steps_command[$name]}") >"$log" 2>&1 </dev/null &
    wait $! || rc=$?
    # What the step left in its TMPDIR fails it.
    if [ -n "$(ls -A "$tmp")" ]; then
      {
        echo "left behind in TMPDIR $tmp:"
        # The first few names; errexit and pipefail stay out of the way.
        (cd "$tmp" && find . -mindepth 1 -maxdepth 2 >"$steps_log/$name.left" || true)
        head -n 20 "$steps_log/$name.left" || true
      } >>"$log"
      [ "$rc" != 0 ] || rc=70
    fi
    echo $((SECONDS - begun)) >"$steps_log/$name.time"
    _steps_child_cpu "$steps_log/$name.cpu"
    echo $(($(cat "$steps_log/$name.cpu") - cpu)) >"$steps_log/$name.cpu"
    echo "$rc" >"$steps_log/$name.rc"
    _step_say "$name: $(_step_result "$name")"
    : >"$steps_log/$name.done"
  ) &
}

steps_run() {
  steps_log="$1"
  shift
  local name s
  for name in "$@"; do
    [ -n "${steps_what[$name]+set}" ] || { echo "no step $name; the steps (--list):" >&2; steps_list >&2; return 2; }
  done
  # The named steps and every step they need, in the declared order.
  declare -A chosen=()
  if [ $# -eq 0 ]; then
    for name in "${steps_names[@]}"; do chosen[$name]=1; done
  else
    local todo=("$@")
    while [ ${#todo[@]} -gt 0 ]; do
      name="${todo[0]}"
      todo=("${todo[@]:1}")
      [ -z "${chosen[$name]+set}" ] || continue
      chosen[$name]=1
      for s in ${steps_needs[$name]}; do todo+=("$s"); done
    done
  fi
  rm -rf "$steps_log"
  mkdir -p "$steps_log"
  # Absolute: steps change folder.
  steps_log="$(cd "$steps_log" && pwd)"
  steps_tmp="$(dirname "$steps_log")/tmp"
  rm -rf "$steps_tmp"
  mkdir -p "$steps_tmp"
  : >"$steps_log/order"
  _steps_tmp_names >"$steps_log/tmp-before"
  export GLINTO_STEPS_RUN="$$.$SECONDS.$RANDOM"
  steps_started=$SECONDS
  for name in "${steps_names[@]}"; do
    [ -n "${chosen[$name]+set}" ] || continue
    echo "$name" >>"$steps_log/order"
  done
  while read -r name; do _step_start "$name"; done <"$steps_log/order"
  wait
  _steps_end
}

_steps_end() {
  local name failed=() unrun=() lines
  while read -r name; do
    if [ -f "$steps_log/$name.unrun" ]; then
      unrun+=("$name")
    elif [ "$(cat "$steps_log/$name.rc")" != 0 ]; then
      failed+=("$name")
      lines="$(wc -l <"$steps_log/$name.log")"
      if [ "$lines" -le "$steps_tail_lines" ]; then
        printf '\n==== %s: %s; its log, %s:\n' "$name" "$(_step_result "$name")" "$steps_log/$name.log"
        cat "$steps_log/$name.log"
      else
        printf '\n==== %s: %s; the last %d of the %d lines of %s:\n' "$name" "$(_step_result "$name")" \
          "$steps_tail_lines" "$lines" "$steps_log/$name.log"
        tail -n "$steps_tail_lines" "$steps_log/$name.log"
      fi
    fi
  done <"$steps_log/order"
  # Names in /tmp that were not there before: what TMPDIR did not catch,
  # and the files of X servers left running or killed unclean.
  _steps_tmp_names >"$steps_log/tmp-after"
  local left
  left="$(comm -13 "$steps_log/tmp-before" "$steps_log/tmp-after" | _steps_tmp_left)"
  printf '\n==== summary (%d s in all; every log in %s)\n' $((SECONDS - steps_started)) "$steps_log"
  while read -r name; do
    printf '  %-14s %s\n' "$name" "$(_step_result "$name")"
  done <"$steps_log/order"
  if [ -n "$left" ]; then
    echo "FAILED: the run left in /tmp ($(wc -l <<<"$left") names; all in $steps_log/tmp-left):"
    printf '/tmp/%s\n' $left >"$steps_log/tmp-left"
    head -n 20 "$steps_log/tmp-left" | sed 's/^/  /'
    failed+=("(left in /tmp)")
  fi
  if [ ${#failed[@]} -gt 0 ]; then
    echo "FAILED: ${failed[*]}${unrun[*]:+ (so not run: ${unrun[*]})}"
    return 1
  fi
  echo "every step passed"
}

_step_result() {
  local rc time
  rc="$(cat "$steps_log/$1.rc")"
  time="$(cat "$steps_log/$1.time" 2>/dev/null || echo 0) s, $(cat "$steps_log/$1.cpu" 2>/dev/null || echo 0) s of processor"
  if [ -f "$steps_log/$1.unrun" ]; then
    echo "not run, $(cat "$steps_log/$1.unrun") failed"
  elif [ "$rc" = 0 ]; then
    echo "ok (${time})"
  elif [ "$rc" = 70 ] && grep -q '^left behind in TMPDIR' "$steps_log/$1.log"; then
    echo "FAILED, left files in its TMPDIR (${time})"
  else
    echo "FAILED, exit code $rc (${time})"
  fi
}
