# The one way a test script says that something cannot run here. Sourced by
# scripts in a directory of tests/ (it finds tests/allowed-skips beside them,
# or the list TANDREL_ALLOWED_SKIPS names).
# CI sets TANDREL_NO_SKIPS=1: there each skip fails instead, unless
# tests/allowed-skips has an entry for it, with its reason.
#   skip_test NAME REASON       ends the script as skipped: exit 77, CTest's
#                               SKIP_RETURN_CODE for these tests (or 1)
#   skip_row TEST ROW REASON    says that a row of a table did not run; returns
#                               1 where it is to count as a failed row

tandrel_allowed_skips=${TANDREL_ALLOWED_SKIPS:-$(dirname "$0")/../allowed-skips}

tandrel_trim() { printf '%s' "$1" | sed 's/^[[:space:]]*//; s/[[:space:]]*$//'; }

# Whether an entry lets NAME skip (in any build: scripts/skips checks the build).
skip_allowed() {
  [ -f "$tandrel_allowed_skips" ] || return 1
  while IFS='|' read -r run pattern reason rest; do
    case $(tandrel_trim "$run") in '#'* | '') continue ;; esac
    [ -z "$rest" ] || continue
    pattern=$(tandrel_trim "$pattern") reason=$(tandrel_trim "$reason")
    [ -n "$pattern" ] && [ -n "$reason" ] || continue
    # shellcheck disable=SC2254
    case $1 in $pattern) return 0 ;; esac
  done <"$tandrel_allowed_skips"
  return 1
}

tandrel_skip_fails() { [ "${TANDREL_NO_SKIPS:-0}" = 1 ] && ! skip_allowed "$1"; }

skip_test() {
  if tandrel_skip_fails "$1"; then
    printf 'FAILED: cannot run here (TANDREL_NO_SKIPS=1): %s\n' "$2"
    exit 1
  fi
  printf 'skipped: %s\n' "$2"
  exit 77
}

skip_row() {
  if tandrel_skip_fails "$1/$2"; then
    printf 'FAILED  %s: cannot run here (TANDREL_NO_SKIPS=1): %s\n' "$2" "$3"
    return 1
  fi
  printf 'skipped %s: %s\n' "$2" "$3"
}
