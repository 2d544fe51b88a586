#!/usr/bin/env bash
# Fails when a source file includes a file of a folder on its own layer or
# above: folders are the layers, bottom up, and a file may include only lower
# folders (and its own).
set -u
src=${1:-src}
rank() {
  case "$1" in
    base) echo 0 ;;
    calendar | console) echo 1 ;;
    bbsfiles) echo 2 ;;
    log) echo 3 ;;
    weeding) echo 4 ;;
    app | report | undo) echo 5 ;;
    *) echo "" ;;
  esac
}
status=0
for dir in "$src"/*/; do
  folder=$(basename "$dir")
  own=$(rank "$folder")
  if [ -z "$own" ]; then
    echo "check_layers: $folder is not a known layer" >&2
    status=1
    continue
  fi
  while IFS=: read -r file line text; do
    target=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]+"([a-z_]+)\/.*/\1/' <<<"$text")
    [ "$target" = "$folder" ] && continue
    theirs=$(rank "$target")
    [ -z "$theirs" ] && continue
    if [ "$theirs" -ge "$own" ]; then
      echo "check_layers: $file:$line includes $target/, a folder on its layer or above" >&2
      status=1
    fi
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[a-z_]+/' "$dir")
done
exit $status
