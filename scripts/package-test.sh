#!/usr/bin/env bash
# Installs the Debian package on this machine, runs the installed server headless as the service
# user with the unit's command line (ports moved to free loopback ports, the cloud being the
# installed stand-in), sends a terminal request, then upgrades, removes and purges the package and
# checks that the restaurant data stay. Everything it started or created is ended or removed.
#
#   scripts/package-test.sh build/release/quelmar-server_<version>_<arch>.deb
#
# Needs root and dpkg; runs only where the package, its folders and its settings are absent.
set -euo pipefail

deb="$(realpath "$1")"
pkg=quelmar-server
user=quelmar
unit=/usr/lib/systemd/system/quelmar-server.service
ini=/etc/quelmar/Quelmar.ini
state=/var/lib/quelmar

skip() { echo "package test skipped: $*"; exit 0; }
[ "$(id -u)" -eq 0 ] || skip "needs root"
command -v dpkg >/dev/null || skip "needs dpkg"
status="$(dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null || true)"
[ -z "$status" ] || [ "$status" = not-installed ] || skip "$pkg is on this machine already ($status)"
[ ! -e "$state" ] && [ ! -e /etc/quelmar ] || skip "$state or /etc/quelmar exists already"

had_user=0
getent passwd "$user" >/dev/null && had_user=1
had_group=0
getent group "$user" >/dev/null && had_group=1
tmp="$(mktemp -d /tmp/quelmar-package-test.XXXXXX)"
chmod 755 "$tmp"
server_pid=""
cloud_pid=""

stop_pid() {
    local pid="$1"
    [ -n "$pid" ] || return 0
    kill -TERM "$pid" 2>/dev/null || return 0
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

cleanup() {
    stop_pid "$server_pid"
    stop_pid "$cloud_pid"
    if dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null | grep -qv not-installed; then
        dpkg -P "$pkg" >/dev/null 2>&1 || true
    fi
    rm -rf "$state" /etc/quelmar
    [ "$had_user" = 1 ] || userdel "$user" 2>/dev/null || true
    [ "$had_group" = 1 ] || groupdel "$user" 2>/dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT

fail() {
    echo "PACKAGE TEST FAILED: $*" >&2
    for f in "$tmp/server.out" "$state"/Quelmar_*.log "$state/error.log"; do
        [ -f "$f" ] && { echo "--- $f" >&2; tail -n 40 "$f" >&2; }
    done
    exit 1
}
check() {  # check "what" command...
    local what="$1"
    shift
    "$@" || fail "$what"
}
owner() { stat -c %U:%G "$1"; }

echo "package test: $deb"

# --- Installation -------------------------------------------------------------------------------
dpkg -i "$deb" >"$tmp/dpkg-install.out" 2>&1 || { cat "$tmp/dpkg-install.out" >&2; fail "dpkg -i"; }
for f in /usr/bin/quelmar-server /usr/bin/quelmar-term /usr/bin/quelmar-cloud-sim /usr/lib/quelmar/quelmar-desktop; do
    check "$f is an installed program" test -x "$f"
done
for f in /usr/share/quelmar/layouts/BonTicket.fr3 /usr/share/quelmar/layouts/BonTicketBar.fr3 \
    /usr/share/quelmar/Quelmar.ini /usr/share/applications/quelmar-server.desktop \
    /etc/xdg/autostart/quelmar-server.desktop "$unit"; do
    check "$f is installed" test -s "$f"
done
# Documentation may be left out by the machine's dpkg settings: look into the package instead.
check "the package holds the example settings" sh -c \
    "dpkg-deb -c '$deb' | grep -q ' ./usr/share/doc/quelmar-server/examples/Quelmar.ini$'"
check "the autostart entry is a conffile" sh -c \
    "dpkg-query -W -f='\${Conffiles}' $pkg | grep -q '/etc/xdg/autostart/quelmar-server.desktop'"
if command -v desktop-file-validate >/dev/null; then
    check "valid desktop entry" desktop-file-validate /usr/share/applications/quelmar-server.desktop
    check "valid autostart entry" desktop-file-validate /etc/xdg/autostart/quelmar-server.desktop
fi

# The service user and its folders.
IFS=: read -r _ _ uid _ _ home shell < <(getent passwd "$user") || fail "no user $user"
check "$user is a system user (uid $uid)" test "$uid" -lt 1000
check "home of $user is $state ($home)" test "$home" = "$state"
check "$user cannot log in ($shell)" test "$shell" = /usr/sbin/nologin
for d in "$state" "$state/data" /etc/quelmar; do
    check "$d belongs to $user" test "$(owner "$d")" = "$user:$user"
    check "$d is closed to others" test "$(stat -c %a "$d")" = 750
done
check "$ini belongs to $user" test "$(owner "$ini")" = "$user:$user"
check "$ini is the example" cmp -s "$ini" /usr/share/quelmar/Quelmar.ini
for f in BonTicket.fr3 BonTicketBar.fr3; do
    check "$f in the working folder" cmp -s "$state/$f" "/usr/share/quelmar/layouts/$f"
done
for f in trusted_CA_pg.der trusted_CA_prod.der trusted_CA_prod_ROOT.der; do
    check "the trusted EET authority $f is installed" test -s "/usr/share/quelmar/certs/$f"
done
check "the working folder has no certs/ of its own" test ! -e "$state/certs"

# --- The unit's command line, as the service user -----------------------------------------------
unit_value() { sed -n "s/^$1=//p" "$unit"; }
run_user="$(unit_value User)"
run_group="$(unit_value Group)"
workdir="$(unit_value WorkingDirectory)"
exec_start="$(unit_value ExecStart)"
mapfile -t unit_env < <(unit_value Environment)
check "unit runs as $user" test "$run_user" = "$user" -a "$run_group" = "$user"
check "unit works in $state" test "$workdir" = "$state"
check "unit runs headless" test "$exec_start" = "/usr/bin/quelmar-server --headless"
printf '%s\n' "${unit_env[@]}" | grep -qx "QUELMAR_INI=$ini" || fail "unit names the settings file"
check "unit restarts on failure" grep -qx 'Restart=on-failure' "$unit"
check "unit waits for readiness" grep -qx 'Type=notify' "$unit"
check "unit watches the service thread" grep -Eqx 'WatchdogSec=[1-9][0-9]*' "$unit"

# Free loopback ports for the three channels.
read -r port ws_port bc_port status_port < <(python3 -c '
import socket
ss = [socket.socket() for _ in range(4)]
for s in ss: s.bind(("127.0.0.1", 0))
print(*[s.getsockname()[1] for s in ss])
for s in ss: s.close()')

# The installed cloud stand-in plays the cloud.
/usr/bin/quelmar-cloud-sim --host 127.0.0.1 --port 0 --port-file "$tmp/cloud.port" --state "$tmp/cloud" --quiet \
    >"$tmp/cloud.out" 2>&1 &
cloud_pid=$!
for _ in $(seq 100); do [ -s "$tmp/cloud.port" ] && break; sleep 0.1; done
check "cloud stand-in listens" test -s "$tmp/cloud.port"
cloud_port="$(cat "$tmp/cloud.port")"

set_key() {  # every key of the example is present: replace its value
    grep -q "^$1=" "$ini" || fail "$ini has no key $1"
    sed -i "s|^$1=.*|$1=$2|" "$ini"
}
set_key Port "$port"
set_key WebSocketPort "$ws_port"
set_key BroadcastPort "$bc_port"
set_key ListenAddress 127.0.0.1
set_key api_host API_DEV_URL
set_key API_DEV_URL "http://127.0.0.1:$cloud_port/api/v1"
set_key StatusPort "$status_port"
check "$ini still belongs to $user after editing" test "$(owner "$ini")" = "$user:$user"

# shellcheck disable=SC2086 # the unit's command line is split as systemd splits this simple one
(cd "$workdir" && exec setpriv --reuid="$run_user" --regid="$run_group" --init-groups \
    env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin "${unit_env[@]}" $exec_start) >"$tmp/server.out" 2>&1 &
server_pid=$!

C='"hash":"quelmar-demo","api_login":"demo","api_app_key":"demo-app-key","device_id":"BAR-01","application_type":"BAR","app_ver":"1.0"'
answer=""
for _ in $(seq 60); do
    kill -0 "$server_pid" 2>/dev/null || fail "the server ended"
    answer="$(/usr/bin/quelmar-term --host 127.0.0.1 --port "$port" --timeout 3000 \
        "{\"method\":\"RegisterClient\",$C,\"request_uuid\":\"pkg-1\"}" 2>/dev/null || true)"
    case "$answer" in *'"status":true'*) break ;; esac
    sleep 0.5
done
case "$answer" in
*'"status":true'*'"restaurant_hash":"quelmar-demo"'*'"request_uuid":"pkg-1"'*) ;;
*) fail "no registration answer from the installed server: $answer" ;;
esac
check "the server runs as $user" test "$(stat -c %U "/proc/$server_pid")" = "$user"
if command -v ss >/dev/null; then
    ! ss -Htln | grep -E ":($port|$ws_port|$bc_port) " | grep -qv '127.0.0.1:' || fail "the server listens beyond loopback"
fi
db="$state/data/quelmar-demo.db"
check "the restaurant database is in the data folder" test -s "$db"
check "the database belongs to $user" test "$(owner "$db")" = "$user:$user"
check "host log in the working folder" sh -c "ls $state/Quelmar_*.log >/dev/null"
check "the server wrote its settings file" grep -Eq '^LastOnline *= *[1-9]' "$ini"
# The installed authorities are the server's trust store; the status endpoint says so.
python3 - "$status_port" >"$tmp/status.json" <<'PY' || fail "no status from the installed server"
import sys, urllib.request
print(urllib.request.urlopen("http://127.0.0.1:%s/status.json" % sys.argv[1], timeout=20).read().decode())
PY
check "the status names the installed trust store" \
    grep -q '"folder": "/usr/share/quelmar/certs"' "$tmp/status.json"
check "the installed trust store is complete" grep -q '"complete": true' "$tmp/status.json"
# The self-check as the service user: it sees the running server and the installed authorities.
(cd "$workdir" && setpriv --reuid="$run_user" --regid="$run_group" --init-groups \
    env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin "${unit_env[@]}" /usr/bin/quelmar-server --check) \
    >"$tmp/check.out" 2>&1 || true
check "--check finds the installed trust store" \
    grep -q '^[a-z]* *trusted EET authorities in /usr/share/quelmar/certs are present' "$tmp/check.out"
check "--check sees the running server" grep -q '^ok       a server' "$tmp/check.out"
check "--check finds the restaurant database sound" \
    grep -q '^ok       database quelmar-demo.db passes its integrity check; its schema is current' "$tmp/check.out"
check "the settings file kept its comments" grep -q '^; Days of database copies kept' "$ini"

stop_pid "$server_pid"
server_pid=""
db_sum="$(sha256sum <"$db")"

# --- Upgrade: the same package with a later version ---------------------------------------------
version="$(dpkg-deb -f "$deb" Version)"
dpkg-deb -R "$deb" "$tmp/unpacked"
sed -i "s/^Version: .*/Version: $version+upgrade1/" "$tmp/unpacked/DEBIAN/control"
dpkg-deb --root-owner-group -b "$tmp/unpacked" "$tmp/upgrade.deb" >/dev/null
dpkg -i "$tmp/upgrade.deb" >"$tmp/dpkg-upgrade.out" 2>&1 || { cat "$tmp/dpkg-upgrade.out" >&2; fail "upgrade"; }
check "upgraded" test "$(dpkg-query -W -f='${Version}' "$pkg")" = "$version+upgrade1"
check "upgrade keeps the database" test "$(sha256sum <"$db")" = "$db_sum"
check "upgrade keeps the settings" grep -Eqx "Port *= *$port" "$ini"

# --- Removal and purge --------------------------------------------------------------------------
dpkg -r "$pkg" >/dev/null
check "removal removes the programs" test ! -e /usr/bin/quelmar-server
check "removal keeps the database" test "$(sha256sum <"$db")" = "$db_sum"
check "removal keeps the settings" grep -Eqx "Port *= *$port" "$ini"
check "removal keeps the logs" sh -c "ls $state/Quelmar_*.log >/dev/null"
dpkg -P "$pkg" >/dev/null
check "purge removes the settings" test ! -e /etc/quelmar
check "purge keeps the database" test "$(sha256sum <"$db")" = "$db_sum"

echo "package test passed"
