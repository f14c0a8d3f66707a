#!/usr/bin/env bash
# Fuzzes the JSON store readers (see run_fuzz.sh):
#
#   tests/fuzz/run_json_store_fuzz.sh [seconds]        # default 60
exec "$(dirname "$0")/run_fuzz.sh" json_store "${1:-60}" 65536
