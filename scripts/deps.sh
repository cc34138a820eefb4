#!/usr/bin/env bash
# Installs every Debian package the build, the game and the tests need. Safe to run again.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config git
  liblua5.2-dev libluabind-dev libboost-dev
  libsdl2-dev libgl-dev libegl-dev libgl1-mesa-dri
  xvfb xauth
  libsndfile1-dev libvorbis-dev libogg-dev libopenmpt-dev
  libfluidsynth-dev timgm6mb-soundfont
  libzip-dev zip xdg-utils shared-mime-info
  libgtk-3-dev libx11-dev
  libfreetype-dev libpng-dev libjpeg-dev libstb-dev fonts-dejavu-core
  googletest libgtest-dev libgmock-dev
  clang libclang-rt-14-dev  # scripts/fuzz.sh: clang++ -fsanitize=fuzzer (libFuzzer's runtime is in libclang-rt)
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "deps: all packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# A mirror that drops a download now and then should not fail a fresh machine's build.
retries=(-o Acquire::Retries=3)
# Another package manager (a freshly booted machine's automatic update) may hold
# the locks for minutes: wait our turn, up to this many seconds, and say so.
LOCK_WAIT=${KOLVAR_APT_LOCK_WAIT:-600}

# apt-get update takes the lists lock, which DPkg::Lock::Timeout does not cover
# (apt 2.6): try again while another holds it.
update_lists() {
  local deadline=$((SECONDS + LOCK_WAIT)) said=-60 out
  while :; do
    if out=$($SUDO apt-get "${retries[@]}" -o DPkg::Lock::Timeout="$LOCK_WAIT" update -q 2>&1); then
      printf '%s\n' "$out"
      return 0
    fi
    if ! grep -q "Could not get lock" <<<"$out" || [ "$SECONDS" -ge "$deadline" ]; then
      printf '%s\n' "$out" >&2
      return 1
    fi
    if [ $((SECONDS - said)) -ge 60 ]; then
      echo "deps: waiting for another package manager to finish ($(grep -m1 -o 'Could not get lock [^ ]*' <<<"$out" | sed 's/Could not get lock //; s/\.$//')" \
           "$(grep -m1 -o 'held by process [0-9]* ([^)]*)' <<<"$out")); giving up after ${LOCK_WAIT} s"
      said=$SECONDS
    fi
    sleep 5
  done
}

update_lists
# The install waits for the dpkg locks itself (apt says "Waiting for cache lock" meanwhile).
echo "deps: installing; if another package manager runs, this waits up to ${LOCK_WAIT} s for it"
$SUDO apt-get "${retries[@]}" -o DPkg::Lock::Timeout="$LOCK_WAIT" install -y -q --no-install-recommends "${PACKAGES[@]}"
