#!/usr/bin/env bash
# Builds the host and runs the demo. Extra arguments go to vantrok-host.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTROK_BUILD_TESTS=OFF >/dev/null
cmake --build build/release -j "$(nproc)" --target vantrok-host
cmake --build build/release -j "$(nproc)" --target vantrok-pack vantrok-publish vantrok-demo-server
HOST=build/release/app/vantrok-host
GAME_SERVER=build/release/examples/demo/server/vantrok-demo-server

# The demo: package 1.0.0 with content 1.0.0, and the content updates 1.0.1 and 1.0.2 published
# on a content server: nginx over HTTPS on 127.0.0.1 with a certificate authority made here, which
# the host trusts through --ca-file. A fresh install each run (DEMO_KEEP=1 keeps the installed
# data); DEMO_PLATFORM picks the profile (android, osx-editor, windows-editor). DEMO_SERVICES names
# a services scenario (docs/formats.md) for the outside services' answers.
PLATFORM="${DEMO_PLATFORM:-android}"
# The host runs for DEMO_SECONDS: in a window so that the game can be watched, headless so that the
# scripts get to build their screen before the last frame is saved. The run fails when the launch
# has not reached the scripts by then.
SECONDS_TO_RUN="${DEMO_SECONDS:-20}"
RUN="$PWD/build/demo"
OUT="$RUN/out"
SERVER="$RUN/server"
PERSISTENT="$RUN/persistent"
CACHE="$RUN/cache"
LOG="$RUN/host.log"
SHOT="$RUN/last-frame.png"

examples/demo/build.sh --tools build/release --out "$OUT" --platform "$PLATFORM" >/dev/null
case "$PLATFORM" in
android) PACKAGE="$OUT/package.zip" ;;
*) PACKAGE="$OUT/package" ;;
esac
# The data directory: below the persistent directory, except on the macOS editor, where it lies
# beside the package.
case "$PLATFORM" in
osx-editor) DATA="$OUT/StreamingAssets" ;;
*) DATA="$PERSISTENT/StreamingAssets" ;;
esac

rm -rf "$SERVER" "$LOG" "$SHOT"
mkdir -p "$SERVER"
if [ "${DEMO_KEEP:-0}" != 1 ]; then
    rm -rf "$PERSISTENT" "$CACHE" "$DATA"
fi
mkdir -p "$PERSISTENT" "$CACHE"

# Certificates: a CA valid for two days and a server certificate for 127.0.0.1 signed by it.
(
    cd "$SERVER"
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key \
        -out ca.pem -days 2 -subj "/CN=Vantrok demo CA" \
        -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign
    printf '%s\n' basicConstraints=CA:FALSE keyUsage=critical,digitalSignature \
        extendedKeyUsage=serverAuth subjectAltName=IP:127.0.0.1,DNS:localhost >server.ext
    openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key \
        -out server.csr -subj "/CN=localhost"
    openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -CAserial ca.srl \
        -out server.pem -days 2 -extfile server.ext
) >"$SERVER/openssl.log" 2>&1 || { cat "$SERVER/openssl.log" >&2; exit 1; }

# nginx serves the published tree below "/ko", the last segment of the content server's URL.
NGINX_PID=""
GAME_PID=""
stop_game_server() {
    if [ -n "$GAME_PID" ] && kill -0 "$GAME_PID" 2>/dev/null; then
        kill "$GAME_PID" 2>/dev/null || true
        wait "$GAME_PID" 2>/dev/null || true
    fi
    GAME_PID=""
}
stop_server() {
    stop_game_server
    if [ -n "$NGINX_PID" ] && kill -0 "$NGINX_PID" 2>/dev/null; then
        kill "$NGINX_PID" 2>/dev/null || true
        for _ in $(seq 50); do
            kill -0 "$NGINX_PID" 2>/dev/null || break
            sleep 0.1
        done
        kill -9 "$NGINX_PID" 2>/dev/null || true
        wait "$NGINX_PID" 2>/dev/null || true
    fi
    NGINX_PID=""
}
trap stop_server EXIT
trap 'exit 130' INT TERM

free_port() {
    local port
    for _ in $(seq 50); do
        port=$((20000 + RANDOM % 40000))
        if ! ss -Hltn "sport = :$port" | grep -q .; then
            echo "$port"
            return 0
        fi
    done
    return 1
}

start_server() {
    local port="$1"
    mkdir -p "$SERVER/temp"
    cat >"$SERVER/nginx.conf" <<EOF
daemon off;
master_process off;
worker_processes 1;
error_log $SERVER/error.log warn;
pid $SERVER/nginx.pid;
events { worker_connections 64; }
http {
    access_log $SERVER/access.log;
    client_body_temp_path $SERVER/temp/body;
    proxy_temp_path $SERVER/temp/proxy;
    fastcgi_temp_path $SERVER/temp/fastcgi;
    uwsgi_temp_path $SERVER/temp/uwsgi;
    scgi_temp_path $SERVER/temp/scgi;
    types { application/json json; application/zip zip; }
    default_type text/plain;
    server {
        listen 127.0.0.1:$port ssl;
        server_name localhost;
        ssl_certificate $SERVER/server.pem;
        ssl_certificate_key $SERVER/server.key;
        location /ko/ { alias $OUT/site/; }
    }
}
EOF
    nginx -p "$SERVER/" -c "$SERVER/nginx.conf" -e "$SERVER/error.log" >"$SERVER/nginx.out" 2>&1 &
    NGINX_PID=$!
    for _ in $(seq 100); do
        kill -0 "$NGINX_PID" 2>/dev/null || { NGINX_PID=""; return 1; }
        if curl -sf --cacert "$SERVER/ca.pem" -o /dev/null \
            "https://127.0.0.1:$port/ko/patch/$PLATFORM_NAME/appversion.json"; then
            : >"$SERVER/access.log" # the host's requests only
            return 0
        fi
        sleep 0.1
    done
    stop_server
    return 1
}

case "$PLATFORM" in
android) PLATFORM_NAME=android ;;
osx-editor) PLATFORM_NAME=macosx ;;
windows-editor) PLATFORM_NAME=windows ;;
*) PLATFORM_NAME=unknown ;;
esac
PORT=""
# Another process may take the port between the check and nginx's bind: try a few.
for _ in 1 2 3 4 5; do
    candidate="$(free_port)" || break
    if start_server "$candidate"; then
        PORT="$candidate"
        break
    fi
done
if [ -z "$PORT" ]; then
    echo "demo: nginx did not start:" >&2
    cat "$SERVER/error.log" "$SERVER/nginx.out" >&2 2>/dev/null || true
    exit 1
fi
# The game server: chat and purchase checks over the socket channel, on a port of its own choice.
# Its granted orders are kept with the installed data (DEMO_KEEP=1 keeps both).
ORDERS="$RUN/gameserver-orders.txt"
[ "${DEMO_KEEP:-0}" = 1 ] || rm -f "$ORDERS"
rm -f "$SERVER/game.port"
"$GAME_SERVER" --port 0 --port-file "$SERVER/game.port" --log "$SERVER/game.log" \
    --orders "$ORDERS" --product com.quorvane.gem250=250 --product com.quorvane.gem500=500 &
GAME_PID=$!
for _ in $(seq 100); do
    [ -s "$SERVER/game.port" ] && break
    kill -0 "$GAME_PID" 2>/dev/null || break
    sleep 0.05
done
if [ ! -s "$SERVER/game.port" ]; then
    echo "demo: the game server did not start:" >&2
    cat "$SERVER/game.log" >&2 2>/dev/null || true
    exit 1
fi
# The scripts read the game server's address from here.
printf '127.0.0.1:%s' "$(cat "$SERVER/game.port")" >"$PERSISTENT/gameserver.txt"
URL="https://127.0.0.1:$PORT/ko"
# The update URL override: the host reads it instead of its built-in content server URL.
printf '%s' "$URL" >"$PERSISTENT/hackupdateurl.txt"

# The store sells the gems of examples/demo/store.json.
ARGS=(--package "$PACKAGE" --platform "$PLATFORM" --persistent "$PERSISTENT" --cache "$CACHE"
    --ca-file "$SERVER/ca.pem" --log-file "$LOG" --screenshot "$SHOT"
    --store "$PWD/examples/demo/store.json")
# Headless, a scripted tour: a frame of each screen goes to $TOUR; the first run's tutorial points
# at the heroes button, whose tap opens the heroes screen, where a held button trains the hero;
# back on the main panel the chat strip's button waves, the gem button buys once (the gems show
# once the game server has granted them), the festival panel opens, then the city view, a drag
# over the town and the level map.
TOUR="$RUN/tour"
rm -rf "$TOUR"
RUN_SECONDS=$SECONDS_TO_RUN
if [ -z "${DISPLAY:-}" ]; then
    mkdir -p "$TOUR"
    panel="main/GameRoot/MainPanel(Clone)"
    # The tutorial and the heroes come first; the main panel's own steps after them.
    start=$((SECONDS_TO_RUN - 9))
    heroes="main/GameRoot/HeroesScreen(Clone)"
    end=$((SECONDS_TO_RUN + 7))
    ARGS+=(--headless
        --screenshot-at "1=$TOUR/1-launch.png"
        --screenshot-at "$start=$TOUR/1a-tutorial.png"
        --tap "$panel/HeroesButton@$((start + 1))"
        --screenshot-at "$((start + 2))=$TOUR/1b-heroes.png"
        --press "$heroes/TrainButton@$((start + 3))+2.5"
        --screenshot-at "$((start + 4))=$TOUR/1c-training.png"
        --screenshot-at "$((start + 5))=$TOUR/1d-trained.png"
        --tap "$heroes/BackButton@$((start + 6))"
        --screenshot-at "$((end - 9))=$TOUR/2-main.png"
        --tap "$panel/ChatStrip(Clone)/WaveButton@$((end - 8))"
        --screenshot-at "$((end - 7))=$TOUR/3-chat.png"
        --tap "$panel/GemButton@$((end - 6))"
        --screenshot-at "$((end - 4))=$TOUR/4-gems.png"
        --tap "$panel/EventButton@$((end - 3))"
        --screenshot-at "$((end - 1))=$TOUR/5-festival.png"
        --tap "$panel/CityButton(Clone)@$((end + 1))"
        --screenshot-at "$((end + 3))=$TOUR/6-city.png"
        --drag "540,700>540,1300@$((end + 4))+1"
        --screenshot-at "$((end + 6))=$TOUR/7-city-dragged.png"
        --tap "main/CityView/CityHud(Clone)/MapButton@$((end + 7))"
        --screenshot-at "$((end + 9))=$TOUR/8-level-map.png")
    # Back on the main panel, the bag (its red dot goes) opens the inventory of 100,000 items,
    # which four drags scroll far down.
    ARGS+=(--tap "main/CityView/CityHud(Clone)/BackButton@$((end + 10))"
        --tap "$panel/InventoryButton@$((end + 11))"
        --screenshot-at "$((end + 13))=$TOUR/9-inventory.png"
        --drag "540,220>540,1880@$((end + 14))+0.6"
        --drag "540,220>540,1880@$((end + 15)).5+0.6"
        --drag "540,220>540,1880@$((end + 17))+0.6"
        --drag "540,220>540,1880@$((end + 18)).5+0.6"
        --screenshot-at "$((end + 21))=$TOUR/10-inventory-scrolled.png")
    # The city, the level map and the inventory come after the main panel's screens.
    RUN_SECONDS=$((end + 22))
fi
[ -z "${DEMO_SERVICES:-}" ] || ARGS+=(--services "$DEMO_SERVICES")
ARGS+=(--seconds "$RUN_SECONDS")
echo "demo: content server $URL (serving $OUT/site)"
status=0
"$HOST" "${ARGS[@]}" "$@" || status=$?
stop_server

installed="$(cat "$DATA/version.txt" 2>/dev/null || echo 'none yet')"
echo "demo: installed content: $DATA/ (version $installed)"
if grep -q "Initialize OK!!!" "$LOG" 2>/dev/null; then
    echo "demo: the launch reached the scripts on content $installed"
else
    echo "demo: the launch did not reach the scripts in $SECONDS_TO_RUN s (see the host log)"
    [ "$status" -ne 0 ] || status=1
fi
echo "demo: host log: $LOG ($(wc -l <"$LOG" 2>/dev/null || echo 0) lines)"
echo "demo: last frame: $SHOT"
[ ! -d "$TOUR" ] || echo "demo: the tour's frames: $TOUR/ ($(ls "$TOUR" | wc -l) screens)"
# What the game sent the outside services: one JSON line per call, one file per service.
EVENTS="$PERSISTENT/service-events"
for service in attribution facebook push crash playgames; do
    file="$EVENTS/$service.jsonl"
    [ -f "$file" ] || continue
    echo "demo: $service events: $file ($(grep -c '"call"' "$file") calls)"
done
echo "demo: game server log: $SERVER/game.log ($(grep -c '^chat ' "$SERVER/game.log" 2>/dev/null || echo 0) chat lines)"
echo "demo: server log: $SERVER/access.log ($(wc -l <"$SERVER/access.log" 2>/dev/null || echo 0) requests)"
exit "$status"
