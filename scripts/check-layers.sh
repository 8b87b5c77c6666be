#!/usr/bin/env bash
# Checks the layering of src/: a file may include only headers of its own layer and the layers
# below it. Also refuses `co_await` inside an if/while/switch condition, whose coroutine frame
# GCC 12 never frees. Run by .ci/run before the tests.
set -euo pipefail
cd "$(dirname "$0")/.."

features="accounts agents audience backup companion editors ideas library media newsletters publishing research scheduling settings writing"
below_store="base model platform workspace"

# allowed <folder>: the include prefixes a file in that folder may use.
allowed() {
  local folder=$1
  case "$folder" in
    base) echo "base" ;;
    model) echo "base model" ;;
    platform|platform/*) echo "base model platform" ;;
    workspace) echo "$below_store" ;;
    design|design/*) echo "base model platform design" ;;
    app/ui) echo "$below_store $features app design ui" ;;
    app) echo "$below_store $features app" ;;
    */ui) echo "$below_store $features app design ui" ;;
    *) echo "$below_store $features" ;;
  esac
}

status=0
while IFS= read -r file; do
  rel=${file#src/}
  folder=$(dirname "$rel")
  top=${folder%%/*}
  # The layer of a file: its top folder, except ui/ folders and platform/design sub-folders.
  case "$folder" in
    app/ui|*/ui) layer="$folder" ;;
    app) [ "$rel" = app/main.cpp ] && layer=app/ui || layer=app ;;
    *) layer=$top ;;
  esac
  prefixes=$(allowed "$layer")
  while IFS= read -r line; do
    [ -n "$line" ] || continue
    number=${line%%:*}
    include=${line#*:}
    include=${include#*\"}
    include=${include%%\"*}
    head=${include%%/*}
    ok=0
    if [ "$include" = "$head" ]; then
      ok=1 # a file of the same folder, or a generated one (moc)
    elif [[ "$include" == */ui/* ]]; then
      case "$layer" in */ui) ok=1 ;; esac
    else
      for p in $prefixes; do
        if [ "$head" = "$p" ]; then ok=1; break; fi
      done
    fi
    if [ $ok -eq 0 ]; then
      echo "check-layers: $file:$number includes \"$include\", which its layer ($layer) may not use" >&2
      status=1
    fi
  done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" | sed 's/^\([0-9]*\):.*#[[:space:]]*include[[:space:]]*/\1:/')
done < <(find src -name '*.h' -o -name '*.cpp' | sort)

# co_await inside a condition: await into a local first.
if grep -rnE '\b(if|while|switch)[[:space:]]*\(([^;{}]|\([^;{}]*\))*\bco_await\b' src --include='*.cpp' --include='*.h' >&2; then
  echo "check-layers: co_await inside an if/while/switch condition (await into a local first)" >&2
  status=1
fi

if [ $status -eq 0 ]; then
  echo "check-layers: every include follows the layers"
fi
exit $status
