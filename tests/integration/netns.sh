#!/usr/bin/env bash
# Networks for the room tests, made of network namespaces (root only):
#
#   P-pub    the "public" network: bridge br0 198.51.100.1/24, where the
#            services and the relay listen
#   P-natA   a home router: up0 198.51.100.11 on br0, lan0 10.1.0.1/24,
#            NAT (nftables masquerade) and nothing unasked-for let in
#   P-homeA  the host's machine: eth0 10.1.0.2, default route via P-natA
#   P-natB / P-homeB   the same for a client: 198.51.100.12, 10.2.0.0/24
#
# Usage:
#   netns.sh up P            make them (any earlier ones of P go first)
#   netns.sh down P          remove namespaces, links and processes of P
#   netns.sh impair P X D L  route home X's uplink (A or B) through a vde_switch
#                            hub and wirefilter: D is the delay in ms, as MS or
#                            MS+JITTER, L the loss in percent, both ways
#   netns.sh cut P X | restore P X   drop / let through everything on X's uplink
#
# Only addresses inside these namespaces are used; nothing touches the
# machine's own network. Logs of the vde processes go to $NETNS_LOGS (default
# /tmp/netns-P).
set -euo pipefail

cmd=${1:-}
P=${2:-}
[ -n "$cmd" ] && [ -n "$P" ] || { echo "usage: netns.sh up|down|impair|cut|restore PREFIX ..." >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "netns.sh: needs root to make network namespaces" >&2; exit 77; }
for tool in ip nft; do
  command -v "$tool" >/dev/null || { echo "netns.sh: $tool is missing (scripts/deps.sh installs it)" >&2; exit 77; }
done
LOGS=${NETNS_LOGS:-/tmp/netns-$P}

inns() { local ns=$1; shift; ip netns exec "$P-$ns" "$@"; }

down() {
  # The vde processes first: they hold the taps.
  for ns in pub natA homeA natB homeB; do
    if ip netns list | grep -qw "$P-$ns"; then
      for pid in $(ip netns pids "$P-$ns" 2>/dev/null); do kill "$pid" 2>/dev/null || true; done
    fi
  done
  sleep 0.2
  for ns in pub natA homeA natB homeB; do
    if ip netns list | grep -qw "$P-$ns"; then
      for pid in $(ip netns pids "$P-$ns" 2>/dev/null); do kill -9 "$pid" 2>/dev/null || true; done
      ip netns del "$P-$ns" 2>/dev/null || true
    fi
  done
  rm -rf "$LOGS"
}

up() {
  down
  # Whatever fails half-way leaves nothing behind.
  trap 'down' ERR
  mkdir -p "$LOGS"
  for ns in pub natA homeA natB homeB; do
    ip netns add "$P-$ns"
    inns "$ns" ip link set lo up
  done
  inns pub ip link add br0 type bridge
  inns pub ip addr add 198.51.100.1/24 dev br0
  inns pub ip link set br0 up
  local i=1
  for X in A B; do
    local nat=nat$X home=home$X sub=10.$i.0
    ip link add up0 netns "$P-$nat" type veth peer name "n$X" netns "$P-pub"
    inns pub ip link set "n$X" master br0 up
    inns "$nat" ip addr add "198.51.100.1$i/24" dev up0
    inns "$nat" ip link set up0 up
    ip link add lan0 netns "$P-$nat" type veth peer name eth0 netns "$P-$home"
    inns "$nat" ip addr add "$sub.1/24" dev lan0
    inns "$nat" ip link set lan0 up
    inns "$home" ip addr add "$sub.2/24" dev eth0
    inns "$home" ip link set eth0 up
    inns "$home" ip route add default via "$sub.1"
    inns "$nat" sysctl -qw net.ipv4.ip_forward=1
    # A home router: the home's traffic leaves with the router's address, and
    # from outside only answers to it come in.
    inns "$nat" nft -f - <<EOF
table ip nat {
  chain post { type nat hook postrouting priority 100; oifname "up0" masquerade; }
}
table inet guard {
  chain forward { type filter hook forward priority 0; policy accept;
    iifname "up0" ct state established,related accept; iifname "up0" drop; }
  chain input { type filter hook input priority 0; policy accept;
    iifname "up0" ct state established,related accept; iifname "up0" drop; }
}
table inet cut {
  chain forward { type filter hook forward priority -10; policy accept; }
}
EOF
    i=$((i + 1))
  done
  trap - ERR
}

impair() {
  local X=$1 delay=$2 loss=$3
  command -v vde_switch >/dev/null && command -v wirefilter >/dev/null ||
    { echo "netns.sh: vde_switch and wirefilter are missing (scripts/deps.sh installs vde2)" >&2; exit 77; }
  # n$X leaves br0 for a bridge of its own with tap a$X; tap b$X joins br0;
  # between the taps: a vde hub on a$X and wirefilter from the hub to b$X.
  inns pub ip link add "br$X" type bridge
  inns pub ip link set "br$X" up
  inns pub ip link set "n$X" nomaster
  inns pub ip link set "n$X" master "br$X"
  inns pub ip tuntap add dev "a$X" mode tap
  inns pub ip tuntap add dev "b$X" mode tap
  inns pub ip link set "a$X" master "br$X" up
  inns pub ip link set "b$X" master br0 up
  local sock=$LOGS/vde-$X
  inns pub vde_switch --daemon --hub --tap "a$X" --sock "$sock" >"$LOGS/vde_switch-$X.log" 2>&1
  for _ in $(seq 50); do [ -S "$sock/ctl" ] && break; sleep 0.1; done
  # wirefilter reads commands on its standard input: an endless, silent one.
  inns pub setsid -f sh -c "sleep infinity | wirefilter -v $sock:tap://b$X -d $delay -l $loss" \
    >"$LOGS/wirefilter-$X.log" 2>&1
  # Up once a packet crosses it both ways.
  local home=home$X
  for _ in $(seq 100); do
    inns "$home" ping -c1 -W1 198.51.100.1 >/dev/null 2>&1 && return 0
  done
  echo "netns.sh: the impaired link of home $X does not carry packets; see $LOGS" >&2
  exit 1
}

case "$cmd" in
  up) up ;;
  down) down ;;
  impair) impair "${3:?home A or B}" "${4:?delay}" "${5:?loss}" ;;
  cut) inns "nat${3:?home A or B}" nft add rule inet cut forward drop ;;
  restore) inns "nat${3:?home A or B}" nft flush chain inet cut forward ;;
  *) echo "netns.sh: unknown command '$cmd'" >&2; exit 2 ;;
esac
