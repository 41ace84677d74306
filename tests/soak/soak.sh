#!/usr/bin/env bash
# Long virtual replays with flat memory: the demo and a story that loops for ever (sound,
# pictures, jumps, returns, pauses, full pages), both under seeded random input with the
# reader's keys every few virtual minutes (skip, auto-advance, the backlog, save and load), played headless
# for an hour and for a longer time; the peak resident memory (VmHWM) of the longer run must be
# within 5% of the hour's.
#
#   soak.sh ORVANE_BINARY          1 hour against 4 hours (CI)
#   soak.sh ORVANE_BINARY --full   1 hour against 24 hours
set -euo pipefail
bin="$(realpath "$1")"
hour=$((3600 * 1000))
long=$((4 * hour))
[ "${2:-}" = "--full" ] && long=$((24 * hour))
here="$(cd "$(dirname "$0")/../.." && pwd)"
tmp="$(mktemp -d -t orvane-soak-XXXXXX)"
trap 'rm -rf "$tmp"' EXIT

# The looping story.
story="$tmp/loop"
mkdir -p "$story/script" "$story/graph" "$story/sound"
cp "$here/tests/stories/common/Menu1.jpg" "$story/graph/Menu1.jpg"
printf 'RIFF' > "$story/sound/Rain.wav"
cat > "$story/script/apex.txt" <<'STORY'
{vr 'n'}{pl 'Rain.wav'}
{top}Round {bk 'missing.jpg'}of a story that never ends, typed over and over again{dq}
{eq 'n' n+1}{pa 300}{if 'n' 20 'away'}{gt 'top'}
{away}{eq 'n' 0}{pl 'Rain.wav'}{jm 'b.txt'}
Back again
{gt 'top'}
End
STORY
cat > "$story/script/b.txt" <<'STORY'
In another file {pa 500}
{bk 'missing.jpg'}words words words words words words words words words words{rt}
Never
STORY

# The same seeded random input for every run (loaded whole by both runs alike).
events="$tmp/events.txt"
python3 - "$long" > "$events" <<'PY'
import random, sys
random.seed(14)
t, end = 500, int(sys.argv[1])
actions = ["key Enter", "key Space", "click next", "click text", "click main", "keydown A", "keyup A"]
while t < end:
    if random.random() < 0.3:
        print("%d click %d %d" % (t, random.randrange(1024), random.randrange(768)))
    else:
        print("%d %s" % (t, random.choice(actions)))
    t += random.randrange(200, 3000)
    # Every few minutes, the reader's comforts in turn.
    if t // 180000 != (t - 3000) // 180000:
        comfort = (t // 180000) % 4
        if comfort == 0:
            print("%d keydown Control" % t); print("%d keyup Control" % (t + 2000)); t += 2000
        elif comfort == 1:
            print("%d key A" % t); print("%d key A" % (t + 20000)); t += 20000
        elif comfort == 2:
            print("%d key PageUp" % t); print("%d wheel up" % (t + 100)); print("%d key Escape" % (t + 200)); t += 200
        else:
            print("%d key F5" % t); print("%d key F9" % (t + 500)); t += 500
        t += 100
PY

# The picture libraries the player loads when a kind of picture is first shown are there from
# the start in both runs: a long run that first reaches a bitmap or a metafile after the short
# one has ended would otherwise count the library as growth.
lazy="libSDL2_image-2.0.so.0 libwmf-0.2.so.7 libemf2svg.so.1"

peak() {  # peak resident memory in KB of one headless run (its saves kept in the scratch folder)
  XDG_DATA_HOME="$tmp/data" LD_PRELOAD="$lazy" /usr/bin/time -f '%M' -o "$tmp/peak" "$bin" --headless --events "$events" --until "$2" "$1" \
    >/dev/null 2>&1 || true
  tail -n 1 "$tmp/peak"
}

status=0
for s in "$here/stories/demo" "$story"; do
  short_kb="$(peak "$s" "$hour")"
  long_kb="$(peak "$s" "$long")"
  echo "$(basename "$s"): VmHWM ${short_kb} KB after 1 h, ${long_kb} KB after $((long / hour)) h"
  if [ $((long_kb * 100)) -gt $((short_kb * 105)) ] || [ $((long_kb * 100)) -lt $((short_kb * 95)) ]; then
    echo "  memory is not flat: more than 5% apart"
    status=1
  fi
done
exit $status
