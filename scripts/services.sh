#!/usr/bin/env bash
# services.sh start|stop DIR: the services the integration tests talk to, on loopback, with
# their data and sockets under DIR. Each service writes DIR/<name>.env with what tests need.
set -euo pipefail
action=${1:?start|stop}
dir=${2:?directory}

# A free TCP port on 127.0.0.1 (free when asked; the service binds it right after).
free_tcp_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# MariaDB: a server of its own on 127.0.0.1 with data dir and socket under DIR/<name>, run as
# the invoking user (as root with --user=root). It holds the database plgtest and the user
# plgtest, whose password (like root's) is made fresh for each start; the user may also create
# and drop databases named plgtest_*. Two servers are started: "mariadb" with the server's
# defaults, and "mariadb-modes" configured with --sql-mode=NO_BACKSLASH_ESCAPES,ANSI_QUOTES, for
# the tests that show SQL text reads the same whatever sql_mode a server was given.
# "mariadb" takes packets of up to 256 MiB, for the test that reads a 100 MB cell.
# A third, "mariadb-gbk", ignores the character set a client asks for in its handshake and gives
# every session gbk (the client must set utf8mb4 itself), and has modes that change values
# (EMPTY_STRING_IS_NULL, PAD_CHAR_TO_FULL_LENGTH, ...) and no strict mode: for the tests that
# show sessions speak utf8mb4 and keep only the modes that change nothing.
# <name>.env: MARIADB_HOST, MARIADB_PORT, MARIADB_SOCKET, MARIADB_USER, MARIADB_PASSWORD,
# MARIADB_DATABASE, MARIADB_ED25519_USER. The user plged25519 (same password, database plgtest)
# logs in with the ed25519 plug-in, which a static client cannot load.
mariadb_start_one() {
  local name=$1
  shift
  local d="$dir/$name" port password root_password i
  local as_user=()
  [[ $(id -u) -eq 0 ]] && as_user=(--user=root)
  mkdir -p "$d/data"
  mariadb-install-db --no-defaults --datadir="$d/data" --auth-root-authentication-method=normal \
    --skip-test-db "${as_user[@]}" >"$d/install.log" 2>&1 || { cat "$d/install.log" >&2; return 1; }
  port=$(free_tcp_port)
  password=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
  root_password=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
  mariadbd --no-defaults --datadir="$d/data" --port="$port" --bind-address=127.0.0.1 \
    --socket="$d/mariadb.sock" --pid-file="$d/mariadbd.pid" --log-error="$d/error.log" \
    --skip-name-resolve --innodb-buffer-pool-size=32M "${as_user[@]}" "$@" >/dev/null 2>&1 &
  echo $! >"$d/server.pid"
  for ((i = 0; i < 600; i++)); do
    mariadb-admin --no-defaults --socket="$d/mariadb.sock" -uroot ping >/dev/null 2>&1 && break
    if ! kill -0 "$(cat "$d/server.pid")" 2>/dev/null; then i=600; break; fi
    sleep 0.1
  done
  if ((i >= 600)); then
    echo "services.sh: mariadbd ($name) did not answer on 127.0.0.1:$port" >&2
    cat "$d/error.log" >&2 || true
    return 1
  fi
  mariadb --no-defaults --socket="$d/mariadb.sock" -uroot <<SQL
CREATE DATABASE plgtest CHARACTER SET utf8mb4;
CREATE USER 'plgtest'@'127.0.0.1' IDENTIFIED BY '$password';
CREATE USER 'plgtest'@'localhost' IDENTIFIED BY '$password';
GRANT ALL ON \`plgtest%\`.* TO 'plgtest'@'127.0.0.1';
GRANT ALL ON \`plgtest%\`.* TO 'plgtest'@'localhost';
INSTALL SONAME 'auth_ed25519';
CREATE USER 'plged25519'@'127.0.0.1' IDENTIFIED VIA ed25519 USING PASSWORD('$password');
GRANT ALL ON plgtest.* TO 'plged25519'@'127.0.0.1';
ALTER USER 'root'@'localhost' IDENTIFIED BY '$root_password';
SQL
  printf 'MARIADB_HOST=127.0.0.1\nMARIADB_PORT=%s\nMARIADB_SOCKET=%s\nMARIADB_USER=plgtest\nMARIADB_PASSWORD=%s\nMARIADB_DATABASE=plgtest\nMARIADB_ED25519_USER=plged25519\n' \
    "$port" "$d/mariadb.sock" "$password" >"$dir/$name.env"
}

mariadb_start() {
  mariadb_start_one mariadb --max-allowed-packet=256M
  mariadb_start_one mariadb-modes --sql-mode=NO_BACKSLASH_ESCAPES,ANSI_QUOTES
  mariadb_start_one mariadb-gbk --character-set-server=gbk --collation-server=gbk_chinese_ci \
    --skip-character-set-client-handshake \
    --sql-mode=EMPTY_STRING_IS_NULL,PAD_CHAR_TO_FULL_LENGTH,PIPES_AS_CONCAT,TIME_ROUND_FRACTIONAL,HIGH_NOT_PRECEDENCE
  # A server of its own for the test that stops it (SIGSTOP), so the other tests never wait.
  mariadb_start_one mariadb-stall
}

mariadb_stop_one() {
  local name=$1 pidfile="$dir/$1/server.pid" pid i
  [[ -f $pidfile ]] || return 0
  pid=$(cat "$pidfile")
  kill "$pid" 2>/dev/null || true
  for ((i = 0; i < 300; i++)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null || true
  rm -f "$pidfile" "$dir/$name.env"
}

mariadb_stop() {
  [[ -f "$dir/mariadb-stall/server.pid" ]] && kill -CONT "$(cat "$dir/mariadb-stall/server.pid")" 2>/dev/null
  mariadb_stop_one mariadb-stall
  mariadb_stop_one mariadb-gbk
  mariadb_stop_one mariadb-modes
  mariadb_stop_one mariadb
}

# A free UDP port on 127.0.0.1 (free when asked; the service binds it right after).
free_udp_port() {
  python3 -c 'import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# snmpd: an SNMP v2c agent on 127.0.0.1 with a read community and fixed values for the GNSS
# receiver's objects 1.3.6.1.4.1.46017.12.10.15.1.<group>.<item>.0, which the SNMP tests expect.
# snmpd.env: SNMPD_ADDR (host:port), SNMPD_COMMUNITY, SNMPD_PERSISTENT_DIR (for snmpget).
snmpd_start() {
  local d port community=plghost-test
  mkdir -p "$dir/snmpd/persist"
  d=$(cd "$dir/snmpd" && pwd)  # the agent runs detached from this directory
  port=$(free_udp_port)
  local gnss=.1.3.6.1.4.1.46017.12.10.15.1
  cat >"$d/agent.conf" <<CONF
rocommunity $community 127.0.0.1
override $gnss.1.1.0 octet_str "0731"
override $gnss.1.2.0 timeticks 360000
override $gnss.1.3.0 counter 12
override $gnss.1.4.0 unsigned 51200
override $gnss.1.5.0 integer 2
override $gnss.1.6.0 octet_str "charging"
override $gnss.1.7.0 integer -5
override $gnss.1.8.0 octet_str "12.6"
override $gnss.1.9.0 octet_str "kept nowhere"
override $gnss.2.1.0 octet_str "R12"
override $gnss.2.2.0 octet_str "SN-0042"
override $gnss.2.3.0 octet_str "fw 1.2.3"
override $gnss.2.4.0 octet_str "board-A"
override $gnss.2.5.0 octet_str "bfw 4.5"
override $gnss.2.6.0 octet_str "天线 choke-ring"
override $gnss.2.7.0 octet_str "30.1234567"
override $gnss.2.8.0 octet_str "120.7654321"
override $gnss.2.9.0 octet_str "15.25"
CONF
  # The persistent directory is the agent's own (it writes a snmpd.conf there); no MIB files
  # are loaded, since every test names objects by number.
  SNMP_PERSISTENT_DIR="$d/persist" MIBS= MIBDIRS="$d/persist" \
    snmpd -C -c "$d/agent.conf" -p "$d/snmpd.pid" -Lf "$d/snmpd.log" -I -smux "udp:127.0.0.1:$port"
  local i
  for ((i = 0; i < 100; i++)); do
    if SNMP_PERSISTENT_DIR="$d/persist" MIBS= MIBDIRS="$d/persist" \
        snmpget -v2c -c "$community" -r 0 -t 0.2 -On "127.0.0.1:$port" "$gnss.1.1.0" >/dev/null 2>&1; then
      printf 'SNMPD_ADDR=127.0.0.1:%s\nSNMPD_COMMUNITY=%s\nSNMPD_PERSISTENT_DIR=%s\n' \
        "$port" "$community" "$d/persist" >"$dir/snmpd.env"
      return 0
    fi
    sleep 0.1
  done
  echo "services.sh: snmpd did not answer on 127.0.0.1:$port" >&2
  cat "$d/snmpd.log" >&2 || true
  return 1
}

snmpd_stop() {
  local pidfile="$dir/snmpd/snmpd.pid" pid i
  [[ -f $pidfile ]] || return 0
  pid=$(cat "$pidfile")
  kill "$pid" 2>/dev/null || true
  for ((i = 0; i < 100; i++)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  rm -f "$pidfile" "$dir/snmpd.env"
}

case "$action" in
  start) mariadb_start; snmpd_start ;;
  stop) snmpd_stop; mariadb_stop ;;
  *) echo "services.sh: unknown action $action" >&2; exit 2 ;;
esac
