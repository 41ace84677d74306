#!/usr/bin/env bash
# Sets everything up on a fresh machine, builds orvane and plays a story:
#   scripts/play.sh [--windowed] [STORY_DIR]   (the bundled demo when no folder is given)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/install-deps.sh"
cmake -S "$here" -B "$here/build-release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DORVANE_TESTS=OFF -DORVANE_BENCHMARKS=OFF >/dev/null
cmake --build "$here/build-release" --target orvane
args=()
story=""
for a in "$@"; do
  case "$a" in
    -*) args+=("$a") ;;
    *) story="$(cd "$a" && pwd)" ;;
  esac
done
[ -n "$story" ] || story="$here/stories/demo"
exec "$here/build-release/orvane" "${args[@]}" "$story"
