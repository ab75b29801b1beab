#!/usr/bin/env bash
# Prepares the local demo for the administration program, once, and starts
# the archive server when it is not running:
#   - a vault database "Demo" made by querion-seed (SQLite, embedded default)
#     from tools/querion-seed/demo-vault.json;
#   - the vault registered with the archive server vaultkeeperd, its login
#     "Admin", and the current OS account as an administrator of the server;
#   - this computer's archive server and the vault in the registry, so the
#     administration program lists them at start-up.
# Passwords are generated on the first run and kept in an owner-only folder
# of the user's data folder; they are printed at the end so the user can log
# in. Usage: demo-setup.sh BUILD_DIR
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${HS_BUILD_DIR:-$top/build}}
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
has_key() { "$bin/regtool" list "$1" "$2" > /dev/null 2>&1; }

# The demo vault database is made again whenever its description changed, so
# a newer checkout shows its new demo objects (what was changed in the demo
# vault itself is then replaced).
seed_file="$top/tools/querion-seed/demo-vault.json"
seed_sum=$(sha256sum "$seed_file" | cut -d' ' -f1)
if [ ! -f "$demo/seeded" ] || [ "$(cat "$demo/seeded")" != "$seed_sum" ]; then
  echo "Creating the demo vault database..."
  "$bin/querion-seed" --replace --password-file "$owner_pw" "$seed_file"
  echo "$seed_sum" > "$demo/seeded"
fi

if [ ! -f "$demo/registered" ]; then
  if running; then
    kill "$(cat "$demo/vaultkeeperd.pid")" 2>/dev/null || true
    sleep 1
  fi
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
  touch "$demo/registered"
fi

if ! running; then
  echo "Starting the archive server on port $port..."
  nohup "$bin/vaultkeeperd" --data "$vkdata" --port "$port" --quiet >> "$demo/vaultkeeperd.log" 2>&1 &
  echo $! > "$demo/vaultkeeperd.pid"
  for _ in $(seq 1 50); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then break; fi
    sleep 0.2
  done
  running || { echo "The archive server did not start; see $demo/vaultkeeperd.log" >&2; exit 1; }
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
host=$(hostname)
server="$(echo "${host:0:1}" | tr '[:lower:]' '[:upper:]')$(echo "${host:1}" | tr '[:upper:]' '[:lower:]')"
skey="$root\\Helmstead\\Servers\\$server"
if ! has_key HKCU "$skey"; then
  reg set HKCU "$skey" Login sz "$(id -un)"
  reg set HKCU "$skey" ArchivePort dword "$port"
fi
# The server node offers "Check consistency" (the consistency-check module).
reg set HKCU "$root\\Helmstead" ArchiveTrueline dword 1
vkey="$skey\\FileVaults\\$vault"
if ! has_key HKCU "$vkey"; then
  reg set HKCU "$vkey" DbName sz "$vault"
  reg set HKCU "$vkey" DbServer sz ""
  reg set HKCU "$vkey" VaultID sz "{$(cat "$demo/vault-id")}"
  reg set HKCU "$vkey" Description sz "Demo vault of the administration program"
fi

cat <<TEXT

Demo archive server "$server" (port $port) with the vault "$vault".
Expand the vault and log in as:   user Admin   password $(head -n1 "$admin_pw")
(The password is kept in $admin_pw, readable only by you.)

TEXT
