#!/usr/bin/env bash
# make_voices.sh DIR: the nine voice prompts of Lumora as WAV files in DIR, spoken by
# espeak-ng in Mandarin; without espeak-ng, short tones (a beep for the finger read).
set -euo pipefail
dir=$1
mkdir -p "$dir"
# file name = spoken text
prompts=(
  "请放手指=请放手指"
  "请再按一次=请再按一次"
  "滴=滴"
  "登记成功=登记成功"
  "登记失败=登记失败"
  "登记重复=登记重复"
  "请正确放置手指=请正确放置手指"
  "验证成功=验证成功"
  "验证失败=验证失败"
)
tone() {  # tone FILE HZ MS
  python3 - "$1" "$2" "$3" <<'PY'
import math, struct, sys, wave
path, hz, ms = sys.argv[1], float(sys.argv[2]), int(sys.argv[3])
rate = 22050
with wave.open(path, "wb") as w:
    w.setnchannels(1); w.setsampwidth(2); w.setframerate(rate)
    n = rate * ms // 1000
    w.writeframes(b"".join(struct.pack("<h", int(8000 * math.sin(2 * math.pi * hz * i / rate))) for i in range(n)))
PY
}
i=0
for p in "${prompts[@]}"; do
  name=${p%%=*}; text=${p#*=}
  out="$dir/$name.wav"
  if command -v espeak-ng >/dev/null 2>&1; then
    espeak-ng -v cmn -s 150 -w "$out" "$text"
  elif [ "$name" = 滴 ]; then
    tone "$out" 1000 120
  else
    tone "$out" $((440 + 60 * i)) 300
  fi
  i=$((i + 1))
done
