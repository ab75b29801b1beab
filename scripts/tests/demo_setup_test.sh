#!/usr/bin/env bash
# The demo set-up as a new user meets it, in a home folder of its own:
#   - a port held by another program is reported, with HS_DEMO_PORT named,
#     and the server's log gives the system's reason;
#   - the install folder is stored as an absolute path even when the build
#     folder is given relatively;
#   - a later run with another HS_DEMO_PORT moves the server and the
#     program's registry entry to it;
#   - the server logs its stop and the cause;
#   - starting again from nothing gives the registry the new vault id;
#   - the user's local view of the vault is registered and marked;
#   - the mail password is stored protected and the archive server's
#     default admin password is made, not empty;
#   - the demo's tools and the server answer --help and --version plainly.
# Usage: demo_setup_test.sh BUILD_DIR
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
bin=$build/bin
work=$(mktemp -d "${TMPDIR:-/tmp}/demo-setup-test.XXXXXX")
holder=
cleanup() {
  if [ -f "$work/home/.local/share/helmstead/demo/vaultkeeperd.pid" ]; then
    kill "$(cat "$work/home/.local/share/helmstead/demo/vaultkeeperd.pid")" 2>/dev/null || true
  fi
  if [ -n "$holder" ]; then kill "$holder" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
export HOME=$work/home XDG_RUNTIME_DIR=$work/run
unset XDG_DATA_HOME XDG_CONFIG_HOME HS_REGISTRY_USER_DIR HS_REGISTRY_MACHINE_DIR HS_DEMO_PORT
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
demo=$HOME/.local/share/helmstead/demo
root='Software\Tarnwick\Applications\Quillbrook Tidewell'

failures=0
check() { # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what" >&2; failures=$((failures + 1)); fi
}
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
server_key() {
  local host server
  host=$(hostname)
  server="$(echo "${host:0:1}" | tr '[:lower:]' '[:upper:]')$(echo "${host:1}" | tr '[:upper:]' '[:lower:]')"
  echo "$root\\Helmstead\\Servers\\$server"
}
reg_get() { "$bin/regtool" get "$@" 2>/dev/null; }

# Another program holds the port.
busy=$(free_port)
python3 -c 'import socket, sys, time
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[1]))); s.listen(); time.sleep(600)' "$busy" &
holder=$!
for _ in $(seq 1 50); do (exec 3<>"/dev/tcp/127.0.0.1/$busy") 2>/dev/null && break; sleep 0.1; done
set +e
out=$(HS_DEMO_PORT=$busy "$top/scripts/demo-setup.sh" "$build" 2>&1)
status=$?
set -e
check "a port held by another program fails the set-up" test "$status" -ne 0
check "the set-up names the port and HS_DEMO_PORT" \
  grep -q "port $busy is used by another program; set HS_DEMO_PORT" <<< "$out"
check "the server's log gives the system's reason" grep -q "Address already in use" "$demo/vaultkeeperd.log"
check "the server's log speaks of no other system" bash -c "! grep -q 'Windows Sockets' '$demo/vaultkeeperd.log'"
kill "$holder"
holder=

# A relative build folder, a free port.
port=$(free_port)
rel=$(realpath --relative-to="$work" "$build")
check "the set-up succeeds on a free port" \
  bash -c "cd '$work' && HS_DEMO_PORT=$port '$top/scripts/demo-setup.sh' '$rel' > '$work/run1.txt' 2>&1"
check "the install folder is absolute" test "$(reg_get HKLM "$root" Location)" = "$bin/"
check "the program's registry names the port" test "$(reg_get HKCU "$(server_key)" ArchivePort)" = "$port"
check "the server said it listens" grep -q "listening on 127.0.0.1:$port (process" "$demo/vaultkeeperd.log"

# Another port on a later run.
port2=$(free_port)
check "a later run with another port succeeds" \
  bash -c "HS_DEMO_PORT=$port2 '$top/scripts/demo-setup.sh' '$build' > '$work/run2.txt' 2>&1"
check "the program's registry follows the new port" test "$(reg_get HKCU "$(server_key)" ArchivePort)" = "$port2"
check "the server listens on the new port" grep -q "listening on 127.0.0.1:$port2 (process" "$demo/vaultkeeperd.log"
check "the server's machine setting follows" test "$(reg_get HKLM "$root\\ArchiveServer" ServerPort)" = "$port2"

# The stop and its cause are logged.
pid=$(cat "$demo/vaultkeeperd.pid")
kill "$pid"
for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
check "the server logs its stop with the signal" grep -q "vaultkeeperd stopping on SIGTERM" "$demo/vaultkeeperd.log"
check "the server's own log records the stop" \
  bash -c "'$bin/vlgdump' '$HOME/.local/share/helmstead/vaultkeeper/vaultkeeperd.vlg' | grep -q 'stopped: SIGTERM received'"
check "nothing probed the server into an error entry" \
  bash -c "! '$bin/vlgdump' '$HOME/.local/share/helmstead/vaultkeeper/vaultkeeperd.vlg' | grep -q 'SOCKET_CLOSED\|0x80040'"

# Start again from nothing, as the README says.
rm -rf "$demo" "$HOME/.local/share/helmstead/querion" "$HOME/.local/share/helmstead/vaultkeeper"
check "the set-up starts again from nothing" \
  bash -c "HS_DEMO_PORT=$port2 '$top/scripts/demo-setup.sh' '$build' > '$work/run3.txt' 2>&1"
check "the registry carries the new vault id" \
  test "$(reg_get HKCU "$(server_key)\\FileVaults\\Demo" VaultID)" = "{$(cat "$demo/vault-id")}"
view=$HOME/.local/share/helmstead/views/Demo
check "the user's local view of the vault is registered" \
  test "$(reg_get HKCU "$root\\Vaults\\Demo" ShellRoot)" = "$view/"
check "the local view names this computer's archive server" \
  test "$(reg_get HKCU "$root\\Vaults\\Demo" ServerLoc)" = "$(server_key | sed 's/.*\\//')"
check "the local view's folder is marked with the new vault id" \
  grep -qx "VaultID={$(cat "$demo/vault-id")}" "$view/desktop.ini"

# The seeded mail password is stored protected (the archive server, run by
# this user, reads it with the user's key), never empty or in the clear.
shopt -s globstar nullglob
dbs=("$HOME"/.local/share/helmstead/querion/**/Demo.sqlite)
shopt -u globstar nullglob
db=${dbs[0]:-}
blob=$(sqlite3 "$db" "SELECT password_blob FROM mail_settings WHERE id = 1" 2>/dev/null || true)
check "the demo's mail password is stored" test -n "$blob"
check "the demo's mail password is stored protected" \
  bash -c "base64 -d <<< '$blob' 2>/dev/null | head -c 4 | grep -q '^HSPS'"
check "the demo's mail password is not stored in the clear" \
  bash -c "! grep -qF '$(head -n1 "$demo/mail-account.pw")' <<< '$blob'"
# The archive server made its default 'admin' password at its first start
# and shows it to its operator while it runs.
admin_default=$("$bin/vaultkeeperd" --show-default-admin-password 2>/dev/null || true)
check "the archive server's default admin password is not empty" test "${#admin_default}" -eq 16

# --help and --version of the tools and the server.
for tool in Helmstead vaultkeeperd querion-seed regtool vlgdump wfdump lathewire-probe vault-setup-data standard-config-data; do
  check "$tool --help prints its usage and exits 0" bash -c "'$bin/$tool' --help | grep -qi usage"
  check "$tool --version exits 0" bash -c "'$bin/$tool' --version | grep -q '^$tool [0-9]'"
done

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed; the set-up's output:" >&2
  cat "$work"/run*.txt >&2 2>/dev/null || true
  exit 1
fi
