#!/bin/sh
# Runs a command on a virtual X display of its own (Xvfb), for tests that need X, as
# `xvfb-run -a` would; but the server chooses a free display number itself (-displayfd) as it
# takes it, so that tests started at the same moment never reach for the same one.
# (xvfb-run -a picks the lowest number without a lock file and retries ten times: with a dozen
# tests starting together, some ran their command on a display that was not theirs.)
#
#   virtualdisplay.sh WIDTHxHEIGHTxDEPTH COMMAND [ARGUMENT...]
#
# The server listens on its local socket only, without authorization. It ends with the
# command, whose exit status this script exits with.
set -u
screen=$1
shift
folder=$(mktemp -d)
server=
trap 'if [ -n "$server" ]; then kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; fi
      rm -rf "$folder"' EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
mkfifo "$folder/display"
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$folder/display" 2>"$folder/log" &
server=$!
# The server writes its display number once it accepts connections; it ends instead when it
# cannot start.
if ! read -r display <"$folder/display"; then
  echo "virtualdisplay.sh: Xvfb did not start:" >&2
  cat "$folder/log" >&2
  exit 1
fi
status=0
DISPLAY=:$display "$@" || status=$?
exit "$status"
