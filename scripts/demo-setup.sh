#!/usr/bin/env bash
# Prepares the local demo for the administration program, once, and starts
# the archive server when it is not running:
#   - a vault database "Demo" made by querion-seed (SQLite, embedded default)
#     from tools/querion-seed/demo-vault.json;
#   - the vault registered with the archive server vaultkeeperd, its login
#     "Admin", and the current OS account as an administrator of the server;
#   - this computer's archive server and the vault in the registry, so the
#     administration program lists them at start-up;
#   - the current user's local view of the vault, which the card editor and
#     the task wizard need.
# Passwords are generated on the first run and kept in an owner-only folder
# of the user's data folder; they are printed at the end so the user can log
# in. Every run writes the registry entries the program needs again (port,
# vault id, install folder), so a changed HS_DEMO_PORT or a demo made again
# from nothing is what the program sees.
# Usage: demo-setup.sh BUILD_DIR
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${HS_BUILD_DIR:-$top/build}}
# The install folder is stored in the registry: it must not depend on the
# folder the program is started from.
build=$(cd "$build" && pwd)
bin="$build/bin"
port=${HS_DEMO_PORT:-3030}
data="${XDG_DATA_HOME:-$HOME/.local/share}/helmstead"
demo="$data/demo"
vkdata="$data/vaultkeeper"
vault=Demo

umask 077
mkdir -p "$demo"
chmod 700 "$demo"

# A password file of one line, made once.
secret() {
  local file="$demo/$1.pw"
  if [ ! -s "$file" ]; then
    head -c 24 /dev/urandom | base64 | tr -d '/+=\n' | head -c 16 > "$file"
    echo >> "$file"
  fi
  chmod 600 "$file"
  echo "$file"
}
owner_pw=$(secret sql-owner)
admin_pw=$(secret vault-admin)

running() {
  [ -f "$demo/vaultkeeperd.pid" ] || return 1
  local pid
  pid=$(cat "$demo/vaultkeeperd.pid")
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null && grep -q vaultkeeperd "/proc/$pid/cmdline" 2>/dev/null
}

reg() { "$bin/regtool" "$@" > /dev/null; }

# The demo vault database is made again whenever its description changed, so
# a newer checkout shows its new demo objects (what was changed in the demo
# vault itself is then replaced).
# This computer's archive server, by the name the program's tree gives it
# (the host name with a capital first letter); the demo's objects that name
# an archive server name it so.
host=$(hostname)
server="$(echo "${host:0:1}" | tr '[:lower:]' '[:upper:]')$(echo "${host:1}" | tr '[:upper:]' '[:lower:]')"
seed_file="$top/tools/querion-seed/demo-vault.json"
seed_sum=$({ sha256sum < "$seed_file"; echo "$server"; } | sha256sum | cut -d' ' -f1)
if [ ! -f "$demo/seeded" ] || [ "$(cat "$demo/seeded")" != "$seed_sum" ]; then
  echo "Creating the demo vault database..."
  "$bin/querion-seed" --replace --password-file "$owner_pw" --archive-server "$server" "$seed_file"
  echo "$seed_sum" > "$demo/seeded"
fi

stop_server() {
  if running; then
    local pid
    pid=$(cat "$demo/vaultkeeperd.pid")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  fi
  rm -f "$demo/vaultkeeperd.pid"
}

# A server of ours started for another port is stopped and registered again.
if [ -f "$demo/registered" ] && [ "$(cat "$demo/vaultkeeperd.port" 2>/dev/null)" != "$port" ]; then
  stop_server
  "$bin/vaultkeeperd" --data "$vkdata" --port "$port" --register > /dev/null
  echo "$port" > "$demo/vaultkeeperd.port"
fi

if [ ! -f "$demo/registered" ]; then
  stop_server
  echo "Registering the demo vault with the archive server..."
  guid=$(tr 'a-f' 'A-F' < /proc/sys/kernel/random/uuid)
  echo "$guid" > "$demo/vault-id"
  "$bin/vaultkeeperd" --data "$vkdata" --add-vault "$vault" --folder Archives --db-name "$vault" \
    --db-login demo_owner --db-password-file "$owner_pw" --vault-id "$guid" \
    --description "Demo vault of the administration program" > /dev/null
  "$bin/vaultkeeperd" --data "$vkdata" --add-user Admin --vault "$vault" --password-file "$admin_pw" > /dev/null
  # The OS account administers the server: its silent login over the local
  # socket needs no dialog.
  "$bin/vaultkeeperd" --data "$vkdata" --add-os-user "$(id -un)" --admin > /dev/null
  "$bin/vaultkeeperd" --data "$vkdata" --port "$port" --register > /dev/null
  echo "$port" > "$demo/vaultkeeperd.port"
  touch "$demo/registered"
fi

# The server's defaults for a new vault: its database login is the demo's
# own (an embedded database needs no other), and the server reports this
# computer by the name the tree gives it. Set once, with the server stopped.
if [ ! -f "$demo/server-defaults" ]; then
  stop_server
  "$bin/vaultkeeperd" --data "$vkdata" --default-sql-login demo_owner --default-sql-password-file "$owner_pw" \
    > /dev/null
  touch "$demo/server-defaults"
fi

# Starts the server and waits for its own "listening" line, which names its
# process: a listener of another program on the port is never taken for it,
# and nothing connects to the port just to probe it.
start_server() {
  local log="$demo/vaultkeeperd.log"
  touch "$log"
  local from=$(($(stat -c %s "$log") + 1))
  echo "Starting the archive server on port $port..."
  nohup "$bin/vaultkeeperd" --data "$vkdata" --port "$port" --quiet >> "$log" 2>&1 &
  local pid=$!
  echo "$pid" > "$demo/vaultkeeperd.pid"
  for _ in $(seq 1 100); do
    if tail -c "+$from" "$log" | grep -q "^vaultkeeperd listening on .*:$port (process $pid)"; then
      return 0
    fi
    if ! kill -0 "$pid" 2>/dev/null; then
      rm -f "$demo/vaultkeeperd.pid"
      if tail -c "+$from" "$log" | grep -q "Address already in use"; then
        echo "The archive server could not start: port $port is used by another program; set HS_DEMO_PORT" \
          "to a free port (for example HS_DEMO_PORT=$((port + 1)))." >&2
      else
        echo "The archive server did not start:" >&2
        tail -c "+$from" "$log" | tail -n 5 >&2
        echo "(see $log)" >&2
      fi
      return 1
    fi
    sleep 0.1
  done
  echo "The archive server did not report that it listens within 10 seconds; see $log" >&2
  return 1
}

if ! running; then
  start_server || exit 1
fi

# The program's settings: the install folder (where the login dialog and
# icon libraries are found), this computer's archive server and its vault.
root='Software\Tarnwick\Applications\Quillbrook Tidewell'
reg set HKLM "$root" Location sz "$bin/"
# The vault client object, which the task wizard logs in through, is found
# by the path registered for its class.
reg set HKCU 'Software\Classes\CLSID\{AE784C6C-0155-11D3-B24B-0000F879F93B}\InprocServer32' "" sz "$bin/VonkVault.so"
# The settings dialog object of the local settings branch.
reg set HKCU 'Software\Classes\CLSID\{54739E31-19BB-11D3-90CA-00C04F56B3AF}\InprocServer32' "" sz "$bin/SettingsDlg.so"
# The mail configuration editor of the "Message System" node, likewise.
reg set HKCU 'Software\Classes\CLSID\{8ADB2C82-FD1F-4CD5-A14D-7713C262A2C3}\InprocServer32' "" sz "$bin/Mailconfig.so"
# The web service connection, through which the "Web Servers" branch reaches
# an older web server.
reg set HKCU 'Software\Classes\CLSID\{A52CD42F-4E49-4410-BACC-5452E1CEE1DF}\InprocServer32' "" sz "$bin/Lathewire.so"
skey="$root\\Helmstead\\Servers\\$server"
reg set HKCU "$skey" Login sz "$(id -un)"
reg set HKCU "$skey" ArchivePort dword "$port"
# The server node offers "Check consistency" (the consistency-check module).
reg set HKCU "$root\\Helmstead" ArchiveTrueline dword 1
vkey="$skey\\FileVaults\\$vault"
reg set HKCU "$vkey" DbName sz "$vault"
reg set HKCU "$vkey" DbServer sz ""
reg set HKCU "$vkey" VaultID sz "{$(cat "$demo/vault-id")}"
reg set HKCU "$vkey" Description sz "Demo vault of the administration program"

# The current user's local view of the demo vault: the card editor and the
# task wizard work on a vault that has a view on this computer. The folder is
# made once and keeps what the user put in it; its mark names the vault the
# demo has now.
view="$data/views/$vault"
mkdir -p "$view"
ukey="$root\\Vaults\\$vault"
reg set HKCU "$ukey" ShellRoot sz "$view/"
reg set HKCU "$ukey" DbName sz "$vault"
reg set HKCU "$ukey" DbServer sz ""
reg set HKCU "$ukey" ServerLoc sz "$server"
reg set HKCU "$ukey" ServerPort dword "$port"
if ! grep -qx "VaultID={$(cat "$demo/vault-id")}" "$view/desktop.ini" 2>/dev/null; then
  cat > "$view/desktop.ini" <<INI
[.ShellClassInfo]
CLSID={0BD8E793-D371-11D1-B0B5-0060972919D7}
[Velmora]
ViewID={$(tr 'a-f' 'A-F' < /proc/sys/kernel/random/uuid)}
VaultID={$(cat "$demo/vault-id")}
AttachedBy=$(id -un)
AttachedFrom=$server:$port
INI
fi

cat <<TEXT

Demo archive server "$server" (port $port) with the vault "$vault".
Expand the vault and log in as:   user Admin   password $(head -n1 "$admin_pw")
Your local view of the vault: $view
(The password is kept in $admin_pw, readable only by you.)

TEXT
