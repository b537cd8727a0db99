#!/usr/bin/env bash
# Builds the zap bench's HLS fixtures with ffmpeg, under $ZAP_FIXTURES (default /tmp/tarvo-zap-fixtures):
#   master.m3u8        2 variants (720p ~4 Mbit/s, 360p ~1 Mbit/s, H.264+AAC in MPEG-TS, 2 s
#                      segments, 60 s VOD) + an alternate audio rendition (EXT-X-MEDIA with URI)
#   v720/ v360/ audio_alt/   media playlists + seg_NNN.ts
#   wrapped/           same tree, every segment prefixed by a small PNG and renamed .png
#   errors/index.m3u8  2 segments: one that exists, one that the origin answers 404
# Usage: ./make-fixtures.sh [--force]      (skips the work when fixtures/.complete exists)
set -euo pipefail
cd "$(dirname "$0")"
OUT=${ZAP_FIXTURES:-/tmp/tarvo-zap-fixtures} DUR=60 FPS=30 SEG=2

if [[ -f $OUT/.complete && ${1:-} != --force ]]; then echo "fixtures present ($(du -sh $OUT | cut -f1))"; exit 0; fi
rm -rf "$OUT"; mkdir -p "$OUT"/{v720,v360,audio_alt,errors,wrapped}

# Test picture + temporal noise so that x264 really spends the bitrate (like camera content).
VIDEO="testsrc2=size=1280x720:rate=$FPS:duration=$DUR,noise=alls=10:allf=t+u"
ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }
hls() {  # DIR FFMPEG_ARGS... : encode into DIR/index.m3u8 + DIR/seg_NNN.ts (VOD, $SEG s segments)
  local d=$1; shift
  ff "$@" -f hls -hls_time $SEG -hls_playlist_type vod -hls_segment_type mpegts \
     -hls_segment_filename "$OUT/$d/seg_%03d.ts" "$OUT/$d/index.m3u8"
}

video_variant() {  # dir  size  bitrate  level
  hls "$1" -f lavfi -i "$VIDEO" -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$DUR" \
     -vf "scale=$2" -c:v libx264 -preset veryfast -profile:v high -level:v "$4" -pix_fmt yuv420p \
     -b:v "$3" -maxrate "$3" -bufsize "$3" -g $((FPS*SEG)) -keyint_min $((FPS*SEG)) -sc_threshold 0 \
     -c:a aac -b:a 128k -ac 2
}
echo "encoding 720p ..."; video_variant v720 1280x720 4000k 3.1
echo "encoding 360p ..."; video_variant v360 640x360 1000k 3.0
echo "encoding alternate audio ..."
hls audio_alt -f lavfi -i "sine=frequency=660:sample_rate=48000:duration=$DUR" -c:a aac -b:a 96k -ac 2

# BANDWIDTH = peak segment bitrate, AVERAGE-BANDWIDTH = mean (what a packager would write).
bw() { stat -c %s "$OUT/$1"/seg_*.ts | awk -v d=$SEG '{b=$1*8/d; s+=b; if (b>m) m=b} END {printf "BANDWIDTH=%d,AVERAGE-BANDWIDTH=%d", m, s/NR}'; }
cat > "$OUT/master.m3u8" <<EOF
#EXTM3U
#EXT-X-VERSION:3
#EXT-X-INDEPENDENT-SEGMENTS
#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID="aud",NAME="Main",LANGUAGE="en",DEFAULT=YES,AUTOSELECT=YES
#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID="aud",NAME="Commentary",LANGUAGE="en",DEFAULT=NO,AUTOSELECT=NO,URI="audio_alt/index.m3u8"
#EXT-X-STREAM-INF:$(bw v720),RESOLUTION=1280x720,FRAME-RATE=30.000,CODECS="avc1.64001f,mp4a.40.2",AUDIO="aud"
v720/index.m3u8
#EXT-X-STREAM-INF:$(bw v360),RESOLUTION=640x360,FRAME-RATE=30.000,CODECS="avc1.64001e,mp4a.40.2",AUDIO="aud"
v360/index.m3u8
EOF

# Wrapped copy: a 32x18 PNG (a few hundred bytes) in front of every MPEG-TS segment, renamed .png.
ff -f lavfi -i "testsrc2=size=32x18:rate=1" -frames:v 1 -pix_fmt rgb24 "$OUT/wrapped/prefix.png"
cp "$OUT/master.m3u8" "$OUT/wrapped/"
for d in v720 v360 audio_alt; do
  mkdir -p "$OUT/wrapped/$d"
  sed 's/\.ts$/.png/' "$OUT/$d/index.m3u8" > "$OUT/wrapped/$d/index.m3u8"
  for f in "$OUT/$d"/seg_*.ts; do
    b=$(basename "$f" .ts); cat "$OUT/wrapped/prefix.png" "$f" > "$OUT/wrapped/$d/$b.png"
  done
done

# Error case: the second segment does not exist on the origin (expect a 404-ish status, not 200).
printf '#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-PLAYLIST-TYPE:VOD\n#EXTINF:2.0,\n../v720/seg_000.ts\n#EXTINF:2.0,\nmissing_001.ts\n#EXT-X-ENDLIST\n' > "$OUT/errors/index.m3u8"

touch "$OUT/.complete"
echo "fixtures: $(find $OUT -type f | wc -l) files, $(du -sh $OUT | cut -f1) in $PWD/$OUT"
