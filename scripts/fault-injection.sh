#!/usr/bin/env bash
# Downloads and exports while writing fails, as on a full disk: first under a file size
# limit, then into a small filesystem that is full (where this machine lets us mount one).
# Each must end with a failure status and leave no file under its final name, and an
# export must keep its sources. Usage: scripts/fault-injection.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
vtseq_bin="$build/tools/vtseq/vtseq"
sim_bin="$build/tools/recorder-sim/recorder-sim"
export_bin="$build/tools/xpeg-export/xpeg-export"
for program in "$vtseq_bin" "$sim_bin" "$export_bin"; do
  [ -x "$program" ] || { echo "fault-injection: $program is not built" >&2; exit 1; }
done

work=$(mktemp -d)
sims=()
mounted=""
cleanup() {
  for pid in "${sims[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  [ -n "$mounted" ] && umount "$mounted" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
failures=0

# start_sim NAME OPTIONS...: starts a simulator; sets <NAME>_port and <NAME>_framed.
start_sim() {
  local name=$1
  shift
  "$sim_bin" --port 0 "$@" >"$work/$name.out" 2>"$work/$name.err" &
  sims+=($!)
  for _ in $(seq 1 100); do
    grep -q "framed on" "$work/$name.out" && break
    sleep 0.1
  done
  local port framed
  port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9][0-9]*\).*/\1/p' "$work/$name.out")
  framed=$(sed -n 's/.*framed on 127\.0\.0\.1:\([0-9][0-9]*\).*/\1/p' "$work/$name.out")
  if [ -z "$port" ] || [ -z "$framed" ]; then
    echo "fault-injection: recorder-sim did not start" >&2
    cat "$work/$name.err" >&2
    exit 1
  fi
  printf -v "${name}_port" '%s' "$port"
  printf -v "${name}_framed" '%s' "$framed"
}

# expect_failure WHAT DIR NAME COMMAND...: the command must fail and leave no NAME* in DIR.
# With limit_kb set, the command runs with its file size limited to that many KiB; a
# process that exceeds it gets SIGXFSZ, which the programs ignore so that they see the
# failed write and report it.
limit_kb=""
expect_failure() {
  local what=$1 dir=$2 name=$3
  shift 3
  local status=0
  if [ -n "$limit_kb" ]; then
    timeout 120 bash -c 'ulimit -f "$0" && exec "$@"' "$limit_kb" "$@" >"$work/last.out" 2>&1 || status=$?
  else
    timeout 120 "$@" >"$work/last.out" 2>&1 || status=$?
  fi
  local left
  left=$(cd "$dir" && ls -A | grep -F "$name" || true)
  if [ "$status" -eq 0 ] || [ "$status" -ge 124 ]; then
    echo "FAIL  $what: exit status $status (a failure was expected)"
    sed 's/^/      /' "$work/last.out" | tail -n 5
    failures=$((failures + 1))
  elif [ -n "$left" ]; then
    echo "FAIL  $what: left $(echo $left)"
    failures=$((failures + 1))
  else
    echo "ok    $what: status $status, $(grep -v '^\s*$' "$work/last.out" | tail -n 1)"
  fi
}

# run_writes LABEL DIR: every kind of download and an export into DIR.
run_writes() {
  local label=$1 dir=$2
  expect_failure "$label: MPEG-4 download" "$dir" a. \
    "$vtseq_bin" --type 4 --port "$mpeg4_port" download --id 1001 --out "$dir/a.avi"
  expect_failure "$label: MPEG-2 download" "$dir" b. \
    "$vtseq_bin" --type 4 --port "$mpeg2_port" download --id 1001 --out "$dir/b.avi"
  expect_failure "$label: snapshot" "$dir" c. \
    "$vtseq_bin" --type 4 --port "$mpeg4_port" snapshot --id 1001 --out "$dir/c.jpg"
  expect_failure "$label: framed AVI download" "$dir" d. \
    "$vtseq_bin" --type 1 --user admin --password 1234 --port "$mpeg4_framed" download --id "$framed_id" --out "$dir/d.avi"
  expect_failure "$label: list of downloads" "$dir" "$framed_id" \
    "$vtseq_bin" --type 1 --user admin --password 1234 --port "$mpeg4_framed" download-many --ids "$framed_id" --folder "$dir" \
    --from "2007-03-05 00:00:00" --to "2007-03-05 23:59:59"
  cp "$sources/1001.mp4" "$work/source.mp4"
  local before
  before=$(sha256sum <"$work/source.mp4")
  expect_failure "$label: export" "$dir" e.avi \
    "$export_bin" --out "$dir/e.avi" --camera Entrada --center Sede --date --time \
    --start "2007-03-05 08:00:00" --delete-sources "$work/source.mp4"
  if [ ! -f "$work/source.mp4" ] || [ "$(sha256sum <"$work/source.mp4")" != "$before" ]; then
    echo "FAIL  $label: the failed export lost its source"
    failures=$((failures + 1))
  fi
}

start_sim mpeg4 --picture-size 704x576
start_sim mpeg2 --stream mpg2-PS --picture-size 704x576
framed_id=$("$vtseq_bin" --type 1 --user admin --password 1234 --port "$mpeg4_framed" --json records --name "" --day 2007-03-05 |
  sed -n 's/.*"id":\([0-9][0-9]*\).*/\1/p' | head -n 1)
[ -n "$framed_id" ] || { echo "fault-injection: no recording listed on the framed port" >&2; exit 1; }
sources="$work/sources"
mkdir -p "$sources"
"$vtseq_bin" --type 4 --port "$mpeg4_port" download --id 1001 --out "$sources/1001.avi" >/dev/null

echo "== writing under a file size limit of 16 KiB"
limited="$work/limited"
mkdir -p "$limited"
limit_kb=16
run_writes "size limit" "$limited"
limit_kb=""

echo "== writing into a full filesystem"
full="$work/full"
mkdir -p "$full"
if mount -t tmpfs -o size=256k tmpfs "$full" 2>/dev/null; then
  mounted="$full"
  dd if=/dev/zero of="$full/filler" bs=4k 2>/dev/null || true # until no room is left
  run_writes "full filesystem" "$full"
  umount "$full"
  mounted=""
else
  echo "skipped: no small filesystem can be mounted here (mounting tmpfs needs root or CAP_SYS_ADMIN)"
fi

if [ "$failures" -gt 0 ]; then
  echo "== fault injection: $failures failure(s)"
  exit 1
fi
echo "== fault injection passed"
