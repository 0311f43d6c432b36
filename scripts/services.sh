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

# MariaDB: a server of its own on 127.0.0.1 with data dir and socket under DIR/mariadb, run as
# the invoking user (as root with --user=root). It holds the database plgtest and the user
# plgtest, whose password (like root's) is made fresh for each start; the user may also create
# and drop databases named plgtest_*.
# mariadb.env: MARIADB_HOST, MARIADB_PORT, MARIADB_SOCKET, MARIADB_USER, MARIADB_PASSWORD,
# MARIADB_DATABASE.
mariadb_start() {
  local d="$dir/mariadb" port password root_password i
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
    --skip-name-resolve --innodb-buffer-pool-size=32M "${as_user[@]}" >/dev/null 2>&1 &
  echo $! >"$d/server.pid"
  for ((i = 0; i < 600; i++)); do
    mariadb-admin --no-defaults --socket="$d/mariadb.sock" -uroot ping >/dev/null 2>&1 && break
    if ! kill -0 "$(cat "$d/server.pid")" 2>/dev/null; then i=600; break; fi
    sleep 0.1
  done
  if ((i >= 600)); then
    echo "services.sh: mariadbd did not answer on 127.0.0.1:$port" >&2
    cat "$d/error.log" >&2 || true
    return 1
  fi
  mariadb --no-defaults --socket="$d/mariadb.sock" -uroot <<SQL
CREATE DATABASE plgtest CHARACTER SET utf8mb4;
CREATE USER 'plgtest'@'127.0.0.1' IDENTIFIED BY '$password';
CREATE USER 'plgtest'@'localhost' IDENTIFIED BY '$password';
GRANT ALL ON \`plgtest%\`.* TO 'plgtest'@'127.0.0.1';
GRANT ALL ON \`plgtest%\`.* TO 'plgtest'@'localhost';
ALTER USER 'root'@'localhost' IDENTIFIED BY '$root_password';
SQL
  printf 'MARIADB_HOST=127.0.0.1\nMARIADB_PORT=%s\nMARIADB_SOCKET=%s\nMARIADB_USER=plgtest\nMARIADB_PASSWORD=%s\nMARIADB_DATABASE=plgtest\n' \
    "$port" "$d/mariadb.sock" "$password" >"$dir/mariadb.env"
}

mariadb_stop() {
  local pidfile="$dir/mariadb/server.pid" pid i
  [[ -f $pidfile ]] || return 0
  pid=$(cat "$pidfile")
  kill "$pid" 2>/dev/null || true
  for ((i = 0; i < 300; i++)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null || true
  rm -f "$pidfile" "$dir/mariadb.env"
}

case "$action" in
  start) mariadb_start ;;
  stop) mariadb_stop ;;
  *) echo "services.sh: unknown action $action" >&2; exit 2 ;;
esac
