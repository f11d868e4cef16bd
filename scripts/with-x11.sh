#!/usr/bin/env bash
# with-x11.sh [--wm] [--tray] -- COMMAND...
# Runs COMMAND on a private Xvfb display (with a window manager and/or a tray host when asked)
# and stops them all afterwards. The display number is picked by Xvfb itself (-displayfd).
set -euo pipefail
want_wm=0 want_tray=0
while (($#)); do
  case "$1" in
    --wm) want_wm=1; shift ;;
    --tray) want_tray=1; shift ;;
    --) shift; break ;;
    *) break ;;
  esac
done
(($#)) || { echo "usage: with-x11.sh [--wm] [--tray] -- COMMAND..." >&2; exit 2; }

workdir=$(mktemp -d)
pids=()
cleanup() {
  for ((i=${#pids[@]}-1; i>=0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$workdir"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$workdir/display" 2>"$workdir/xvfb.log" &
pids+=($!)
for _ in $(seq 1 200); do
  [[ -s "$workdir/display" ]] && break
  sleep 0.05
done
[[ -s "$workdir/display" ]] || { echo "Xvfb did not start:" >&2; cat "$workdir/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$workdir/display")"
export WEBKIT_DISABLE_COMPOSITING_MODE=1
export GDK_BACKEND=x11
unset WAYLAND_DISPLAY

if ((want_wm)); then
  openbox --sm-disable >"$workdir/wm.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 1 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.05
  done
fi
if ((want_tray)); then
  trayer --edge top --align right --widthtype request --height 32 --SetDockType true >"$workdir/tray.log" 2>&1 &
  pids+=($!)
  # The tray is ready once it owns the system-tray selection of screen 0.
  tray_ready=0
  for _ in $(seq 1 200); do
    "$(dirname "$0")/x-selection-owned.py" _NET_SYSTEM_TRAY_S0 && { tray_ready=1; break; }
    sleep 0.05
  done
  ((tray_ready)) || { echo "trayer did not take the tray selection:" >&2; cat "$workdir/tray.log" >&2; exit 1; }
fi

set +e
"$@"
status=$?
set -e
exit $status
