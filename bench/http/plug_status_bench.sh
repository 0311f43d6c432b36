#!/usr/bin/env bash
# Requests per second of "/plug/status" on a running plghost against nginx serving a static
# file of the same size, both on loopback, with the same wrk connections, threads and duration;
# prints both rates and the ratio (ours / nginx). A benchmark, not a test: it runs only when
# called.
#
#   bench/http/plug_status_bench.sh [connections] [seconds] [threads]
#
# Builds the release preset when its plghost is missing. Needs wrk and nginx (scripts/setup.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
connections=${1:-32}
seconds=${2:-10}
threads=${3:-4}

for tool in wrk nginx curl; do
  command -v "$tool" > /dev/null || { echo "plug_status_bench: $tool is missing (run scripts/setup.sh)" >&2; exit 1; }
done
plghost="$root/build/release/plghost"
if [[ ! -x "$plghost" ]]; then
  (cd "$root" && cmake --preset release > /dev/null && cmake --build --preset release --target plghost -j4 > /dev/null)
fi

work=$(mktemp -d)
host_pid=""
nginx_conf="$work/nginx.conf"
cleanup() {
  [[ -n "$host_pid" ]] && kill "$host_pid" 2> /dev/null && wait "$host_pid" 2> /dev/null || true
  [[ -f "$work/nginx.pid" ]] && nginx -c "$nginx_conf" -p "$work" -s stop 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A port that is free now (the system picks it).
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# Until url answers, at most 20 s.
wait_up() {
  for _ in $(seq 200); do curl -s -o /dev/null --noproxy '*' "$1" && return 0; sleep 0.1; done
  echo "plug_status_bench: $1 did not answer" >&2
  exit 1
}

# Requests/sec as wrk reports it.
rate() { wrk -c "$connections" -t "$threads" -d "${seconds}s" "$1" | awk '/^Requests\/sec:/ {print $2}'; }

host_port=$(free_port)
(cd "$work" && exec "$plghost" -cmd-addr="127.0.0.1:$host_port" > "$work/plghost.log" 2>&1) &
host_pid=$!
wait_up "http://127.0.0.1:$host_port/plug/status"

# The static file: as many bytes as the status body.
mkdir -p "$work/www"
size=$(curl -s --noproxy '*' "http://127.0.0.1:$host_port/plug/status" | wc -c)
head -c "$size" /dev/zero | tr '\0' 'x' > "$work/www/status.json"
nginx_port=$(free_port)
user_line=""
[[ $(id -u) -eq 0 ]] && user_line="user root;"  # the workers read the files of this user's temp folder
cat > "$nginx_conf" <<CONF
$user_line
worker_processes 1;
daemon on;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $work/tmp; proxy_temp_path $work/tmp; fastcgi_temp_path $work/tmp;
  uwsgi_temp_path $work/tmp; scgi_temp_path $work/tmp;
  server { listen 127.0.0.1:$nginx_port; root $work/www; }
}
CONF
mkdir -p "$work/tmp"
nginx -c "$nginx_conf" -p "$work"
wait_up "http://127.0.0.1:$nginx_port/status.json"

ours=$(rate "http://127.0.0.1:$host_port/plug/status")
reference=$(rate "http://127.0.0.1:$nginx_port/status.json")
echo "body bytes: $size, connections: $connections, threads: $threads, seconds: $seconds"
echo "plghost /plug/status: $ours requests/s"
echo "nginx static file:    $reference requests/s"
awk -v a="$ours" -v b="$reference" 'BEGIN { printf "ratio (plghost / nginx): %.3f\n", a / b }'
