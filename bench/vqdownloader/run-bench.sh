#!/usr/bin/env bash
# Download benchmark: a file served by Debian's nginx on loopback, fetched by the suite's two downloaders
# and by their rivals, in interleaved rounds so that every round compares runs made under the same
# conditions:
#   VqFetch  - the download library (libVqDownloader, its 5 parts)  against aria2c -x5 -s5 and curl
#   PmFetch  - the phone manager's THttpDownload with 5 parts, as a download row runs it, against
#              aria2c -x5 -s5 and curl; and with 10 parts, its most, against aria2c -x10 -s10 and curl
# Five phases: a quiet machine and a busy one (VQ_BENCH_LOAD busy loops), each without a rate limit and
# with nginx's per-connection limit; then, without a limit, beside a build of this project (one job per
# processor, into a scratch folder, started again while the phase lasts), as a user's machine is really
# loaded. Every run is bounded by `timeout`, measured by /usr/bin/time -v (CPU
# user+system, peak resident memory, page faults) and a wall clock, and its file is checked against the
# served one (size and checksum).
#
# Prints a table: per phase and program, median (min-max) of MB/s (10^6 bytes per wall second), CPU
# seconds, peak MiB and page faults, and the ratios of each round's pair (downloader / aria2c for CPU and
# MB/s, downloader / curl for MB/s under the limit); then one line per goal, met or not met:
#   CPU at most 0.6x aria2c's, quiet, busy and beside a build; peak memory at most 32 MiB for a 1 GiB file;
#   MB/s at least aria2c's; under the limit at least 4.5x curl (5 parts) and 9x curl (10 parts).
#
# Usage: bench/vqdownloader/run-bench.sh [build-dir]   (default: <repo>/build-bench, a Release build)
# Environment:
#   VQ_BENCH_SIZE_MB  size of the served file in MiB (default 1024)
#   VQ_BENCH_RATE     nginx limit_rate per connection for the limited phases (default 20m = 20 MiB/s)
#   VQ_BENCH_PAIRS    rounds per phase, at least 5 (default 5)
#   VQ_BENCH_LOAD     busy loops running during the busy phases (default 4)
#   VQ_BENCH_TMP      folder for the served and downloaded files and the scratch build (default /tmp;
#                     needs twice the size and 2.5 GiB)
# The table goes to standard output, progress to standard error.
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$repo/build-bench}
size_mb=${VQ_BENCH_SIZE_MB:-1024}
rate=${VQ_BENCH_RATE:-20m}
pairs=${VQ_BENCH_PAIRS:-5}
load=${VQ_BENCH_LOAD:-4}
tmp_root=${VQ_BENCH_TMP:-/tmp}

say() { printf '%s\n' "$*" >&2; }
die() { say "run-bench: $*"; exit 2; }

check_settings() {
  [[ $size_mb =~ ^[1-9][0-9]*$ ]] || die "VQ_BENCH_SIZE_MB must be a positive number of MiB"
  if ! [[ $pairs =~ ^[0-9]+$ ]] || [ "$pairs" -lt 5 ]; then
    die "VQ_BENCH_PAIRS must be at least 5 (medians of fewer pairs say little)"
  fi
  if ! [[ $load =~ ^[0-9]+$ ]] || [ "$load" -lt 1 ]; then die "VQ_BENCH_LOAD must be at least 1"; fi
  # nginx sizes: a number with an optional k or m (1024-based).
  [[ $rate =~ ^([1-9][0-9]*)([kKmM]?)$ ]] || die "VQ_BENCH_RATE must look like 20m, 500k or 1048576"
  local n=${BASH_REMATCH[1]} unit=${BASH_REMATCH[2]}
  case $unit in
    k | K) rate_bytes=$((n * 1024)) ;;
    m | M) rate_bytes=$((n * 1024 * 1024)) ;;
    *) rate_bytes=$n ;;
  esac
}

# The rivals, the web server and the measuring tools serve this benchmark only; the suite's own build
# needs are the project's installer's business.
install_tools() {
  local missing=()
  command -v nginx >/dev/null || [ -x /usr/sbin/nginx ] || missing+=(nginx)
  command -v aria2c >/dev/null || missing+=(aria2)
  command -v curl >/dev/null || missing+=(curl)
  [ -x /usr/bin/time ] || missing+=(time)
  if [ ${#missing[@]} -gt 0 ]; then
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo=sudo
    say "Installing: ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
  nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
}

# A Release build of the drivers in a folder of its own, so that a clean checkout suffices and a
# developer's debug or sanitizer build is never measured.
build_drivers() {
  bash "$repo/scripts/install-deps.sh"
  local generator=()
  [ -f "$build/CMakeCache.txt" ] || generator=(-G Ninja)
  say "Building the drivers (Release) in $build"
  cmake -S "$repo" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" --target VqFetch >/dev/null
  vq_bin="$build/bench/vqdownloader/VqFetch"
  [ -x "$vq_bin" ] || die "no VqFetch at $vq_bin after the build"
  # PmFetch is optional: older checkouts have no driver for the phone manager's downloader, and a driver
  # that does not build leaves the library's figures still worth having. (The target list is read whole:
  # grep -q would end the pipe early and pipefail would take cmake's SIGPIPE for a failure.)
  pm_bin=""
  pm_state="not built (no PmFetch target)"
  local known
  known=$(cmake --build "$build" --target help)
  if grep -q '^PmFetch:' <<<"$known"; then
    if cmake --build "$build" --target PmFetch >"$build/pmfetch-build.log" 2>&1; then
      pm_bin=$(find "$build" -type f -name PmFetch -perm -u+x -print -quit)
      pm_state="built"
      [ -n "$pm_bin" ] || die "PmFetch was built but is nowhere under $build"
    else
      pm_state="not built (its build failed: $build/pmfetch-build.log)"
      say "PmFetch $pm_state"
    fi
  fi
}

work=""
nginx_pid=""
run_pid=""
busy_pids=()
build_pid=""

stop_busy_loops() {
  local pid
  for pid in "${busy_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${busy_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  busy_pids=()
}

# The project built beside the downloads: configure once, then build with one job per processor, clean
# and build again, until stopped. It runs in a session of its own, so that stopping it ends every
# compiler it started.
start_build() {
  local folder=$work/beside-build
  setsid bash -c '
    cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release >"$2.log" 2>&1 || exit 1
    while :; do
      cmake --build "$2" --parallel "$(nproc)" >>"$2.log" 2>&1 || exit 1
      cmake --build "$2" --target clean >>"$2.log" 2>&1
    done' build-beside "$repo" "$folder" &
  build_pid=$!
  # The phase starts once the compilers run, not during the configure.
  local _
  for _ in $(seq 120); do
    kill -0 "$build_pid" 2>/dev/null || die "the build beside the downloads failed: $(tail -n 3 "$folder.log")"
    if pgrep -s "$build_pid" -x ninja >/dev/null && [ -f "$folder/build.ninja" ]; then
      sleep 5
      return 0
    fi
    sleep 1
  done
  die "the build beside the downloads did not start compiling within two minutes"
}

stop_build() {
  [ -n "$build_pid" ] || return 0
  kill -- "-$build_pid" 2>/dev/null || true
  wait "$build_pid" 2>/dev/null || true
  build_pid=""
}

cleanup() {
  if [ -n "$run_pid" ]; then
    kill "$run_pid" 2>/dev/null || true  # timeout passes the signal on to the download it runs
    wait "$run_pid" 2>/dev/null || true
  fi
  stop_build
  stop_busy_loops
  if [ -n "$nginx_pid" ]; then
    kill "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
  fi
  if [ -n "$work" ]; then rm -rf "$work"; fi
}

# A load the downloaders must share the CPUs with: plain shell loops, at normal priority, nothing to
# install.
start_busy_loops() {
  local i
  for ((i = 0; i < load; i++)); do
    bash -c 'while :; do :; done' &
    busy_pids+=($!)
  done
}

make_work_dir() {
  local need_kb=$((size_mb * 1024 * 2 + 256 * 1024 + 2560 * 1024)) free_kb
  free_kb=$(df -Pk "$tmp_root" | awk 'NR == 2 { print $4 }')
  [ "$free_kb" -ge "$need_kb" ] || die "$tmp_root has $((free_kb / 1024)) MiB free, the benchmark needs $((need_kb / 1024))"
  work=$(mktemp -d "$tmp_root/vqbench.XXXXXX")
  # nginx's workers run as nobody when the script runs as root: they must reach the served file.
  chmod 755 "$work"
  mkdir -p "$work/www" "$work/nginx" "$work/out"
  say "Writing the served file ($size_mb MiB of random bytes)"
  head -c "$((size_mb * 1024 * 1024))" /dev/urandom >"$work/www/big.bin"
  chmod 644 "$work/www/big.bin"
  bytes=$(stat -c %s "$work/www/big.bin")
  # CRC with the CPU's carry-less multiply: over a GiB per second, so checking every run costs little,
  # and it catches bytes written at the wrong offset as well as missing ones.
  served_sum=$(cksum <"$work/www/big.bin")
}

# nginx with its whole state in the work folder, on a free loopback port; /limited/ serves the same file
# with the per-connection limit.
start_nginx() {
  local _
  for _ in $(seq 10); do
    port=$((20000 + RANDOM % 40000))
    cat >"$work/nginx/nginx.conf" <<CONF
worker_processes auto;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
daemon off;
events { worker_connections 256; }
http {
  access_log off;
  sendfile on;
  client_body_temp_path $work/nginx;
  proxy_temp_path $work/nginx;
  fastcgi_temp_path $work/nginx;
  uwsgi_temp_path $work/nginx;
  scgi_temp_path $work/nginx;
  server {
    listen 127.0.0.1:$port;
    root $work/www;
    location /limited/ { alias $work/www/; limit_rate $rate; }
  }
}
CONF
    "$nginx_bin" -e "$work/nginx/error.log" -p "$work/nginx/" -c "$work/nginx/nginx.conf" &
    nginx_pid=$!
    for _ in $(seq 50); do
      if curl -sf -o /dev/null -I "http://127.0.0.1:$port/big.bin"; then return 0; fi
      kill -0 "$nginx_pid" 2>/dev/null || break  # the port was taken: try another
      sleep 0.1
    done
    kill "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
    nginx_pid=""
  done
  die "nginx did not start: $(tail -n 3 "$work/nginx/error.log" 2>/dev/null)"
}

# Prints "<busy %><tab>load average 0.52 0.61 0.70 on 8 CPUs, 3% busy over the last second". The load
# average lags by a minute; the share of CPU time used over the last second shows at once what runs now.
machine_load() {
  local a b
  a=$(head -n 1 /proc/stat)
  sleep 1
  b=$(head -n 1 /proc/stat)
  awk -v a="$a" -v b="$b" -v l="$(cut -d' ' -f1-3 /proc/loadavg)" -v n="$(nproc)" 'BEGIN {
    split(a, x); split(b, y); total = 0
    for (i = 2; i <= 9; i++) total += y[i] - x[i]
    idle = (y[5] - x[5]) + (y[6] - x[6])
    busy = (total > 0) ? 100 * (total - idle) / total : 0
    printf "%d\tload average %s on %d CPUs, %d%% busy over the last second", busy, l, n, busy
  }'
}

label_of() {
  case $1 in
    vq) echo "VqFetch (5 parts)" ;;
    aria5) echo "aria2c -x5 -s5" ;;
    pm5) echo "PmFetch (5 parts)" ;;
    pm10) echo "PmFetch (10 parts)" ;;
    aria10) echo "aria2c -x10 -s10" ;;
    curl) echo "curl" ;;
  esac
}

# fetch_once <phase> <program> <round> <url> <seconds allowed>: one download into an empty folder;
# appends "phase program round status wall cpu rss_kb faults" to $results.
fetch_once() {
  local phase=$1 prog=$2 round=$3 url=$4 allowed=$5
  local out=$work/out
  rm -rf "$out"
  mkdir "$out"
  sync  # the previous run's write-back must not be charged to this one
  local cmd=()
  case $prog in
    vq) cmd=("$vq_bin" "$url" "$out/" big.bin) ;;
    pm5) cmd=("$pm_bin" "$url" "$out/" 5) ;;
    pm10) cmd=("$pm_bin" "$url" "$out/" 10) ;;
    aria5 | aria10)
      local n=5
      [ "$prog" = aria10 ] && n=10
      # -k1M: parts of at least 1 MiB, so that a small file still gets all n connections. No file
      # allocation, as our downloaders write into a sparse file (aria2c's other modes cost it about the
      # same here).
      cmd=(aria2c --no-conf -q -x"$n" -s"$n" -k1M --file-allocation=none --allow-overwrite=true
        --auto-file-renaming=false --max-tries=1 -d "$out" -o big.bin "$url") ;;
    curl) cmd=(curl -sS --fail -o "$out/big.bin" "$url") ;;
  esac
  local rc=0 t0 t1
  rm -f "$work/time.txt"
  t0=$(date +%s%N)
  # In the background and waited for, so that an interruption need not wait for the run to end.
  timeout -k 10 "$allowed" /usr/bin/time -v -o "$work/time.txt" "${cmd[@]}" >"$work/run.out" 2>"$work/run.err" &
  run_pid=$!
  wait "$run_pid" || rc=$?
  run_pid=""
  t1=$(date +%s%N)

  local status=ok got=""
  if [ "$rc" -eq 124 ] || [ "$rc" -eq 137 ]; then
    status="timeout"
  elif [ "$rc" -ne 0 ]; then
    status="exit-$rc"
  else
    # The largest file is the download; anything beside it (a resume file left behind) is reported.
    got=$(find "$out" -type f -printf '%s %p\n' | sort -rn | head -n 1 | cut -d' ' -f2-)
    local others
    others=$(find "$out" -type f | wc -l)
    if [ -z "$got" ]; then
      status="no-file"
    elif [ "$(stat -c %s "$got")" -ne "$bytes" ]; then
      status="size-$(stat -c %s "$got")"
    elif [ "$(cksum <"$got")" != "$served_sum" ]; then
      status="bad-checksum"
    elif [ "$others" -gt 1 ]; then
      say "  note: $(label_of "$prog") left $((others - 1)) more file(s): $(find "$out" -type f ! -path "$got" -printf '%f ')"
    fi
  fi
  # /usr/bin/time -v: "User time (seconds): 0.41", "Maximum resident set size (kbytes): 11520", ...
  local measured
  measured=$(awk -F': ' '
    /User time \(seconds\)/ { u = $2 } /System time \(seconds\)/ { s = $2 }
    /Maximum resident set size/ { r = $2 }
    /Major \(requiring I\/O\) page faults/ { f += $2 } /Minor \(reclaiming a frame\) page faults/ { f += $2 }
    END { printf "%.2f\t%d\t%d", u + s, r, f }' "$work/time.txt" 2>/dev/null || printf '0\t0\t0')
  local wall
  wall=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')
  printf '%s\t%s\t%d\t%s\t%s\t%s\n' "$phase" "$prog" "$round" "$status" "$wall" "$measured" >>"$results"
  if [ "$status" = ok ]; then
    awk -v l="$(label_of "$prog")" -v b="$bytes" -v w="$wall" -v m="$measured" 'BEGIN {
      split(m, x, "\t"); printf "  %-20s %9.1f MB/s %7.2f s CPU %7.1f MiB\n", l, b / w / 1e6, x[1], x[2] / 1024 }' >&2
  else
    say "  $(label_of "$prog"): FAILED ($status) $(tail -c 300 "$work/run.err" | tr '\n' ' ')"
  fi
  rm -rf "$out"
}

# run_phase <phase> <description> <url> <seconds allowed per run>: the rounds of one phase. Each round
# runs every program once, starting one further along the list each time, so that no program always
# follows the same neighbour.
run_phase() {
  local phase=$1 what=$2 url=$3 allowed=$4
  local state
  state=$(machine_load)
  printf '%s\t%s\t%s\n' "$phase" "$what" "$state" >>"$work/phases.tsv"
  say ""
  say "== $what: ${state#*$'\t'}"
  local progs=(vq aria5)
  [ -n "$pm_bin" ] && progs+=(pm5 pm10 aria10)
  progs+=(curl)
  local n=${#progs[@]} round i
  for ((round = 1; round <= pairs; round++)); do
    say " round $round/$pairs"
    for ((i = 0; i < n; i++)); do
      fetch_once "$phase" "${progs[(round - 1 + i) % n]}" "$round" "$url" "$allowed"
    done
  done
}

# The table and the goal lines, from results.tsv and phases.tsv.
report() {
  awk -F'\t' -v phases_file="$work/phases.tsv" -v bytes="$bytes" -v size_mb="$size_mb" -v rate="$rate" \
    -v pairs="$pairs" -v pm_built="${pm_bin:+1}" -v pm_state="$pm_state" '
    function sortv(a, n,   i, j, t) {
      for (i = 2; i <= n; i++) { t = a[i]; for (j = i - 1; j >= 1 && a[j] > t; j--) a[j + 1] = a[j]; a[j + 1] = t }
    }
    # "median (min-max)" of the space-separated values in s, each printed with fmt.
    function stat(s, fmt,   a, n, i, med) {
      n = split(s, a, " "); if (n == 0) return "-"
      for (i = 1; i <= n; i++) a[i] += 0
      sortv(a, n)
      med = (n % 2) ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
      return sprintf(fmt " (" fmt "-" fmt ")", med, a[1], a[n])
    }
    function median(s,   a, n, i) {
      n = split(s, a, " "); if (n == 0) return ""
      for (i = 1; i <= n; i++) a[i] += 0
      sortv(a, n)
      return (n % 2) ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
    }
    function maxv(s,   a, n, m, i) {
      n = split(s, a, " "); m = ""
      for (i = 1; i <= n; i++) if (m == "" || a[i] + 0 > m) m = a[i] + 0
      return m
    }
    function add(arr, k, v) { arr[k] = (k in arr) ? arr[k] " " v : v }
    FILENAME == phases_file { nph++; ph[nph] = $1; what[$1] = $2; busy[$1] = $3; state[$1] = $4; next }
    {
      p = $1; g = $2; r = $3
      runs[p, g]++
      if ($4 != "ok") { failed[p, g]++; failedall[g]++; why[p, g] = why[p, g] " " $4; next }
      mbs = 0 + sprintf("%.6f", bytes / $5 / 1e6)
      add(tput, p SUBSEP g, mbs); add(cpu, p SUBSEP g, $6); add(mem, p SUBSEP g, $7 / 1024)
      add(flt, p SUBSEP g, $8 / 1000); add(memall, g, $7 / 1024)
      T[p, g, r] = mbs; C[p, g, r] = $6
    }
    END {
      nprog = split("vq aria5 pm5 pm10 aria10 curl", order, " ")
      label["vq"] = "VqFetch (5 parts)"; label["aria5"] = "aria2c -x5 -s5"; label["pm5"] = "PmFetch (5 parts)"
      label["pm10"] = "PmFetch (10 parts)"; label["aria10"] = "aria2c -x10 -s10"; label["curl"] = "curl"
      rival["vq"] = "aria5"; rival["pm5"] = "aria5"; rival["pm10"] = "aria10"
      # The phone manager with 10 parts is an extra row: its rows use 5.
      need["vq"] = 4.5; need["pm5"] = 4.5; need["pm10"] = 9
      printf "\nFile: %d MiB from nginx on loopback; %d rounds per phase; the limit is %s per connection.\n",
             size_mb, pairs, rate
      printf "Each cell: median (min-max). MB/s = 10^6 bytes per wall second; CPU = user + system seconds;\n"
      printf "faults = minor + major page faults in thousands; ratios are taken per round, then their median.\n"
      for (k = 1; k <= nph; k++) {
        p = ph[k]
        printf "\n%s (at start: %s)\n", what[p], state[p]
        # Other work on a shared machine turns a quiet phase into a busy one; say so beside its figures.
        if (p ~ /^quiet/ && busy[p] > 25)
          printf "WARNING: the machine was not quiet (%d%% busy): its figures show a loaded machine\n", busy[p]
        printf "%-19s %-21s %-21s %-21s %-21s %-21s %-21s %s\n", "program", "MB/s", "CPU s", "peak MiB", "faults k",
               "CPU/aria2c", "MB/s/aria2c", "MB/s/curl"
        for (o = 1; o <= nprog; o++) {
          g = order[o]
          if ((g ~ /^pm/ || g == "aria10") && !pm_built) { printf "%-19s %s\n", label[g], pm_state; continue }
          line = sprintf("%-19s %-21s %-21s %-21s %-21s", label[g], stat(tput[p, g], "%.0f"),
                         stat(cpu[p, g], "%.2f"), stat(mem[p, g], "%.1f"), stat(flt[p, g], "%.1f"))
          if (g in rival) {
            rc = ""; rt = ""; rl = ""
            for (r = 1; r <= pairs; r++) {
              if (((p, g, r) in T) && ((p, rival[g], r) in T)) {
                if (C[p, rival[g], r] > 0) rc = rc " " C[p, g, r] / C[p, rival[g], r]
                rt = rt " " T[p, g, r] / T[p, rival[g], r]
              }
              if (((p, g, r) in T) && ((p, "curl", r) in T)) rl = rl " " T[p, g, r] / T[p, "curl", r]
            }
            line = line sprintf(" %-21s %-21s %s", stat(rc, "%.2f"), stat(rt, "%.2f"), stat(rl, "%.2f"))
            ratio_cpu[p, g] = median(rc); ratio_tput[p, g] = median(rt); ratio_curl[p, g] = median(rl)
          }
          if (failed[p, g]) line = line sprintf("  FAILED %d of %d:%s", failed[p, g], runs[p, g], why[p, g])
          sub(/ +$/, "", line)
          print line
        }
      }
      printf "\nGoals (met = every figure named holds):\n"
      ngoal = split("vq pm5 pm10", goals, " ")
      for (o = 1; o <= ngoal; o++) {
        g = goals[o]
        if (g ~ /^pm/ && !pm_built) { printf "  %s: %s, its goals not measured\n", label[g], pm_state; continue }
        bad = failedall[g] + failedall[rival[g]] + failedall["curl"]
        goal(label[g] ": every download complete and correct", bad == 0, bad + 0 " failed runs")
        ok = 1; txt = ""
        for (q = 1; q <= 2; q++) { p = (q == 1) ? "quiet-full" : "busy-full"; v = ratio_cpu[p, g]
          ok = ok && v != "" && v <= 0.6; txt = txt sprintf("%s %s ", p, v == "" ? "-" : sprintf("%.2fx", v)) }
        goal(label[g] ": CPU at most 0.6x aria2c, quiet and busy (no limit)", ok, txt)
        v = ratio_cpu["build-full", g]
        goal(label[g] ": CPU at most 0.6x aria2c beside a build (no limit)", v != "" && v <= 0.6,
             "build-full " (v == "" ? "-" : sprintf("%.2fx", v)))
        m = maxv(memall[g])
        note = (size_mb == 1024) ? "" : sprintf("; the file is %d MiB, the goal is for 1024", size_mb)
        goal(label[g] ": peak memory at most 32 MiB", m != "" && m <= 32, sprintf("highest %.1f MiB%s", m, note))
        ok = 1; txt = ""
        for (q = 1; q <= 2; q++) { p = (q == 1) ? "quiet-full" : "busy-full"; v = ratio_tput[p, g]
          ok = ok && v != "" && v >= 1; txt = txt sprintf("%s %s ", p, v == "" ? "-" : sprintf("%.2fx", v)) }
        goal(label[g] ": throughput at least aria2c, quiet and busy (no limit)", ok, txt)
        ok = 1; txt = ""
        for (q = 1; q <= 2; q++) { p = (q == 1) ? "quiet-limit" : "busy-limit"; v = ratio_curl[p, g]
          ok = ok && v != "" && v >= need[g]; txt = txt sprintf("%s %s ", p, v == "" ? "-" : sprintf("%.2fx", v)) }
        goal(label[g] sprintf(": under the limit at least %sx curl", need[g]), ok, txt)
      }
    }
    function goal(text, ok, figures) {
      sub(/ +$/, "", figures)
      printf "  %-76s %-8s %s\n", text, ok ? "met" : "NOT MET", figures
    }
  ' "$work/phases.tsv" "$results"
}

main() {
  check_settings
  install_tools
  build_drivers
  trap cleanup EXIT
  trap 'exit 130' INT TERM  # through the EXIT trap, so that nginx and the busy loops end too
  make_work_dir
  start_nginx
  cat "$work/www/big.bin" >/dev/null  # into the page cache, so the disk does not decide the first run
  : >"$work/phases.tsv"
  say "Serving $bytes bytes on 127.0.0.1:$port; PmFetch $pm_state"

  # Bounds per run: without a limit, any download slower than 5 MB/s has failed; with it, a single
  # connection (curl) needs size / rate, and twice that is plenty.
  local full_s=$((size_mb * 1048576 / 5000000 + 60))
  local limit_s=$((size_mb * 1048576 * 2 / rate_bytes + 60))
  local base="http://127.0.0.1:$port"

  # One untimed download by each program first, so that loading the programs and their libraries from
  # disk is not charged to the first round.
  results=/dev/null
  say "Warming up"
  local prog
  for prog in vq aria5 ${pm_bin:+pm5 pm10 aria10} curl; do fetch_once warmup "$prog" 0 "$base/big.bin" "$full_s"; done
  results=$work/results.tsv
  : >"$results"

  run_phase quiet-full "Quiet machine, no limit" "$base/big.bin" "$full_s"
  run_phase quiet-limit "Quiet machine, limit $rate per connection" "$base/limited/big.bin" "$limit_s"
  start_busy_loops
  run_phase busy-full "Busy machine ($load busy loops), no limit" "$base/big.bin" "$full_s"
  run_phase busy-limit "Busy machine ($load busy loops), limit $rate per connection" "$base/limited/big.bin" "$limit_s"
  stop_busy_loops
  say ""
  say "Building the project beside the downloads (one job per processor, in $work/beside-build)"
  start_build
  run_phase build-full "Beside a build of this project ($(nproc) jobs), no limit" "$base/big.bin" "$full_s"
  stop_build

  report
}

main
