# Sourced by the bench scripts. rerun_with_hosts_file_lookups NAME "$@" runs the calling
# script again, with its arguments, in a private mount namespace whose nsswitch.conf takes
# host names from /etc/hosts only, and exits with its status; it returns at once inside that
# namespace, with SIGNPOST_BENCH_DNS=system, or (with a warning) when not root.
#
# small.pac looks up most hosts (isInNet on a name). What a lookup costs depends on the
# machine's DNS server, not on the tools compared, and a slow server would drown the figures;
# the sample names would go out to that server too. Inside the namespace every lookup of them
# fails at once, for every tool alike.
rerun_with_hosts_file_lookups() {
  local name=$1
  shift
  if [ "${SIGNPOST_BENCH_DNS:-files}" != files ] || [ -n "${SIGNPOST_BENCH_IN_NAMESPACE:-}" ]; then
    return 0
  fi
  if [ "$(id -u)" != 0 ] || ! command -v unshare >/dev/null; then
    echo "$name: not root: lookups go to this machine's DNS server" >&2
    return 0
  fi
  local nss status=0
  nss=$(mktemp)
  sed 's/^hosts:.*/hosts: files/' /etc/nsswitch.conf >"$nss"
  export SIGNPOST_BENCH_IN_NAMESPACE=1 SIGNPOST_BENCH_NSS=$nss
  unshare -m bash -c 'mount --bind "$SIGNPOST_BENCH_NSS" /etc/nsswitch.conf && exec "$@"' \
    "$name" "$0" "$@" || status=$?
  rm -f "$nss"
  exit "$status"
}
