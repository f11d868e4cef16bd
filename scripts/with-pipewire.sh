#!/usr/bin/env bash
# with-pipewire.sh -- COMMAND...
# Runs COMMAND against a private PipeWire (with WirePlumber and its PulseAudio service) on a
# session bus and a runtime folder of its own, so tests never touch a desktop's sound server.
# Clients reach it through PULSE_SERVER as they would a PulseAudio daemon; like with-pulse.sh it
# gets two null sinks, "Speakers" (the default) and "Game Voice", and tests load what else they
# need.
set -euo pipefail
[[ "${1:-}" == "--" ]] && shift
(($#)) || { echo "usage: with-pipewire.sh -- COMMAND..." >&2; exit 2; }

workdir=$(mktemp -d)
chmod 700 "$workdir"
pids=()
cleanup() {
  for ((i=${#pids[@]}-1; i>=0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$workdir"
}
trap cleanup EXIT

export XDG_RUNTIME_DIR="$workdir"
export XDG_CONFIG_HOME="$workdir/config" XDG_STATE_HOME="$workdir/state" XDG_DATA_HOME="$workdir/data"
export PULSE_SERVER="unix:$workdir/pulse/native"
unset PULSE_COOKIE PULSE_RUNTIME_PATH PULSE_STATE_PATH PIPEWIRE_REMOTE
# WirePlumber needs a session bus; this one is the run's own.
dbus-daemon --session --nofork --nopidfile --address="unix:path=$workdir/bus" \
  >"$workdir/dbus.log" 2>&1 &
pids+=($!)
export DBUS_SESSION_BUS_ADDRESS="unix:path=$workdir/bus"
for _ in $(seq 1 200); do [[ -S "$workdir/bus" ]] && break; sleep 0.05; done

pipewire >"$workdir/pipewire.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 200); do [[ -S "$workdir/pipewire-0" ]] && break; sleep 0.05; done
wireplumber >"$workdir/wireplumber.log" 2>&1 &
pids+=($!)
pipewire-pulse >"$workdir/pipewire-pulse.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 200); do
  pactl info >/dev/null 2>&1 && break
  sleep 0.05
done
pactl info >/dev/null 2>&1 || {
  echo "PipeWire did not start:" >&2
  cat "$workdir"/pipewire*.log "$workdir/wireplumber.log" >&2
  exit 1
}
pactl load-module module-null-sink sink_name=speakers sink_properties=device.description=Speakers >/dev/null
pactl load-module module-null-sink sink_name=game_voice 'sink_properties=device.description="Game Voice"' >/dev/null
# The session manager makes the default sink known once it has seen it.
for _ in $(seq 1 200); do
  pactl set-default-sink speakers 2>/dev/null && [[ "$(pactl get-default-sink)" == speakers ]] && break
  sleep 0.05
done
[[ "$(pactl get-default-sink)" == speakers ]] || { echo "PipeWire took no default sink" >&2; exit 1; }

set +e
"$@"
status=$?
set -e
exit $status
