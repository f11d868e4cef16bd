#!/usr/bin/env bash
# Makes the two embedded voice previews in public/sounds/ from synthesized speech: MPEG-2
# Layer III, 24 kHz, mono, 128 kbit/s constant bit rate, no ID3 tag and no LAME info frame.
# Needs espeak-ng, sox and lame. The outputs are committed; run this only to remake them.
set -euo pipefail
out="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/public/sounds"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out"

make_preview() { # name voice text
  espeak-ng -v "$2" -s 165 -w "$tmp/$1.wav" "$3"
  sox "$tmp/$1.wav" -r 24000 -c 1 -b 16 "$tmp/$1-24k.wav"
  lame --quiet --cbr -b 128 -m m --resample 24 -t --noreplaygain "$tmp/$1-24k.wav" "$out/$1.mp3"
}

make_preview cedar en-us+m3 "Hi, I'm Cedar. Good game, everyone."
make_preview marin en-us+f3 "Hi, I'm Marin. Let's win this."
