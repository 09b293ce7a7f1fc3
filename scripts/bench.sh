#!/usr/bin/env bash
# Measures the server in one run on this machine and prints the section docs/development.md shows:
#   - ProductsList (a catalogue of 20 000 products), ListProductsInDesk and CloseDesk (a desk of 30
#     items) with 1, 20 and 100 concurrent terminals on TCP and WebSocket: requests per second and
#     p50/p99 latency, the same for the baseline (bin/quelmar-bench baseline: a lean loopback server
#     that runs the statements the request cannot do without and answers the server's bytes), ratios;
#   - the first full catalogue synchronisation of 20 000 products from the cloud stand-in, and of
#     100 000 products (BENCH_BIG_PRODUCTS) by a fresh server from a stand-in of its own;
#   - the server's resident memory idle (fresh, and with the catalogue), its peak under load and its
#     peak while 100 terminals (BENCH_RUSH_TERMINALS) ask for the menu on each channel;
#   - the log bytes written per ProductsList (quelmar-bench logbytes);
#   - 1 000 connected WebSocket terminals (BENCH_WS_TERMINALS): how long a desk change takes to
#     reach all of them (p50/p99) and the server's memory with them connected (quelmar-bench broadcasts);
#   - order-upload throughput: a fresh server on a copy of the file with a backlog of 500 paid orders
#     (BENCH_BACKLOG) sends them to the cloud stand-in (quelmar-bench uploads);
#   - a day-sized database (BENCH_DAY_ORDERS paid orders of BENCH_DAY_ITEMS items added to the same
#     file): ListProductsInDesk and CloseDesk on TCP with 1 and 20 terminals, with the schema's indexes
#     and with them dropped (the server as it was before it had them), runs taking turns.
# A row fails when a load run or its baseline failed, when there were errors, or when fewer than 90 %
# of the requests sent in the measured window were answered by the window's end plus the baseline's
# p99; the table marks it, the verdict below the table is computed from it, and the script exits 1.
# Everything listens on 127.0.0.1 on free ports; every process it starts is ended by its pid.
# Knobs: BENCH_SECONDS (measured seconds per run, 3), BENCH_REPEAT (runs per figure, median, 3),
# BENCH_TERMINALS ("1 20 100"), BENCH_CHANNELS ("tcp ws"), BENCH_METHODS, BENCH_PRODUCTS (20000),
# BENCH_DAY_ORDERS (5000; 0 leaves the day out), BENCH_DAY_ITEMS (10), BENCH_RUSH_TERMINALS (100),
# BENCH_WS_TERMINALS (1000), BENCH_BACKLOG (500), BENCH_BIG_PRODUCTS (100000; each of these four 0
# leaves its part out), BENCH_BUILD (release; debug measures the sanitizer build, to try the script),
# BENCH_BASELINE_BROADCASTS (1: the baseline sends the other WebSocket terminals the broadcasts the
# server sent them for the same request; 0: it sends none), BENCH_KEEP=1 keeps the work folder, BENCH_OUT=FILE also writes the section there, BENCH_README=1
# writes it into docs/development.md.
set -euo pipefail
cd "$(dirname "$0")/.."
top="$PWD"
seconds="${BENCH_SECONDS:-3}"
repeat="${BENCH_REPEAT:-3}"
terminals="${BENCH_TERMINALS:-1 20 100}"
channels="${BENCH_CHANNELS:-tcp ws}"
methods="${BENCH_METHODS:-ProductsList ListProductsInDesk CloseDesk}"
products="${BENCH_PRODUCTS:-20000}"
day_orders="${BENCH_DAY_ORDERS:-5000}"
day_items="${BENCH_DAY_ITEMS:-10}"
rush_terminals="${BENCH_RUSH_TERMINALS:-100}"
ws_terminals="${BENCH_WS_TERMINALS:-1000}"
backlog="${BENCH_BACKLOG:-500}"
big_products="${BENCH_BIG_PRODUCTS:-100000}"
build="${BENCH_BUILD:-release}"
baseline_broadcasts="${BENCH_BASELINE_BROADCASTS:-1}"

scripts/deps.sh
scripts/build.sh "$build" --target quelmar-server quelmar-cloud-sim quelmar-bench >/dev/null
bin="$top/build/$build/bin"
# A thousand terminals need more descriptors than the usual soft limit, here and in the server.
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true
work="$(mktemp -d /tmp/quelmar-bench.XXXXXX)"
pids=()
stop_pid() {  # ends one process this script started, waits for it and answers its exit status
  kill "$1" 2>/dev/null || true
  for _ in $(seq 100); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$1" 2>/dev/null || true
  local status=0
  wait "$1" 2>/dev/null || status=$?
  return "$status"
}
cleanup() {
  for p in "${pids[@]}"; do stop_pid "$p" || true; done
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
wait_for_file() {  # file [seconds, 10]
  for _ in $(seq $((${2:-10} * 20))); do [ -s "$1" ] && return 0; sleep 0.05; done; return 1
}

# A cloud stand-in serving the demo restaurant with a catalogue of N products: start_cloud NAME N
# sets cloud (its base URL) and cloud_pid, or fails (a large seed takes a while to load).
"$bin/quelmar-cloud-sim" --print-seed >"$work/demo.json"
start_cloud() {
  "$bin/quelmar-bench" seed --demo "$work/demo.json" --products "$2" --out "$work/$1-seed.json"
  "$bin/quelmar-cloud-sim" --host 127.0.0.1 --port 0 --port-file "$work/$1.port" --quiet \
    --seed "$work/$1-seed.json" >"$work/$1.log" 2>&1 &
  cloud_pid=$!
  pids+=($cloud_pid)
  wait_for_file "$work/$1.port" 300 || { echo "the cloud stand-in did not start" >&2; cat "$work/$1.log" >&2; return 1; }
  cloud="http://127.0.0.1:$(cat "$work/$1.port")/api/v1"
}

# A server, headless, against $cloud, with its own settings and data folder in $work/NAME and its
# console in a file there: start_server NAME sets server, port, ws_port and broadcast_port.
start_server() {
  read -r port ws_port broadcast_port < <(free_ports 3)
  mkdir -p "$work/$1"
  cp layouts/*.fr3 "$work/$1/" 2>/dev/null || true
  cat >"$work/$1/Quelmar.ini" <<EOF
[Seting]
ListenAddress=127.0.0.1
Port=$port
WebSocketPort=$ws_port
BroadcastPort=$broadcast_port
api_host=API_DEV_URL
API_DEV_URL=$cloud
API_URL=$cloud
API_BETA_URL=$cloud
AppDir=$work/$1/data
EOF
  (cd "$work/$1" && QUELMAR_INI="$work/$1/Quelmar.ini" exec "$bin/quelmar-server" --headless \
    >"$work/$1/console.log" 2>&1) &
  server=$!
  pids+=($server)
  for _ in $(seq 200); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.05; done
}

start_cloud cloud "$products" || exit 1
start_server server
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
  if [ "$target" = baseline ]; then
    target_port=$base_tcp; [ "$channel" = ws ] && target_port=$base_ws
  else
    target_port=$port; [ "$channel" = ws ] && target_port=$ws_port
    [ "$target" = server ] && record=(--record "$work/answer-$method-$channel")
  fi
  local line status=0
  line=$("$bin/quelmar-bench" load --setup-port "$port" --port "$target_port" "${ws_flag[@]}" --method "$method" \
    --terminals "$n" --seconds "$seconds" --expect-products "$products" "${record[@]}" 2>"$work/load.err") || status=$?
  if [ -z "$line" ]; then
    line="method=$method channel=$channel terminals=$n requests=0 errors=1 rps=0 p50_ms=0 p99_ms=0 sent=0"
  fi
  [ -s "$work/load.err" ] && sed "s/^/  [$target $method $channel $n] /" "$work/load.err" >&2
  echo "target=$target $line exit=$status load=$(load1)" | tee -a "$results" >&2
  return 0
}

for method in $methods; do
  for n in $terminals; do
    for channel in $channels; do
      for r in $(seq "$repeat"); do
        answer="$work/answer-$method-$channel"
        rm -f "$answer.broadcasts"
        run_load "$method" "$channel" "$n" server
        [ -s "$answer" ] || continue
        tcp_answer=(); ws_answer=(); ws_broadcasts=()
        if [ "$channel" = ws ]; then ws_answer=(--ws-answer "$answer"); else tcp_answer=(--tcp-answer "$answer"); fi
        # The baseline sends the other WebSocket terminals the broadcasts the server sent them.
        if [ "$baseline_broadcasts" = 1 ] && [ -s "$answer.broadcasts" ]; then ws_broadcasts=(--ws-broadcasts "$answer.broadcasts"); fi
        rm -f "$work/baseline.ports"
        "$bin/quelmar-bench" baseline --database "$database" --method "$method" "${tcp_answer[@]}" "${ws_answer[@]}" \
          "${ws_broadcasts[@]}" --port-file "$work/baseline.ports" >"$work/baseline.log" 2>&1 &
        baseline=$!
        pids+=($baseline)
        base_status=0
        if wait_for_file "$work/baseline.ports"; then
          read -r base_tcp base_ws <"$work/baseline.ports"
          run_load "$method" "$channel" "$n" baseline
          stop_pid "$baseline" || base_status=$?
        else
          stop_pid "$baseline" || true
          base_status=2
        fi
        # The baseline ran every request's statements, or the run fails.
        if [ "$base_status" != 0 ]; then
          sed "s/^/  [baseline $method $channel $n] /" "$work/baseline.log" >&2
        fi
        echo "target=baseline-process method=$method channel=$channel terminals=$n exit=$base_status" >>"$results"
      done
    done
  done
done
rss_load_peak=$(rss_kb "$server" VmHWM)
rss_after=$(rss_kb "$server" VmRSS)

# The rush of menus: the server's peak resident memory while $rush_terminals terminals ask for the
# menu at once, on each channel (the peak starts anew for each).
menu_peaks=""
if [ "$rush_terminals" -gt 0 ]; then
  for channel in tcp ws; do
    ws_flag=(); target_port=$port
    if [ "$channel" = ws ]; then ws_flag=(--ws); target_port=$ws_port; fi
    line=$("$bin/quelmar-bench" load --setup-port "$port" --port "$target_port" "${ws_flag[@]}" --method ProductsList \
      --terminals "$rush_terminals" --seconds "$seconds" --expect-products "$products" --server-pid "$server" \
      2>"$work/load.err" | tr '\n' ' ') || true
    [ -s "$work/load.err" ] && sed "s/^/  [menu rush $channel] /" "$work/load.err" >&2
    echo "menu rush $channel: $line load=$(load1)" >&2
    peak=$(sed -n 's/.*server_peak_rss_kb=\([0-9-]*\).*/\1/p' <<<"$line")
    menu_peaks="$menu_peaks $channel=${peak:--1}"
  done
fi

# The log: bytes written per ProductsList to the files of the server's folder whose names end in
# ".log" (the host log, error.log, the console).
logbytes_line=$("$bin/quelmar-bench" logbytes --port "$port" --folder "$work/server") || logbytes_line="failed"
echo "log bytes: $logbytes_line (load $(load1))" >&2

# A desk change reaching every one of $ws_terminals connected WebSocket terminals, and the server's
# memory with them connected.
broadcasts_line="-"
if [ "$ws_terminals" -gt 0 ]; then
  broadcasts_line=$("$bin/quelmar-bench" broadcasts --setup-port "$port" --ws-port "$ws_port" \
    --terminals "$ws_terminals" --server-pid "$server" 2>"$work/broadcasts.err") || true
  [ -s "$work/broadcasts.err" ] && sed "s/^/  [broadcasts] /" "$work/broadcasts.err" >&2
  [ -n "$broadcasts_line" ] || broadcasts_line="failed"
  echo "broadcasts: $broadcasts_line (load $(load1))" >&2
fi

# The order backlog: a fresh server on a copy of the restaurant file holding $backlog paid orders
# that wait for the upload; its first request starts the synchronisation run, which sends them.
uploads_line="-"
if [ "$backlog" -gt 0 ]; then
  mkdir -p "$work/uploads/data"
  python3 -c "
import sqlite3, sys
src = sqlite3.connect(sys.argv[1], timeout=30); dst = sqlite3.connect(sys.argv[2])
src.backup(dst); dst.close()" "$database" "$work/uploads/data/quelmar-bench.db"
  "$bin/quelmar-bench" day --database "$work/uploads/data/quelmar-bench.db" --orders "$backlog" --items 5 --waiting 1
  main_port=$port; main_ws_port=$ws_port; main_broadcast_port=$broadcast_port; main_server=$server
  start_server uploads
  uploads_line=$("$bin/quelmar-bench" uploads --port "$port" --database "$work/uploads/data/quelmar-bench.db") || true
  [ -n "$uploads_line" ] || uploads_line="failed"
  echo "uploads: $uploads_line (load $(load1))" >&2
  stop_pid "$server" || true
  port=$main_port; ws_port=$main_ws_port; broadcast_port=$main_broadcast_port; server=$main_server
fi

# A catalogue of $big_products products, synchronised by a fresh server from a stand-in of its own.
big_sync_line="-"
if [ "$big_products" -gt 0 ]; then
  main_cloud=$cloud; main_port=$port; main_ws_port=$ws_port; main_broadcast_port=$broadcast_port; main_server=$server
  big_sync_line="failed"
  if start_cloud big-cloud "$big_products"; then
    start_server big
    big_sync_line=$("$bin/quelmar-bench" sync --port "$port" --database "$work/big/data/quelmar-bench.db" \
      --products "$big_products") || true
    [ -n "$big_sync_line" ] || big_sync_line="failed"
    stop_pid "$server" || true
    stop_pid "$cloud_pid" || true
  fi
  echo "$big_products products: $big_sync_line (load $(load1))" >&2
  cloud=$main_cloud; port=$main_port; ws_port=$main_ws_port; broadcast_port=$main_broadcast_port; server=$main_server
fi

# The day-sized database: the same server and file, a day's paid orders added; the schema's indexes
# are dropped and created again between runs (the server re-prepares its statements by itself).
indexes() {  # drop|create
  python3 - "$database" "$1" "$work/indexes.sql" <<'PYEOF'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1], timeout=30, isolation_level=None)
if sys.argv[2] == "drop":
    rows = db.execute("SELECT name, sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL").fetchall()
    if rows:
        open(sys.argv[3], "w").write(";\n".join(sql for _, sql in rows))
    for name, _ in rows:
        db.execute(f'DROP INDEX "{name}"')
else:
    for sql in open(sys.argv[3]).read().split(";\n"):
        db.execute(sql)
PYEOF
}
if [ "$day_orders" -gt 0 ]; then
  "$bin/quelmar-bench" day --database "$database" --orders "$day_orders" --items "$day_items"
  indexes drop
  [ -s "$work/indexes.sql" ] || { echo "the restaurant file has no indexes to compare" >&2; exit 1; }
  echo "day: $(grep -c 'CREATE INDEX' "$work/indexes.sql") indexes: $(grep -o 'INDEX [^ ]*' "$work/indexes.sql" | tr '\n' ' ')" >&2
  for r in $(seq "$repeat"); do
    for state in bare indexed; do
      if [ "$state" = indexed ]; then indexes create; else indexes drop; fi
      for method in ListProductsInDesk CloseDesk; do
        for n in 1 20; do run_load "$method" tcp "$n" "day-$state"; done
      done
    done
  done
fi

cpu_model=$(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)
section="$work/section.md"
status=0
BENCH_CORES=$(nproc) BENCH_CPU="$cpu_model" BENCH_DATE=$(date -u '+%Y-%m-%d %H:%M UTC') BENCH_SECONDS="$seconds" \
BENCH_REPEAT="$repeat" BENCH_PRODUCTS="$products" BENCH_SYNC="$sync_line" BENCH_SYNC_LOAD="$sync_load" \
BENCH_RSS="$rss_idle $rss_catalogue $rss_load_peak $rss_after" BENCH_COMMIT=$(git rev-parse --short HEAD) \
BENCH_DAY="$day_orders $day_items" BENCH_MENU_PEAKS="$menu_peaks" BENCH_LOGBYTES="$logbytes_line" \
BENCH_BROADCASTS="$broadcasts_line" BENCH_UPLOADS="$uploads_line" BENCH_BACKLOG="$backlog" \
BENCH_BIG_SYNC="$big_sync_line" BENCH_BIG_PRODUCTS="$big_products" BENCH_RUSH_TERMINALS="$rush_terminals" \
BENCH_WS_TERMINALS="$ws_terminals" BENCH_BASELINE_BROADCASTS="$baseline_broadcasts" \
  python3 - "$results" >"$section" <<'PYEOF' || status=$?
import os, statistics, sys
env = os.environ
runs = {}
for line in open(sys.argv[1]):
    f = dict(kv.split("=", 1) for kv in line.split() if "=" in kv)
    runs.setdefault((f["target"], f["method"], f["channel"], int(f["terminals"])), []).append(f)
def med(fs, k): return statistics.median(float(f.get(k, 0)) for f in fs)
def answered_share(f, grace_ms):
    # Requests sent in the window answered by its end plus the grace, of all sent in the window.
    sent = int(f.get("sent", 0))
    late = [] if f.get("late_ms", "-") == "-" else [float(x) for x in f["late_ms"].split(",")]
    return (int(f.get("sent_answered_in_window", 0)) + sum(1 for x in late if x <= grace_ms)) / sent if sent else 0.0
loads = sorted(float(f["load"]) for fs in runs.values() for f in fs if "load" in f) or [0.0]
print(f"Machine: {env['BENCH_CORES']} cores, {env['BENCH_CPU']}; load average (1 min) during the runs "
      f"{loads[0]:.2f} to {loads[-1]:.2f}, median {statistics.median(loads):.2f}; {env['BENCH_DATE']}; commit "
      f"{env['BENCH_COMMIT']}; {env['BENCH_SECONDS']} s per run, median of {env['BENCH_REPEAT']} runs; the baseline "
      + ("sends the other WebSocket terminals the server's broadcasts." if env['BENCH_BASELINE_BROADCASTS'] == "1"
         else "sends no broadcasts (BENCH_BASELINE_BROADCASTS=0)."))
print()
print("| request | channel | terminals | req/s | p50 ms | p99 ms | errors | answered | baseline req/s | baseline p50 "
      "| baseline p99 | req/s ratio | p50 ratio | p99 ratio | row |")
print("|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|")
failed, rows = [], []
for (target, method, channel, n), fs in runs.items():
    if target != "server": continue
    b = runs.get(("baseline", method, channel, n), [])
    process = runs.get(("baseline-process", method, channel, n), [])
    errors = sum(int(f["errors"]) for f in fs)
    s = [med(fs, k) for k in ("rps", "p50_ms", "p99_ms")]
    why = []
    if errors: why.append(f"{errors} errors")
    if any(f["exit"] != "0" for f in fs): why.append("load run failed")
    if not b: why.append("no baseline")
    if any(f["exit"] != "0" for f in b + process): why.append("baseline failed")
    base = [med(b, k) for k in ("rps", "p50_ms", "p99_ms")] if b else [0, 0, 0]
    share = min(answered_share(f, base[2]) for f in fs)
    if share < 0.9: why.append(f"{share:.0%} answered within the window + {base[2]:.0f} ms")
    ratio = lambda x, y: x / y if y else float("inf")
    r = [ratio(s[i], base[i]) for i in range(3)]
    fmt = lambda x: f"{x:.2f}" if x != float("inf") else "-"
    verdict = "**FAIL**: " + ", ".join(why) if why else "ok"
    if why: failed.append(f"{method} {channel} {n} ({', '.join(why)})")
    rows.append((method, channel, n, r, errors, bool(why)))
    print(f"| {method} | {channel} | {n} | {s[0]:.1f} | {s[1]:.2f} | {s[2]:.2f} | {errors} | {share:.0%} | "
          f"{base[0]:.1f} | {base[1]:.2f} | {base[2]:.2f} | {fmt(r[0])} | {fmt(r[1])} | {fmt(r[2])} | {verdict} |")
print()
sync = dict(kv.split("=", 1) for kv in env["BENCH_SYNC"].split() if "=" in kv)
rss = [int(x) for x in env["BENCH_RSS"].split()]
targets = []
def line_fields(text): return dict(kv.split("=", 1) for kv in text.split() if "=" in kv)
def number(fields, key):
    try: return float(fields[key])
    except (KeyError, ValueError): return None
crowd = [x for x in rows if x[2] in (20, 100)]
slow = [f"{m} {c} {n} (p50 {r[1]:.2f}×, p99 {r[2]:.2f}×)" for m, c, n, r, e, bad in crowd
        if bad or r[1] > 1.5 or r[2] > 2]
targets.append(("each request's p50 within 1.5× and p99 within 2× its baseline at 20 and 100 terminals, both "
                "channels, no failed row", bool(crowd) and not slow,
                "not met: " + ", ".join(slow) if slow else "met" if crowd else "not measured"))
menus = [x for x in crowd if x[0] == "ProductsList"]
slow_menus = [f"{c} {n} ({r[1]:.2f}×)" for m, c, n, r, e, bad in menus if bad or r[1] >= 1]
targets.append(("ProductsList faster than the baseline at 20 and 100 terminals (p50 ratio below 1)",
                bool(menus) and not slow_menus,
                "not met: " + ", ".join(slow_menus) if slow_menus else "met" if menus else "not measured"))
# The rush of menus: the first round of the ProductsList runs with the most terminals, when every
# terminal asks at once.
rush_n = max([n for (t, m, c, n) in runs if t == "server" and m == "ProductsList"] or [0])
if rush_n >= 20:
    late_rush, parts = [], []
    for channel in ("tcp", "ws"):
        fs, b = runs.get(("server", "ProductsList", channel, rush_n), []), runs.get(("baseline", "ProductsList", channel, rush_n), [])
        if not fs or not b: continue
        first, last, p99 = med(fs, "first_ms"), med(fs, "all_first_ms"), med(fs, "p99_ms")
        base_first, base_last, base_p99 = med(b, "first_ms"), med(b, "all_first_ms"), med(b, "p99_ms")
        parts.append(f"{channel} first answer {first:.0f} ms (baseline {base_first:.0f} ms), every terminal's first "
                     f"{last:.0f} ms (baseline {base_last:.0f} ms), p99 {p99:.0f} ms (baseline {base_p99:.0f} ms)")
        if not (0 < first <= base_first and 0 < last <= base_last and p99 <= base_p99): late_rush.append(channel)
    if parts:
        targets.append((f"a rush of menus ({rush_n} terminals ask at once): the first answer, and every terminal's first "
                        "answer, no later than the baseline's; p99 within the baseline's", not late_rush,
                        f"{'not met' if late_rush else 'met'}: " + "; ".join(parts)))
sync_ok = sync.get("sync_seconds", "timeout") != "timeout" and float(sync["sync_seconds"]) < 10
targets.append((f"{env['BENCH_PRODUCTS']} products synchronised in under 10 s", sync_ok,
                f"{'met' if sync_ok else 'not met'}: {sync.get('sync_seconds', '?')} s (load {env['BENCH_SYNC_LOAD']})"))
idle_ok = max(rss[0], rss[1]) * 1024 < 60e6
targets.append(("idle resident memory under 60 MB", idle_ok,
                f"{'met' if idle_ok else 'not met'}: {rss[0] / 1000 * 1.024:.1f} MB fresh, {rss[1] / 1000 * 1.024:.1f} MB with the catalogue"))
mb = lambda kb: kb * 1.024 / 1000
peaks = dict(x.split("=") for x in env["BENCH_MENU_PEAKS"].split())
if peaks:
    peak_ok = all(int(v) > 0 and mb(int(v)) < 300 for v in peaks.values())
    targets.append((f"peak resident memory with {env['BENCH_RUSH_TERMINALS']} terminals asking for the menu under 300 MB",
                    peak_ok, f"{'met' if peak_ok else 'not met'}: " +
                    ", ".join(f"{c} {mb(int(v)):.1f} MB" if int(v) > 0 else f"{c} not measured" for c, v in peaks.items())))
logs = line_fields(env["BENCH_LOGBYTES"])
per_file = {k: int(v) for k, v in logs.items() if k.endswith(".log")}
log_ok = bool(per_file) and all(v <= 2 * 64 * 1024 for v in per_file.values())
targets.append(("at most 64 KiB of log per request or answer (each log file at most 2 × 64 KiB per ProductsList)", log_ok,
                f"{'met' if log_ok else 'not met'}: " + (", ".join(f"{k} {v} bytes" for k, v in per_file.items()) or env["BENCH_LOGBYTES"])))
reach = line_fields(env["BENCH_BROADCASTS"])
if env["BENCH_BROADCASTS"] != "-":
    p99, rss_ws = number(reach, "p99_ms"), number(reach, "server_rss_kb")
    reach_ok = p99 is not None and p99 <= 1000 and reach.get("missing") == "0"
    targets.append((f"{env['BENCH_WS_TERMINALS']} WebSocket terminals: a desk change reaches every one within 1 s at p99",
                    reach_ok, f"{'met' if reach_ok else 'not met'}: p50 {reach.get('p50_ms', '?')} ms, p99 "
                    f"{reach.get('p99_ms', '?')} ms, {reach.get('missing', '?')} missing"))
    ws_mem_ok = rss_ws is not None and 0 < mb(rss_ws) < 200
    targets.append((f"{env['BENCH_WS_TERMINALS']} WebSocket terminals: resident memory under 200 MB", ws_mem_ok,
                    f"{'met' if ws_mem_ok else 'not met'}: " + (f"{mb(rss_ws):.1f} MB" if rss_ws else "not measured")))
uploads = line_fields(env["BENCH_UPLOADS"])
if env["BENCH_UPLOADS"] != "-":
    up = number(uploads, "upload_seconds")
    up_ok = up is not None and up <= 120
    targets.append((f"a backlog of {env['BENCH_BACKLOG']} paid orders reaches the cloud stand-in within 2 minutes", up_ok,
                    f"{'met' if up_ok else 'not met'}: {uploads.get('upload_seconds', env['BENCH_UPLOADS'])} s, "
                    f"{uploads.get('orders_per_minute', '?')} orders a minute"))
big = line_fields(env["BENCH_BIG_SYNC"])
if env["BENCH_BIG_SYNC"] != "-":
    big_s = number(big, "sync_seconds")
    big_ok = big_s is not None and big_s < 10
    targets.append((f"{env['BENCH_BIG_PRODUCTS']} products synchronised in under 10 s", big_ok,
                    f"{'met' if big_ok else 'not met'}: {big.get('sync_seconds', env['BENCH_BIG_SYNC'])} s"))
met = [t for t in targets if t[1]]
print(f"Verdict (computed from this table): {len(met)} of {len(targets)} targets met; "
      f"failed rows: {'; '.join(failed) if failed else 'none'}.")
print()
for name, ok, text in targets:
    print(f"- {name}: {text}")
print()
print(f"Catalogue synchronisation ({env['BENCH_PRODUCTS']} products, from the first terminal request until every "
      f"product is stored): {sync.get('sync_seconds', '?')} s (load {env['BENCH_SYNC_LOAD']}).")
print(f"Resident memory (headless): idle fresh {rss[0]} kB; idle with the catalogue {rss[1]} kB; peak under load "
      f"{rss[2]} kB; after the load {rss[3]} kB" + "".join(f"; peak with {env['BENCH_RUSH_TERMINALS']} terminals asking "
      f"for the menu over {c} " + (f"{v} kB" if int(v) > 0 else "not measured") for c, v in peaks.items()) + ".")
print(f"Log per ProductsList: {env['BENCH_LOGBYTES']}.")
if env["BENCH_BROADCASTS"] != "-": print(f"WebSocket terminals and desk changes: {env['BENCH_BROADCASTS']}.")
if env["BENCH_UPLOADS"] != "-": print(f"Order backlog upload: {env['BENCH_UPLOADS']}.")
if env["BENCH_BIG_SYNC"] != "-":
    print(f"Catalogue synchronisation of {env['BENCH_BIG_PRODUCTS']} products by a fresh server: {env['BENCH_BIG_SYNC']}.")
day_orders, day_items = env["BENCH_DAY"].split()
if int(day_orders) > 0:
    print()
    print(f"Day-sized database ({day_orders} paid orders, {int(day_orders) * int(day_items)} order items added to the "
          f"same file), TCP, the server with the schema's indexes and with them dropped (as before it had them):")
    print()
    print("| request | terminals | req/s indexed | p50 ms indexed | p99 ms indexed | req/s without | p50 ms without "
          "| p99 ms without | p50 without / indexed | errors |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for (target, method, channel, n), fs in runs.items():
        if target != "day-indexed": continue
        bare = runs.get(("day-bare", method, channel, n), [])
        errors = sum(int(f["errors"]) for f in fs + bare)
        i = [med(fs, k) for k in ("rps", "p50_ms", "p99_ms")]
        w = [med(bare, k) for k in ("rps", "p50_ms", "p99_ms")] if bare else [0, 0, 0]
        if errors or any(f["exit"] != "0" for f in fs + bare): failed.append(f"day {method} {n}")
        print(f"| {method} | {n} | {i[0]:.1f} | {i[1]:.2f} | {i[2]:.2f} | {w[0]:.1f} | {w[1]:.2f} | {w[2]:.2f} | "
              f"{w[1] / i[1] if i[1] else 0:.1f} | {errors} |")
sys.exit(1 if failed or len(met) < len(targets) else 0)
PYEOF
cat "$section"
if [ -n "${BENCH_OUT:-}" ]; then cp "$section" "$BENCH_OUT"; fi
if [ "${BENCH_README:-0}" = 1 ]; then
  # docs/development.md keeps the latest run between its two markers.
  python3 - docs/development.md "$section" "$seconds" "$repeat" <<'PYEOF'
import re, sys
readme, section = open(sys.argv[1]).read(), open(sys.argv[2]).read()
begin, end = "<!-- bench:begin -->", "<!-- bench:end -->"
head = f"### Latest run (`scripts/bench.sh`, release build, `BENCH_SECONDS={sys.argv[3]}`, `BENCH_REPEAT={sys.argv[4]}`)\n\n"
if begin not in readme or end not in readme: sys.exit("docs/development.md has no benchmark markers")
a, b = readme.index(begin) + len(begin), readme.index(end)
open(sys.argv[1], "w").write(readme[:a] + "\n" + head + section.rstrip("\n") + "\n" + readme[b:])
PYEOF
fi
exit "$status"
