#!/usr/bin/env bash
# check-lnav-format.sh FORMAT_FILE PENHOLD
#
# lnav, headless, reads log files through the format: files the penhold command wrote (every level
# tag and an untagged level, names and messages that are empty or hold a tab or " - ", a message of
# two lines), and a backup read together with its current file, the backup ending in the half line
# an older rotation left. lnav -n exits 0 even when a query fails, so its output is compared.
set -euo pipefail

format="$(realpath "$1")"
penhold="$(realpath "$2")"
work="$(mktemp -d "${TMPDIR:-/tmp}/penhold-lnav.XXXXXX")"
trap 'rm -rf "$work"' EXIT
cd "$work"
# lnav keeps its configuration, the installed format included, under the home folder.
export HOME="$work/home"
unset XDG_CONFIG_HOME
mkdir "$HOME"

failed=0
check() {
    local what="$1" expected="$2" actual="$3"
    if [[ "$expected" == "$actual" ]]; then
        echo "ok: $what"
    else
        echo "FAILED: $what" >&2
        diff <(printf '%s\n' "$expected") <(printf '%s\n' "$actual") >&2 || true
        failed=1
    fi
}

# query SQL FILE...: the result as CSV, each file's folder left out of log_path.
query() {
    local sql="$1"
    shift
    lnav -n -c ";$sql" -c ':write-csv-to -' "$@" 2>&1 | sed "s|$work/||g"
}

lnav -i "$format" >/dev/null
# -C checks the installed formats and their sample lines; -i alone does not.
lnav -C || { echo "FAILED: lnav -C rejects the format or a sample" >&2; exit 1; }
echo "ok: lnav -C accepts the format and its samples"

# Files of the command: one run per case, since each run starts its file afresh.
run() {
    local file="$1"
    shift
    "$penhold" --file "$file" "$@"
}
run 01-trace.log --name Orders --level trace "entering"
run 02-debug.log --name Orders --level debug "3 open"
run 03-info.log --name Orders --level info "Connected"
run 04-warn.log --name Orders --level warn "100% of 3 filled"
run 05-error.log --name Orders --level error "lost the exchange"
run 06-fatal.log --name Orders --level fatal "giving up"
run 07-untagged.log --name Orders --level 25000 "a level without a tag"
run 08-empty-name.log --name "" "the empty name"
run 09-empty-message.log --name Orders ""
run 10-tab.log --name $'Tab\tName' $'tab\tin the message'
run 11-dash.log --name Orders "a - b" $'two\nlines'
written=(0*.log 1*.log)

expected='log_level,name,log_body,log_path
trace,Orders,entering,01-trace.log
debug,Orders,3 open,02-debug.log
info,Orders,Connected,03-info.log
warning,Orders,100% of 3 filled,04-warn.log
error,Orders,lost the exchange,05-error.log
fatal,Orders,giving up,06-fatal.log
info,Orders,a level without a tag,07-untagged.log
info,,the empty name,08-empty-name.log
info,Orders,,09-empty-message.log
info,Tab	Name,tab	in the message,10-tab.log
info,Orders,a - b,11-dash.log
info,Orders,"two
lines",11-dash.log'
check "levels, names and messages of the command's files" "$expected" \
    "$(query 'SELECT log_level, name, log_body, log_path FROM penhold_log ORDER BY log_path, log_line' \
        "${written[@]}")"

# The times lnav read are the ones written (which have no leading zeros in month and day).
expected="$(for file in "${written[@]}"; do
    grep -aoE '^[0-9]{4}-[0-9]{1,2}-[0-9]{1,2} [0-9:.]{12}' "$file" |
        awk -F'[- ]' -v f="$file" '{ printf "%s-%02d-%02d %s,%s\n", $1, $2, $3, $4, f }'
done)"
check "timestamps of the command's files" "log_time,log_path
$expected" "$(query 'SELECT log_time, log_path FROM penhold_log ORDER BY log_path, log_line' \
    "${written[@]}")"

# A backup and its current file, given in the wrong order. The backup ends in the head of a line
# whose rest begins the current file, as rotations used to leave them.
printf '%s\r\n' $'2024-3-5 09:00:01.000 INFO\tOrders - first' \
    $'2024-3-5 09:00:02.500 DEBUG\tOrders - second' >orders.log.logbk
printf '%s' $'2024-3-5 09:00:03.000 WARN\t' >>orders.log.logbk
printf '%s\r\n' 'Orders - third: split by the rotation' \
    $'2024-10-15 09:00:04.000 ERROR\tOrders - fourth' '2024-10-15 09:00:05.000 Orders - fifth' \
    >orders.log
# The head is an entry of its own, with its time and level; the rest, with no time of its own,
# stands as an unparsed line, verbatim, before the next line.
expected=$'log_time,log_level,name,log_body,log_path
2024-03-05 09:00:01.000,info,Orders,first,orders.log.logbk
2024-03-05 09:00:02.500,debug,Orders,second,orders.log.logbk
2024-03-05 09:00:03.000,warning,<NULL>,,orders.log.logbk
2024-10-15 09:00:04.000,unknown,<NULL>,"Orders - third: split by the rotation\r",orders.log
2024-10-15 09:00:04.000,error,Orders,fourth,orders.log
2024-10-15 09:00:05.000,info,Orders,fifth,orders.log'
check "a backup and its current file in time order, with a line split by a rotation" "$expected" \
    "$(query 'SELECT log_time, log_level, name, log_body, log_path FROM penhold_log' \
        orders.log orders.log.logbk)"

exit "$failed"
