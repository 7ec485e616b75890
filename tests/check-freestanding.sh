#!/bin/sh
# Fails when the system's own code, linked together, needs a symbol that is
# neither the platform's nor one of the helpers a compiler may call on its own.
set -e
combined=$(mktemp --suffix=.o)
trap 'rm -f "$combined"' EXIT
ld -r -o "$combined" "$@"
bad=$(nm -C --undefined-only "$combined" | sed 's/^ *U //' | grep -vE '^(platform::|memcpy$|memset$|memmove$|memcmp$|_GLOBAL_OFFSET_TABLE_$)' || true)
if [ -n "$bad" ]; then
  echo "not freestanding, needs:"
  echo "$bad"
  exit 1
fi
echo "freestanding: only the platform is reached"
