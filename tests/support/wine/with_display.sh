#!/usr/bin/env bash
# Runs a command with its own X server: with_display.sh COMMAND [ARGS...]
# The server number is searched from a random start, so tests that run side by side do
# not race for the same display.
exec xvfb-run -a -n $((100 + RANDOM % 800)) -s "-screen 0 1024x768x24 -nolisten tcp" "$@"
