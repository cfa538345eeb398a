#!/usr/bin/env bash
# Makes a small start corpus for every fuzz target in $1 (default: build-fuzz/corpus), one
# folder per target. Needs tar, gzip and minisign.
set -euo pipefail
out="${1:-build-fuzz/corpus}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
for target in url hand_over geometry updater_settings manifest minisign urlpattern archive; do
  mkdir -p "$out/$target"
done

printf 'https://app.velmora.se/a/b?c=d#e' >"$out/url/1"
printf 'http://[::1]:8080/%%7B%%7Btarget%%7D%%7D/../x' >"$out/url/2"

printf '/\0\0/p\0a' >"$out/hand_over/1"
printf '\0\0/usr/bin/velmora\0https://app.velmora.se/\0' >"$out/hand_over/2"

cat >"$out/geometry/1" <<'JSON'
{
  "main": {
    "width": 800,
    "height": 600,
    "x": -10,
    "y": 20,
    "prev_x": 5,
    "prev_y": 6,
    "maximized": true,
    "visible": false,
    "decorated": false,
    "fullscreen": true
  }
}
JSON
printf '{"w2": [1, 2, 3, 4, 5, 6, true, false, true, false], "x": {"extra": [1]}}' \
  >"$out/geometry/2"

printf '%s' '{"endpoints":["https://dl.velmora.se/latest.json"],"pubkey":"abc","windows":{"installMode":"passive","installerArgs":["/S"]},"dangerousInsecureTransportProtocol":false}' \
  >"$out/updater_settings/1"
printf '%s' '{"endpoints":[],"pubkey":"k","allow-downgrades":true,"require-signed-version":true,"dangerous-accept-invalid-certs":false}' \
  >"$out/updater_settings/2"

printf '%s' '{"version":"v1.2.0","notes":"n","pub_date":"2024-01-01T10:00:00.5+02:00","platforms":{"linux-x86_64":{"url":"https://dl.velmora.se/a.tar.gz","signature":"c2ln"}}}' \
  >"$out/manifest/1"
printf '%s' '{"name":"1.1.0+5","url":"https://dl.velmora.se/a.tar.gz","signature":"c2ln","pub_date":null}' \
  >"$out/manifest/2"
printf '%s' '["1.2.0-beta.1",null,null,null,"https://x/","s"]' >"$out/manifest/3"

(cd "$work" && minisign -G -W -p key.pub -s key.sec >/dev/null &&
  printf 'payload' >file && minisign -S -W -s key.sec -m file -t 'timestamp:1	file:f	version:1.2.0' >/dev/null)
{ printf '\0'; base64 -w0 "$work/key.pub"; } >"$out/minisign/1"
{ printf '\0'; base64 -w0 "$work/file.minisig"; } >"$out/minisign/2"
{ printf '\1'; cat "$work/key.pub"; } >"$out/minisign/3"
{ printf '\1'; cat "$work/file.minisig"; } >"$out/minisign/4"

printf 'https://app.velmora.se/*\nhttps://app.velmora.se:8443/x?y#z' >"$out/urlpattern/1"
printf 'https://*.velmora.se/:section/(\\d+)?{/*}?\nhttps://a.velmora.se/docs/12/x' \
  >"$out/urlpattern/2"

mkdir -p "$work/bundle/Contents/Resources"
printf 'x' >"$work/bundle/Contents/file"
ln -s file "$work/bundle/Contents/link"
ln "$work/bundle/Contents/file" "$work/bundle/Contents/hard"
printf 'y' >"$work/bundle/Contents/Resources/$(printf 'n%.0s' {1..120})"
tar -C "$work" --format=pax -cf "$work/pax.tar" bundle
tar -C "$work" --format=gnu -cf "$work/gnu.tar" bundle
{ printf '\0'; gzip -c "$work/pax.tar"; } >"$out/archive/1"
{ printf '\1'; cat "$work/pax.tar"; } >"$out/archive/2"
{ printf '\1'; cat "$work/gnu.tar"; } >"$out/archive/3"
