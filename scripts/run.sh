#!/usr/bin/env bash
# Starts the application. Without DESKTOP_QV_BASE_URL or QV_BASE_URL it talks
# to the local service double on 127.0.0.1, seeded with sample data
# (scripts/sample-service/routes.json): a few agents, inbox items and files;
# an account that signs in through the browser sign-in
# (scripts/sample-service/sign-in.json), each sign-in with a link of its own,
# shown on the connect page the browser opens; and a tasks board
# (scripts/sample-service/tasks-board.json) that keeps the changes made to it
# while it runs. Extra arguments go to the application.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${1:-build}"
shift || true
app="$build/src/shell/quorvane-desktop"

if [[ -n "${DESKTOP_QV_BASE_URL:-}" || -n "${QV_BASE_URL:-}" ]]; then
  echo "run: using the service at ${DESKTOP_QV_BASE_URL:-$QV_BASE_URL}" >&2
  exec "$app" "$@"
fi

double="$build/tests/qv-service-double"
if [[ ! -x "$double" ]]; then
  echo "run: $double is missing (build with testing enabled), or set DESKTOP_QV_BASE_URL" >&2
  exit 1
fi

routes="$(mktemp)"
service_pid=""
cleanup() {
  if [[ -n "$service_pid" ]]; then kill "$service_pid" 2>/dev/null || true; wait "$service_pid" 2>/dev/null || true; fi
  rm -f "$routes"
}
trap cleanup EXIT

# The sample pages link back to the double itself, so its address must be
# known before it starts: try ports until one is free.
start_service() {
  local port="$1" line=""
  sed "s|@BASE_URL@|http://127.0.0.1:$port|g" "$here/sample-service/routes.json" >"$routes"
  coproc SERVICE { exec "$double" --port "$port" --sign-in "$here/sample-service/sign-in.json" --routes "$routes" --tasks-board "$here/sample-service/tasks-board.json" 2>/dev/null; }
  service_pid=$SERVICE_PID
  if read -r -t 10 line <&"${SERVICE[0]}" && [[ "$line" == "listening on "* ]]; then
    base_url="${line#listening on }"
    return 0
  fi
  wait "$service_pid" 2>/dev/null || true
  service_pid=""
  return 1
}

base_url=""
if [[ -n "${QV_SAMPLE_PORT:-}" ]]; then
  start_service "$QV_SAMPLE_PORT" || { echo "run: port $QV_SAMPLE_PORT is taken" >&2; exit 1; }
else
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    start_service $((20000 + RANDOM % 30000)) && break
  done
  [[ -n "$base_url" ]] || { echo "run: the service double did not start" >&2; exit 1; }
fi

echo "run: sample service at $base_url (sign in as sample@quorvane.test through the browser sign-in)" >&2
DESKTOP_QV_BASE_URL="$base_url" "$app" "$@"
