#!/bin/sh
# run-host.sh SAYS COMMAND... : runs a test host and passes only when it ends with status 0 and
# prints SAYS. A host that crashes can end with status 0 under Wine, and one that printed its
# result can still crash on its way out.
says="$1"
shift
output="$("$@" 2>&1)"
status=$?
printf '%s\n' "$output"
if [ "$status" -ne 0 ]; then
    echo "run-host.sh: ended with status $status" >&2
    exit 1
fi
case "$output" in
    *"$says"*) exit 0 ;;
esac
echo "run-host.sh: did not print \"$says\"" >&2
exit 1
