#!/usr/bin/env bash
# Writes a log-like text file of about MB megabytes (the same bytes each time):
#   bash bench/generate.sh MB FILE       (nothing is done when FILE exists)
set -euo pipefail
[ -s "$2" ] && exit 0
echo "generating $2 ($1 MB)..." >&2
perl -e '
  srand(42); my $target = $ARGV[0] * 1024 * 1024; my $n = 0;
  my @w = qw(INFO WARN DEBUG ERROR request served user cache miss hit db query took ms
             GET POST /api/v1/items /login session token expired retry backend ok);
  open(my $o, ">", $ARGV[1]) or die; my $buf = "";
  while ($n < $target) {
    my $len = 20 + int(rand(181)); my $l = sprintf("2026-12-%02d %05d", 1 + $n % 28, $n % 99991);
    while (length($l) < $len) { $l .= (rand() < 0.05 ? "\t" : " ") . $w[int(rand(@w))]; }
    $l = substr($l, 0, $len) . "\n"; $buf .= $l; $n += length($l);
    if (length($buf) > 1 << 20) { print $o $buf; $buf = ""; }
  }
  print $o $buf;' "$1" "$2"
