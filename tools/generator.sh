#!/usr/bin/env bash
# generator.sh DIR: the CMake generator option for a build in DIR. Ninja where it is installed
# (it keeps every core busy across targets, where make waits for each target's dependencies
# to be whole), unless DIR was configured for another generator already.
dir=$1
command -v ninja >/dev/null 2>&1 || exit 0
if [ -f "$dir/CMakeCache.txt" ] && ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$dir/CMakeCache.txt"; then
  exit 0
fi
echo "-GNinja"
