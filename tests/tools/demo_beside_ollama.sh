#!/usr/bin/env bash
# tests/tools/demo_beside_ollama.sh SOURCE-DIR STANDIN-OLLAMA
# scripts/demo beside a server that already holds 127.0.0.1:11434, as Ollama itself would: a stand-in
# with a model of its own plays that server. In place of Tarnwell the demo runs a probe that asks
# 127.0.0.1:11434 for its models, asks it to unload the outside server's model, and lists the processes
# and model files it can see. The demo must reach its own stand-in, not the outside server; see no
# process of the computer's; and leave the outside server's model loaded and nothing behind.
# Port 11434 is the computer's (Ollama itself may hold it, and other tests run beside this one): the
# whole test runs in a network of its own, made with a user namespace, where the outside server is its
# own. Exits 77 (skipped) where the system gives no unprivileged user namespaces.
set -euo pipefail

source_dir="$1"
standin="$2"

if [ -z "${TARNWELL_DEMO_TEST_NETWORK:-}" ]; then
    ip_command="$(PATH="$PATH:/usr/sbin:/sbin" command -v ip || true)"
    if [ -z "$ip_command" ] || ! unshare --user --map-root-user --net true 2>/dev/null; then
        echo "SKIP: no unprivileged user and network namespaces (or no ip) here"
        exit 77
    fi
    exec unshare --user --map-root-user --net env TARNWELL_DEMO_TEST_NETWORK="$ip_command" bash "$0" "$@"
fi
"$TARNWELL_DEMO_TEST_NETWORK" link set lo up
work="$(mktemp -d)"
outside_pid=""
cleanup() {
    if [ -n "$outside_pid" ]; then
        kill "$outside_pid" 2>/dev/null || true
        wait "$outside_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The outside server: the recorded answers of a real Ollama with one model loaded.
mkdir -p "$work/outside"
printf '{"models":[{"name":"outside-model:latest","model":"outside-model:latest","size":1000,"digest":"%064d"}]}' 0 \
    >"$work/outside/api-tags.json"
cp "$work/outside/api-tags.json" "$work/outside/api-ps.json"
cp "$source_dir/tests/fixtures/ollama/api-version.json" "$work/outside/"
"$standin" "$work/outside" 11434 >"$work/outside.log" 2>&1 &
outside_pid=$!
for _ in $(seq 300); do
    grep -q serving "$work/outside.log" && break
    kill -0 "$outside_pid" 2>/dev/null || break
    sleep 0.1
done
grep -q serving "$work/outside.log" || { cat "$work/outside.log" >&2; fail "the outside server did not start"; }

# A build folder as the demo expects one, with the probe as its tarnwell.
build="$work/build"
mkdir -p "$build/src/app" "$build/tools/standin-ollama"
ln -s "$standin" "$build/tools/standin-ollama/standin-ollama"
cat >"$build/src/app/tarnwell" <<'PROBE'
#!/usr/bin/env bash
# Asks 127.0.0.1:11434 over HTTP/1.0 with bash's own sockets; prints the body on one line.
ask() {
    exec 3<>/dev/tcp/127.0.0.1/11434
    printf '%s %s HTTP/1.0\r\nContent-Length: %s\r\n\r\n%s' "$1" "$2" "${#3}" "$3" >&3
    sed '1,/^\r$/d' <&3 | tr -d '\r\n'
    exec 3<&-
}
{
    echo "tags: $(ask GET /api/tags '')"
    echo "unload: $(ask POST /api/generate '{"model":"outside-model:latest","keep_alive":0}')"
    echo "uid: $(id -u)"
    echo "processes: $(ls /proc | grep -c '^[0-9]')"
    echo "home: $HOME"
    find "$HOME" -type f -size +100M -printf 'model: %s %b\n'
} >"$TARNWELL_DEMO_PROBE_OUT" 2>&1
PROBE
chmod +x "$build/src/app/tarnwell"

run_demo() {
    env -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS QT_QPA_PLATFORM=offscreen TARNWELL_BUILD_DIR="$build" \
        TMPDIR="$work" TARNWELL_DEMO_PROBE_OUT="$work/probe.out" "$@" "$source_dir/scripts/demo" >"$work/demo.log" 2>&1
}

# Without namespaces (forced here by a display reached over the network) the demo stops and says what
# to do.
if run_demo DISPLAY=elsewhere:0; then
    cat "$work/demo.log" >&2
    fail "the demo started on a taken port without a network of its own"
fi
grep -q "127.0.0.1:11434 is taken" "$work/demo.log" || { cat "$work/demo.log" >&2; fail "no word of the taken port"; }
grep -q "stop Ollama while" "$work/demo.log" || { cat "$work/demo.log" >&2; fail "no word of what to do"; }
[ ! -e "$work/probe.out" ] || fail "Tarnwell was started all the same"

if ! unshare --user --map-root-user --net true 2>/dev/null; then
    echo "SKIP: no nested user namespaces here"
    exit 77
fi

run_demo DISPLAY= || { cat "$work/demo.log" >&2; fail "the demo failed beside the outside server"; }
cat "$work/probe.out"
grep -q '^tags: .*"smollm2:135m"' "$work/probe.out" || fail "the demo did not reach its own stand-in"
! grep -q '^tags: .*outside-model' "$work/probe.out" || fail "the demo reached the outside server"
grep -q "^unload: .*not found" "$work/probe.out" || fail "an unload reached past the demo's stand-in"
[ "$(sed -n 's/^uid: //p' "$work/probe.out")" = "$(id -u)" ] || fail "the demo did not run as the user"
[ "$(sed -n 's/^processes: //p' "$work/probe.out")" -lt 10 ] || fail "the demo sees the computer's processes"
# Every model file is really allocated: blocks of 512 bytes cover its size.
models=0
while read -r _ size blocks; do
    models=$((models + 1))
    [ $((blocks * 512)) -ge "$size" ] || fail "a model file of $size bytes takes only $((blocks * 512))"
done < <(grep '^model: ' "$work/probe.out")
[ "$models" -ge 5 ] || fail "only $models model files in the demo home"

# The outside server kept its model, and the demo left nothing behind in its temporary folder.
if [ -n "$outside_pid" ]; then
    ps="$(exec 3<>/dev/tcp/127.0.0.1/11434 && printf 'GET /api/ps HTTP/1.0\r\n\r\n' >&3 && cat <&3)"
    grep -q outside-model <<<"$ps" || fail "the outside server's model was unloaded"
fi
leftovers="$(find "$work" -maxdepth 1 -name 'tarnwell-demo.*')"
[ -z "$leftovers" ] || fail "the demo left $leftovers behind"
echo "PASS"
