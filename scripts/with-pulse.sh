#!/usr/bin/env bash
# with-pulse.sh [--config FILE.pa] -- COMMAND...
# Runs COMMAND against a private PulseAudio daemon with its own runtime folder, so tests never
# touch a desktop's sound server. Without --config the daemon gets two null sinks ("Speakers",
# the default, and "Game Voice") and nothing else; tests load pipe sources as they need them.
# The null sinks do not rewind: a rewind replaces what their monitor has already recorded, so a
# recording of the monitor would miss the first moments of a new stream.
set -euo pipefail
config=""
while (($#)); do
  case "$1" in
    --config) config="$2"; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
(($#)) || { echo "usage: with-pulse.sh [--config FILE.pa] -- COMMAND..." >&2; exit 2; }

workdir=$(mktemp -d)
chmod 700 "$workdir"
daemon_pid=""
cleanup() {
  [[ -n "$daemon_pid" ]] && kill "$daemon_pid" 2>/dev/null && wait "$daemon_pid" 2>/dev/null
  rm -rf "$workdir"
}
trap cleanup EXIT

if [[ -z "$config" ]]; then
  config="$workdir/test.pa"
  cat >"$config" <<'PA'
.fail
load-module module-native-protocol-unix
load-module module-null-sink sink_name=speakers norewinds=1 sink_properties=device.description=Speakers
load-module module-null-sink sink_name=game_voice norewinds=1 sink_properties='device.description="Game Voice"'
set-default-sink speakers
PA
fi

export XDG_RUNTIME_DIR="$workdir"
export PULSE_RUNTIME_PATH="$workdir/pulse"
export PULSE_STATE_PATH="$workdir/state"
export PULSE_SERVER="unix:$workdir/pulse/native"
unset PULSE_COOKIE
mkdir -p "$PULSE_RUNTIME_PATH" "$PULSE_STATE_PATH"
pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --use-pid-file=no \
  --log-target=file:"$workdir/pulse.log" -F "$config" &
daemon_pid=$!
for _ in $(seq 1 200); do
  pactl info >/dev/null 2>&1 && break
  sleep 0.05
done
pactl info >/dev/null 2>&1 || { echo "PulseAudio did not start:" >&2; cat "$workdir/pulse.log" >&2; exit 1; }

set +e
"$@"
status=$?
set -e
exit $status
