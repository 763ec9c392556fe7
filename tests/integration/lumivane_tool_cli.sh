#!/usr/bin/env bash
# Runs the built lumivane-tool as a user would and checks its exit codes and output streams.
set -uo pipefail

tool="$1"
fixtures="$2"
failures=0

export LC_ALL=C

# The file matches the extended regular expression; an empty pattern means an empty file.
matches() {
    if [ -z "$2" ]; then [ ! -s "$1" ]; else grep -Eq "$2" "$1"; fi
}

# expect CODE STDOUT-PATTERN STDERR-PATTERN -- ARGS... (reads standard input from $input)
expect() {
    local code="$1" out_pattern="$2" err_pattern="$3"
    shift 4
    local out err status
    out="$(mktemp)"
    err="$(mktemp)"
    "$tool" "$@" <"${input:-/dev/null}" >"$out" 2>"$err"
    status=$?
    if [ "$status" -ne "$code" ] || ! matches "$out" "$out_pattern" || ! matches "$err" "$err_pattern"; then
        echo "FAIL: lumivane-tool $* (stdin ${input:-none}): exit $status, want $code" >&2
        echo "  stdout: $(head -c 300 "$out")" >&2
        echo "  stderr: $(head -c 300 "$err")" >&2
        failures=$((failures + 1))
    fi
    rm -f "$out" "$err"
}

bad="$(mktemp)"
printf 'vless://not-a-server\n' >"$bad"
insecure="$(mktemp)"
printf 'vless://c0ffee00-1234-4abc-8def-0123456789ab@us.example.net:443?security=tls&allowInsecure=1&fp=&alpn=#US | Быстрый 100%%\n' >"$insecure"
wireguard="$fixtures/../wireguard"
minimal_identity='^\{"identity":"N4lFRKv2fyj-RmbulH6zxT63lwH7f0K0gzBY8TibDKY"'

input='' expect 0 '^\[\{"uri":"vless://.*"name":"Сервер 1"' '' -- subscription "$fixtures/links.txt"
input="$fixtures/base64.txt" expect 0 '^\[\{"uri":"vless://' '' -- subscription
input="$fixtures/xray-config.json" expect 0 '"outbound":\{"tag":"proxy"' '' -- subscription -
input='' expect 0 '^\[\{"tag":"proxy".*\{"error":"Сервер не шифрует' '' -- outbounds "$fixtures/xray-array.json"
input='' expect 1 '' '^Некорректная VLESS-ссылка$' -- subscription "$bad"
input='' expect 2 '' '^usage: ' -- subscription "$fixtures"
input='' expect 1 '' '^Некорректная VLESS-ссылка$' -- outbounds "$bad"
# Links and configurations as they are shared: raw names, empty parameters, the flat server
# form, .conf files saved on Windows.
input='' expect 0 '"name":"Москва 1".*#NL-FREE%23157","name":"NL-FREE#157"' '' -- subscription "$fixtures/shared-links.txt"
input='' expect 0 '^\[\{"tag":"proxy".*"network":"grpc","security":"tls"' '' -- outbounds "$fixtures/shared-links.txt"
input='' expect 1 '' '^Небезопасная проверка TLS не поддерживается$' -- subscription "$insecure"
input='' expect 0 '"name":"🇩🇪 Германия","outbound":\{"tag":"proxy","protocol":"vless","settings":\{"vnext":\[' '' -- subscription "$fixtures/xray-flat.json"
for conf in windows-utf8-bom windows-utf16le windows-utf16be; do
    input='' expect 0 "$minimal_identity" '' -- wireguard "$wireguard/$conf.conf"
done
input="$wireguard/windows-utf16le.conf" expect 0 "$minimal_identity" '' -- wireguard -
input='' expect 2 '' '^usage: ' -- subscription "$fixtures/does-not-exist"
input='' expect 2 '' '^usage: ' -- subscription "$fixtures/links.txt" extra
input='' expect 2 '' '^usage: ' -- nonsense
input='' expect 2 '' '^usage: ' --

rm -f "$bad" "$insecure"
if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "lumivane-tool: all checks passed"
