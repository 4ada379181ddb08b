#!/usr/bin/env bash
# The man pages list exactly the options of their program's --help, and groff
# reads them without a warning.
#   man_pages.sh PROGRAM PAGE [PROGRAM PAGE ...]
set -uo pipefail
failed=0
while [ $# -ge 2 ]; do
  program=$1 page=$2
  shift 2
  help_options=$("$program" --help | grep -oE '^  -[-a-z0-9]+' | sed 's/^ *//' | sort)
  page_options=$(grep -A1 '^\.TP' "$page" | grep -oE '^\.BI? "?(\\-)+[a-z0-9\\-]+' |
                 sed -E 's/^\.BI? "?//; s/\\-/-/g' | sort)
  if [ -z "$help_options" ]; then
    echo "FAIL $program --help lists no options"
    failed=1
  elif [ "$help_options" != "$page_options" ]; then
    echo "FAIL $page is out of step with $program --help:"
    diff <(echo "$help_options") <(echo "$page_options") | sed 's/^/  /'
    failed=1
  else
    echo "ok   $page: $(echo "$help_options" | wc -l) options, as in --help"
  fi
  if command -v man >/dev/null; then
    warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
    if [ -n "$warnings" ]; then
      echo "FAIL $page: groff warns:"
      echo "$warnings" | sed 's/^/  /'
      failed=1
    fi
  fi
done
exit $failed
