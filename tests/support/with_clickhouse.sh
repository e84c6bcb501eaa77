#!/usr/bin/env bash
# Usage: with_clickhouse.sh COMMAND [ARGUMENT...]
# Starts a ClickHouse server with an empty temporary folder on free loopback ports, runs the command,
# ends the server, removes the folder and returns the command's status. The command finds in its
# environment:
#   TAV_TEST_CLICKHOUSE          URL of the database tav, with user and password
#   TAV_TEST_CLICKHOUSE_FOLDER   the temporary folder: data/ and the file pid
#   TAV_TEST_CLICKHOUSE_RESTART  a command that kills the server (-9) and starts it again
# `with_clickhouse.sh --restart FOLDER` is that command; it returns when the server answers. The first
# script does the work, so that the new server ends with it like the old one.
set -u

# Waits up to a minute for an answer, enough for a busy machine. Fails if the server ends.
await_server() { # FOLDER
  local pid url
  pid=$(cat "$1/pid")
  url=$(cat "$1/url")
  for _ in $(seq 1200); do
    kill -0 "$pid" 2>/dev/null || return 1
    # A query and not /ping: another server on the same port would refuse this one's password.
    [ "$(curl -s -m 5 "$url/?query=SELECT+1" 2>/dev/null)" = 1 ] && return 0
    sleep 0.05
  done
  return 1
}

end_server() { # PID
  kill -9 "$1" 2>/dev/null
  # It may be a child of another process and remain as a zombie.
  for _ in $(seq 200); do
    grep -qs '^State:[[:space:]]*[^Z]' "/proc/$1/status" || break
    sleep 0.05
  done
}

start_server() { # FOLDER
  # The server ends with this script, also if that is killed.
  setpriv --pdeathsig KILL "$server" --config-file="$1/config.xml" >>"$1/output" 2>&1 </dev/null &
  echo $! >"$1/pid"
  disown # or bash reports its death
  await_server "$1"
}

server=$(command -v clickhouse-server) ||
  { echo "with_clickhouse.sh: install Debian's clickhouse-server" >&2; exit 2; }

if [ "${1-}" = --restart ]; then
  folder=${2:?}
  rm -f "$folder/restarted"
  kill -USR1 "$(cat "$folder/script")" || exit 1
  for _ in $(seq 1800); do # more than end_server and await_server take
    [ -s "$folder/restarted" ] && exit "$(cat "$folder/restarted")"
    sleep 0.05
  done
  exit 1
fi
[ $# -ge 1 ] || { echo "with_clickhouse.sh: no command" >&2; exit 2; }

folder=$(mktemp -d)
command=
finish() {
  local pid
  pid=$(cat "$folder/pid" 2>/dev/null) || pid=
  # Nothing in the folder is needed any more, and a clean end takes two seconds.
  [ -z "$pid" ] || end_server "$pid"
  rm -rf "$folder"
}
trap finish EXIT
trap '[ -z "$command" ] || kill "$command"; exit 143' TERM INT HUP
restart() {
  restarted=yes
  end_server "$(cat "$folder/pid")"
  start_server "$folder"
  echo $? >"$folder/restarted"
}

is_free() { # PORT
  ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# Below the ports that the system gives to clients.
random_port() {
  local port
  while :; do
    port=$((20000 + (RANDOM * 32768 + RANDOM) % 12000))
    is_free "$port" && break
  done
  echo "$port"
}

write_configuration() { # PASSWORD HTTP_PORT TCP_PORT
  cat >"$folder/config.xml" <<END
<yandex>
  <logger>
    <level>warning</level>
    <log>$folder/log</log>
    <errorlog>$folder/errors</errorlog>
  </logger>
  <listen_host>127.0.0.1</listen_host>
  <http_port>$2</http_port>
  <tcp_port>$3</tcp_port>
  <path>$folder/data/</path>
  <tmp_path>$folder/tmp/</tmp_path>
  <users_config>$folder/users.xml</users_config>
  <default_profile>default</default_profile>
  <default_database>default</default_database>
  <timezone>UTC</timezone>
  <mark_cache_size>67108864</mark_cache_size>
</yandex>
END
  cat >"$folder/users.xml" <<END
<yandex>
  <profiles>
    <default><max_memory_usage>1000000000</max_memory_usage></default>
  </profiles>
  <users>
    <default>
      <password>$1</password>
      <networks><ip>127.0.0.1</ip></networks>
      <profile>default</profile>
      <quota>default</quota>
    </default>
    <tav>
      <password>$1</password>
      <networks><ip>127.0.0.1</ip></networks>
      <profile>default</profile>
      <quota>default</quota>
    </tav>
  </users>
  <quotas><default></default></quotas>
</yandex>
END
}

started=no
for _ in 1 2 3; do # a port may be taken between the check and the start
  password=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
  port=$(random_port)
  write_configuration "$password" "$port" "$(random_port)"
  echo "http://tav:$password@127.0.0.1:$port" >"$folder/url"
  if start_server "$folder"; then
    started=yes
    break
  fi
  end_server "$(cat "$folder/pid")"
done
if [ $started = no ]; then
  echo "with_clickhouse.sh: the server did not start" >&2
  tail -n 20 "$folder/output" "$folder/errors" >&2
  exit 2
fi

trap restart USR1
echo $$ >"$folder/script"
TAV_TEST_CLICKHOUSE="$(cat "$folder/url")/tav" \
  TAV_TEST_CLICKHOUSE_FOLDER="$folder" \
  TAV_TEST_CLICKHOUSE_RESTART="$0 --restart $folder" \
  setpriv --pdeathsig KILL "$@" &
command=$!
# A signal ends the wait, unlike that for a command in the foreground; after a restart it is repeated.
while :; do
  restarted=no
  wait "$command"
  status=$?
  [ $restarted = yes ] || exit $status
done
