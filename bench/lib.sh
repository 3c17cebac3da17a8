# Shared by the benchmark scripts: most for the comparison (installed with
# apt-get when missing, here only, never in CI), the clock, medians and the
# generated inputs. Source it with here set to the bench directory.

# most is no build dependency: only the benchmarks want it.
if ! command -v most >/dev/null; then
  sudo=""
  [ "$(id -u)" = 0 ] || sudo=sudo
  echo "installing most for the comparison..." >&2
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends most >/dev/null ||
    echo "most could not be installed: its figures are left out" >&2
fi
have_most=$(command -v most >/dev/null && echo 1 || echo "")

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

generate() { bash "$here/generate.sh" "$@"; }  # size-in-MB file

generate_utf8() {  # size-in-MB file
  [ -s "$2" ] && return
  echo "generating $2 ($1 MB of UTF-8)..." >&2
  # The words are UTF-8 bytes in the source; perl counts and writes bytes.
  perl -e '
    srand(42); my $target = $ARGV[0] * 1024 * 1024; my $n = 0;
    my @w = qw(запрос ответ пользователь кэш ошибка σφάλμα αίτημα χρήστης café naïve
               Größe überprüft réseau échec 要求 応答 ユーザー 缓存 错误 数据库 🙂 ✓ — ok);
    open(my $o, ">", $ARGV[1]) or die; my $buf = "";
    while ($n < $target) {
      my $len = 20 + int(rand(181)); my $l = sprintf("2026-12-%02d %05d", 1 + $n % 28, $n % 99991);
      while (length($l) < $len) { $l .= (rand() < 0.05 ? "\t" : " ") . $w[int(rand(@w))]; }
      $l .= "\n"; $buf .= $l; $n += length($l);
      if (length($buf) > 1 << 20) { print $o $buf; $buf = ""; }
    }
    print $o $buf;' "$1" "$2"
}
