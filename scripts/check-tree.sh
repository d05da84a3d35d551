#!/usr/bin/env bash
# Checks of the tree's shape, run before the build and the tests: no include
# cycle between folders, a format library and tools that reach into no
# machine layer, and every C++ file as .clang-format lays it out.
set -euo pipefail
cd "$(dirname "$0")/.."
status=0

if ! python3 scripts/check_includes.py .; then
    status=1
fi

# The FLI library, flitool and the fuzz targets know nothing of cinaro's
# machine layer.
if grep -rn 'cinaro/pc' cinaro/fli tools fuzz; then
    echo "check-tree: cinaro/fli, tools and fuzz must not refer to cinaro/pc (above)"
    status=1
fi

# The layout of every C++ file follows .clang-format.
if ! git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror; then
    echo "check-tree: the files above are not laid out as .clang-format says (clang-format -i FILE...)"
    status=1
fi

exit "$status"
