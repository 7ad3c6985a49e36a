#!/bin/bash
# Synthesises every sound effect and the music loop with sox, and writes
# them as small mono Ogg Vorbis files:
#   assets/resources/Sound/<name>.ogg   effects, played by name
#   assets/resources/Music/bgm.ogg      the music loop
# Re-runnable: the output is the same on every run (sox -R).
# Needs sox with Ogg support (Debian: sox libsox-fmt-all).
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
SOUND="$ROOT/assets/resources/Sound"
MUSIC="$ROOT/assets/resources/Music"
mkdir -p "$SOUND" "$MUSIC"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

RATE=22050
# Intermediate files keep float samples, so mixing never clips before the
# final level is set.
FMT=(-r "$RATE" -c 1 -e floating-point -b 32)
FMT3=(-r "$RATE" -c 3 -e floating-point -b 32)

sx() { sox -R -V1 "$@"; }

# Frequency of a note name: C4, F#5, Bb3 ...
hz() {
  awk -v n="$1" 'BEGIN {
    split("C C# D D# E F F# G G# A A# B", names, " ");
    letter = substr(n, 1, 1); rest = substr(n, 2);
    acc = ""; if (substr(rest, 1, 1) == "#" || substr(rest, 1, 1) == "b") { acc = substr(rest, 1, 1); rest = substr(rest, 2); }
    for (i = 1; i <= 12; i++) if (names[i] == letter) semi = i - 1;
    if (acc == "#") semi++; if (acc == "b") semi--;
    printf "%.3f", 440 * 2 ^ ((semi + (rest + 1) * 12 - 69) / 12);
  }'
}
calc() { awk "BEGIN { printf \"%.6f\", $* }"; }
# Seconds of a length given in seconds or in samples ("6615s").
secs() { case "$1" in *s) calc "${1%s}/$RATE" ;; *) echo "$1" ;; esac; }

# A bell-like tone: three sine partials, quick soft attack, long decay.
# bell OUT NOTE SECONDS
bell() {
  local f len; f=$(hz "$2"); len=$(secs "$3")
  sx -n "${FMT3[@]}" "$WORK/tmp3.wav" synth "$3" sine "$f" sine "$(calc "$f*2.01")" sine "$(calc "$f*3.02")"
  sx "$WORK/tmp3.wav" "${FMT[@]}" "$1" remix 1v0.62,2v0.25,3v0.08 fade h 0.006 fade l 0 "$len" "$(calc "$len*0.92")"
}

# A plucked tone (soft string) that dies away within its length.
# pluck OUT NOTE LENGTH(seconds or samples with "s")
pluck() {
  sx -n "${FMT[@]}" "$1" synth "$3" pluck "$(hz "$2")" lowpass 2200 fade q 0.004 "$(secs "$3")" 0.08
}

# Places files in time and mixes them at full level: mixat OUT FILE SECONDS [FILE SECONDS]...
mixat() {
  local out=$1; shift
  local args=()
  while [ $# -gt 0 ]; do
    args+=(-v 1 "|sox -R -V1 $1 -p pad $2")
    shift 2
  done
  if [ ${#args[@]} -eq 3 ]; then
    sx "${args[2]}" "$out"
  else
    sx -m "${args[@]}" "$out"
  fi
}

# Peak and RMS level of a file in dBFS.
peak_db() { sox "$1" -n stat 2>&1 | awk '/Maximum amplitude/{mx=$3} /Minimum amplitude/{mn=-$3} END{a=(mx>mn?mx:mn); printf "%.2f", 20*log(a)/log(10)}'; }
rms_db() { sox "$1" -n stat 2>&1 | awk '/RMS +amplitude/{printf "%.2f", 20*log($3)/log(10)}'; }

# The final file, mono Ogg at modest quality: peaks at PEAK dBFS, and no
# louder on average than RMS dBFS, so the effects sit at a similar level.
# The lossy encoder overshoots a little, so the peak is checked on the
# encoded file and the level lowered until it is under -3 dBFS.
# finish IN OUT PEAK RMS [QUALITY]
finish() {
  local in=$1 out=$2 peak=$3 rms=$4 quality=${5:-2}
  sx "$in" "${FMT[@]}" "$WORK/level.wav" highpass 30 gain -n "$peak"
  local r; r=$(rms_db "$WORK/level.wav")
  local gain; gain=$(calc "($r > $rms) ? ($rms - $r) : 0")
  local limit; limit=$(calc "($peak < -3.05) ? $peak : -3.05")
  for _ in 1 2 3 4 5; do
    sx "$WORK/level.wav" -r "$RATE" -c 1 -C "$quality" "$out" gain "$gain"
    local over; over=$(calc "$(peak_db "$out") - ($limit)")
    [ "$(calc "($over > 0)")" = "0.000000" ] && return 0
    gain=$(calc "$gain - $over - 0.05")
  done
  echo "make_sounds: $out stays above its peak level" >&2
  return 1
}

# Effects: peaks at -3 dBFS at most, average level about -16 dBFS.
effect() { finish "$WORK/$1.wav" "$SOUND/$1.ogg" "${2:--3.2}" -16; }

# ------------------------------------------------------------------ effects

# point: a soft wooden click for buttons.
sx -n "${FMT[@]}" "$WORK/click1.wav" synth 0.07 pluck 1760 fade h 0.002 fade l 0 0.07 0.06
sx -n "${FMT[@]}" "$WORK/click2.wav" synth 0.07 sine 880 fade h 0.002 fade l 0 0.07 0.065
mixat "$WORK/point.wav" "$WORK/click1.wav" 0 "$WORK/click2.wav" 0
effect point

# cut: a quick swoosh, a band of noise sweeping up and falling back.
parts=()
i=0
for band in "650 -9" "950 -5" "1400 -2" "2000 0" "2800 0" "3600 -2" "3100 -5" "2500 -9"; do
  set -- $band
  sx -n "${FMT[@]}" "$WORK/sw$i.wav" synth 0.07 pinknoise sinc "$(calc "$1*0.7")-$(calc "$1*1.3")" \
    fade h 0.035 0.07 0.035 gain "$2"
  parts+=("$WORK/sw$i.wav" "$(calc "$i*0.035")")
  i=$((i + 1))
done
mixat "$WORK/cut.wav" "${parts[@]}"
effect cut

# getStar: a bright two-note chime.
bell "$WORK/star1.wav" E6 0.35
bell "$WORK/star2.wav" B6 0.55
mixat "$WORK/getStar.wav" "$WORK/star1.wav" 0 "$WORK/star2.wav" 0.1
effect getStar

# bubbleBow: the bubble bursts, a soft pop.
sx -n "${FMT[@]}" "$WORK/pop1.wav" synth 0.09 sine 500-1500 fade q 0.004 0.09 0.06
sx -n "${FMT[@]}" "$WORK/pop2.wav" synth 0.05 whitenoise lowpass 2500 fade h 0.002 fade l 0 0.05 0.045 gain -10
mixat "$WORK/bubbleBow.wav" "$WORK/pop1.wav" 0 "$WORK/pop2.wav" 0.015
effect bubbleBow

# clickBubble: the egg is wrapped in a bubble, a round rising bloop.
sx -n "${FMT[@]}" "$WORK/bl1.wav" synth 0.16 sine 260-620 fade h 0.02 0.16 0.08
sx -n "${FMT[@]}" "$WORK/bl2.wav" synth 0.2 sine 420-980 fade h 0.02 0.2 0.1
mixat "$WORK/clickBubble.wav" "$WORK/bl1.wav" 0 "$WORK/bl2.wav" 0.12
sx "$WORK/clickBubble.wav" "$WORK/clickBubble2.wav" reverb 30 50 40
mv "$WORK/clickBubble2.wav" "$WORK/clickBubble.wav"
sx "$WORK/clickBubble.wav" "$WORK/cb.wav" trim 0 0.6 fade t 0 0.6 0.15
mv "$WORK/cb.wav" "$WORK/clickBubble.wav"
effect clickBubble

# hole: the egg drops into the nest, a soft straw thud.
sx -n "${FMT[@]}" "$WORK/thud1.wav" synth 0.28 sine 220-70 fade q 0.008 0.28 0.2
sx -n "${FMT[@]}" "$WORK/thud2.wav" synth 0.12 brownnoise lowpass 900 fade h 0.004 fade l 0 0.12 0.1 gain -4
mixat "$WORK/hole.wav" "$WORK/thud1.wav" 0 "$WORK/thud2.wav" 0
effect hole

# winChicken: the chicken cheers, three chirpy cheeps.
for i in 1 2 3; do
  lo=$((1300 + i * 150)); hi=$((2300 + i * 200)); len=$([ $i -eq 3 ] && echo 0.2 || echo 0.11)
  sx -n "${FMT[@]}" "$WORK/cheep$i.wav" synth "$len" square "$lo-$hi" lowpass 3500 band 2200 1400 \
    tremolo 28 40 fade h 0.01 "$len" 0.05
done
mixat "$WORK/winChicken.wav" "$WORK/cheep1.wav" 0 "$WORK/cheep2.wav" 0.15 "$WORK/cheep3.wav" 0.3
effect winChicken

# transport: the egg is carried away, a light rising whoosh with a shimmer.
sx -n "${FMT[@]}" "$WORK/tr1.wav" synth 0.8 sine 300-1300 tremolo 9 35 fade h 0.15 0.8 0.3
sx -n "${FMT[@]}" "$WORK/tr2.wav" synth 0.8 pinknoise band 1800 1200 gain -8 bend -f 80 0,800,0.7 fade h 0.3 0.8 0.35
mixat "$WORK/transport.wav" "$WORK/tr1.wav" 0 "$WORK/tr2.wav" 0
effect transport

# wind: a wind blower's gust, airy noise that swells and fades.
sx -n "${FMT[@]}" "$WORK/wind.wav" synth 0.85 pinknoise band 700 600 tremolo 4 30 fade h 0.3 0.85 0.4
effect wind

# correct: a star advertisement pays, three quick happy notes.
bell "$WORK/c1.wav" C6 0.25
bell "$WORK/c2.wav" E6 0.25
bell "$WORK/c3.wav" G6 0.45
mixat "$WORK/correct.wav" "$WORK/c1.wav" 0 "$WORK/c2.wav" 0.09 "$WORK/c3.wav" 0.18
effect correct

# dailyAd: a card turns over, a flip and a sparkle.
sx -n "${FMT[@]}" "$WORK/flip.wav" synth 0.12 whitenoise band 2500 2000 fade h 0.02 0.12 0.08 gain -6
bell "$WORK/sp1.wav" A6 0.3
bell "$WORK/sp2.wav" E7 0.4
mixat "$WORK/dailyAd.wav" "$WORK/flip.wav" 0 "$WORK/sp1.wav" 0.08 "$WORK/sp2.wav" 0.17
effect dailyAd

# getUp: the loading screen wakes up, a stretching glide up and a chime.
sx -n "${FMT[@]}" "$WORK/gu1.wav" synth 0.55 triangle 260-520 lowpass 1800 fade h 0.08 0.55 0.2
bell "$WORK/gu2.wav" C6 0.4
mixat "$WORK/getUp.wav" "$WORK/gu1.wav" 0 "$WORK/gu2.wav" 0.5
effect getUp

# getSpring: a feeding starts, a bouncy spring boing.
# (bend needs headroom, and its first frames are cut off as they smear.)
sx -n "${FMT[@]}" "$WORK/getSpring.wav" synth 0.65 sine 330 gain -8 \
  bend -f 80 0.05,700,0.05 0,-700,0.06 0,500,0.06 0,-500,0.07 0,300,0.07 0,-300,0.08 \
  trim 0.05 fade h 0.01 fade l 0 0.6 0.45
effect getSpring

# eggBreak: the shell cracks, two short dry crunches.
sx -n "${FMT[@]}" "$WORK/cr1.wav" synth 0.07 whitenoise band 1800 1500 fade h 0.005 fade l 0 0.07 0.065
sx -n "${FMT[@]}" "$WORK/cr2.wav" synth 0.12 whitenoise band 1100 1200 fade h 0.002 fade l 0 0.12 0.11
sx -n "${FMT[@]}" "$WORK/cr3.wav" synth 0.05 sine 160-90 fade q 0.005 0.05 0.04
mixat "$WORK/eggBreak.wav" "$WORK/cr1.wav" 0 "$WORK/cr3.wav" 0 "$WORK/cr2.wav" 0.06
effect eggBreak

# lost: the egg falls away, a falling whistle.
sx -n "${FMT[@]}" "$WORK/lost.wav" synth 0.7 sine 1000-280 tremolo 6 20 fade h 0.05 0.7 0.3
effect lost

# failed: a short sad fall of three notes, the last one drooping.
note_len=0.28
i=0
parts=()
for n in G4 F#4 F4; do
  sx -n "${FMT[@]}" "$WORK/f$i.wav" synth "$note_len" triangle "$(hz "$n")" lowpass 2000 fade h 0.02 "$note_len" 0.08
  parts+=("$WORK/f$i.wav" "$(calc "$i*0.3")")
  i=$((i + 1))
done
sx -n "${FMT[@]}" "$WORK/f3.wav" synth 0.75 triangle "$(hz E4)-$(hz C4)" lowpass 1800 tremolo 5 25 fade h 0.02 0.75 0.45
parts+=("$WORK/f3.wav" 0.9)
mixat "$WORK/failed.wav" "${parts[@]}"
effect failed

# win: a cheerful rising jingle ending on a bright chord.
i=0
parts=()
for n in C5 E5 G5 C6; do
  bell "$WORK/w$i.wav" "$n" 0.5
  parts+=("$WORK/w$i.wav" "$(calc "$i*0.13")")
  i=$((i + 1))
done
for n in C6 E6 G6; do
  bell "$WORK/w$i.wav" "$n" 1.2
  parts+=("$WORK/w$i.wav" 0.6)
  i=$((i + 1))
done
mixat "$WORK/win.wav" "${parts[@]}"
effect win

# ------------------------------------------------------------------ music
# A calm, cheerful loop in C major at 100 beats a minute: bass, a plucked
# arpeggio and a bell melody over C - Am - F - G, sixteen bars (38.4 s).
# Every note dies away inside its own length, and the reverb is taken from
# a second pass, so the end runs into the start without a seam.

EIGHTH=6615   # samples at 22050 Hz: 0.3 s
# Writes a note of a voice once (it runs in a subshell, so the file itself
# marks it as made) and prints its file name.
# voicenote VOICE NOTE EIGHTHS
voicenote() {
  local voice=$1 note=$2 n=$3
  local len=$((EIGHTH * n))
  local f="$WORK/m_${voice}_${note}_$n.wav"
  if [ ! -f "$f" ]; then
    case "$voice" in
      bass) sx -n "${FMT[@]}" "$f" synth "${len}s" triangle "$(hz "$note")" lowpass 700 \
              fade q 0.02 "$(secs "${len}s")" "$(calc "$len/$RATE*0.45")" ;;
      arp) pluck "$f" "$note" "${len}s" ;;
      mel)
        if [ "$note" = R ]; then
          sx -n "${FMT[@]}" "$f" trim 0 "${len}s"
        else
          bell "$f" "$note" "${len}s"
        fi ;;
    esac
  fi
  echo "$f"
}

chords=(C Am F G)
declare -A arp=(
  [C]="C4 G4 E5 G4 C5 G4 E5 G4"
  [Am]="A3 E4 C5 E4 A4 E4 C5 E4"
  [F]="F3 C4 A4 C4 F4 C4 A4 C4"
  [G]="G3 D4 B4 D4 G4 D4 B4 D4"
)
declare -A root=([C]="C3" [Am]="A2" [F]="F2" [G]="G2")

bass=() arps=() mel=()
for rep in 1 2 3 4; do
  for c in "${chords[@]}"; do
    for _ in 1 2; do bass+=("$(voicenote bass "${root[$c]}" 4)"); done
    for n in ${arp[$c]}; do arps+=("$(voicenote arp "$n" 1)"); done
  done
done

# The tune: note and length in eighths, one phrase per four bars.
phraseA="E5 2 G5 2 C6 2 G5 2  A5 3 G5 1 E5 4  F5 2 A5 2 C6 2 A5 2  G5 4 D5 2 R 2"
phraseB="C5 2 E5 2 G5 4  A5 2 C6 2 B5 2 A5 2  A5 2 F5 2 G5 2 A5 2  G5 6 R 2"
phraseC="E5 2 D5 2 C5 2 E5 2  A5 4 G5 2 E5 2  F5 2 E5 2 D5 2 C5 2  D5 4 G4 2 R 2"
for phrase in "$phraseA" "$phraseB" "$phraseA" "$phraseC"; do
  set -- $phrase
  while [ $# -gt 0 ]; do
    mel+=("$(voicenote mel "$1" "$2")")
    shift 2
  done
done

sx "${bass[@]}" "$WORK/bass.wav"
sx "${arps[@]}" "$WORK/arps.wav"
sx "${mel[@]}" "$WORK/mel.wav"
sx -m -v 0.55 "$WORK/bass.wav" -v 0.35 "$WORK/arps.wav" -v 0.5 "$WORK/mel.wav" "$WORK/once.wav"
LOOP=$((EIGHTH * 8 * 16))
sx "$WORK/once.wav" "$WORK/once.wav" "$WORK/twice.wav"
sx "$WORK/twice.wav" "$WORK/rev.wav" lowpass 5000 reverb 35 50 60 trim "${LOOP}s" "${LOOP}s"
# Quieter than the effects: peaks well under theirs.
finish "$WORK/rev.wav" "$MUSIC/bgm.ogg" -10 -24 1

echo "make_sounds: wrote $(ls "$SOUND" | wc -l) effects and the music loop"
