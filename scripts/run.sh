#!/usr/bin/env bash
# Builds the release server, the cloud stand-in and the terminal client, then starts the headless
# server and the stand-in in run/.
# Terminals connect on TCP 3330, WebSocket 3331 and the broadcast port 3332. Ctrl-C ends it.
set -euo pipefail
cd "$(dirname "$0")/.."
top="$PWD"
scripts/deps.sh
scripts/build.sh release --target quelmar-server quelmar-cloud-sim quelmar-term
mkdir -p run
cd run
# The ticket layouts are read from the current folder; start with the shipped ones.
for f in BonTicket.fr3 BonTicketBar.fr3; do [ -f "$f" ] || cp "$top/layouts/$f" .; done
# The trusted EET authorities are read from certs/ of the current folder.
mkdir -p certs
for f in trusted_CA_pg.der trusted_CA_prod.der trusted_CA_prod_ROOT.der; do [ -f "certs/$f" ] || cp "$top/certs/$f" certs/; done
export QUELMAR_INI="${QUELMAR_INI:-$top/run/Quelmar.ini}"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; }
trap cleanup EXIT INT TERM
if [ -x "$top/build/release/bin/quelmar-cloud-sim" ]; then
  rm -f "$top/run/cloud.port"
  "$top/build/release/bin/quelmar-cloud-sim" --port 8480 --state "$top/run/cloud" --port-file "$top/run/cloud.port" &
  pids+=($!)
  # The server pings the cloud once at start-up: let the stand-in listen first.
  for _ in $(seq 100); do [ -s "$top/run/cloud.port" ] && break; sleep 0.1; done
  grep -q '^api_host=' "$QUELMAR_INI" 2>/dev/null || printf '[Seting]\napi_host=API_DEV_URL\n' >> "$QUELMAR_INI"
  echo "Cloud stand-in on http://127.0.0.1:8480/api/v1 (demo: login demo, app key demo-app-key, devices BAR-01..03)."
fi
"$top/build/release/bin/quelmar-server" --headless &
pids+=($!)
echo "Quelmar Server runs in $top/run (settings: $QUELMAR_INI)."
echo "Terminals connect to TCP port 3330, WebSocket port 3331, broadcasts on port 3332. Ctrl-C ends it."
wait "${pids[@]}"
