#!/usr/bin/env bash
# services.sh start|stop DIR: the services the integration tests talk to, on loopback, with
# their data and sockets under DIR. Each service writes DIR/<name>.env with what tests need.
set -euo pipefail
action=${1:?start|stop}
dir=${2:?directory}

case "$action" in
  start) ;;
  stop) ;;
  *) echo "services.sh: unknown action $action" >&2; exit 2 ;;
esac
