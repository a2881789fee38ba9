#!/usr/bin/env bash
# Starts a private CUPS scheduler for printing tests: its own folders under
# $1, a Unix socket only (no network port), raw queues allowed. Prints the
# socket path and the daemon's process id, one per line, once it answers.
#   private_cupsd.sh DIR         start
#   private_cupsd.sh DIR stop    stop the daemon started in DIR
set -euo pipefail
export PATH="$PATH:/usr/sbin:/sbin"
dir=$1
if [ "${2:-}" = stop ]; then
  if [ -f "$dir/cupsd.pid" ]; then kill "$(cat "$dir/cupsd.pid")" 2>/dev/null || true; fi
  exit 0
fi
mkdir -p "$dir"/{spool,cache,state,log,tmp,ppd,etc,filter,release}
# A driver's filter that hands the job on unchanged, as a receipt printer's
# driver does with bytes already in the printer's language.
cat >"$dir/filter/passthrough" <<'FILTER'
#!/bin/sh
if [ -n "$6" ]; then exec cat "$6"; else exec cat; fi
FILTER
# A driver that hands the job on at once but its last byte only once the test
# lets that job end (a file named after the job's number in release/), so the
# job is still under way when a printer breaks the connection off.
cat >"$dir/filter/gated" <<FILTER
#!/bin/sh
if [ -n "\$6" ]; then cat "\$6"; else cat; fi
while [ ! -e "$dir/release/\$1" ]; do sleep 0.02; done
printf '\n'
FILTER
mkdir -p "$dir/release"
chmod 0755 "$dir" "$dir"/* "$dir/filter/passthrough" "$dir/filter/gated"
socket=$dir/cups.sock
cat >"$dir/etc/cupsd.conf" <<CONF
Listen $socket
LogLevel warn
MaxLogSize 0
Browsing No
DefaultAuthType None
WebInterface No
JobRetryLimit 0
PreserveJobHistory Yes
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
cat >"$dir/etc/cups-files.conf" <<CONF
ServerRoot $dir/etc
RequestRoot $dir/spool
CacheDir $dir/cache
StateDir $dir/state
TempDir $dir/tmp
ErrorLog $dir/log/error_log
AccessLog $dir/log/access_log
PageLog $dir/log/page_log
FileDevice Yes
Sandboxing Relaxed
SystemGroup root
CONF
cupsd -f -c "$dir/etc/cupsd.conf" -s "$dir/etc/cups-files.conf" </dev/null >/dev/null 2>&1 &
echo $! >"$dir/cupsd.pid"
for _ in $(seq 1 200); do
  if [ -S "$socket" ] && lpstat -h "$socket" -r >/dev/null 2>&1; then
    echo "$socket"
    cat "$dir/cupsd.pid"
    exit 0
  fi
  sleep 0.02
done
echo "cupsd no arrancó: $(tail -5 "$dir/log/error_log" 2>/dev/null)" >&2
exit 1
