#!/usr/bin/env bash
# Starts the application. Without DESKTOP_QV_BASE_URL or QV_BASE_URL it talks
# to the local service double, seeded with sample data.
set -euo pipefail
build="${1:-build}"
exec "$build/src/shell/quorvane-desktop"
