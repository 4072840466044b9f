# What the benchmark scripts share; sourced, not run.

# Seconds taken by a command, to the millisecond.
seconds_of() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s%N)
  awk -v ns=$((end - start)) 'BEGIN { printf "%.3f", ns / 1e9 }'
}

# The median of the numbers in a file, one a line.
median_of() { sort -n "$1" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# The three 640 x 480 raw movies the export and encode benchmarks measure, frames frames each,
# made in folder: footage.xvd like a camera's (pelmora-make-demos --footage), noise.xvd
# (ffmpeg's moving test picture with strong noise that changes every frame) and bars.xvd (flat
# colour bars), the last two made with pelmora-cli encode from ffmpeg's lavfi.
bench_contents=(footage noise bars)
make_bench_contents() {
  local folder=$1 frames=$2 content
  local -A lavfi=([noise]="testsrc2=size=640x480:rate=30,noise=alls=20:allf=t"
    [bars]="smptebars=size=640x480:rate=30")
  ./build/pelmora-make-demos --footage "$folder/footage.xvd" >&2
  for content in noise bars; do
    ffmpeg -loglevel error -f lavfi -i "${lavfi[$content]}" -frames:v "$frames" -c:v ffv1 \
      "$folder/$content.mkv"
    ./build/pelmora-cli encode "$folder/$content.mkv" --out "$folder/$content.xvd" --codes none >&2
    rm "$folder/$content.mkv"
  done
}
