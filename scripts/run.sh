#!/usr/bin/env bash
# Sets everything up, builds, and starts the Tallyglass window.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh default
exec build/default/viewer/tallyglass "$@"
