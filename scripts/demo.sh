#!/usr/bin/env bash
# Builds ClipHarvest and the recorder simulator, starts the simulator on 127.0.0.1 with
# yesterday's recordings of two cameras, and runs a daily task file the way the scheduler
# starts it: `clipharvest --headless` lists yesterday's recordings over the recorder's
# framed protocol, downloads them and exports one AVI per camera with the center, date,
# time and camera stamped on every picture. Prints where the videos are; then fetches the
# live picture of a camera with kivora-snap.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/install-pam-service.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target recorder-sim clipharvest enu kivora-snap

work=$(mktemp -d)
yesterday=$(date -d yesterday +%Y-%m-%d)
cat >"$work/catalogue.txt" <<CATALOGUE
# The demonstration recorder: two cameras, yesterday's recordings.
channel|name=Entrada|group=1|description=Puerta principal
channel|name=Patio|group=1|description=Patio trasero
record|id=1001|channel=Entrada|date=$yesterday|description=Movimiento|group=1|format=2
sequence|record=1001|ids=5001|start=08:00:00|duration=20000
record|id=1002|channel=Entrada|date=$yesterday|description=Alarma puerta|group=1|format=2
sequence|record=1002|ids=5002|start=12:30:00|duration=10000
record|id=1003|channel=Patio|date=$yesterday|description=Entrega|group=1|format=2
sequence|record=1003|ids=5003|start=16:45:00|duration=15000
CATALOGUE

build/tools/recorder-sim/recorder-sim --port 0 --framed-port 0 --picture-size 352x288 \
  --catalogue "$work/catalogue.txt" >"$work/sim.out" 2>"$work/sim.err" &
sim=$!
trap 'kill $sim 2>/dev/null || true; wait $sim 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
  grep -q "framed on" "$work/sim.out" && break
  sleep 0.1
done
port=$(sed -n 's/.*framed on 127\.0\.0\.1:\([0-9][0-9]*\).*/\1/p' "$work/sim.out")
http=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9][0-9]*\).*/\1/p' "$work/sim.out")
if [ -z "$port" ] || [ -z "$http" ]; then
  echo "recorder-sim did not start:" >&2
  cat "$work/sim.err" >&2
  exit 1
fi

mkdir -p "$work/videos"
sed -e "s|@PORT@|$port|g" -e "s|@OUT@|$work/videos|g" scripts/demo/task-template.ini >"$work/daily.ini"
chmod 600 "$work/daily.ini"

echo "== recorder-sim on 127.0.0.1 (framed protocol on port $port): recordings of $yesterday"
echo "== clipharvest --headless -file:$work/daily.ini"
# Settings of the demonstration's own, so that nothing of the user's changes.
status=0
XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work" CLIPHARVEST_CHANNEL="-demo-$$" \
  build/app/clipharvest --headless "-file:$work/daily.ini" || status=$?
if [ "$status" -ne 0 ]; then
  echo "clipharvest ended with status $status" >&2
  exit "$status"
fi

echo
for video in "$work"/videos/*.avi; do
  echo "stamped AVI: $video"
done

echo
echo "== each video checked against the manifest written beside it (the downloads went once exported)"
for manifest in "$work"/videos/*.avi.manifest.json; do
  build/app/clipharvest "--verify=$manifest"
done

echo
echo "== the same task file scheduled every day at 06:00 (in the demonstration's own store)"
demo_env=(env XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state" XDG_CONFIG_HOME="$work/config"
  XDG_RUNTIME_DIR="$work" CLIPHARVEST_CHANNEL="-demo-$$")
"${demo_env[@]}" build/app/clipharvest --schedule=daily "--at=$(date -d tomorrow +%Y-%m-%d) 06:00" \
  "-file:$work/daily.ini"
"${demo_env[@]}" build/app/clipharvest --schedules

echo
echo "== the live picture of camera 1, as the snapshot control fetches it"
build/tools/kivora-snap/kivora-snap fetch --host 127.0.0.1 --port "$http" --camera 1 --count 1 --timeout 20 \
  --out "$work/camera1"
