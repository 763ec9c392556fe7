#!/usr/bin/env bash
# Starts the built program on the fake platform with a saved list and checks what its first
# frame shows: the list when the store answers at once, the spinner when the store is slow (a
# keyring that asks for its password first), without waiting for the store.
set -uo pipefail

program="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

mkdir -p "$work/home" "$work/runtime"
chmod 0700 "$work/runtime"
cat >"$work/seed.json" <<'EOF'
{"vpn-data-consent": "v1",
 "subscriptions": "[{\"id\":\"p1\",\"name\":\"Провайдер\",\"url\":\"https://p1.example.org/sub\",\"lumivane\":false,\"nodes\":[{\"uri\":\"vless://00000000-6324-4d53-ad4f-000000000001@s1.example.org:443?security=reality&encryption=none&type=tcp&sni=www.example.com&pbk=SbVKOEMjK0sIlbwg4akyBg5mL5KZwwB-ed4eEE7YnRc&sid=01#one\",\"name\":\"Рига #1\"}],\"usage\":null,\"accessState\":null}]"}
EOF

# The startup report of one start: "lumivane-startup {...}".
start() {
    HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=offscreen \
        timeout 60 dbus-run-session -- "$program" --fake-platform --store-seed "$work/seed.json" \
        --report-startup --report-quit "$@" 2>&1 | grep '^lumivane-startup '
}

# A number from the report.
field() {
    grep -o "\"$2\":[0-9.]*" <<<"$1" | cut -d: -f2
}

report="$(start)"
if [ -z "$report" ]; then
    fail "no startup report from a start with a quick store"
elif [ "$(field "$report" firstFrameMs)" != "$(field "$report" homeFrameMs)" ]; then
    fail "the first frame did not show the saved list: $report"
fi

# The store takes 400 ms for each answer, and the start reads it several times over: the window
# shows long before the list.
report="$(start --store-latency 400)"
if [ -z "$report" ]; then
    fail "no startup report from a start with a slow store"
else
    first="$(field "$report" firstFrameFromMainMs)"
    home="$(field "$report" homeFrameFromMainMs)"
    if ! awk -v first="$first" -v home="$home" 'BEGIN { exit !(home - first > 1000) }'; then
        fail "the window waited for the slow store: $report"
    fi
fi

[ "$failures" -eq 0 ] && echo "app start: the first frame shows the list, or the spinner for a slow store"
exit $((failures > 0))
