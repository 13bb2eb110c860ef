#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Sets everything up, builds, and starts the Tallyglass window.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh default
exec build/default/viewer/tallyglass "$@"
