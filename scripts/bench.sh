#!/usr/bin/env bash
# Measures the server in one run on this machine and prints the table README shows:
#   - ProductsList (a catalogue of 20 000 products), ListProductsInDesk and CloseDesk (a desk of 30
#     items) with 1, 20 and 100 concurrent terminals on TCP and WebSocket: requests per second and
#     p50/p99 latency, the same for the baseline (bin/quelmar-bench baseline: a loopback server that
#     answers the same bytes after running the same SQLite statements directly), and the ratios;
#   - the first full catalogue synchronisation of 20 000 products from the cloud stand-in;
#   - the server's resident memory idle (fresh, and with the catalogue) and its peak under load.
# Everything listens on 127.0.0.1 on free ports; every process it starts is ended by its pid.
# Knobs: BENCH_SECONDS (measured seconds per run, 3), BENCH_REPEAT (runs per figure, median, 3),
# BENCH_TERMINALS ("1 20 100"), BENCH_CHANNELS ("tcp ws"), BENCH_METHODS, BENCH_PRODUCTS (20000),
# BENCH_KEEP=1 keeps the work folder, BENCH_OUT=FILE also writes the table there.
set -euo pipefail
cd "$(dirname "$0")/.."
top="$PWD"
seconds="${BENCH_SECONDS:-3}"
repeat="${BENCH_REPEAT:-3}"
terminals="${BENCH_TERMINALS:-1 20 100}"
channels="${BENCH_CHANNELS:-tcp ws}"
methods="${BENCH_METHODS:-ProductsList ListProductsInDesk CloseDesk}"
products="${BENCH_PRODUCTS:-20000}"

scripts/deps.sh
scripts/build.sh release --target quelmar-server quelmar-cloud-sim quelmar-bench >/dev/null
bin="$top/build/release/bin"
work="$(mktemp -d /tmp/quelmar-bench.XXXXXX)"
pids=()
stop_pid() {  # ends one process this script started, and waits for it
  kill "$1" 2>/dev/null || true
  for _ in $(seq 100); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
cleanup() {
  for p in "${pids[@]}"; do stop_pid "$p"; done
  if [ "${BENCH_KEEP:-0}" = 1 ]; then echo "work folder kept: $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

load1() { cut -d' ' -f1 /proc/loadavg; }
free_ports() {  # N ports that were free a moment ago on 127.0.0.1
  python3 -c "
import socket, sys
socks = []
for _ in range(int(sys.argv[1])):
    s = socket.socket(); s.bind(('127.0.0.1', 0)); socks.append(s)
print(' '.join(str(s.getsockname()[1]) for s in socks))" "$1"
}
rss_kb() { awk -v k="$2:" '$1 == k { print $2 }' "/proc/$1/status"; }
wait_for_file() { for _ in $(seq 200); do [ -s "$1" ] && return 0; sleep 0.05; done; return 1; }

# The cloud stand-in, serving the demo restaurant with a catalogue of $products products.
"$bin/quelmar-cloud-sim" --print-seed >"$work/demo.json"
"$bin/quelmar-bench" seed --demo "$work/demo.json" --products "$products" --out "$work/seed.json"
"$bin/quelmar-cloud-sim" --host 127.0.0.1 --port 0 --port-file "$work/cloud.port" --quiet \
  --seed "$work/seed.json" >"$work/cloud.log" 2>&1 &
pids+=($!)
wait_for_file "$work/cloud.port" || { echo "the cloud stand-in did not start" >&2; cat "$work/cloud.log" >&2; exit 1; }
cloud="http://127.0.0.1:$(cat "$work/cloud.port")/api/v1"

# The server, headless, with its own settings and data folder; its console goes to a file.
read -r port ws_port broadcast_port < <(free_ports 3)
mkdir -p "$work/server"
cp layouts/*.fr3 "$work/server/" 2>/dev/null || true
cat >"$work/server/Quelmar.ini" <<EOF
[Seting]
ListenAddress=127.0.0.1
Port=$port
WebSocketPort=$ws_port
BroadcastPort=$broadcast_port
api_host=API_DEV_URL
API_DEV_URL=$cloud
API_URL=$cloud
API_BETA_URL=$cloud
AppDir=$work/server/data
EOF
(cd "$work/server" && QUELMAR_INI="$work/server/Quelmar.ini" exec "$bin/quelmar-server" --headless \
  >"$work/server/console.log" 2>&1) &
server=$!
pids+=($server)
for _ in $(seq 200); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.05; done
sleep 2
rss_idle=$(rss_kb "$server" VmRSS)

database="$work/server/data/quelmar-bench.db"
sync_line=$("$bin/quelmar-bench" sync --port "$port" --database "$database" --products "$products")
sync_load=$(load1)
echo "$sync_line (load $sync_load)" >&2
# Idle: the server hands freed memory back 3 s after its last activity, checked every second.
sleep 5
rss_catalogue=$(rss_kb "$server" VmRSS)

results="$work/results.txt"
: >"$results"
run_load() {  # method channel terminals target: one measured run, appended to $results
  local method=$1 channel=$2 n=$3 target=$4 target_port ws_flag=() record=()
  if [ "$channel" = ws ]; then ws_flag=(--ws); fi
  if [ "$target" = server ]; then
    target_port=$port; [ "$channel" = ws ] && target_port=$ws_port
    record=(--record "$work/answer-$method-$channel")
  else
    target_port=$base_tcp; [ "$channel" = ws ] && target_port=$base_ws
  fi
  local line status=0
  line=$("$bin/quelmar-bench" load --setup-port "$port" --port "$target_port" "${ws_flag[@]}" --method "$method" \
    --terminals "$n" --seconds "$seconds" --expect-products "$products" "${record[@]}" 2>"$work/load.err") || status=$?
  if [ -z "$line" ]; then
    line="method=$method channel=$channel terminals=$n requests=0 errors=1 rps=0 p50_ms=0 p99_ms=0"
  fi
  [ -s "$work/load.err" ] && sed "s/^/  [$target $method $channel $n] /" "$work/load.err" >&2
  echo "target=$target $line load=$(load1)" | tee -a "$results" >&2
  return 0
}

for method in $methods; do
  for n in $terminals; do
    for channel in $channels; do
      for r in $(seq "$repeat"); do
        run_load "$method" "$channel" "$n" server
        answer="$work/answer-$method-$channel"
        [ -s "$answer" ] || continue
        tcp_answer=(); ws_answer=()
        if [ "$channel" = ws ]; then ws_answer=(--ws-answer "$answer"); else tcp_answer=(--tcp-answer "$answer"); fi
        rm -f "$work/baseline.ports"
        "$bin/quelmar-bench" baseline --database "$database" --method "$method" "${tcp_answer[@]}" "${ws_answer[@]}" \
          --port-file "$work/baseline.ports" >>"$work/baseline.log" 2>&1 &
        baseline=$!
        pids+=($baseline)
        wait_for_file "$work/baseline.ports"
        read -r base_tcp base_ws <"$work/baseline.ports"
        run_load "$method" "$channel" "$n" baseline
        stop_pid "$baseline"
      done
    done
  done
done
rss_load_peak=$(rss_kb "$server" VmHWM)
rss_after=$(rss_kb "$server" VmRSS)

cpu_model=$(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)
python3 - "$results" <<EOF | tee "${BENCH_OUT:-/dev/null}"
import statistics, sys
rows = {}
for line in open(sys.argv[1]):
    f = dict(kv.split("=", 1) for kv in line.split() if "=" in kv)
    rows.setdefault((f["method"], f["channel"], int(f["terminals"]), f["target"]), []).append(f)
def med(fs, k): return statistics.median(float(f[k]) for f in fs)
loads = sorted(float(f["load"]) for fs in rows.values() for f in fs)
print(f"Machine: $(nproc) cores, ${cpu_model}; load average (1 min) during the runs {loads[0]:.2f} to {loads[-1]:.2f}, "
      f"median {statistics.median(loads):.2f}; $(date -u '+%Y-%m-%d %H:%M UTC'); ${seconds} s per run, median of ${repeat} runs.")
print()
print("| request | channel | terminals | req/s | p50 ms | p99 ms | errors | baseline req/s | baseline p50 | baseline p99 | req/s ratio | p50 ratio | p99 ratio |")
print("|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
for (method, channel, n, target), fs in rows.items():
    if target != "server": continue
    b = rows.get((method, channel, n, "baseline"), [])
    errors = sum(int(f["errors"]) for f in fs)
    s = [med(fs, k) for k in ("rps", "p50_ms", "p99_ms")]
    if b:
        base = [med(b, k) for k in ("rps", "p50_ms", "p99_ms")]
        ratio = lambda x, y: f"{x / y:.2f}" if y else "-"
        tail = f"{base[0]:.1f} | {base[1]:.2f} | {base[2]:.2f} | {ratio(s[0], base[0])} | {ratio(s[1], base[1])} | {ratio(s[2], base[2])}"
    else:
        tail = "- | - | - | - | - | -"
    print(f"| {method} | {channel} | {n} | {s[0]:.1f} | {s[1]:.2f} | {s[2]:.2f} | {errors} | {tail} |")
print()
print("Catalogue synchronisation ($products products, from the first terminal request until every product is stored): ${sync_line%% *} s".replace("sync_seconds=", "") + " (load ${sync_load}).")
print("Resident memory (headless): idle fresh ${rss_idle} kB; idle with the catalogue ${rss_catalogue} kB; peak under load ${rss_load_peak} kB; after the load ${rss_after} kB.")
EOF
