#!/usr/bin/env bash
# Builds the tools and runs every test.
source "$(dirname "${BASH_SOURCE[0]}")/prepare.sh"
ctest --test-dir build --output-on-failure -j"$(nproc)"
