#!/usr/bin/env bash
# Fuzzes the front-matter name of a rule pack's SKILL.md (see run_fuzz.sh):
#
#   tests/fuzz/run_skill_front_matter_fuzz.sh [seconds]        # default 60
exec "$(dirname "$0")/run_fuzz.sh" skill_front_matter "${1:-60}" 8192
