#!/usr/bin/env bash
# The real program on a virtual X display (run by CTest under testsupport/virtualdisplay.sh):
#   1. the first start shows the main window (screenshot in the build folder);
#   2. a second start meanwhile shows "Application Already Running", ends when the box is
#      closed, and writes no setting;
#   3. closing the main window the way a window manager does ends the program, which writes
#      its settings and gives the single-instance lock back;
#   4. `cmake --install` lays out a program folder that runs, and a support library missing
#      there is written back from the copy inside the executable when the user agrees;
#   5. with the temporary folder on a mount without nameless files (the preloaded remotefs
#      library), closing the main window while an exported workbook is being written ends the
#      program, leaves nothing in that folder (no scratch file, no workbook) and opens nothing.
# Usage: tst_executable.sh <build dir> <xprobe> <screenshot dir> <remotefs library> <stand-in>
#                          <installdesktopapp>
#   the stand-in plays the application for workbooks (testsupport/openerstandin.cpp);
#   installdesktopapp installs it as a desktop does (testsupport/installdesktopapp.cpp).
set -uo pipefail

build=$1
xprobe=$2
shots=$3
remotefs=$4
standin=$5
installapp=$6
bin=$build/bin
title='Tarnwell  -  Music File BPM Analysis'
wait_s=90   # generous: a loaded 2-core machine under a sanitizer starts slowly

work=$(mktemp -d)
export HOME=$work/home XDG_CONFIG_HOME=$work/home/config XDG_DATA_HOME=$work/home/data \
       XDG_CACHE_HOME=$work/home/cache XDG_RUNTIME_DIR=$work/home/runtime TMPDIR=$work/home/tmp
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR" "$TMPDIR" \
         "$HOME/Documents" "$shots"
chmod 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=xcb
settings=$XDG_CONFIG_HOME/Kestrova/Tarnwell.conf
failures=0
pids=()

cleanup() {
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

# The stand-ins that write their records into the folder $1 and still run, one process id a
# line: the stand-in's processes whose environment names that folder.
standins_running() {
  local p exe program
  program=$(readlink -f "$standin")
  for p in /proc/[0-9]*; do
    exe=$(readlink -f "$p/exe" 2>/dev/null) || continue
    [ "$exe" = "$program" ] || continue
    grep -zqxF "TARNWELL_TEST_LAUNCH_RECORDS=$1" "$p/environ" 2>/dev/null && echo "${p#/proc/}"
  done
}

# shellcheck source=processwait.sh
source "$(dirname "${BASH_SOURCE[0]}")/processwait.sh"

# ---- 1. first start ----
"$bin/tarnwell" >"$work/first.log" 2>&1 &
first=$!; pids+=("$first")
if main_id=$("$xprobe" wait "$title" $wait_s); then
  pass "main window shown"
  sleep 1   # let it paint
  "$xprobe" shot "$main_id" "$shots/tarnwell-xvfb.png" && pass "screenshot $shots/tarnwell-xvfb.png" \
    || fail "screenshot"
else
  fail "no main window within ${wait_s}s"; cat "$work/first.log"
fi
[ ! -e "$settings" ] && pass "nothing written while starting" || fail "settings written at start"

# ---- 2. second start ----
"$bin/tarnwell" >"$work/second.log" 2>&1 &
second=$!; pids+=("$second")
if box=$("$xprobe" wait "Application Already Running" $wait_s); then
  pass "second start shows Application Already Running"
  sleep 1
  "$xprobe" shot "$box" "$shots/tarnwell-xvfb-second.png" || fail "screenshot of the box"
  "$xprobe" close "$box"
  if wait_exit "$second" $wait_s; then
    [ "$status" = 0 ] && pass "second start ended" || fail "second start ended with $status"
  else
    fail "second start did not end after its box was closed"
  fi
else
  fail "no Application Already Running box"; cat "$work/second.log"
fi
[ ! -e "$settings" ] && pass "second start wrote nothing" || fail "second start wrote settings"
kill -0 "$first" 2>/dev/null && pass "first instance still runs" || fail "first instance gone"

# ---- 3. close the main window like a window manager ----
if [ -n "${main_id:-}" ]; then
  "$xprobe" close "$main_id"
  if wait_exit "$first" $wait_s; then
    [ "$status" = 0 ] && pass "program ended on close" || fail "program ended with $status"
  else
    fail "program did not end on close"
  fi
fi
if [ -f "$settings" ]; then
  echo "--- settings written at the end:"; cat "$settings"
  grep -qx 'ProgramSkin=101' "$settings" && pass "ProgramSkin" || fail "ProgramSkin"
  grep -qx 'AutoBPMColor=255' "$settings" && pass "AutoBPMColor" || fail "AutoBPMColor"
  grep -qx "LastFolderSelected=$HOME/Documents/" "$settings" && pass "LastFolderSelected" \
    || fail "LastFolderSelected"
  for g in Top Left Width Height; do
    grep -q "^frmTempoProbe$g=[0-9]" "$settings" && pass "frmTempoProbe$g" || fail "frmTempoProbe$g"
  done
  others=$(grep -v -e '^\[General\]$' -e '^$' -e '^ProgramSkin=' -e '^AutoBPMColor=' \
             -e '^LastFolderSelected=' -e '^frmTempoProbe\(Top\|Left\|Width\|Height\)=' "$settings")
  [ -z "$others" ] && pass "no other values" || fail "other values written: $others"
else
  fail "no settings written at the end"
fi
[ ! -e "$XDG_RUNTIME_DIR/Tarnwell.lock" ] && pass "lock given back" || fail "lock file left behind"

# ---- 4. installed program folder ----
prefix=$work/installed
if cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
  for f in tarnwell libfmodex.so libtempoprobe.so libtempotap.so FlashHelp/Tarnwell.htm; do
    [ -f "$prefix/$f" ] && pass "installed $f" || fail "not installed: $f"
  done
else
  fail "cmake --install"; cat "$work/install.log"
fi
rm -f "$prefix/libtempotap.so"
rm -rf "$XDG_CONFIG_HOME/Kestrova"
"$prefix/tarnwell" >"$work/installed.log" 2>&1 &
third=$!; pids+=("$third")
if ask=$("$xprobe" wait "Missing System File: 'libtempotap.so'" $wait_s); then
  pass "missing library asked for"
  "$xprobe" key "$ask" Return
  if "$xprobe" gone "$ask" 30; then :; else fail "question not answered"; fi
else
  fail "no question for the missing library"; cat "$work/installed.log"
fi
if id3=$("$xprobe" wait "$title" $wait_s); then
  pass "installed program shows its window"
  if cmp -s "$prefix/libtempotap.so" "$bin/libtempotap.so"; then
    pass "libtempotap.so written back as built"
  else
    fail "libtempotap.so not written back as built"
  fi
  "$xprobe" close "$id3"
  wait_exit "$third" $wait_s || fail "installed program did not end"
else
  fail "installed program shows no window"; cat "$work/installed.log"
fi

# ---- 5. closing the window while an export is written, on a mount without nameless files ----
# The mount holds the workbook's writer as it opens its file, so the window is closed while the
# workbook is being written, whatever the machine's speed. The writer is let go once the program
# has begun to end: a program that went on with the export would then open the workbook.
remote=$work/remote
mkdir -p "$remote"
if LD_PRELOAD=$remotefs TARNWELL_REMOTEFS_FOLDERS=$remote python3 -c '
import errno, os, sys
try:
    os.close(os.open(sys.argv[1], os.O_TMPFILE | os.O_RDWR, 0o600))
except OSError as e:
    sys.exit(0 if e.errno == errno.EOPNOTSUPP else 1)
sys.exit(1)' "$remote"; then
  pass "no nameless files in the remote folder"
else
  fail "the remote folder makes nameless files"
fi
# An application for .xlsx files, played by the stand-in, which writes down each run into
# $records.
xlsx=application/vnd.openxmlformats-officedocument.spreadsheetml.sheet
records=$work/records
mkdir -p "$records"
"$installapp" "$XDG_DATA_HOME/applications" tarnwell-test-sheet.desktop \
  "$standin --app tarnwell-test-sheet.desktop %f" "$xlsx" \
  || fail "the application for workbooks could not be installed"
# A list small enough to be read in one piece: the list holds its first row before the window
# takes any key.
list=$work/export.tal
for ((i = 1; i <= 2000; i++)); do
  printf '<|Icon|>CompletedFile<|Icon|>\t<|File|>/srv/music/%05d.mp3<|File|>\t<|BPM|>128<|BPM|>\t<|Conf|>93%%<|Conf|>\r\n' "$i"
done >"$list"
held=$work/held
rm -rf "$XDG_CONFIG_HOME/Kestrova"
TMPDIR=$remote TARNWELL_REMOTEFS_FOLDERS=$remote TARNWELL_REMOTEFS_HOLD=$held LD_PRELOAD=$remotefs \
  TARNWELL_TEST_LAUNCH_RECORDS=$records "$bin/tarnwell" "$list" >"$work/export.log" 2>&1 &
fifth=$!; pids+=("$fifth")
if id5=$("$xprobe" wait "$title" $wait_s); then
  # File > Export analysis list to Excel: "Exc&el" is the first entry with the E.
  "$xprobe" key "$id5" alt+f && "$xprobe" key "$id5" e && "$xprobe" key "$id5" Return
  for ((i = 0; i < wait_s * 10; i++)); do [ -e "$held" ] && break; sleep 0.1; done
  if [ -e "$held" ]; then
    pass "the workbook is being written"
    scratch=$(ls -A "$remote")
    [[ $scratch == .Tarnwell\ Exported\ List\ *.part ]] && pass "written into a scratch file" \
      || fail "no scratch file being written: '$scratch'"
    "$xprobe" close "$id5"
    # The end stores the program's settings once it has begun.
    for ((i = 0; i < wait_s * 10; i++)); do
      grep -qs '^ProgramSkin=' "$settings" && break
      sleep 0.1
    done
    grep -qs '^ProgramSkin=' "$settings" && pass "the program began to end" \
      || fail "the program did not begin to end"
    rm -f "$held"
    if wait_exit "$fifth" $wait_s; then
      [ "$status" = 0 ] && pass "program ended during the export" \
        || fail "program ended with $status during the export"
    else
      fail "program did not end on close during the export"
    fi
    left=$(ls -A "$remote")
    [ -z "$left" ] && pass "nothing left in the temporary folder" \
      || fail "left in the temporary folder: $left"
    # A stand-in writes down its run before it ends: the running ones first, then the records.
    running=$(standins_running "$records")
    opened=$(ls -A "$records")
    [ -z "$running$opened" ] && pass "no workbook opened" \
      || fail "a workbook was opened: running '$running', recorded '$opened'"
  else
    fail "the export wrote no workbook"; cat "$work/export.log"
  fi
else
  fail "no main window for the export"; cat "$work/export.log"
fi

echo "$failures failure(s)"
[ "$failures" = 0 ]
