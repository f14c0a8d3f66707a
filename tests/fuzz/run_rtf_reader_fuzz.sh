#!/usr/bin/env bash
# Fuzzes the RTF reader and the package writer (see run_fuzz.sh):
#
#   tests/fuzz/run_rtf_reader_fuzz.sh [seconds]        # default 60
exec "$(dirname "$0")/run_fuzz.sh" rtf_reader "${1:-60}" 262144
