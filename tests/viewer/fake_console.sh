#!/bin/sh
# Stands in for vorne-ti in the viewer's tests. It records its arguments, working directory and
# VORNE_TI_DB in $FAKE_DIR/<subcommand>.rec, then does what $FAKE_DIR/<subcommand>.mode says,
# one "key=value" a line, in order. When $FAKE_DIR/<subcommand>.<first argument>.mode exists
# (summarize-one.7.mode), that mode is used and the record is <subcommand>.<argument>.rec.
#   out=TEXT / err=TEXT   write TEXT to standard output / error
#   outline=TEXT / errline=TEXT   the same with a line break after it
#   badbytes=1            write bytes that are not UTF-8 to standard output
#   flood=BYTES           write BYTES to both outputs at the same time
#   stream=BYTES          write BYTES to both outputs in 100 pieces, 20 ms apart
#   sleep=SECONDS         sleep
#   wait-for=FILE         wait until FILE exists
#   touch=FILE            create FILE
#   exit=N                end with status N (after the other lines)
#   signal=NAME           kill itself with the signal
dir="${FAKE_DIR:?FAKE_DIR not set}"
sub="$1"
if [ $# -ge 2 ] && [ -f "$dir/$1.$2.mode" ]; then
  sub="$1.$2"
fi
{
  printf 'argv:'
  for a in "$@"; do printf ' [%s]' "$a"; done
  printf '\ncwd: %s\nVORNE_TI_DB: %s\nstart: %s\n' "$(pwd)" "${VORNE_TI_DB-<unset>}" "$(date +%s.%N)"
} > "$dir/$sub.rec.part"
mv "$dir/$sub.rec.part" "$dir/$sub.rec"
status=0
if [ -f "$dir/$sub.mode" ]; then
  while IFS='=' read -r key value; do
    case "$key" in
      out) printf '%s' "$value" ;;
      err) printf '%s' "$value" >&2 ;;
      outline) printf '%s\n' "$value" ;;
      errline) printf '%s\n' "$value" >&2 ;;
      badbytes) printf 'ok \377\376 end' ;;
      flood)
        head -c "$value" /dev/zero | tr '\0' 'o' &
        head -c "$value" /dev/zero | tr '\0' 'e' >&2 &
        wait ;;
      stream)
        piece=$((value / 100))
        i=0
        while [ "$i" -lt 100 ]; do
          head -c "$piece" /dev/zero | tr '\0' 'o'
          head -c "$piece" /dev/zero | tr '\0' 'e' >&2
          sleep 0.02
          i=$((i + 1))
        done ;;
      sleep) sleep "$value" ;;
      wait-for) while [ ! -e "$value" ]; do sleep 0.05; done ;;
      touch) : > "$value" ;;
      exit) status="$value" ;;
      signal) kill -s "$value" $$ ;;
    esac
  done < "$dir/$sub.mode"
fi
printf 'end: %s\n' "$(date +%s.%N)" >> "$dir/$sub.rec"
exit "$status"
