# Shared helpers for the terminal tests: a tmux server of our own on a private
# socket, a shell in it at a fixed size, keys sent, the screen polled and read
# back. Source it, then:
#
#   term_start COLS ROWS [TERM]   server + session running a plain bash; TERM
#                                 inside is tmux-256color unless given
#   term_run 'command'            types the command and Enter
#   term_keys KEY...              tmux send-keys (named keys: Up, C-Left, M-1 ...)
#   term_literal TEXT             sends TEXT as typed
#   term_hex XX...                sends raw bytes (hex), e.g. 1b 5b 41
#   term_wait_text TEXT [SECS]    polls until TEXT (fixed string) is on screen
#   term_wait_re REGEX [SECS]     the same for an extended regular expression
#   term_wait_gone TEXT [SECS]    polls until TEXT is no longer on screen
#   term_wait_value FMT WANT [SECS]  polls until tmux display -p FMT gives WANT
#   term_screen                   the screen as text
#   term_screen_e                 the screen with its colours (SGR sequences)
#   term_cells                    every cell: row, col, fg, bg, bold, char (tabs)
#   term_cell_colours ROW COL     "fg bg bold" of one cell
#   term_wait_colours ROW COL WANT [SECS]  polls until that cell has colours WANT
#   term_wait_screen TEXT [SECS]  polls until the whole screen is TEXT
#   term_value FMT                tmux display -p FMT of the pane
#   term_fail MESSAGE             prints MESSAGE and the screen, exits 1
#   term_stop                     kills the server (also on exit, by trap)
#   term_workdir NAME             cd into a new directory for the test, removed
#                                 with the server at its end; ZAMPO_BIN must be set
#   term_git_repo COUNT SUFFIX    a scratch repository of COUNT commits in $WORK/repo
#
# Polls sleep 20 ms between looks; the default deadline is 10 s.

TERM_SOCKET=""
TERM_SOCKET_PATH=""
TERM_DIR=""

term_workdir() {  # NAME
  : "${ZAMPO_BIN:?}"
  WORK=$(mktemp -d "${TMPDIR:-/tmp}/zampo-$1.XXXXXX")
  trap 'rm -rf "$WORK"; term_stop' EXIT
  cd "$WORK" || exit 1
}

# A git repository of COUNT commits in $WORK/repo, "commit number N" and
# SUFFIX their messages, on a branch named trunk. Run from inside git (a
# rebase's exec, a hook), the variables that name a repository would send these
# commits there: none of them, no repository found above $WORK, and the identity
# given only to these commands.
term_git_repo() {  # COUNT SUFFIX
  unset GIT_DIR GIT_WORK_TREE GIT_INDEX_FILE GIT_OBJECT_DIRECTORY GIT_COMMON_DIR GIT_PREFIX
  export GIT_CEILING_DIRECTORIES=$WORK
  mkdir "$WORK/repo" &&
    (
      cd "$WORK/repo" && git init -q && git symbolic-ref HEAD refs/heads/trunk &&
        [ "$(git rev-parse --absolute-git-dir)" = "$(pwd -P)/.git" ] &&
        for ((i = 1; i <= $1; i++)); do
          echo "$i" >"file$i" && git add "file$i" &&
            GIT_AUTHOR_NAME='Test Author' GIT_AUTHOR_EMAIL='author@example.invalid' \
              GIT_COMMITTER_NAME='Test Author' GIT_COMMITTER_EMAIL='author@example.invalid' \
              git commit -q -m "commit number $i$2"
        done
    ) || { echo "FAIL: cannot make the scratch repository" >&2; exit 1; }
}

term_stop() {
  if [ -n "$TERM_SOCKET" ]; then
    env -u TMUX tmux -L "$TERM_SOCKET" kill-server 2>/dev/null || true
    TERM_SOCKET=""
  fi
  # The server leaves its socket file behind.
  if [ -n "$TERM_SOCKET_PATH" ]; then
    rm -f "$TERM_SOCKET_PATH"
    TERM_SOCKET_PATH=""
  fi
  if [ -n "$TERM_DIR" ]; then
    rm -rf "$TERM_DIR"
    TERM_DIR=""
  fi
}
trap term_stop EXIT
# A test stopped by a signal still cleans up (the EXIT trap runs on exit).
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

term_tmux() { env -u TMUX tmux -L "$TERM_SOCKET" "$@"; }

term_start() {
  local cols=$1 rows=$2 inside=${3:-tmux-256color}
  term_stop
  TERM_DIR=$(mktemp -d "${TMPDIR:-/tmp}/zampo-term.XXXXXX")
  TERM_SOCKET="zampo-$$-$RANDOM"
  cat >"$TERM_DIR/tmux.conf" <<EOF
set -g default-terminal $inside
set -g status off
set -g history-limit 1000
EOF
  # The server and the shell both in a UTF-8 locale, whatever the caller's.
  env -u TMUX -u LC_ALL -u LC_CTYPE LANG=C.UTF-8 tmux -u -L "$TERM_SOCKET" -f "$TERM_DIR/tmux.conf" \
    new-session -d -x "$cols" -y "$rows" -s zampo \
    "env -u LC_ALL -u LC_CTYPE LANG=C.UTF-8 PS1='\$ ' HISTFILE=/dev/null bash --norc --noprofile" ||
    { echo "tmux did not start" >&2; exit 1; }
  TERM_SOCKET_PATH=$(term_value '#{socket_path}')
  term_wait_re '^\$' 10 || term_fail "no shell prompt"
}

term_run() {
  term_tmux send-keys -l -- "$1"
  term_tmux send-keys Enter
}

term_keys() { term_tmux send-keys "$@"; }
term_literal() { term_tmux send-keys -l -- "$1"; }
term_hex() { term_tmux send-keys -H "$@"; }

term_screen() { term_tmux capture-pane -p; }
term_screen_e() { term_tmux capture-pane -p -e; }
term_value() { term_tmux display -p "$1"; }

# Polls until the check given as arguments succeeds; 1 after the deadline.
term_poll() {
  local secs=$1
  shift
  local deadline=$((SECONDS + secs))
  while :; do
    "$@" && return 0
    [ "$SECONDS" -ge "$deadline" ] && return 1
    sleep 0.02
  done
}

term_has_text() { term_screen | grep -qF -- "$1"; }
term_has_re() { term_screen | grep -qE -- "$1"; }
term_lacks_text() { ! term_has_text "$1"; }
term_has_value() { [ "$(term_value "$1")" = "$2" ]; }

term_wait_text() { term_poll "${2:-10}" term_has_text "$1"; }
term_wait_re() { term_poll "${2:-10}" term_has_re "$1"; }
term_wait_gone() { term_poll "${2:-10}" term_lacks_text "$1"; }
term_wait_value() { term_poll "${3:-10}" term_has_value "$1" "$2"; }

# Each cell of the screen with its colours, from the SGR sequences of
# capture-pane -e: fg and bg as colour numbers 0..255 (90..97 and 100..107 are
# 8..15), "d" for the terminal's default; bold 0 or 1.
term_cells() {
  term_tmux capture-pane -p -e -N | perl -e '
    binmode(STDIN, ":utf8"); binmode(STDOUT, ":utf8");
    my $row = 0;
    my ($fg, $bg, $bold) = ("d", "d", 0);  # carried from line to line
    while (my $line = <STDIN>) {
      chomp $line;
      my $col = 0;
      while (length $line) {
        if ($line =~ s/^\e\[([0-9;:]*)m//) {
          my @p = split /[;:]/, $1; @p = (0) unless @p;
          while (@p) {
            my $n = shift @p;
            if ($n eq "" || $n == 0) { ($fg, $bg, $bold) = ("d", "d", 0) }
            elsif ($n == 1) { $bold = 1 } elsif ($n == 22) { $bold = 0 }
            elsif ($n >= 30 && $n <= 37) { $fg = $n - 30 }
            elsif ($n >= 90 && $n <= 97) { $fg = $n - 82 }
            elsif ($n == 39) { $fg = "d" }
            elsif ($n >= 40 && $n <= 47) { $bg = $n - 40 }
            elsif ($n >= 100 && $n <= 107) { $bg = $n - 92 }
            elsif ($n == 49) { $bg = "d" }
            elsif (($n == 38 || $n == 48) && @p >= 2 && $p[0] == 5) {
              shift @p; my $c = shift @p; if ($n == 38) { $fg = $c } else { $bg = $c }
            }
          }
        } elsif ($line =~ s/^\e[^a-zA-Z]*[a-zA-Z]//) {
        } else {
          my $ch = substr($line, 0, 1, "");
          print "$row\t$col\t$fg\t$bg\t$bold\t$ch\n";
          $col++;
        }
      }
      $row++;
    }'
}

term_cell_colours() {
  term_cells | awk -F '\t' -v R="$1" -v C="$2" '$1 == R && $2 == C { print $3, $4, $5; exit }'
}
term_has_colours() { [ "$(term_cell_colours "$1" "$2")" = "$3" ]; }
term_wait_colours() { term_poll "${4:-10}" term_has_colours "$1" "$2" "$3"; }
term_is_screen() { [ "$(term_screen)" = "$1" ]; }
term_wait_screen() { term_poll "${2:-10}" term_is_screen "$1"; }

term_fail() {
  echo "FAIL: $1" >&2
  if [ -n "$TERM_SOCKET" ]; then
    echo "--- screen ---" >&2
    term_screen >&2 || true
    echo "--------------" >&2
  fi
  exit 1
}
