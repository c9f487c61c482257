#!/usr/bin/env bash
# Fuzzes the recorded adapter parser for a bounded time.
#   scripts/fuzz.sh [seconds]   (default 30)
# Builds in build/fuzz/ (the fuzz preset of CMakePresets.json), seeds the
# corpus with every built-in profile serialized, and fails when the fuzzer
# finds a crash, a leak or a broken round trip.
# With FUZZ_MACHINE=1 every accepted image is also installed in the simulated
# machine and driven the way the program drives it (the whole host
# platform, libpng included); that fuzzer, its corpus and its log are named
# machine_fuzz. FUZZ_MACHINE=both runs the reader's fuzzer, then the
# machine's, each for the time given, from one build (each source compiled
# once, GLINTO_JOBS at a time): scripts/test.sh runs that.
set -euo pipefail

seconds="${1:-30}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$root/build/fuzz"

# clang with libFuzzer and the sanitizer runtimes, from Debian.
fuzzer_works() {
  command -v clang++ >/dev/null 2>&1 || return 1
  local probe
  probe="$(mktemp -d)"
  printf '%s\n' '#include <cstddef>' '#include <cstdint>' \
    'extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }' \
    >"$probe/probe.cpp"
  clang++ -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -o "$probe/probe" \
    >/dev/null 2>&1
  local ok=$?
  rm -rf "$probe"
  return $ok
}
if ! fuzzer_works; then
  echo "fuzz: installing clang and libclang-rt-14-dev"
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  $sudo apt-get update -q
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
    clang libclang-rt-14-dev
  fuzzer_works || { echo "fuzz: clang++ cannot build a libFuzzer target" >&2; exit 1; }
fi

case "${FUZZ_MACHINE:-0}" in
  0) fuzzers=(recorded_adapter_fuzz) ;;
  1) fuzzers=(machine_fuzz) ;;
  both) fuzzers=(recorded_adapter_fuzz machine_fuzz) ;;
  *) echo "fuzz: FUZZ_MACHINE is 0, 1 or both, not ${FUZZ_MACHINE}" >&2; exit 2 ;;
esac
# The fuzz preset (CMakePresets.json, tests/fuzz): every object with the
# fuzzer's coverage and the sanitizers, at -O1 with line tables, the host
# platform's library as its CMake file lists it (the window of a build
# without SDL2); the seed writer and the fuzzers asked for.
jobs="${GLINTO_JOBS:-$(nproc)}"
cd "$root"
cmake --preset fuzz
cmake --build --preset fuzz -j"$jobs" --target write_seeds "${fuzzers[@]}"
mkdir -p "$out/artifacts"

# run_fuzzer NAME: the fuzzer NAME for $seconds s on its corpus, seeded
# with every built-in profile; its log in build/fuzz.
run_fuzzer() {
  local name="$1" corpus="$out/corpus" log="$out/fuzz.log" run_flags=()
  if [ "$name" = machine_fuzz ]; then
    corpus="$out/$name-corpus"
    log="$out/$name.log"
    # The machine allocates the card's whole memory, up to 4 GB; pages that
    # nothing touches are never committed.
    run_flags=(-malloc_limit_mb=4200)
    echo "fuzz: with the simulated machine"
  fi
  mkdir -p "$corpus"
  "$out/write_seeds" "$corpus"

  # The longest seed is about 8 KB; allow files well past it, so cutting,
  # growing and trailing bytes are all within reach.
  #
  # An input over the per-input limit is run again alone with a larger one:
  # on a small loaded machine an input that is merely slow there (the card of
  # 4 GB, zeroed under AddressSanitizer) passes, and the fuzzer goes on for
  # the time left, with the per-input limit doubled (a slow seed is met again
  # at each start); one slow alone too fails as a slow input. A crash, a
  # leak, a sanitizer report or a broken round trip fails at once.
  local timeout alone_timeout deadline slow_count left rc input what note
  timeout="${FUZZ_TIMEOUT:-10}"
  alone_timeout="${FUZZ_ALONE_TIMEOUT:-120}"
  echo "fuzz: $name: running for ${seconds} s (${timeout} s per input; ${alone_timeout} s alone)"
  : >"$log"
  deadline=$((SECONDS + seconds))
  slow_count=0
  while :; do
    left=$((deadline - SECONDS))
    [ "$left" -ge 1 ] || left=1
    rc=0
    "$out/$name" -max_total_time="$left" -max_len=16384 -timeout="$timeout" \
      "${run_flags[@]}" -print_final_stats=1 -artifact_prefix="$out/artifacts/" "$corpus" \
      >"$log.run" 2>&1 || rc=$?
    cat "$log.run" >>"$log"
    [ "$rc" -ne 0 ] || break
    input="$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log.run" | tail -n 1)"
    if ! grep -q '^==[0-9]*== ERROR: libFuzzer: timeout after' "$log.run" || [ -z "$input" ]; then
      tail -n 60 "$log.run" >&2
      what="$(sed -n 's/^SUMMARY: //p' "$log.run" | tail -n 1)"
      echo "fuzz: FAILED: a crash${what:+ ($what)}${input:+; its input: $input} (the whole log: $log)" >&2
      return 1
    fi
    echo "fuzz: $input took over $timeout s; running it alone with $alone_timeout s"
    rc=0
    "$out/$name" -timeout="$alone_timeout" "${run_flags[@]}" "$input" >"$log.alone" 2>&1 || rc=$?
    cat "$log.alone" >>"$log"
    if [ "$rc" -ne 0 ]; then
      tail -n 60 "$log.alone" >&2
      if grep -q '^==[0-9]*== ERROR: libFuzzer: timeout after' "$log.alone"; then
        echo "fuzz: FAILED: a slow input, over $alone_timeout s even alone: $input" >&2
      else
        echo "fuzz: FAILED: a crash when run alone; its input: $input (the whole log: $log)" >&2
      fi
      return 1
    fi
    echo "fuzz: $input passes alone: $(grep -o 'Executed .* in [0-9]* ms' "$log.alone" || true)"
    slow_count=$((slow_count + 1))
    if [ $((deadline - SECONDS)) -lt 1 ]; then break; fi
    timeout=$((timeout * 2 < alone_timeout ? timeout * 2 : alone_timeout))
  done
  rm -f "$log.run" "$log.alone"
  grep -E '^stat::number_of_executed_units|^stat::new_units_added|^Done ' "$log" || true
  note=""
  [ "$slow_count" -eq 0 ] || note="; $slow_count input(s) slow only beside other work"
  echo "fuzz: $name: no crash in ${seconds} s$note"
}

for name in "${fuzzers[@]}"; do run_fuzzer "$name"; done
