# Sourced by the executable's test scripts.

# Waits for process $1 (a child of the script) to end within $2 seconds; its exit status in
# $status, -1 when it did not end in time.
wait_exit() {
  local pid=$1 limit=$2 i
  for ((i = 0; i < limit * 10; i++)); do
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid"; status=$?
      return 0
    fi
    sleep 0.1
  done
  status=-1
  return 1
}
