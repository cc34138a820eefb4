#!/usr/bin/env bash
# Installs what is needed, builds the game folder (not the tests), and starts
# the game from it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh game_folder
cd build/game
exec ./kolvar "$@"
