#!/usr/bin/env bash
# The session's end with the real program, each case on a virtual X display of its own (Xvfb),
# started with no settings file. Logout and shut-down end a program in four ways, each tried in
# four situations:
#   TERM     SIGTERM, as a shut-down or a logout sends it;
#   HUP      SIGHUP, as the end of the session's terminal or login sends it;
#   display  the X display goes away (its server ends);
#   logout   a session manager (the sessionmanager stand-in, over XSMP) asks the program to save
#            itself for a shut-down and then to die; at rest it first asks for a save while the
#            session goes on, after which the settings are stored and the program still runs.
# The situations:
#   rest     the main window waiting;
#   export   File > Export analysis list to Excel, the workbook being written into a temporary
#            folder on a mount without nameless files (the preloaded remotefs library holds the
#            workbook's writer as it opens its hidden scratch file);
#   tagsave  Save BPMs over MP3 files on another file system than the temporary folder, so that
#            each file is rebuilt through a copy in the temporary folder and one beside it
#            (remotefs holds the window's thread as it opens the first copy again to move it);
#   run      an analysis run, where File > Exit would ask whether to stop it (remotefs holds
#            the run as it opens its file).
# Afterwards: no question was asked; the program ended with status 0, or 1 for the lost display
# (the status Qt's platform gives that end); the settings file holds ProgramSkin, AutoBPMColor,
# LastFolderSelected and the window's placement; the single-instance lock is given back; the
# export left no scratch file and no workbook and opened nothing; the tag save left no
# .tarnwell-tag-* copy in either folder, and each music file has its audio bytes unchanged and
# its tag either the old or the new (python3-mutagen).
# Usage: tst_sessionend.sh <build dir> <xprobe> <remotefs library> <Xvfb> <sessionmanager>
set -uo pipefail

build=$1
xprobe=$2
remotefs=$3
xvfb_program=$4
session_manager=$5
here=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3   # the system's, with python3-mutagen
bin=$build/bin
title='Tarnwell  -  Music File BPM Analysis'
wait_s=90   # generous: a loaded 2-core machine under a sanitizer starts slowly

work=$(mktemp -d)
failures=0
pids=()
shm=""

cleanup() {
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; done
  rm -rf "$work"
  [ -n "$shm" ] && rm -rf "$shm"
}
trap cleanup EXIT

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

# shellcheck source=processwait.sh
source "$(dirname "${BASH_SOURCE[0]}")/processwait.sh"

# Waits up to $wait_s seconds for the file $1 to exist.
wait_file() {
  local i
  for ((i = 0; i < wait_s * 10; i++)); do [ -e "$1" ] && return 0; sleep 0.1; done
  return 1
}

# The temporary folder of the tag save: on another file system than the music files, as a tmpfs
# /tmp is; where the machine has none at hand, a folder that remotefs makes another mount.
music_fs=$(stat -c %d "$work")
if shm=$(mktemp -d /dev/shm/tarnwell-sessionend-XXXXXX 2>/dev/null) &&
   [ "$(stat -c %d "$shm")" != "$music_fs" ]; then
  echo "tag save: temporary folder on another file system ($shm)"
else
  [ -n "$shm" ] && rm -rf "$shm"
  shm=""
  echo "tag save: temporary folder on a mount that remotefs makes another"
fi

xlsx=application/vnd.openxmlformats-officedocument.spreadsheetml.sheet

# One case: ends the program started in situation $2 by $1 (TERM, HUP or display).
run_case() {
  local end=$1 situation=$2
  local case_dir=$work/$end-$situation
  local home=$case_dir/home
  local log=$case_dir/tarnwell.log
  local held=$case_dir/held
  local tmp=$home/tmp
  local music=$case_dir/music
  local remote=$case_dir/remote
  local env=() args=() i
  echo "--- $end during $situation"
  mkdir -p "$home/config" "$home/data/applications" "$home/cache" "$home/runtime" "$tmp" \
           "$home/Documents"
  chmod 700 "$home/runtime"

  case $situation in
    export)
      mkdir -p "$remote"
      # An application for .xlsx files that notes what it is asked to open.
      printf '#!/bin/sh\necho "$@" >>"%s"\n' "$case_dir/opened" >"$case_dir/sheet-app"
      chmod +x "$case_dir/sheet-app"
      printf '[Desktop Entry]\nType=Application\nName=Test Sheet\nExec=%s %%f\nMimeType=%s;\n' \
        "$case_dir/sheet-app" "$xlsx" >"$home/data/applications/tarnwell-test-sheet.desktop"
      printf '[Default Applications]\n%s=tarnwell-test-sheet.desktop\n' "$xlsx" \
        >"$home/config/mimeapps.list"
      for ((i = 1; i <= 2000; i++)); do
        printf '<|Icon|>CompletedFile<|Icon|>\t<|File|>/srv/music/%05d.mp3<|File|>\t<|BPM|>128<|BPM|>\t<|Conf|>93%%<|Conf|>\r\n' "$i"
      done >"$case_dir/export.tal"
      tmp=$remote
      env=(TARNWELL_REMOTEFS_FOLDERS="$remote" TARNWELL_REMOTEFS_HOLD="$held")
      args=("$case_dir/export.tal")
      ;;
    tagsave)
      mkdir -p "$music"
      if ! "$python" "$here/sessionend_music.py" make "$music" "$case_dir/music.tal" 4; then
        fail "$end/$situation: no music files made"; return
      fi
      if [ -n "$shm" ]; then
        tmp=$shm/$end
        mkdir -p "$tmp"
        env=()
      else
        tmp=$case_dir/othermount
        mkdir -p "$tmp"
        env=(TARNWELL_REMOTEFS_FOLDERS="$tmp")
      fi
      env+=(TARNWELL_REMOTEFS_HOLD="$held" TARNWELL_REMOTEFS_HOLD_NAME='.tarnwell-tag-*')
      args=("$case_dir/music.tal")
      ;;
    run)
      mkdir -p "$music"
      # Three seconds of noise.
      "$python" -c '
import os, sys, wave
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(2); w.setsampwidth(2); w.setframerate(44100)
    w.writeframes(os.urandom(44100 * 4 * 3))' "$music/run-song.wav"
      printf '<|Icon|>MusicFile<|Icon|>\t<|File|>%s<|File|>\t<|BPM|><|BPM|>\t<|Conf|><|Conf|>\r\n' \
        "$music/run-song.wav" >"$case_dir/run.tal"
      env=(TARNWELL_REMOTEFS_HOLD="$held" TARNWELL_REMOTEFS_HOLD_NAME='run-song.wav')
      args=("$case_dir/run.tal")
      ;;
  esac

  # The session manager, for the logout; no other reaches the program.
  local sm="" sm_dir=$case_dir/sm
  env=(-u SESSION_MANAGER "${env[@]}")
  if [ "$end" = logout ]; then
    mkdir -p "$sm_dir"
    HOME=$home "$session_manager" "$sm_dir" >"$case_dir/sm.log" 2>&1 &
    sm=$!; pids+=("$sm")
    if ! wait_file "$sm_dir/address"; then fail "$end/$situation: no session manager"; return; fi
    env+=(SESSION_MANAGER="$(cat "$sm_dir/address")")
  fi

  # A display of the case's own, so that taking it away touches nothing else.
  local xvfb display
  "$xvfb_program" -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$case_dir/display" \
    >"$case_dir/xvfb.log" 2>&1 &
  xvfb=$!; pids+=("$xvfb")
  for ((i = 0; i < wait_s * 10; i++)); do
    [ -s "$case_dir/display" ] && break
    sleep 0.1
  done
  display=:$(head -n1 "$case_dir/display")
  if [ "$display" = ":" ]; then fail "$end/$situation: no X display"; return; fi

  HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache \
  XDG_RUNTIME_DIR=$home/runtime TMPDIR=$tmp DISPLAY=$display QT_QPA_PLATFORM=xcb \
  LD_PRELOAD=$remotefs env "${env[@]}" "$bin/tarnwell" "${args[@]}" >"$log" 2>&1 &
  local program=$!; pids+=("$program")
  local id
  if ! id=$(DISPLAY=$display "$xprobe" wait "$title" $wait_s); then
    fail "$end/$situation: no main window"; cat "$log"; return
  fi
  if [ "$end" = logout ]; then
    if ! wait_file "$sm_dir/registered"; then
      fail "$end/$situation: the program did not register with the session manager"
      cat "$log" "$case_dir/sm.log"; return
    fi
    if [ "$situation" = rest ]; then
      # A save while the session goes on: the settings are stored and the program stays.
      touch "$sm_dir/checkpoint"
      if wait_file "$sm_dir/checkpointed" && [ "$(cat "$sm_dir/checkpointed")" = 1 ]; then
        [ -f "$home/config/Kestrova/Tarnwell.conf" ] \
          && pass "$end/$situation: the session's save stored the settings" \
          || fail "$end/$situation: the session's save stored nothing"
        kill -0 "$program" 2>/dev/null && pass "$end/$situation: the program goes on" \
          || fail "$end/$situation: the program ended at the session's save"
      else
        fail "$end/$situation: the session's save failed"; cat "$case_dir/sm.log"
      fi
    fi
  fi

  case $situation in
    export)
      # File > Export analysis list to Excel: "Exc&el" is the first entry with the E.
      DISPLAY=$display "$xprobe" key "$id" alt+f && DISPLAY=$display "$xprobe" key "$id" e &&
        DISPLAY=$display "$xprobe" key "$id" Return
      if ! wait_file "$held"; then fail "$end/$situation: the workbook is not written"; return; fi
      local scratch
      scratch=$(ls -A "$remote")
      [[ $scratch == .Tarnwell\ Exported\ List\ *.part ]] \
        && pass "$end/$situation: the workbook is being written into a scratch file" \
        || fail "$end/$situation: no scratch file being written: '$scratch'"
      ;;
    tagsave)
      DISPLAY=$display "$xprobe" key "$id" ctrl+a && DISPLAY=$display "$xprobe" key "$id" alt+s
      local ask
      if ! ask=$(DISPLAY=$display "$xprobe" wait "Save BPMs to MP3 ID3 Tags?" $wait_s); then
        fail "$end/$situation: Save BPMs did not ask"; cat "$log"; return
      fi
      DISPLAY=$display "$xprobe" key "$ask" Return
      if ! wait_file "$held"; then fail "$end/$situation: no file rebuilt"; cat "$log"; return; fi
      local copies
      copies=$(ls -A "$tmp" "$music" | grep -c '^\.tarnwell-tag-')
      [ "$copies" = 2 ] && pass "$end/$situation: a file is being rebuilt through two copies" \
        || fail "$end/$situation: $copies copies while a file is rebuilt"
      ;;
    run)
      # File > Start BPM analysis ("St&art"), confirmed.
      DISPLAY=$display "$xprobe" key "$id" ctrl+a && DISPLAY=$display "$xprobe" key "$id" alt+f &&
        DISPLAY=$display "$xprobe" key "$id" a
      local ask
      if ! ask=$(DISPLAY=$display "$xprobe" wait "Start Audio Analysis?" $wait_s); then
        fail "$end/$situation: Start did not ask"; cat "$log"; return
      fi
      DISPLAY=$display "$xprobe" key "$ask" Return
      if ! wait_file "$held"; then fail "$end/$situation: no run"; cat "$log"; return; fi
      pass "$end/$situation: the run opens its file"
      ;;
  esac

  case $end in
    TERM | HUP) kill -s "$end" "$program" ;;
    display) kill -s TERM "$xvfb" ;;
    logout) touch "$sm_dir/logout" ;;
  esac
  # The window's thread goes on from where it was held.
  [ "$situation" = tagsave ] || [ "$situation" = run ] && rm -f "$held"

  local expected=0
  [ "$end" = display ] && expected=1
  if wait_exit "$program" $wait_s; then
    [ "$status" = "$expected" ] && pass "$end/$situation: ended with status $status" \
      || { fail "$end/$situation: ended with status $status, not $expected"; cat "$log"; }
  else
    fail "$end/$situation: the program did not end"; cat "$log"
    DISPLAY=$display "$xprobe" wait "Analysis In Progress" 1 >/dev/null \
      && echo "(it asks whether to stop the analysis)"
    kill -9 "$program" 2>/dev/null
  fi
  if [ -n "$sm" ]; then
    if wait_exit "$sm" $wait_s && [ "$status" = 0 ] &&
       [ "$(cat "$sm_dir/saved" 2>/dev/null)" = 1 ]; then
      pass "$end/$situation: saved itself for the session manager, then left"
    else
      fail "$end/$situation: the session manager's logout"; cat "$case_dir/sm.log"
    fi
  fi
  kill -s TERM "$xvfb" 2>/dev/null
  rm -f "$held"

  local settings=$home/config/Kestrova/Tarnwell.conf
  if [ -f "$settings" ]; then
    grep -qx 'ProgramSkin=101' "$settings" && grep -qx 'AutoBPMColor=255' "$settings" &&
      grep -qx "LastFolderSelected=$home/Documents/" "$settings" \
      && pass "$end/$situation: program settings written" \
      || { fail "$end/$situation: program settings"; cat "$settings"; }
    local g missing=""
    for g in Top Left Width Height; do
      grep -q "^frmTempoProbe$g=[0-9]" "$settings" || missing+=" $g"
    done
    [ -z "$missing" ] && pass "$end/$situation: window placement written" \
      || fail "$end/$situation: window placement missing:$missing"
  else
    fail "$end/$situation: no settings written"
  fi
  [ ! -e "$home/runtime/Tarnwell.lock" ] && pass "$end/$situation: lock given back" \
    || fail "$end/$situation: lock file left behind"

  case $situation in
    export)
      local left
      left=$(ls -A "$remote")
      [ -z "$left" ] && pass "$end/$situation: nothing left in the temporary folder" \
        || fail "$end/$situation: left in the temporary folder: $left"
      [ ! -e "$case_dir/opened" ] && pass "$end/$situation: no workbook opened" \
        || fail "$end/$situation: a workbook was opened"
      ;;
    tagsave)
      local left
      left=$(ls -A "$tmp" "$music" | grep '^\.tarnwell-tag-')
      [ -z "$left" ] && pass "$end/$situation: no copies left" \
        || fail "$end/$situation: copies left: $left"
      if "$python" "$here/sessionend_music.py" check "$music" >"$case_dir/check.log"; then
        pass "$end/$situation: music files whole, tags old or new ($(grep -c ': new$' \
          "$case_dir/check.log") new)"
      else
        fail "$end/$situation: music files"; cat "$case_dir/check.log"
      fi
      ;;
  esac
}

for situation in rest export tagsave run; do
  for end in TERM HUP display logout; do
    run_case "$end" "$situation"
  done
done

echo "$failures failure(s)"
[ "$failures" = 0 ]
