#!/usr/bin/env bash
# check-completion.sh COMPLETION_FILE
#
# Calls the completion function as bash does on <TAB>: COMP_WORDS split at COMP_WORDBREAKS (which
# holds `=` by default), COMP_CWORD, COMP_LINE, COMP_POINT, and the command, the word readline
# completes and the word before it as arguments. Each case: the line, what the reply must be.
set -uo pipefail
completion="${1:?usage: $0 COMPLETION_FILE}"
# shellcheck source=/dev/null
source "$completion"

failures=0
checked=0
# complete LINE WORDBREAKS EXPECTED
complete_line() {
    local line="$1" breaks="$2" expected="$3"
    local COMP_WORDBREAKS="$breaks" COMP_LINE="$line" COMP_POINT=${#line}
    local -a COMP_WORDS=()
    local COMP_CWORD word="" character i
    # Split as readline does: blanks end a word, a break character is a word of its own.
    for ((i = 0; i < ${#line}; i++)); do
        character="${line:i:1}"
        if [[ "$character" == " " ]]; then
            [[ -n "$word" ]] && COMP_WORDS+=("$word")
            word=""
        elif [[ "$breaks" == *"$character"* && "$character" != [\"\'] ]]; then
            [[ -n "$word" ]] && COMP_WORDS+=("$word")
            COMP_WORDS+=("$character")
            word=""
        else
            word+="$character"
        fi
    done
    COMP_WORDS+=("$word")
    # A line ending in a break character completes that word itself (`--level=`), as bash does.
    if [[ -z "$word" && ${#COMP_WORDS[@]} -ge 2 && "${line: -1}" != " " ]]; then
        unset 'COMP_WORDS[${#COMP_WORDS[@]}-1]'
    fi
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    local text="${COMP_WORDS[COMP_CWORD]}"
    [[ "$breaks" == *"$text"* && ${#text} == 1 ]] && text=""
    COMPREPLY=()
    _penhold penhold "$text" "${COMP_WORDS[COMP_CWORD - 1]}"
    local got="${COMPREPLY[*]}"
    checked=$((checked + 1))
    if [[ "$got" != "$expected" ]]; then
        printf 'FAIL: "%s" (words: %s) offers "%s", expected "%s"\n' \
            "$line" "$(printf '[%s]' "${COMP_WORDS[@]}")" "$got" "$expected"
        failures=$((failures + 1))
    fi
}

default_breaks=$' \t\n"\'><=;|&(:'
no_equals_breaks=$' \t\n"\'><;|&(:'
for breaks in "$default_breaks" "$no_equals_breaks"; do
    if [[ "$breaks" == *=* ]]; then bare=""; else bare="x"; fi
    # With `=` a break, readline replaces only the text after it: the reply is the level alone.
    if [[ -z "$bare" ]]; then
        complete_line "penhold --level=w" "$breaks" "WARN"
        complete_line "penhold --threshold=e" "$breaks" "ERROR"
        complete_line "penhold --level=" "$breaks" "TRACE DEBUG INFO WARN ERROR FATAL"
        complete_line "penhold --name x --threshold=Fa" "$breaks" "FATAL"
    else
        complete_line "penhold --level=w" "$breaks" "--level=WARN"
        complete_line "penhold --threshold=e" "$breaks" "--threshold=ERROR"
        complete_line "penhold --level=" "$breaks" \
            "--level=TRACE --level=DEBUG --level=INFO --level=WARN --level=ERROR --level=FATAL"
    fi
    complete_line "penhold --level w" "$breaks" "WARN"
    complete_line "penhold --threshold d" "$breaks" "DEBUG"
    complete_line "penhold --t" "$breaks" "--threshold --tee"
    complete_line "penhold --name=ab" "$breaks" ""
    complete_line "penhold hello" "$breaks" ""
done
echo "$((checked - failures)) passed, $failures failed"
((failures == 0))
