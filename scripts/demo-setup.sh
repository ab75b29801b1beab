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
# The password of the demo vault's mail account: stored in the vault
# protected with this user's key, which the archive server (run by this
# user) reads when it sends the tasks' notifications.
mail_pw=$(secret mail-account)

running() {
  [ -f "$demo/vaultkeeperd.pid" ] || return 1
  local pid
  pid=$(cat "$demo/vaultkeeperd.pid")
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null && grep -q vaultkeeperd "/proc/$pid/cmdline" 2>/dev/null
}

reg() { "$bin/regtool" "$@" > /dev/null; }
root='Software\Tarnwick\Applications\Quillbrook Tidewell'

# The demo vault database is made again whenever its description changed, so
# a newer checkout shows its new demo objects (what was changed in the demo
# vault itself is then replaced).
# This computer's archive server, by the name the program's tree gives it
# (the host name with a capital first letter); the demo's objects that name
# an archive server name it so, and the vault records it (with the demo's
# port and archive folder) as a vault made by the program records its server.
host=$(hostname)
server="$(echo "${host:0:1}" | tr '[:lower:]' '[:upper:]')$(echo "${host:1}" | tr '[:upper:]' '[:lower:]')"
seed_file="$top/tools/querion-seed/demo-vault.json"
seed_sum=$({ sha256sum < "$seed_file"; echo "$server $port mail-password"; } | sha256sum | cut -d' ' -f1)
if [ ! -f "$demo/seeded" ] || [ "$(cat "$demo/seeded")" != "$seed_sum" ]; then
  echo "Creating the demo vault database..."
  "$bin/querion-seed" --replace --password-file "$owner_pw" --archive-server "$server" --archive-port "$port" \
    --archive-folder Archives --mail-password-file "$mail_pw" "$seed_file"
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

# With HS_DEMO_LDAP=1, a demo directory: OpenLDAP's slapd on loopback (port
# HS_DEMO_LDAP_PORT, by default the archive server's port + 10000) in its
# own folder below the demo, with a few users and groups, and the archive
# server configured to ask it. The vault then allows directory
# synchronisation. Without it, a directory configured by an earlier run is
# left out again.
ldap_dir="$demo/ldap"
ldap_port=${HS_DEMO_LDAP_PORT:-$((port + 10000))}
ldap_base="dc=demo,dc=test"
ldap_admin="cn=admin,$ldap_base"
ldap_running() {
  [ -f "$ldap_dir/slapd.pid" ] || return 1
  local pid
  pid=$(cat "$ldap_dir/slapd.pid")
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null && grep -q slapd "/proc/$pid/cmdline" 2>/dev/null
}
if [ "${HS_DEMO_LDAP:-0}" = 1 ]; then
  if [ ! -x /usr/sbin/slapd ] || [ ! -x /usr/sbin/slapadd ]; then
    echo "HS_DEMO_LDAP=1 needs OpenLDAP's server (Debian packages slapd and ldap-utils)." >&2
    exit 1
  fi
  mkdir -p "$ldap_dir/db"
  chmod 700 "$ldap_dir"
  ldap_pw=$(secret ldap-admin)
  cat > "$ldap_dir/slapd.conf" <<CONF
include /etc/ldap/schema/core.schema
include /etc/ldap/schema/cosine.schema
include /etc/ldap/schema/inetorgperson.schema
include /etc/ldap/schema/nis.schema
modulepath /usr/lib/ldap
moduleload back_mdb
pidfile $ldap_dir/slapd.pid
database mdb
maxsize 67108864
suffix "$ldap_base"
rootdn "$ldap_admin"
rootpw $(head -n1 "$ldap_pw")
directory $ldap_dir/db
index objectClass eq
index uid,cn eq
access to * by * none
CONF
  chmod 600 "$ldap_dir/slapd.conf"
  if [ ! -f "$ldap_dir/loaded" ]; then
    echo "Creating the demo directory..."
    {
      printf 'dn: %s\nobjectClass: dcObject\nobjectClass: organization\ndc: demo\no: Demo\n\n' "$ldap_base"
      printf 'dn: ou=people,%s\nobjectClass: organizationalUnit\nou: people\n\n' "$ldap_base"
      printf 'dn: ou=groups,%s\nobjectClass: organizationalUnit\nou: groups\n\n' "$ldap_base"
      for p in "ada:Ada:Lovelace:+44 20 7946 0101" "blaise:Blaise:Pascal:+33 1 7946 0102" \
        "grace:Grace:Hopper:+1 202 555 0103" "linus:Linus:Torvalds:+358 9 555 0104" \
        "margaret:Margaret:Hamilton:+1 617 555 0105"; do
        IFS=: read -r uid given sn phone <<< "$p"
        printf 'dn: uid=%s,ou=people,%s\nobjectClass: inetOrgPerson\nuid: %s\ncn: %s %s\ngivenName: %s\n' \
          "$uid" "$ldap_base" "$uid" "$given" "$sn" "$given"
        printf 'sn: %s\nmail: %s@demo.test\ntelephoneNumber: %s\ntitle: Engineer\n\n' "$sn" "$uid" "$phone"
      done
      printf 'dn: cn=Design,ou=groups,%s\nobjectClass: groupOfNames\ncn: Design\n' "$ldap_base"
      printf 'member: uid=ada,ou=people,%s\nmember: uid=grace,ou=people,%s\n' "$ldap_base" "$ldap_base"
      printf 'member: cn=Drafting,ou=groups,%s\n\n' "$ldap_base"
      printf 'dn: cn=Drafting,ou=groups,%s\nobjectClass: groupOfNames\ncn: Drafting\n' "$ldap_base"
      printf 'member: uid=blaise,ou=people,%s\n\n' "$ldap_base"
      printf 'dn: cn=Release,ou=groups,%s\nobjectClass: groupOfNames\ncn: Release\n' "$ldap_base"
      printf 'member: uid=linus,ou=people,%s\nmember: uid=margaret,ou=people,%s\n\n' "$ldap_base" "$ldap_base"
    } > "$ldap_dir/demo.ldif"
    rm -rf "$ldap_dir/db" && mkdir -p "$ldap_dir/db"
    /usr/sbin/slapadd -q -f "$ldap_dir/slapd.conf" -l "$ldap_dir/demo.ldif"
    touch "$ldap_dir/loaded"
  fi
  if ldap_running && [ "$(cat "$ldap_dir/slapd.port" 2>/dev/null)" != "$ldap_port" ]; then
    kill "$(cat "$ldap_dir/slapd.pid")" 2>/dev/null || true
    for _ in $(seq 1 50); do ldap_running || break; sleep 0.1; done
  fi
  if ! ldap_running; then
    echo "Starting the demo directory on port $ldap_port..."
    /usr/sbin/slapd -f "$ldap_dir/slapd.conf" -h "ldap://127.0.0.1:$ldap_port/"
    echo "$ldap_port" > "$ldap_dir/slapd.port"
    for _ in $(seq 1 50); do ldap_running && break; sleep 0.1; done
    ldap_running || { echo "The demo directory did not start." >&2; exit 1; }
  fi
  dkey="$root\\ArchiveServer\\Directory"
  ldap_conf="ldap://127.0.0.1:$ldap_port|$ldap_base|$ldap_admin|$ldap_pw"
  reg set HKLM "$dkey" Uri sz "ldap://127.0.0.1:$ldap_port"
  reg set HKLM "$dkey" Base sz "$ldap_base"
  reg set HKLM "$dkey" BindDn sz "$ldap_admin"
  reg set HKLM "$dkey" PasswordFile sz "$ldap_pw"
  reg set HKLM "$dkey" LoginAttribute sz uid
  reg set HKLM "$dkey" NameAttribute sz cn
  reg set HKLM "$dkey" MailAttribute sz mail
  reg set HKLM "$dkey" PictureAttribute sz jpegPhoto
  reg set HKLM "$dkey" PrincipalAttribute sz mail
  reg set HKLM "$dkey" GroupClass sz groupOfNames
  reg set HKLM "$dkey" MemberAttribute sz member
  vault_options=15
else
  ldap_conf=""
  vault_options=14
  if ldap_running; then
    kill "$(cat "$ldap_dir/slapd.pid")" 2>/dev/null || true
  fi
  # Only the demo's own directory setting is taken away.
  if grep -q '^ldap://' "$demo/directory" 2>/dev/null; then
    "$bin/regtool" delete HKLM "$root\\ArchiveServer\\Directory" > /dev/null 2>&1 || true
  fi
fi
# The archive server reads its directory and the vault's options when it
# starts: a change restarts it.
if [ "$(cat "$demo/directory" 2>/dev/null)" != "$ldap_conf|$vault_options" ]; then
  stop_server
  "$bin/vaultkeeperd" --data "$vkdata" --vault "$vault" --vault-options "$vault_options" > /dev/null
  echo "$ldap_conf|$vault_options" > "$demo/directory"
fi

if ! running; then
  start_server || exit 1
fi

# The program's settings: the install folder (where the login dialog and
# icon libraries are found), this computer's archive server and its vault.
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
# The tree shows the "Web Servers" branch (the older web servers) only for a
# user whose "UseWebClient" is 1; the demo shows it.
reg set HKCU "$root\\Helmstead" UseWebClient dword 1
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
