#!/usr/bin/env bash
# One item whose description names N different pictures (100,000 by
# default), exported in the 5.x layout against marketsim: the wall time, the
# peak memory of velmora-cli, the files written and the size of the upload
# file. The export keeps the first [export] MaxDescriptionPictures pictures
# (200) and leaves the others as remote addresses, so time, memory and files
# stay bounded whatever the page names. A description of more than
# [export] MaxDescriptionBytes (1 MB) sends the item to the failure file; the
# second run raises that bound to 64 MB so that the item is written.
#
#     bench/hostile_description.sh [N]
#
# Needs a built tree (build/) and python3 to write the catalog.
set -euo pipefail
cd "$(dirname "$0")/.."
count=${1:-100000}
build=build
work=$(mktemp -d)
trap 'kill $sim 2>/dev/null || true; rm -rf "$work"' EXIT

python3 - "$count" "$work/catalog.json" <<'PY'
import json, sys
count, target = int(sys.argv[1]), sys.argv[2]
catalog = json.load(open("tools/marketsim/demo/catalog.json", encoding="utf-8"))
for item in catalog["items"]:
    if item["id"] == "701356284501":
        item["description"] = "<p>" + "".join(
            '<img src="{img}/img/h%d.jpg">' % k for k in range(count)) + "</p>"
json.dump(catalog, open(target, "w", encoding="utf-8"), ensure_ascii=False)
PY

mkdir -p "$work/app"
fifo="$work/fifo"
mkfifo "$fifo"
"$build/tools/marketsim/marketsim" --port 0 --catalog "$work/catalog.json" --rules rules \
  --write-ini "$work/app/velmora.ini" >"$fifo" &
sim=$!
exec 3<"$fifo"
read -r base <&3
port=${base##*:}
printf 'http://127.0.0.2:%s/item.htm?id=701356284501\r\n' "$port" >"$work/list.txt"

run() {
  local label=$1 rc=0
  rm -rf "$work/out" "$work/out.csv"
  /usr/bin/time -f '%e %M' -o "$work/time.txt" "$build/src/cli/velmora-cli" --app-folder "$work/app" \
    export --list "$work/list.txt" --csv "$work/out.csv" --layout 5x >"$work/stdout.txt" 2>"$work/stderr.txt" || rc=$?
  local seconds kib files bytes csv remote failed
  read -r seconds kib < <(tail -n 1 "$work/time.txt")
  files=$(find "$work/out" -type f | wc -l)
  bytes=$(du -sb "$work/out" | cut -f1)
  csv=$(stat -c %s "$work/out.csv")
  remote=$(iconv -f UTF-16LE -t UTF-8 "$work/out.csv" | grep -o '/img/h[0-9]*\.jpg' | wc -l || true)
  failed=$(grep -c . "$work/out/未下载成功的商品网址.txt" || true)
  printf '\n%s\n' "$label"
  printf '  exit code           %d\n' "$rc"
  printf '  wall time           %s s\n' "$seconds"
  printf '  peak memory (RSS)   %d MiB\n' $((kib / 1024))
  printf '  files written       %d (%d bytes)\n' "$files" "$bytes"
  printf '  upload file         %d bytes, %d remote picture addresses in it\n' "$csv" "$remote"
  printf '  failure file        %d line(s)\n' "$failed"
}

printf 'one item naming %d description pictures\n' "$count"
run "default limits"
printf '[export]\nMaxDescriptionBytes=67108864\n' >>"$work/app/velmora.ini"
run "MaxDescriptionBytes=64 MB"
