#!/usr/bin/env bash
# Download library benchmark: a 1 GiB file served by Debian's nginx on loopback, fetched by the library
# (through VqFetch), by aria2c -x5 -s5 and by curl; once without limit and once with a per-connection rate
# limit. Prints MB/s (10^6 bytes per second of wall time) and CPU seconds (user + system) of each.
# Goals: the library within 10% of aria2c's throughput and no more CPU than it; under the limit, about
# five times curl.
#
# Usage: bench/vqdownloader/run-bench.sh [build-dir]   (default: <repo>/build; configured if needed)
# Environment: VQ_BENCH_SIZE_MB (default 1024), VQ_BENCH_RATE (nginx limit_rate per connection, default 20m).
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$repo/build}
size_mb=${VQ_BENCH_SIZE_MB:-1024}
rate=${VQ_BENCH_RATE:-20m}

# The peers and rivals are benchmark tools only; install what is missing.
missing=()
command -v nginx >/dev/null || [ -x /usr/sbin/nginx ] || missing+=(nginx)
command -v aria2c >/dev/null || missing+=(aria2)
command -v curl >/dev/null || missing+=(curl)
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  echo "Installing: ${missing[*]}" >&2
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

if [ ! -f "$build/build.ninja" ] && [ ! -f "$build/Makefile" ]; then
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target VqFetch >/dev/null
fetch="$build/bench/vqdownloader/VqFetch"

work=$(mktemp -d /tmp/vqbench.XXXXXX)
nginx_pid=""
cleanup() {
  if [ -n "$nginx_pid" ]; then kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"
mkdir -p "$work/www" "$work/out" "$work/nginx"
head -c "$((size_mb * 1024 * 1024))" /dev/urandom > "$work/www/big.bin"
chmod 644 "$work/www/big.bin"

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat > "$work/nginx/nginx.conf" <<CONF
worker_processes 2;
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
"$nginx_bin" -p "$work/nginx" -c "$work/nginx/nginx.conf" &
nginx_pid=$!
for _ in $(seq 100); do
  curl -s -o /dev/null -I "http://127.0.0.1:$port/big.bin" && break
  sleep 0.1
done

bytes=$(stat -c %s "$work/www/big.bin")
cat "$work/www/big.bin" > /dev/null  # into the page cache, so the disk does not decide the first run

# run <label> <command...>: times one download into $work/out/got.bin and checks it byte for byte.
run() {
  local label=$1; shift
  rm -f "$work/out/"*
  sync  # the previous run's write-back must not be charged to this one
  local TIMEFORMAT='%R %U %S'
  local t
  t=$( { time "$@" >/dev/null 2>"$work/err.txt"; } 2>&1 ) || { echo "$label: failed: $(cat "$work/err.txt")"; return; }
  if ! cmp -s "$work/www/big.bin" "$work/out/got.bin"; then echo "$label: wrong content"; return; fi
  read -r real user sys <<<"$t"
  awk -v l="$label" -v b="$bytes" -v r="$real" -v u="$user" -v s="$sys" \
    'BEGIN { printf "%-34s %9.1f MB/s %8.2f s wall %7.2f s CPU\n", l, b / r / 1e6, r, u + s }'
}

echo "file: $bytes bytes from nginx on 127.0.0.1:$port; per-connection limit of the second round: $rate"
for mode in "" limited/; do
  url="http://127.0.0.1:$port/${mode}big.bin"
  tag=${mode:+" (limit $rate)"}
  run "VqDownloader (5 parts)$tag" "$fetch" "$url" "$work/out/" got.bin
  run "aria2c -x5 -s5$tag" aria2c -q -x5 -s5 --allow-overwrite=true -d "$work/out" -o got.bin "$url"
  run "curl$tag" curl -sS -o "$work/out/got.bin" "$url"
done
