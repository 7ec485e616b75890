#!/usr/bin/env bash
# Builds the tools and converts the shipped simple example, leaving
# examples/simple/CONFIG.CVT.
source "$(dirname "${BASH_SOURCE[0]}")/prepare.sh"
cd examples/simple
../../build/morakcvt </dev/null
