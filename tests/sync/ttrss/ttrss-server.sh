#!/usr/bin/env bash
# Starts and controls a throwaway Tiny Tiny RSS server for the sync tests: a PostgreSQL cluster on
# a unix socket in a temporary folder, Debian's tt-rss configured against it, PHP's built-in
# server on loopback, and a feed server tt-rss reaches as its HTTP proxy (so feeds are
# http://[::1]/…, on port 80 as tt-rss requires, with no root needed for a port). Everything runs
# as an unprivileged user: tt-rss and PostgreSQL refuse root (as root, `nobody` runs them).
#
#   ttrss-server.sh run PROGRAM [ARGS…]  start a server, run PROGRAM with its TRAMLO_TTRSS_*
#                                        variables, stop the server; PROGRAM's exit code.
#                                        Exit 77 (a skip) when the server's packages are missing.
#   ttrss-server.sh start                start one in a new folder; prints its variables
#   ttrss-server.sh stop                 (these take TRAMLO_TTRSS_STATE from the environment)
#   ttrss-server.sh update               fetch every feed now (update.php --feeds, forced)
#   ttrss-server.sh sql STATEMENT        run SQL on its database; prints unaligned rows
#   ttrss-server.sh api-access on|off    the test user's "API access" preference
#   ttrss-server.sh end-sessions         forget every session (what an expired session looks like)
#
# The test user is "tramlo" with password "tramlo-test-password"; feed files go under
# $TRAMLO_TTRSS_FEEDS_DIR and are subscribed to as $TRAMLO_TTRSS_FEEDS_URL/<name>.
set -euo pipefail

ttrss_root=/usr/share/tt-rss
pg_bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1 || true)
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
test_user=tramlo
test_password=tramlo-test-password

die() {
    echo "ttrss-server.sh: $*" >&2
    exit 1
}

missing_packages() {
    local missing=()
    [ -f "$ttrss_root/www/api/index.php" ] || missing+=(tt-rss)
    [ -n "$pg_bin" ] && [ -x "$pg_bin/initdb" ] || missing+=(postgresql)
    command -v php >/dev/null 2>&1 || missing+=(php8.2-cli)
    # The module list is read whole first: grep -q stopping early would cut php off with
    # SIGPIPE, and under pipefail that reads as a missing module.
    if command -v php >/dev/null 2>&1 && ! grep -qx pdo_pgsql <<<"$(php -m 2>/dev/null)"; then
        missing+=(php-pgsql)
    fi
    command -v python3 >/dev/null 2>&1 || missing+=(python3)
    echo "${missing[*]}"
}

# Runs a command as the server's user: `nobody` when we are root, else ourselves.
as_server() {
    if [ "$(id -u)" -eq 0 ]; then
        setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME="$TRAMLO_TTRSS_STATE" "$@"
    else
        "$@"
    fi
}

# Starts a server process in the background in a session of its own (so that stop ends it with
# everything it started), its output to LOG, its process group's id to PIDFILE.
spawn_server() {
    local log=$1 pidfile=$2
    shift 2
    local user=()
    [ "$(id -u)" -ne 0 ] ||
        user=(setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME="$TRAMLO_TTRSS_STATE")
    setsid "${user[@]}" "$@" </dev/null >"$log" 2>&1 &
    echo $! >"$pidfile"
}

free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

wait_for_file() {
    local i
    for i in $(seq 1 200); do
        [ -s "$1" ] && return 0
        sleep 0.05
    done
    return 1
}

psql_run() {
    PGOPTIONS='-c client_min_messages=warning' as_server "$pg_bin/psql" -X -q -v ON_ERROR_STOP=1 -h "$TRAMLO_TTRSS_STATE/socket" -U ttrss \
        -d ttrss "$@"
}

write_config() {
    local state=$1 url=$2 proxy_port=$3
    cat >"$state/www/config.php" <<EOF
<?php
	define('DB_TYPE', 'pgsql');
	define('DB_HOST', '$state/socket');
	define('DB_PORT', '');
	define('DB_USER', 'ttrss');
	define('DB_NAME', 'ttrss');
	define('DB_PASS', '');
	define('MYSQL_CHARSET', 'UTF8');
	define('SELF_URL_PATH', '$url/');
	define('_SKIP_SELF_URL_PATH_CHECKS', true);
	define('SINGLE_USER_MODE', false);
	define('SIMPLE_UPDATE_MODE', false);
	define('PHP_EXECUTABLE', '$(command -v php)');
	define('LOCK_DIRECTORY', '$state/lock');
	define('CACHE_DIR', '$state/cache');
	define('ICONS_DIR', '$state/www/feed-icons');
	define('ICONS_URL', 'feed-icons');
	define('AUTH_AUTO_CREATE', false);
	define('AUTH_AUTO_LOGIN', false);
	define('FORCE_ARTICLE_PURGE', 0);
	define('ENABLE_REGISTRATION', false);
	define('REG_NOTIFY_ADDRESS', 'nobody@example.invalid');
	define('REG_MAX_USERS', 10);
	define('SESSION_COOKIE_LIFETIME', 86400);
	define('SMTP_FROM_NAME', 'Tiny Tiny RSS');
	define('SMTP_FROM_ADDRESS', 'nobody@example.invalid');
	define('DIGEST_SUBJECT', 'unused');
	define('CHECK_FOR_UPDATES', false);
	define('ENABLE_GZIP_OUTPUT', false);
	define('PLUGINS', 'auth_internal');
	define('LOG_DESTINATION', '');
	define('CONFIG_VERSION', 26);
	define('_HTTP_PROXY', 'tcp://[::1]:$proxy_port');
	define('DAEMON_FEED_LIMIT', 10000);
EOF
}

start() {
    local missing
    missing=$(missing_packages)
    [ -z "$missing" ] || die "missing packages: $missing (tools/install-deps.sh --test)"

    local state
    state=$(mktemp -d "${TMPDIR:-/tmp}/tramlo-ttrss.XXXXXX")
    chmod 755 "$state"
    export TRAMLO_TTRSS_STATE=$state
    mkdir -p "$state/socket" "$state/lock" "$state/cache"/{export,feeds,images,upload} \
        "$state/web/feeds"
    # The tree is copied so that its config.php (a link into /etc) can be ours.
    cp -a "$ttrss_root/www" "$state/www"
    local link
    while IFS= read -r link; do
        ln -sfn "$(readlink -f "$ttrss_root/www/${link#"$state/www/"}")" "$link"
    done < <(find "$state/www" -type l)
    rm -f "$state/www/config.php" "$state/www/feed-icons"
    mkdir "$state/www/feed-icons"
    mkdir "$state/pg"
    # Copied: the unprivileged user may not be able to read the checkout (a root's home).
    cp "$here/feed-proxy.py" "$state/feed-proxy.py"
    [ "$(id -u)" -ne 0 ] || chown -R nobody "$state"

    # PostgreSQL: socket only, no durability (the cluster is thrown away).
    as_server "$pg_bin/initdb" -D "$state/pg" -U ttrss -A trust --no-sync -E UTF8 \
        --locale=C.UTF-8 >"$state/initdb.log" 2>&1 || {
        cat "$state/initdb.log" >&2
        die "initdb failed"
    }
    as_server "$pg_bin/pg_ctl" -D "$state/pg" -l "$state/postgres.log" -w -s \
        -o "-k $state/socket -c listen_addresses= -c fsync=off -c synchronous_commit=off -c full_page_writes=off" \
        start || {
        cat "$state/postgres.log" >&2
        die "PostgreSQL did not start"
    }
    as_server "$pg_bin/createdb" -h "$state/socket" -U ttrss ttrss
    psql_run -f "$ttrss_root/schema/ttrss_schema_pgsql.sql" >/dev/null
    local hash
    hash=$(printf '%s' "$test_user$test_password" | sha256sum | cut -d' ' -f1)
    psql_run -c "UPDATE ttrss_users SET login = '$test_user', salt = '$test_user',
        pwd_hash = 'MODE2:$hash' WHERE login = 'admin';
        INSERT INTO ttrss_user_prefs (owner_uid, pref_name, value)
        SELECT id, 'ENABLE_API_ACCESS', 'true' FROM ttrss_users WHERE login = '$test_user';"

    # The feed server, reached by tt-rss as its proxy.
    spawn_server "$state/proxy.log" "$state/proxy.pid" \
        python3 "$state/feed-proxy.py" "$state/web" "$state/proxy.port"
    wait_for_file "$state/proxy.port" || die "the feed server did not start"

    local port url
    port=$(free_port)
    url="http://127.0.0.1:$port"
    write_config "$state" "$url" "$(cat "$state/proxy.port")"
    # The API's entry point finds its configuration relative to the working folder.
    pushd "$state/www" >/dev/null
    PHP_CLI_SERVER_WORKERS=4 spawn_server "$state/php.log" "$state/php.pid" \
        php -d display_errors=stderr -S "127.0.0.1:$port" -t "$state/www"
    popd >/dev/null
    local i answer=""
    for i in $(seq 1 100); do
        answer=$(python3 - "$url/api/" <<'EOF' 2>/dev/null || true
import sys, urllib.request
request = urllib.request.Request(sys.argv[1], data=b'{"op":"getApiLevel"}', method="POST")
print(urllib.request.urlopen(request, timeout=2).read().decode())
EOF
)
        case "$answer" in *'"status":'*) break ;; esac
        sleep 0.05
    done
    case "$answer" in *'"status":'*) ;; *)
        tail -n 20 "$state/php.log" >&2
        stop
        die "tt-rss did not answer at $url/api/"
        ;;
    esac

    cat >"$state/env" <<EOF
export TRAMLO_TTRSS_STATE='$state'
export TRAMLO_TTRSS_URL='$url'
export TRAMLO_TTRSS_USER='$test_user'
export TRAMLO_TTRSS_PASSWORD='$test_password'
export TRAMLO_TTRSS_FEEDS_DIR='$state/web/feeds'
export TRAMLO_TTRSS_FEEDS_URL='http://[::1]/feeds'
export TRAMLO_TTRSS_CONTROL='$here/ttrss-server.sh'
EOF
    cat "$state/env"
}

stop() {
    local state=${TRAMLO_TTRSS_STATE:?}
    [ -d "$state" ] || return 0
    local pidfile
    for pidfile in "$state/php.pid" "$state/proxy.pid"; do
        if [ -f "$pidfile" ]; then
            # Its own process group: the PHP server's workers and runuser's child go with it.
            kill -TERM -- "-$(cat "$pidfile")" 2>/dev/null || true
        fi
    done
    if [ -f "$state/pg/postmaster.pid" ]; then
        as_server "$pg_bin/pg_ctl" -D "$state/pg" -m immediate -w -s stop || true
    fi
    rm -rf "$state"
}

update() {
    # Forced, and without the server's copies of the documents (it reuses one fetched in the
    # last 30 seconds), so that a feed changed a moment ago is fetched again at once.
    as_server find "$TRAMLO_TTRSS_STATE/cache/feeds" -type f -delete
    (cd "$TRAMLO_TTRSS_STATE/www" &&
        as_server php update.php --force-update --feeds --quiet) >"$TRAMLO_TTRSS_STATE/update.log" 2>&1 || {
        cat "$TRAMLO_TTRSS_STATE/update.log" >&2
        die "update.php failed"
    }
}

command=${1:-}
shift || true
case "$command" in
    run)
        [ $# -ge 1 ] || die "run needs a program"
        missing=$(missing_packages)
        if [ -n "$missing" ]; then
            echo "SKIP: the sync server's packages are missing: $missing" \
                "(install them with tools/install-deps.sh --test)"
            exit 77
        fi
        start >/dev/null
        trap stop EXIT
        trap 'exit 143' TERM INT
        # shellcheck disable=SC1091
        . "$TRAMLO_TTRSS_STATE/env"
        status=0
        "$@" || status=$?
        exit $status
        ;;
    start) start ;;
    stop) stop ;;
    update) update ;;
    sql) psql_run -A -t -c "$1" ;;
    api-access)
        case "${1:-}" in on) value=true ;; off) value=false ;; *) die "api-access on|off" ;; esac
        psql_run -c "UPDATE ttrss_user_prefs SET value = '$value' WHERE pref_name = 'ENABLE_API_ACCESS'"
        ;;
    end-sessions) psql_run -c "DELETE FROM ttrss_sessions" ;;
    *)
        sed -n '2,19p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'
        exit 2
        ;;
esac
