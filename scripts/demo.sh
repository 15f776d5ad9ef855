#!/usr/bin/env bash
# Builds the tools, starts the recorder simulator on 127.0.0.1, lists through the sequences
# control its channels, the days of March 2007 with recordings and the recordings of those
# days, then downloads a minute of one camera and exports it as an AVI stamped with the
# camera, the center, the date and the time. Prints where the AVI is.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target recorder-sim vtseq xpeg-export kivora-snap

work=$(mktemp -d)
build/tools/recorder-sim/recorder-sim --port 0 >"$work/sim.out" 2>"$work/sim.err" &
sim=$!
trap 'kill $sim 2>/dev/null || true; wait $sim 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
  grep -q "listening on" "$work/sim.out" && break
  sleep 0.1
done
port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9][0-9]*\).*/\1/p' "$work/sim.out")
if [ -z "$port" ]; then
  echo "recorder-sim did not start:" >&2
  cat "$work/sim.err" >&2
  exit 1
fi

vtseq() { build/tools/vtseq/vtseq --type 4 --host 127.0.0.1 --port "$port" "$@"; }

echo "== recorder-sim on 127.0.0.1:$port: channels"
vtseq recorders
vtseq --json recorders | sed -n 's/^{"name":"\([^"]*\)".*/\1/p' | while IFS= read -r channel; do
  echo
  echo "== $channel: days with recordings in March 2007"
  vtseq days --name "$channel" --month 3 --year 2007 | tail -n +2 | while read -r day; do
    echo "-- $day"
    vtseq records --name "$channel" --day "$day"
  done
done

echo
echo "== downloading a minute of Entrada (recording 1001) and exporting it"
downloads="$work/downloads"
mkdir -p "$downloads"
vtseq download-many --ids 1001 --folder "$downloads" --from "2007-03-05 08:00:00" --to "2007-03-05 08:01:00"
out="$work/Entrada@Sede.avi"
build/tools/xpeg-export/xpeg-export --out "$out" --camera Entrada --center Sede --date --time \
  --start "2007-03-05 08:00:00" "$downloads"/*.mp4
echo
echo "stamped AVI: $out"

echo
echo "== the live picture of camera 1, as the snapshot control fetches it"
build/tools/kivora-snap/kivora-snap fetch --host 127.0.0.1 --port "$port" --camera 1 --count 1 --timeout 20 \
  --out "$work/camera1"
