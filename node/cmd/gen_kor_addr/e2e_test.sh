#!/bin/sh
# End-to-end cases of the built gen_kor_addr command, each in a scratch HOME.
#
#   sh e2e_test.sh CMD TESTDATA [CASE...]
#
# Each case is a function case_NAME below; with no CASE every case runs.
# When E2E_EMULATOR is set (for a command built for another machine), the
# command runs through it: "$E2E_EMULATOR CMD ARG...". Exit status: 0 when
# all ran cases pass, 77 when the one case asked for does not apply on this
# system, 1 otherwise.
set -u

if [ "$#" -lt 2 ]; then
  echo "usage: sh e2e_test.sh CMD TESTDATA [CASE...]" >&2
  exit 2
fi
cmd=$1
testdata=$2
shift 2
# Split into words on purpose: the emulator and its options.
emulator=${E2E_EMULATOR:-}

addr_line='Kor P-chain address: P-kor1c7nxvmwh270a0xckteg3f29qmuxp6md4rqs688'
wrote_line='Wrote kor_genesis_valid.json'
fixture_src=$testdata/genesis_mainnet.json
fixture_out=$testdata/kor_genesis_valid.start-1700000000.json

scratch=$(mktemp -d "${TMPDIR:-/tmp}/gen_kor_addr_e2e.XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT
trap 'exit 1' HUP INT TERM

case_name=
failed=0
skipped=0

fail() {
  printf 'FAIL [%s]: %s\n' "$case_name" "$*" >&2
  failed=1
}

skip() {
  printf 'SKIP [%s]: %s\n' "$case_name" "$*" >&2
  skipped=1
}

# new_home NAME: a fresh home folder with the mainnet folder in it; sets
# $home, $dir, $src and $out.
new_home() {
  home=$scratch/$1
  dir=$home/work/mav/mainnet
  src=$dir/genesis_mainnet.json
  out=$dir/kor_genesis_valid.json
  mkdir -p "$dir"
}

# The words before the command that run it on chosen processors
# (on_processors); empty: on all of them.
pinned=

# run [ARG...]: runs the command with HOME=$home; its output goes to
# $scratch/stdout and $scratch/stderr, its exit status to $status.
run() {
  status=0
  HOME=$home $pinned $emulator "$cmd" "$@" >"$scratch/stdout" 2>"$scratch/stderr" ||
    status=$?
}

# on_processors N: prints the words that run a command on N of the
# processors this shell may run on ("taskset -c 0,1"); fails where there are
# fewer, or no taskset. The command plans its threads by how many it may
# run on: on one, it starts none.
on_processors() {
  command -v taskset >/dev/null 2>&1 || return 1
  list=$(taskset -pc $$ 2>/dev/null | sed 's/.*: *//') || return 1
  chosen=$(printf '%s\n' "$list" | tr ',' '\n' | awk -v n="$1" -F- '
    { last = NF > 1 ? $2 : $1; for (c = $1; c <= last && k < n; c++) { out = out (k ? "," : "") c; k++ } }
    END { if (k == n) print out }')
  [ -n "$chosen" ] || return 1
  printf 'taskset -c %s\n' "$chosen"
}

# large_source STAKERS ACCOUNTS: a parent genesis of that many stakers and
# C-chain accounts (about 100 and 70 bytes each), "alloc" not in key order.
large_source() {
  awk -v stakers="$1" -v accounts="$2" 'BEGIN {
    printf "{\n  \"initialStakers\": ["
    for (i = 0; i < stakers; i++) {
      printf "%s\n    {\n      \"nodeID\": \"NodeID-%032d\",\n", (i ? "," : ""), i
      printf "      \"rewardAddress\": \"X-mav1%038d\"\n    }", i
    }
    printf "\n  ],\n  \"cChainGenesis\": \"{\\\"alloc\\\":{"
    for (i = 0; i < accounts; i++) {
      printf "%s\\\"0x%040d\\\":{\\\"balance\\\":\\\"0x%d\\\"}", (i ? "," : ""), (i * 7919) % accounts, i
    }
    printf "},\\\"config\\\":{\\\"chainId\\\":1}}\"\n}\n"
  }'
}

file_mode() {
  stat -c %a "$1" 2>/dev/null || stat -f %Lp "$1"
}

file_mtime() {
  stat -c %Y "$1" 2>/dev/null || stat -f %m "$1"
}

file_inode() {
  ls -di "$1" | awk '{ print $1 }'
}

line_count() {
  wc -l <"$1" | tr -d ' '
}

expect_status() {
  [ "$status" -eq "$1" ] || fail "exit status $status, want $1"
}

# The stdout of a run that wrote the file: the two lines, nothing more.
expect_success_output() {
  expect_status 0
  printf '%s\n%s\n' "$addr_line" "$wrote_line" >"$scratch/want_stdout"
  cmp -s "$scratch/stdout" "$scratch/want_stdout" ||
    fail "stdout is not the address and confirmation lines: $(cat "$scratch/stdout")"
  [ -s "$scratch/stderr" ] && fail "stderr not empty: $(cat "$scratch/stderr")"
}

# expect_failure_output PREFIX: stdout is only the address line, stderr is
# one line starting with PREFIX, the exit status is 1.
expect_failure_output() {
  expect_status 1
  printf '%s\n' "$addr_line" >"$scratch/want_stdout"
  cmp -s "$scratch/stdout" "$scratch/want_stdout" ||
    fail "stdout is not the address line alone: $(cat "$scratch/stdout")"
  [ "$(line_count "$scratch/stderr")" = 1 ] ||
    fail "stderr is not one line: $(cat "$scratch/stderr")"
  case $(cat "$scratch/stderr") in
    "$1"*) ;;
    *) fail "stderr does not start with '$1': $(cat "$scratch/stderr")" ;;
  esac
}

# expect_stderr LINE: standard error is exactly LINE and a line feed.
expect_stderr() {
  printf '%s\n' "$1" >"$scratch/want_stderr"
  cmp -s "$scratch/stderr" "$scratch/want_stderr" ||
    fail "stderr is not '$1': $(cat "$scratch/stderr")"
}

# run_limited LIMITS [ARG...]: as run, under the ulimit options LIMITS
# (for example "-v 20000").
run_limited() {
  run_limits=$1
  shift
  status=0
  (
    # One limit a call: some shells take no more.
    # shellcheck disable=SC2086
    set -- $run_limits "$@"
    while [ "$#" -gt 0 ] && [ "${1#-}" != "$1" ]; do
      ulimit "$1" "$2" || exit 2
      shift 2
    done
    HOME=$home exec $pinned $emulator "$cmd" "$@"
  ) >"$scratch/stdout" 2>"$scratch/stderr" || status=$?
}

# Whether this system enforces a limit on address space and the command runs
# under a generous one: not on macOS, not under AddressSanitizer (which
# reserves terabytes), not under an emulator.
address_space_limits_work() {
  [ -z "$emulator" ] || return 1
  [ "$(uname)" = Linux ] || return 1
  new_home address_space_probe
  cp "$fixture_src" "$src"
  run_limited "-v 200000"
  [ "$status" = 0 ]
}

# waitfor FILE: waits up to 20 s for FILE to exist.
waitfor() {
  i=0
  while [ ! -e "$1" ] && [ "$i" -lt 200 ]; do
    sleep 0.1
    i=$((i + 1))
  done
  [ -e "$1" ]
}

# normalized FILE: FILE with its start time replaced by 0.
normalized() {
  sed 's/^  "startTime": [0-9][0-9]*$/  "startTime": 0/' "$1"
}

# start_time FILE: the value of the one "startTime" line of FILE.
start_time() {
  sed -n 's/^  "startTime": \([0-9][0-9]*\)$/\1/p' "$1"
}

# expect_fixture_output FILE: FILE is the fixture's derived file with
# another start time, and ends with its closing brace.
expect_fixture_output() {
  [ -f "$1" ] || { fail "$1 not written"; return; }
  [ "$(start_time "$1" | wc -l | tr -d ' ')" = 1 ] ||
    fail "$1 has no single startTime line"
  # Both sides go through the same sed, which may add a last line feed.
  sed 's/^  "startTime": [0-9][0-9]*$/  "startTime": 1700000000/' "$1" \
    >"$scratch/got.json"
  sed 's/^  "startTime": [0-9][0-9]*$/  "startTime": 1700000000/' \
    "$fixture_out" >"$scratch/want.json"
  cmp -s "$scratch/got.json" "$scratch/want.json" ||
    fail "$1 is not the fixture's derived file: $(diff "$scratch/want.json" "$scratch/got.json" | head -20)"
  [ "$(tail -c 1 "$1")" = "}" ] || fail "$1 does not end with '}'"
}

case_normal() {
  new_home normal
  cp "$fixture_src" "$src"
  before=$(date +%s)
  run
  after=$(date +%s)
  expect_success_output
  expect_fixture_output "$out"
  t=$(start_time "$out")
  if [ -n "$t" ]; then
    [ "$t" -ge "$before" ] && [ "$t" -le "$after" ] ||
      fail "startTime $t not in [$before, $after]"
  fi
  cmp -s "$src" "$fixture_src" || fail "the source was changed"
  [ "$(ls "$dir" | wc -l | tr -d ' ')" = 2 ] ||
    fail "other files beside source and output: $(ls "$dir")"
}

case_missing_source() {
  new_home missing_source
  run
  expect_failure_output "gen_kor_addr: cannot read $src: No such file or directory"
  expect_stderr "gen_kor_addr: cannot read $src: No such file or directory; the parent network's mainnet genesis is expected at this path"
  [ -e "$out" ] && fail "derived file created"
}

case_missing_folder() {
  home=$scratch/missing_folder
  mkdir -p "$home"
  run
  expect_failure_output "gen_kor_addr: cannot read $home/work/mav/mainnet/genesis_mainnet.json: No such file or directory"
  [ -e "$home/work" ] && fail "a folder was created: $(find "$home")"
}

case_invalid_json() {
  new_home invalid_json
  printf '{\n  "initialStakers": [],\n  "cChainGenesis" "{}"\n}' >"$src"
  run
  expect_failure_output "gen_kor_addr: $src: not valid JSON: line 3, column 19: "
  [ -e "$out" ] && fail "derived file created"

  # An existing derived file is left as it was.
  printf 'old content' >"$out"
  touch -t 200001020304 "$out"
  mtime=$(file_mtime "$out")
  run
  expect_failure_output "gen_kor_addr: $src: not valid JSON: "
  [ "$(cat "$out")" = "old content" ] || fail "existing derived file changed"
  [ "$(file_mtime "$out")" = "$mtime" ] || fail "existing derived file touched"
}

case_bad_stakers() {
  new_home bad_stakers
  printf '%s' '{"initialStakers":[{"nodeID":"a"},7],"cChainGenesis":"{\"config\":{}}"}' >"$src"
  run
  expect_failure_output "gen_kor_addr: $src: \"initialStakers\" must be an array of objects (element 2 is a number)"
  [ -e "$out" ] && fail "derived file created"
}

case_bad_cchain() {
  new_home bad_cchain
  printf '%s' '{"initialStakers":[],"cChainGenesis":{"config":{}}}' >"$src"
  run
  expect_failure_output "gen_kor_addr: $src: \"cChainGenesis\" must be a text holding a JSON object"
  [ -e "$out" ] && fail "derived file created"
}

case_unreadable_source() {
  new_home unreadable_source
  cp "$fixture_src" "$src"
  # Root reads any file: as root, the run is another user's.
  chmod 755 "$scratch"
  chmod -R a+rX "$home"
  chmod 000 "$src"
  if ! as_other_user; then
    skip "running as root, and no other user can run $cmd here (setpriv, nobody)"
    return
  fi
  expect_failure_output "gen_kor_addr: cannot read $src: Permission denied"
  [ -e "$out" ] && fail "derived file created"
}

case_new_file_mode() {
  # 0644 less the umask: 027 takes group write (which 0644 lacks) as well
  # as other read, and 000 shows the mode itself.
  for mask_mode in 027:640 022:644 000:644; do
    mask=${mask_mode%:*}
    want=${mask_mode#*:}
    new_home "new_file_mode_$mask"
    cp "$fixture_src" "$src"
    status=0
    (umask "$mask" && HOME=$home exec $emulator "$cmd") >"$scratch/stdout" \
      2>"$scratch/stderr" || status=$?
    expect_success_output
    [ "$(file_mode "$out")" = "$want" ] ||
      fail "mode $(file_mode "$out") under umask $mask, want $want"
  done
}

case_existing_mode() {
  new_home existing_mode
  cp "$fixture_src" "$src"
  printf 'old' >"$out"
  chmod 600 "$out"
  inode=$(file_inode "$out")
  status=0
  (umask 022 && HOME=$home exec $emulator "$cmd") >"$scratch/stdout" 2>"$scratch/stderr" ||
    status=$?
  expect_success_output
  [ "$(file_mode "$out")" = 600 ] ||
    fail "mode $(file_mode "$out"), want the existing file's 600"
  [ "$(file_inode "$out")" = "$inode" ] ||
    fail "the file was replaced by another one, not written in place"
  expect_fixture_output "$out"
}

case_longer_file() {
  new_home longer_file
  cp "$fixture_src" "$src"
  awk 'BEGIN { for (i = 0; i < 2000; i++) print "0123456789abcdefghijklmnopqrstuvwxyz" }' >"$out"
  run
  expect_success_output
  expect_fixture_output "$out"
}

case_output_is_folder() {
  new_home output_is_folder
  cp "$fixture_src" "$src"
  mkdir "$out"
  run
  expect_failure_output "gen_kor_addr: cannot write $out: Is a directory"
  [ -d "$out" ] || fail "the folder in place of the output is gone"
}

case_output_device_full() {
  if [ ! -c /dev/full ]; then
    skip "no /dev/full"
    return
  fi
  new_home output_device_full
  cp "$fixture_src" "$src"
  ln -s /dev/full "$out"
  run
  expect_failure_output "gen_kor_addr: cannot write $out: "
  grep -q 'No space left on device' "$scratch/stderr" ||
    fail "stderr does not say the device is full: $(cat "$scratch/stderr")"
  [ -L "$out" ] || fail "the link in place of the output was replaced"
}

# The write error path on every system: past a file-size limit a write
# fails with EFBIG, since the command ignores SIGXFSZ (which would otherwise
# kill it without a word).
case_output_file_size_limit() {
  new_home output_file_size_limit
  cp "$fixture_src" "$src"
  status=0
  # 1 block is 512 or 1024 bytes, as the shell counts; the derived file is
  # longer, the two lines on stdout and stderr are shorter.
  (ulimit -f 1 && HOME=$home exec $emulator "$cmd") \
    >"$scratch/stdout" 2>"$scratch/stderr" || status=$?
  expect_failure_output "gen_kor_addr: cannot write $out: File too large"
}

case_arguments_ignored() {
  new_home arguments_ignored
  cp "$fixture_src" "$src"
  run foo --bar
  expect_success_output
  expect_fixture_output "$out"
}

case_two_runs() {
  new_home two_runs
  cp "$fixture_src" "$src"
  run
  expect_success_output
  cp "$out" "$scratch/first.json"
  t1=$(start_time "$out")
  [ -n "$t1" ] || { fail "no startTime in the first file"; return; }
  while [ "$(date +%s)" -le "$t1" ]; do
    sleep 1
  done
  run
  expect_success_output
  t2=$(start_time "$out")
  [ -n "$t2" ] && [ "$t2" -gt "$t1" ] ||
    fail "second startTime '$t2' not after the first, $t1"
  diff "$scratch/first.json" "$out" | grep '^[<>]' >"$scratch/diff"
  printf '<   "startTime": %s\n>   "startTime": %s\n' "$t1" "$t2" \
    >"$scratch/want_diff"
  cmp -s "$scratch/diff" "$scratch/want_diff" ||
    fail "the files differ in more than startTime: $(cat "$scratch/diff")"
}

case_home_inserted_unchanged() {
  # A folder whose name has a dollar sign, and a trailing slash, so that
  # the path holds "$X" and "//".
  home_dir=$scratch/h\$X
  new_home 'h$X'
  home=$home_dir/
  cp "$fixture_src" "$src"
  run
  expect_success_output
  expect_fixture_output "$out"

  rm "$src"
  run
  expect_failure_output "gen_kor_addr: cannot read $home_dir//work/mav/mainnet/genesis_mainnet.json: "
}

# With HOME unset or empty the command reads
# /work/mav/mainnet/genesis_mainnet.json, says it cannot, and creates
# nothing. The case needs /work/mav absent: the command must not find a
# real file there (it would read it and write beside it), so on a machine
# that has /work/mav the case is skipped.
case_home_unset() {
  if [ -e /work/mav ]; then
    skip "needs /work/mav absent: with HOME unset the command reads /work/mav/... and must not find a real file there"
    return
  fi
  for how in unset empty; do
    status=0
    if [ "$how" = unset ]; then
      (unset HOME && exec $emulator "$cmd") >"$scratch/stdout" 2>"$scratch/stderr" ||
        status=$?
    else
      HOME='' $emulator "$cmd" >"$scratch/stdout" 2>"$scratch/stderr" || status=$?
    fi
    expect_failure_output "gen_kor_addr: cannot read /work/mav/mainnet/genesis_mainnet.json: "
  done
  [ -e /work/mav ] && fail "/work/mav was created"
}

# as_other_user [ARG...]: runs the command with HOME=$home as a user who is
# not root (nobody, when this shell is root), output to $scratch; sets
# $status. That user runs a copy in $scratch, which it can reach when the
# build tree is in a folder of root's alone. Returns 1 when no such user
# can run the command here.
as_other_user() {
  if [ "$(id -u)" != 0 ]; then
    run "$@"
    return 0
  fi
  command -v setpriv >/dev/null 2>&1 || return 1
  id nobody >/dev/null 2>&1 || return 1
  as_nobody="setpriv --reuid=$(id -u nobody) --regid=$(id -g nobody) --clear-groups"
  cp "$cmd" "$scratch/cmd_of_other_user" && chmod 755 "$scratch/cmd_of_other_user" || return 1
  $as_nobody test -x "$scratch/cmd_of_other_user" || return 1
  status=0
  HOME=$home $as_nobody $emulator "$scratch/cmd_of_other_user" "$@" >"$scratch/stdout" \
    2>"$scratch/stderr" || status=$?
}

# Each failure a user meets first, as the one line the command gives: the
# file and the reason, then what to do where the reason does not say it.
# The rows without HOME read /work/mav/mainnet/genesis_mainnet.json, so
# they run only where /work/mav is absent (as in case_home_unset).
case_messages() {
  expected="the parent network's mainnet genesis is expected at this path"
  # Another user must reach the homes of the last row.
  chmod 755 "$scratch"
  for row in no_home empty_home home_missing no_source empty_source cut_short byte_order_mark \
    folder_source not_json derived_folder derived_folder_missing derived_folder_read_only; do
    new_home "messages_$row"
    case $row in
      no_home | empty_home | home_missing | no_source) ;;
      *) cp "$fixture_src" "$src" ;;
    esac
    case $row in
      no_home | empty_home)
        if [ -e /work/mav ]; then
          skip "$row: needs /work/mav absent"
          continue
        fi
        status=0
        if [ "$row" = no_home ]; then
          (unset HOME && exec $emulator "$cmd") >"$scratch/stdout" 2>"$scratch/stderr" ||
            status=$?
          how="not set"
        else
          HOME='' $emulator "$cmd" >"$scratch/stdout" 2>"$scratch/stderr" || status=$?
          how=empty
        fi
        want="gen_kor_addr: cannot read /work/mav/mainnet/genesis_mainnet.json: No such file or directory; $expected; HOME is $how, so the path has nothing in place of \$HOME"
        ;;
      no_source)
        run
        want="gen_kor_addr: cannot read $src: No such file or directory; $expected"
        ;;
      home_missing)
        status=0
        HOME=$scratch/no_such_home $emulator "$cmd" >"$scratch/stdout" 2>"$scratch/stderr" || status=$?
        want="gen_kor_addr: cannot read $scratch/no_such_home/work/mav/mainnet/genesis_mainnet.json: No such file or directory; the home folder $scratch/no_such_home (HOME) does not exist"
        ;;
      empty_source)
        : >"$src"
        run
        want="gen_kor_addr: $src: the file is empty; $expected"
        ;;
      cut_short)
        # The fixture's first 1000 bytes end in its C-chain genesis's
        # string, 81 bytes into its 42nd line.
        head -c 1000 "$fixture_src" >"$scratch/cut"
        mv "$scratch/cut" "$src"
        run
        want="gen_kor_addr: $src: not valid JSON: the text ends after 1000 bytes (line 42, column 82), before it is complete (unterminated text); it may have been cut short"
        ;;
      byte_order_mark)
        { printf '\357\273\277'; cat "$fixture_src"; } >"$scratch/bom"
        mv "$scratch/bom" "$src"
        run
        want="gen_kor_addr: $src: not valid JSON: it begins with a byte order mark (EF BB BF), which a JSON text may not have; save it without one"
        ;;
      folder_source)
        rm "$src"
        mkdir "$src"
        run
        want="gen_kor_addr: cannot read $src: Is a directory"
        ;;
      not_json)
        printf 'genesis\n' >"$src"
        run
        want="gen_kor_addr: $src: not valid JSON: line 1, column 1: expected a value"
        ;;
      derived_folder)
        mkdir "$out"
        run
        want="gen_kor_addr: cannot write $out: Is a directory"
        ;;
      derived_folder_missing)
        # The folder is moved away once the source is open, before the
        # derived file is opened in it.
        if ! hook_usable; then
          skip "$row: the command cannot be held here (no preload hook)"
          continue
        fi
        run_held read:1 || continue
        mv "$dir" "$home/moved"
        resume
        want="gen_kor_addr: cannot write $out: No such file or directory; the folder $dir must exist (none is created)"
        [ -e "$dir" ] && fail "$row: a folder was created"
        ;;
      derived_folder_read_only)
        chmod -R a+rX "$home"
        chmod 555 "$dir"
        if ! as_other_user; then
          skip "$row: running as root, and no other user can run $cmd here (setpriv, nobody)"
          continue
        fi
        want="gen_kor_addr: cannot write $out: Permission denied"
        [ -e "$out" ] && fail "$row: derived file created"
        ;;
    esac
    case_name_was=$case_name
    case_name="messages: $row"
    expect_failure_output "gen_kor_addr: "
    expect_stderr "$want"
    case_name=$case_name_was
  done
}

# Each line reaches standard output in one write of its own.
case_stdout_one_write_per_line() {
  if ! command -v strace >/dev/null 2>&1 ||
     ! strace -o /dev/null true >/dev/null 2>&1; then
    skip "strace not usable"
    return
  fi
  new_home stdout_one_write_per_line
  cp "$fixture_src" "$src"
  status=0
  # A leak check cannot run under ptrace; sanitizer builds skip it here.
  HOME=$home ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 \
    strace -qq -s 256 -e trace=write,writev -e signal=none \
    -o "$scratch/trace" \
    $emulator "$cmd" >"$scratch/stdout" 2>"$scratch/stderr" || status=$?
  expect_success_output
  grep -E '^writev?\(1,' "$scratch/trace" | sed 's/) *= /) = /' \
    >"$scratch/writes"
  printf 'write(1, "%s\\n", %d) = %d\nwrite(1, "%s\\n", %d) = %d\n' \
    "$addr_line" 66 66 "$wrote_line" 29 29 >"$scratch/want_writes"
  cmp -s "$scratch/writes" "$scratch/want_writes" ||
    fail "writes to stdout: $(cat "$scratch/writes")"
}

# A derived path that leads to the source, through a symbolic link or a
# hard link, is refused before anything is truncated.
case_derived_is_source() {
  for how in symbolic hard; do
    new_home "derived_is_source_$how"
    cp "$fixture_src" "$src"
    if [ "$how" = symbolic ]; then
      ln -s genesis_mainnet.json "$out"
    else
      ln "$src" "$out"
    fi
    run
    expect_failure_output "gen_kor_addr: cannot write $out: "
    expect_stderr "gen_kor_addr: cannot write $out: the derived file is the source file"
    cmp -s "$src" "$fixture_src" || fail "$how link: the source was changed"
  done
}

# Standard output sent to the derived file would be written into the
# document: refused, whether the shell truncated the file or appends to it.
case_stdout_is_derived() {
  new_home stdout_is_derived
  cp "$fixture_src" "$src"
  status=0
  HOME=$home $emulator "$cmd" >"$out" 2>"$scratch/stderr" || status=$?
  expect_status 1
  expect_stderr "gen_kor_addr: cannot write $out: standard output is the derived file"
  printf '%s\n' "$addr_line" >"$scratch/want"
  cmp -s "$out" "$scratch/want" || fail "after >: $(cat "$out")"

  printf 'old\n' >"$out"
  status=0
  HOME=$home $emulator "$cmd" >>"$out" 2>"$scratch/stderr" || status=$?
  expect_status 1
  expect_stderr "gen_kor_addr: cannot write $out: standard output is the derived file"
  printf 'old\n%s\n' "$addr_line" >"$scratch/want"
  cmp -s "$out" "$scratch/want" || fail "after >>: $(cat "$out")"
}

# Under every address-space limit from too little to enough, with an old
# derived file present: a run that got as far as the address line either
# writes the whole file, or fails with one line saying memory ran out and
# leaves the old file as it was. Never an abort, never an emptied file.
case_memory_limit_sweep() {
  if ! address_space_limits_work; then
    skip "no enforced address-space limit the command can run under"
    return
  fi
  new_home memory_limit_sweep
  cp "$fixture_src" "$src"
  seen=
  kb=2048
  while :; do
    printf 'old' >"$out"
    run_limited "-v $kb"
    if [ ! -s "$scratch/stdout" ]; then
      # The process could not start (the loader, the C++ runtime).
      # (The loader says so and exits with 127.)
      [ "$status" = 1 ] || [ "$status" = 127 ] || fail "$kb KiB: exit $status without the address line"
    elif [ "$status" = 0 ]; then
      expect_success_output
      expect_fixture_output "$out"
      break
    else
      expect_failure_output "gen_kor_addr: "
      case $(cat "$scratch/stderr") in
        "gen_kor_addr: cannot read $src: "*) kind=read ;;
        "gen_kor_addr: $src: not enough memory to read it ("*) kind=read ;;
        "gen_kor_addr: $src: not enough memory to derive the genesis") kind=derive ;;
        "gen_kor_addr: cannot write $out: not enough memory") kind=write ;;
        "gen_kor_addr: not enough memory") kind=other ;;
        *) kind=; fail "$kb KiB: $(cat "$scratch/stderr")" ;;
      esac
      case " $seen " in *" $kind "*) ;; *) seen="$seen $kind" ;; esac
    fi
    [ "$(cat "$out")" = old ] || [ "$status" = 0 ] ||
      fail "$kb KiB: exit $status and the old derived file changed"
    [ "$failed" = 0 ] || return
    kb=$((kb + 32))
    if [ "$kb" -gt 200000 ]; then
      fail "no success up to 200000 KiB"
      return
    fi
  done
  for kind in derive write; do
    case " $seen " in
      *" $kind "*) ;;
      *) fail "no limit made the $kind step run out of memory (seen:$seen)" ;;
    esac
  done
}

# A staker nested 5,000 deep, whose writing needs memory of its own: under
# every address-space limit from too little to enough, a run either writes
# the whole file, or fails with one line; never "Wrote" with a part of it.
case_memory_limit_deep_source() {
  if ! address_space_limits_work; then
    skip "no enforced address-space limit the command can run under"
    return
  fi
  new_home memory_limit_deep_source
  awk 'BEGIN {
    printf "{\"initialStakers\":[{\"nodeID\":\"a\",\"deep\":"
    for (i = 0; i < 5000; i++) printf "["
    for (i = 0; i < 5000; i++) printf "]"
    printf "}],\"cChainGenesis\":\"{\\\"config\\\":{}}\"}"
  }' >"$src"
  run
  expect_success_output
  normalized "$out" >"$scratch/want"
  seen_write=
  kb=2048
  while [ "$kb" -le 200000 ]; do
    rm -f "$out"
    run_limited "-v $kb"
    if [ "$status" = 0 ]; then
      normalized "$out" | cmp -s - "$scratch/want" ||
        fail "$kb KiB: exit 0 with a file that is not the whole document"
      break
    fi
    case $(cat "$scratch/stderr") in
      "gen_kor_addr: cannot write $out: not enough memory") seen_write=1 ;;
    esac
    kb=$((kb + 64))
  done
  [ -n "$seen_write" ] || fail "no limit made the write run out of memory"
}

# A run on a source of 19 MB, large enough for every thread of the plan, on
# one processor, two, and all this one may run on (on_processors), under an
# address-space limit: $1 a limit in KiB; sets $verdict for each count to
# "wrote" (the whole file, the same bytes at every count) or the failure
# line, and fails a run that died by a signal.
verdicts_at_every_count() {
  verdict=
  for n in 1 2 all; do
    pinned=
    if [ "$n" != all ]; then
      pinned=$(on_processors "$n") || continue
    fi
    rm -f "$out"
    run_limited "-v $1"
    pinned=
    if [ "$status" -gt 1 ]; then
      fail "$1 KiB on $n processors: exit $status: $(cat "$scratch/stderr")"
      return
    fi
    v=$(cat "$scratch/stderr")
    if [ "$status" = 0 ]; then
      normalized "$out" | cmp -s - "$scratch/want" || fail "$1 KiB on $n processors: wrote other bytes"
      v=wrote
    fi
    verdict="$verdict|$v"
  done
}

# Threads start only where they fit: under an address-space limit, a run on
# any number of processors gives the verdict a run on one gives, from the
# least limit one processor derives the file under to one that leaves room
# for every thread.
case_memory_limit_same_at_every_processor_count() {
  if ! address_space_limits_work || ! on_processors 2 >/dev/null; then
    skip "no enforced address-space limit the command can run under, or not two processors"
    return
  fi
  new_home memory_limit_same_at_every_processor_count
  large_source 2000 260000 >"$src"
  settle "$src"
  run
  expect_success_output
  normalized "$out" >"$scratch/want"
  # The least limit (in steps of 2 MiB) under which one processor derives.
  pinned=$(on_processors 1)
  low=2048
  high=400000
  while [ $((high - low)) -gt 2048 ]; do
    mid=$(((low + high) / 2))
    run_limited "-v $mid"
    if [ "$status" = 0 ]; then high=$mid; else low=$mid; fi
  done
  pinned=
  size_kb=$(($(wc -c <"$src") / 1024))
  for kb in $((high - 4096)) "$high" $((high + 8192)) $((3 * size_kb + 262144 + 4096)) 2000000; do
    verdicts_at_every_count "$kb"
    [ "$failed" = 0 ] || return
    first=${verdict#|}
    first=${first%%|*}
    case "$verdict" in
      *"|$first") ;;
    esac
    printf '%s\n' "${verdict#|}" | tr '|' '\n' | sort -u >"$scratch/verdicts"
    [ "$(line_count "$scratch/verdicts")" = 1 ] ||
      fail "$kb KiB: the verdict depends on the processors: $(cat "$scratch/verdicts")"
    [ "$kb" -lt "$high" ] || [ "$first" = wrote ] || fail "$kb KiB: not derived: $first"
  done
}

# Small stack limits: the bundled sample, a staker nested 10,000 deep, and a
# source of 19 MB read with threads, under `ulimit -s` of 20 KiB to 64 KiB:
# the whole file, or the line that says the limit is too small, never a
# signal.
case_small_stack_limits() {
  if [ -n "$emulator" ]; then
    skip "an emulator gives the program a stack of its own, whatever ulimit -s says"
    return
  fi
  new_home small_stack_limits
  cp "$fixture_src" "$src"
  run_limited "-s 64"
  s64=$status
  run_limited "-s 20"
  if [ "$s64" != 0 ] || grep -q Sanitizer "$scratch/stderr"; then
    skip "a sanitizer's build, which takes more stack and reports running out of it itself"
    return
  fi
  for what in sample deep large; do
    case $what in
      sample) cp "$fixture_src" "$src" ;;
      deep)
        awk 'BEGIN {
          printf "{\"initialStakers\":[{\"nodeID\":\"a\",\"deep\":"
          for (i = 0; i < 9997; i++) printf "["
          for (i = 0; i < 9997; i++) printf "]"
          printf "}],\"cChainGenesis\":\"{\\\"config\\\":{}}\"}"
        }' >"$src"
        ;;
      large) large_source 2000 260000 >"$src" ;;
    esac
    settle "$src"
    run
    expect_success_output
    normalized "$out" >"$scratch/want"
    for kb in 20 24 32 64; do
      rm -f "$out"
      run_limited "-s $kb"
      if [ "$status" = 0 ]; then
        normalized "$out" | cmp -s - "$scratch/want" || fail "$what at $kb KiB: wrote other bytes"
      else
        expect_failure_output "gen_kor_addr: "
        expect_stderr "gen_kor_addr: the stack limit (ulimit -s) of $kb KiB is too small for this run"
      fi
    done
    [ "$failed" = 0 ] || return
  done
}

# A guess that is wrong costs nothing a limit can see: a source of 20 MB
# whose first staker holds a member "cChainGenesis" with a text of 10 MB
# (an array of five million elements), the real C-chain genesis after it,
# gives under every address-space limit the verdict of the same source with
# that key misspelled, on any number of processors.
case_wrong_guess_under_memory_limit() {
  if ! address_space_limits_work || ! on_processors 2 >/dev/null; then
    skip "no enforced address-space limit the command can run under, or not two processors"
    return
  fi
  new_home wrong_guess_under_memory_limit
  for key in cChainGenesiz cChainGenesis; do
    awk -v key="$key" 'BEGIN {
      printf "{\n  \"initialStakers\": [\n    {\n      \"%s\": \"{\\\"a\\\":[1", key
      for (i = 1; i < 5000000; i++) printf ",1"
      printf "]}\"\n    }\n  ],\n  \"cChainGenesis\": \"{\\\"alloc\\\":{"
      for (i = 0; i < 100000; i++)
        printf "%s\\\"0x%040d\\\":{\\\"balance\\\":\\\"0x%d\\\"}", (i ? "," : ""), (i * 7919) % 100000, i
      printf "},\\\"config\\\":{}}\"\n}\n"
    }' >"$scratch/$key.json"
  done
  cp "$scratch/cChainGenesiz.json" "$src"
  settle "$src"
  # The least limit (in steps of 4 MiB) under which the misspelled source is
  # derived, on all processors.
  low=2048
  high=600000
  while [ $((high - low)) -gt 4096 ]; do
    mid=$(((low + high) / 2))
    run_limited "-v $mid"
    if [ "$status" = 0 ]; then high=$mid; else low=$mid; fi
  done
  for kb in "$low" "$high" $((high + 16384)) 2000000; do
    for key in cChainGenesiz cChainGenesis; do
      cp "$scratch/$key.json" "$src"
      settle "$src"
      run
      normalized "$out" >"$scratch/want"
      verdicts_at_every_count "$kb"
      [ "$failed" = 0 ] || return
      eval "verdict_$key=\$verdict"
    done
    # shellcheck disable=SC2154
    [ "$verdict_cChainGenesis" = "$verdict_cChainGenesiz" ] ||
      fail "$kb KiB: the guess changes the verdict: $verdict_cChainGenesis against $verdict_cChainGenesiz"
  done
}

# A source that looks like JSON in its first bytes but is a TiB long
# (sparse) cannot be held: refused with its size, nothing written.
case_source_too_large() {
  if ! address_space_limits_work; then
    skip "no enforced address-space limit the command can run under"
    return
  fi
  new_home source_too_large
  { printf '{"initialStakers": ['
    awk 'BEGIN { for (i = 0; i < 1000; i++) printf "%070d\n", 0 }' | tr 0 ' '
  } >"$src"
  dd if=/dev/null of="$src" bs=1 seek=1099511627776 2>/dev/null
  run_limited "-v 500000 -t 20"
  expect_failure_output "gen_kor_addr: "
  expect_stderr "gen_kor_addr: $src: not enough memory to read it (1099511627776 bytes)"
  [ -e "$out" ] && fail "derived file created"
}

# A source that never ends, or is huge, and shows from its first bytes that
# it is not JSON is refused at once: no endless read, no memory set aside.
case_source_not_json_from_the_start() {
  limits="-t 20"
  address_space_limits_work && limits="-t 20 -v 100000"
  new_home source_not_json_from_the_start
  for what in /dev/zero sparse; do
    rm -f "$src"
    if [ "$what" = sparse ]; then
      # 2 GiB of NUL bytes.
      dd if=/dev/null of="$src" bs=1 seek=2147483648 2>/dev/null
    else
      ln -s /dev/zero "$src"
    fi
    run_limited "$limits"
    expect_failure_output "gen_kor_addr: "
    expect_stderr "gen_kor_addr: $src: not valid JSON: line 1, column 1: expected a value"
    [ -e "$out" ] && fail "$what: derived file created"
  done
}

# Standard output is a pipe whose reader has gone: the write fails with
# EPIPE (SIGPIPE is ignored) and the run ends there, with its one line.
case_stdout_reader_gone() {
  if ! command -v python3 >/dev/null 2>&1; then
    skip "no python3"
    return
  fi
  new_home stdout_reader_gone
  cp "$fixture_src" "$src"
  status=0
  # Python's child processes start with SIGPIPE at its default.
  HOME=$home python3 -c '
import os, subprocess, sys
r, w = os.pipe()
os.close(r)
p = subprocess.run(sys.argv[1:], stdout=w, stderr=subprocess.PIPE)
sys.stderr.buffer.write(p.stderr)
sys.exit(p.returncode if p.returncode >= 0 else 128 - p.returncode)
' $emulator "$cmd" 2>"$scratch/stderr" || status=$?
  expect_status 1
  expect_stderr "gen_kor_addr: cannot write to standard output: Broken pipe"
  [ -e "$out" ] && fail "derived file created after the address line failed"
}

# While another process holds the lock on the derived file, a run says it
# waits and leaves the file alone; then it writes the whole document.
case_derived_locked() {
  if ! command -v flock >/dev/null 2>&1; then
    skip "no flock command"
    return
  fi
  new_home derived_locked
  cp "$fixture_src" "$src"
  printf 'old' >"$out"
  flock "$out" sh -c "touch '$scratch/locked'; while [ ! -e '$scratch/release' ]; do sleep 0.1; done" &
  holder=$!
  waitfor "$scratch/locked" || fail "the lock was not taken"
  status=0
  HOME=$home $emulator "$cmd" >"$scratch/stdout" 2>"$scratch/stderr" &
  run_pid=$!
  i=0
  while [ ! -s "$scratch/stderr" ] && [ "$i" -lt 200 ]; do
    sleep 0.1
    i=$((i + 1))
  done
  expect_stderr "gen_kor_addr: waiting for another run to finish writing $out"
  [ "$(cat "$out")" = old ] || fail "the file changed while another held its lock"
  touch "$scratch/release"
  wait "$holder"
  wait "$run_pid" || status=$?
  expect_status 0
  printf '%s\n%s\n' "$addr_line" "$wrote_line" >"$scratch/want_stdout"
  cmp -s "$scratch/stdout" "$scratch/want_stdout" || fail "stdout: $(cat "$scratch/stdout")"
  expect_fixture_output "$out"
}

# Two runs at once, the source changed between them: the second starts while
# the first is writing a long document, and waits for it (a second run that
# truncated the file then would leave a broken file behind). The file ends
# as the second run's document, whole.
case_overlapping_runs() {
  # big_source TAG N: a source with N stakers named after TAG.
  big_source() {
    awk -v tag="$1" -v n="$2" 'BEGIN {
      printf "{\"initialStakers\":["
      for (i = 0; i < n; i++)
        printf "%s{\"nodeID\":\"NodeID-%s-%d\",\"weight\":%d}", (i ? "," : ""), tag, i, i
      printf "],\"cChainGenesis\":\"{\\\"config\\\":{}}\"}"
    }'
  }
  new_home overlap_second_alone
  big_source B 20000 >"$src"
  run
  expect_success_output
  normalized "$out" >"$scratch/want"

  new_home overlapping_runs
  big_source A 600000 >"$src"
  big_source B 20000 >"$scratch/source_B"
  HOME=$home $emulator "$cmd" >"$scratch/stdout_A" 2>"$scratch/stderr_A" &
  first=$!
  # Until the first run has begun to write its document.
  i=0
  while [ ! -s "$out" ] && [ "$i" -lt 1000000 ]; do
    i=$((i + 1))
  done
  mv "$scratch/source_B" "$src"
  status=0
  HOME=$home $emulator "$cmd" >"$scratch/stdout_B" 2>"$scratch/stderr_B" || status=$?
  [ "$status" = 0 ] || fail "second run: exit $status: $(cat "$scratch/stderr_B")"
  status=0
  wait "$first" || status=$?
  [ "$status" = 0 ] || fail "first run: exit $status: $(cat "$scratch/stderr_A")"
  normalized "$out" >"$scratch/got"
  cmp -s "$scratch/got" "$scratch/want" ||
    fail "the file is not the second run's document ($(wc -c <"$out") bytes, $(tr -d '\n\040-\176' <"$out" | wc -c) other bytes)"
}

# A home folder whose name holds a line feed, ESC and BEL: the message
# quotes the path and shows those bytes escaped, on one line.
case_home_control_bytes() {
  home=$(printf '%s/h\nx\033\007' "$scratch")
  run
  expect_failure_output "gen_kor_addr: cannot read "
  expect_stderr "gen_kor_addr: cannot read \"$scratch/h\\nx\\x1b\\x07/work/mav/mainnet/genesis_mainnet.json\": No such file or directory; the home folder \"$scratch/h\\nx\\x1b\\x07\" (HOME) does not exist"
}

# The clock read as whole seconds: right at 2^33 seconds (in 2242) and past
# the end of a 64-bit count of nanoseconds (2262), at 2^34.
case_clock_far_ahead() {
  if ! command -v faketime >/dev/null 2>&1; then
    skip "no faketime"
    return
  fi
  if [ -n "$emulator" ]; then
    skip "the clock of an emulated program cannot be faked"
    return
  fi
  new_home clock_far_ahead
  cp "$fixture_src" "$src"
  for at in '2242-03-16 12:56:32=8589934592' '2514-05-30 01:53:04=17179869184'; do
    date=${at%=*}
    want=${at#*=}
    status=0
    # Under AddressSanitizer its allocator reads the clock when it first
    # maps a region, and libfaketime's first clock call allocates: that
    # deadlocks, so the allocator is told not to time its releases.
    HOME=$home TZ=UTC \
      ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0:allocator_release_to_os_interval_ms=-1 \
      faketime "$date" "$cmd" >"$scratch/stdout" 2>"$scratch/stderr" || status=$?
    expect_success_output
    t=$(start_time "$out")
    [ -n "$t" ] && [ "$t" -ge "$want" ] && [ "$t" -le $((want + 10)) ] ||
      fail "at $date: startTime '$t', want $want"
  done
}

# Of a key given twice in a large object of the C-chain genesis, far apart
# and both not as the writer puts them, the later one counts, wherever in
# memory the command keeps them: with 12000 members the trees fill several
# blocks of memory, which need not lie in the order they were taken.
case_repeated_key_far_apart() {
  new_home repeated_key_far_apart
  awk 'BEGIN {
    printf "{\"initialStakers\":[],\"cChainGenesis\":\"{\\\"config\\\":{},\\\"a\\\":{"
    for (i = 0; i < 12000; i++) {
      printf "%s\\\"m%d\\\":[1.0]", (i ? "," : ""), i
      if (i == 4000) printf ",\\\"k\\\":[1.0]"
      if (i == 8000) printf ",\\\"k\\\":[2.0]"
    }
    printf "}}\"}"
  }' >"$src"
  run
  expect_success_output
  grep -q '\\"k\\":\[2\]' "$out" || fail "the earlier \"k\" was kept: $(grep -o '\\"k\\":[^,]*' "$out")"
  [ "$(grep -o '\\"k\\"' "$out" | wc -l | tr -d ' ')" = 1 ] || fail "\"k\" not written once"
}

# Standard output and the derived path both /dev/null: not the same file in
# the sense that matters (a device, where nothing is truncated or mixed), so
# the run writes and succeeds.
case_stdout_and_derived_null() {
  if [ ! -c /dev/null ]; then
    skip "no /dev/null"
    return
  fi
  new_home stdout_and_derived_null
  cp "$fixture_src" "$src"
  ln -s /dev/null "$out"
  status=0
  HOME=$home $emulator "$cmd" >/dev/null 2>"$scratch/stderr" || status=$?
  expect_status 0
  [ -s "$scratch/stderr" ] && fail "stderr not empty: $(cat "$scratch/stderr")"
  [ -L "$out" ] || fail "the link in place of the output was replaced"
}

# Standard error sent to the derived file is refused as standard output is,
# whether the shell truncated the file or appends to it.
case_stderr_is_derived() {
  new_home stderr_is_derived
  cp "$fixture_src" "$src"
  line="gen_kor_addr: cannot write $out: standard error is the derived file"
  status=0
  HOME=$home $emulator "$cmd" >"$scratch/stdout" 2>"$out" || status=$?
  expect_status 1
  printf '%s\n' "$line" >"$scratch/want"
  cmp -s "$out" "$scratch/want" || fail "after 2>: $(cat "$out")"

  printf 'old\n' >"$out"
  status=0
  HOME=$home $emulator "$cmd" >"$scratch/stdout" 2>>"$out" || status=$?
  expect_status 1
  printf 'old\n%s\n' "$line" >"$scratch/want"
  cmp -s "$out" "$scratch/want" || fail "after 2>>: $(cat "$out")"
}

# Under a file-size limit of 0 nothing can be written: the old derived file
# stays whole. Under a limit of one block the first byte is written, and
# the file is then cut back to it, so that it does not parse.
case_output_limit_keeps_old_file() {
  new_home output_limit_keeps_old_file
  cp "$fixture_src" "$src"
  awk 'BEGIN { for (i = 0; i < 2000; i++) print "old derived file, line " i }' >"$scratch/old"
  # The limit holds for standard output and error too when they are files:
  # they are pipes here.
  rm -f "$scratch/stdout_fifo" "$scratch/stderr_fifo"
  mkfifo "$scratch/stdout_fifo" "$scratch/stderr_fifo" || { fail "mkfifo"; return; }
  for limit in 0 1; do
    cp "$scratch/old" "$out"
    cat "$scratch/stdout_fifo" >"$scratch/stdout" &
    stdout_cat=$!
    cat "$scratch/stderr_fifo" >"$scratch/stderr" &
    stderr_cat=$!
    status=0
    (ulimit -f "$limit" && HOME=$home exec $emulator "$cmd") \
      >"$scratch/stdout_fifo" 2>"$scratch/stderr_fifo" || status=$?
    wait "$stdout_cat" "$stderr_cat"
    expect_failure_output "gen_kor_addr: "
    # The fixture's derived file has the length of every run's.
    needs="(the document needs $(wc -c <"$fixture_out" | tr -d ' ') bytes)"
    if [ "$limit" = 0 ]; then
      expect_stderr "gen_kor_addr: cannot write $out: File too large $needs; the old file is as it was"
      cmp -s "$out" "$scratch/old" || fail "limit 0: the old file changed ($(wc -c <"$out") bytes)"
    else
      expect_stderr "gen_kor_addr: cannot write $out: File too large $needs; the file is cut to its first byte, so that it does not parse"
      [ "$(cat "$out")" = "{" ] || fail "limit 1: not the first byte alone: $(head -c 100 "$out")"
    fi
  done
}

# /proc/self/cmdline says it is empty (size 0), so its first read is of one
# byte; that byte is kept. The command's own command line is the source
# here: a parent genesis as its only word, then the NUL that ends it, which
# is where the text is refused (column 56 of 55 bytes and the NUL).
case_source_first_read_one_byte() {
  if [ ! -r /proc/self/cmdline ] || ! command -v python3 >/dev/null 2>&1; then
    skip "no /proc/self/cmdline or no python3"
    return
  fi
  if [ -n "$emulator" ]; then
    skip "an emulator has a command line of its own"
    return
  fi
  new_home source_first_read_one_byte
  ln -s /proc/self/cmdline "$src"
  status=0
  HOME=$home python3 -c '
import os, sys
os.execv(sys.argv[1], [sys.argv[2]])
' "$cmd" '{"initialStakers":[],"cChainGenesis":"{\"config\":{}}"}' \
    >"$scratch/stdout" 2>"$scratch/stderr" || status=$?
  expect_failure_output "gen_kor_addr: "
  expect_stderr "gen_kor_addr: $src: not valid JSON: line 1, column 56: unexpected text after the JSON value"
}

# The derived file on a full disk, where the first write fails with ENOSPC
# (a FUSE file system holds the folder): the old file stays whole.
case_output_disk_full_keeps_old_file() {
  new_home output_disk_full_keeps_old_file
  cp "$fixture_src" "$scratch/backing"
  awk 'BEGIN { for (i = 0; i < 2000; i++) print "old derived file, line " i }' >"$scratch/old"
  fuse_at=$dir
  if ! fuse_source --full "$scratch/old"; then
    fuse_at=
    skip "no FUSE file system can be mounted here (fusepy, /dev/fuse)"
    return
  fi
  fuse_at=
  run_bounded
  cp "$out" "$scratch/after"
  fuse_unmount
  expect_failure_output "gen_kor_addr: "
  expect_stderr "gen_kor_addr: cannot write $out: No space left on device (the document needs $(wc -c <"$fixture_out" | tr -d ' ') bytes); the old file is as it was"
  cmp -s "$scratch/after" "$scratch/old" ||
    fail "the old file changed ($(wc -c <"$scratch/after") bytes)"
}

# mapped_source N TAG: a parent genesis of N stakers, about 60 bytes each
# (a megabyte, so mapped, from 20000 on), each with a string decoded in
# place; the same N gives the same length whatever the TAG.
mapped_source() {
  awk -v n="$1" -v tag="$2" 'BEGIN {
    printf "{\"alloc\":[{\"a\":\"x\"}],\"initialStakers\":["
    for (i = 0; i < n; i++)
      printf "%s{\"nodeID\":\"NodeID-%s-%06d\",\"name\":\"caf\\u00e9 %06d\"}", (i ? "," : ""), tag, i, i
    printf "],\"cChainGenesis\":\"{\\\"config\\\":{}}\"}"
  }'
}

# Whether the command can be held with testing/e2e_hook.cc: preloaded on
# Linux, natively or through qemu-user (which sets the emulated program's
# environment from QEMU_SET_ENV; another emulator would preload it into
# itself).
hook_usable() {
  [ -n "${E2E_HOOK:-}" ] && [ -f "$E2E_HOOK" ] && [ "$(uname)" = Linux ] || return 1
  case $emulator in
    '' | *qemu-*) return 0 ;;
    *) return 1 ;;
  esac
}

# start_hooked VAR=VALUE...: starts the command in the background with the
# hook preloaded and those variables set for it (HOME=$home, output to
# $scratch); sets $held.
start_hooked() {
  if [ -n "$emulator" ]; then
    vars=LD_PRELOAD=$E2E_HOOK
    for v in "$@"; do
      vars=$vars,$v
    done
    HOME=$home QEMU_SET_ENV=$vars $pinned $emulator "$cmd" >"$scratch/stdout" 2>"$scratch/stderr" &
  else
    HOME=$home LD_PRELOAD=$E2E_HOOK \
      ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 \
      $pinned env "$@" "$cmd" >"$scratch/stdout" 2>"$scratch/stderr" &
  fi
  held=$!
}

# process_state PID: the state letter of process PID, empty when it is gone.
process_state() {
  ps -o stat= -p "$1" 2>/dev/null | cut -c 1
}

# run_held POINT: starts the command (HOME=$home, output to $scratch) with
# the hook, and returns once it has stopped at POINT (E2E_HOOK_STOP); sets
# $held. Fails the case and returns 1 when it ends without stopping there.
run_held() {
  start_hooked "E2E_HOOK_STOP=$1"
  i=0
  while :; do
    case $(process_state "$held") in
      T) return 0 ;;
      '' | Z)
        status=0
        wait "$held" || status=$?
        fail "the command did not stop at $1: exit $status: $(cat "$scratch/stderr")"
        return 1
        ;;
    esac
    i=$((i + 1))
    if [ "$i" -gt 600 ]; then
      kill -KILL "$held"
      { wait "$held"; } 2>/dev/null
      fail "the command did not stop at $1 within 30 s"
      return 1
    fi
    sleep 0.05
  done
}

# resume: lets the held command go on and waits for it; sets $status.
resume() {
  kill -CONT "$held"
  status=0
  wait "$held" || status=$?
}

# settle FILE...: waits until the times of each FILE are two seconds old:
# the command reads a source changed less than a second before it opens it,
# and compares its bytes at the end, instead of mapping it.
settle() {
  for f in "$@"; do
    t=$(stat -c %Z "$f" 2>/dev/null || stat -f %c "$f")
    while [ "$(date +%s)" -lt $((t + 2)) ]; do
      sleep 0.2
    done
  done
}

# source_change_prepare NAME...: the homes of source_change_case NAME...,
# with their files, made at once and settled.
source_change_prepare() {
  for name in "$@"; do
    new_home "$name"
    mapped_source "${stakers:-30000}" A >"$src"
    mapped_source "${stakers:-30000}" B >"$scratch/other_$name"
    cp -p "$src" "$scratch/same_$name"
    awk 'BEGIN { for (i = 0; i < 2000; i++) print "old derived file, line " i }' >"$scratch/old"
    cp "$scratch/old" "$out"
  done
  for name in "$@"; do
    new_home "$name"
    settle "$src"
  done
}

# The run that reads a mapped source stops when it has been read in (mapped)
# or once the derived file is cut to its first byte (write:2), and
# another program changes the source then. Every such run fails with one
# line and exit 1, never "Wrote", never a signal; the old derived file is
# kept when nothing was written yet.
#
# source_change_case NAME POINT HOW: the source has $stakers stakers
# (30000 when unset); HOW is cut:N (truncated to N bytes),
# other (a cp of a file of the same length with other bytes), same (a cp
# -p of the same bytes, the modification time kept: only the status-change
# time tells) or inplace (dd conv=notrunc of a quotation mark into the last
# staker's nodeID).
source_change_case() {
  new_home "$1"
  [ -e "$src" ] || source_change_prepare "$1"
  run_held "$2" || return
  case $3 in
    cut:*) dd if=/dev/null of="$src" bs=1 seek="${3#cut:}" 2>/dev/null ;;
    other) cp "$scratch/other_$1" "$src" ;;
    same) cp -p "$scratch/same_$1" "$src" ;;
    inplace)
      last=$(printf 'NodeID-A-%06d' $((${stakers:-30000} - 1)))
      at=$(grep -bo "$last" "$src" | cut -d: -f1)
      [ -n "$at" ] || { fail "no $last in the source"; return; }
      printf '"' | dd of="$src" bs=1 seek=$((at + 7)) conv=notrunc 2>/dev/null
      ;;
  esac
  resume
  expect_failure_output "gen_kor_addr: "
  case $2 in
    write:*)
      # Seen by the guard of the mapping (the run ends where it is: a
      # prefix), or by the last look once every byte is written (the file
      # then cut to its first byte). Either way the file does not parse.
      case $(cat "$scratch/stderr") in
        *"; the derived file $out is cut to its first byte, so that it does not parse")
          expect_stderr "gen_kor_addr: $src: changed while it was being read; the derived file $out is cut to its first byte, so that it does not parse"
          [ "$(cat "$out")" = "{" ] || fail "$3: the derived file is not its first byte alone"
          ;;
        *) expect_stderr "gen_kor_addr: $src: changed while it was being read" ;;
      esac
      ! parses "$out" || fail "$3 at $2: the derived file left parses"
      ;;
    *)
      expect_stderr "gen_kor_addr: $src: changed while it was being read"
      cmp -s "$out" "$scratch/old" || fail "$3: the old derived file changed"
      ;;
  esac
}

# parses FILE: whether FILE is one JSON text (by Python's reader); false
# where there is no python3, so that what depends on it is not claimed.
parses() {
  command -v python3 >/dev/null 2>&1 &&
    python3 -c 'import json, sys; json.load(open(sys.argv[1], encoding="utf-8"))' "$1" 2>/dev/null
}

case_source_cut_while_read() {
  if ! hook_usable; then
    skip "the hook cannot be preloaded here (not Linux, or an emulator other than qemu-user)"
    return
  fi
  # At the start, inside the first page (whose rest then reads as NUL
  # bytes), and on a page boundary half-way.
  source_change_prepare source_cut_while_read_0 source_cut_while_read_1000 \
    source_cut_while_read_1048576
  for size in 0 1000 1048576; do
    source_change_case "source_cut_while_read_$size" mapped "cut:$size"
  done
}

case_source_cut_while_written() {
  if ! hook_usable; then
    skip "the hook cannot be preloaded here (not Linux, or an emulator other than qemu-user)"
    return
  fi
  source_change_prepare source_cut_while_written_0 source_cut_while_written_1000
  for size in 0 1000; do
    source_change_case "source_cut_while_written_$size" write:2 "cut:$size"
  done
}

case_source_overwritten() {
  if ! hook_usable; then
    skip "the hook cannot be preloaded here (not Linux, or an emulator other than qemu-user)"
    return
  fi
  source_change_prepare source_overwritten_other_mapped source_overwritten_same_mapped \
    source_overwritten_other_write source_overwritten_same_write
  for point in mapped write:2; do
    for how in other same; do
      source_change_case "source_overwritten_${how}_${point%:*}" "$point" "$how"
    done
  done
}

case_source_changed_in_place() {
  if ! hook_usable; then
    skip "the hook cannot be preloaded here (not Linux, or an emulator other than qemu-user)"
    return
  fi
  source_change_prepare source_changed_in_place_mapped source_changed_in_place_write
  for point in mapped write:2; do
    source_change_case "source_changed_in_place_${point%:*}" "$point" inplace
  done
}

# A source too small to be mapped is read, in pieces of 64 KiB and then
# the rest: changed between them, the copy is of no one version.
case_source_changed_while_copied() {
  if ! hook_usable; then
    skip "the hook cannot be preloaded here (not Linux, or an emulator other than qemu-user)"
    return
  fi
  stakers=5000
  for how in other same inplace; do
    source_change_case "source_changed_while_copied_$how" read:2 "$how"
  done
  stakers=
}

# A source moved away or removed while the command reads it is no change
# of the file that is read: the run succeeds with that file's derivation.
case_source_moved_while_read() {
  if ! hook_usable; then
    skip "the hook cannot be preloaded here (not Linux, or an emulator other than qemu-user)"
    return
  fi
  for how in mv rm; do
    new_home "source_moved_while_read_$how"
    mapped_source 30000 A >"$src"
    status=0
    HOME=$home $emulator "$cmd" >"$scratch/stdout" 2>"$scratch/stderr" || status=$?
    expect_success_output
    normalized "$out" >"$scratch/want"
    rm "$out"
    mapped_source 30000 B >"$scratch/other"
    run_held write:2 || return
    if [ "$how" = mv ]; then
      mv "$scratch/other" "$src"
    else
      rm "$src"
    fi
    resume
    expect_success_output
    normalized "$out" >"$scratch/got"
    cmp -s "$scratch/got" "$scratch/want" || fail "$how: not the derivation of the file read"
  done
}

# The storage under a mapped source fails a read while its pages are read
# in (the hook makes MADV_POPULATE_READ fail with EIO, as a failing disk
# does): reported with its reason, nothing written.
case_source_populate_fails() {
  if ! hook_usable; then
    skip "the hook cannot be preloaded here (not Linux, or an emulator other than qemu-user)"
    return
  fi
  new_home source_populate_fails
  mapped_source 30000 A >"$src"
  settle "$src"
  start_hooked E2E_HOOK_POPULATE_EIO=1
  status=0
  wait "$held" || status=$?
  expect_failure_output "gen_kor_addr: "
  expect_stderr "gen_kor_addr: cannot read $src: Input/output error"
  [ -e "$out" ] && fail "derived file created"
}

# derived_of NAME STAKERS TAG: the derived file of mapped_source STAKERS
# TAG, made by the command in a home of its own, as $scratch/NAME.
derived_of() {
  (
    new_home "derived_of_$1"
    mapped_source "$2" "$3" >"$src"
    run
    [ "$status" = 0 ] && cp "$out" "$scratch/$1"
  ) || fail "no derived file of $2 stakers $3"
}

# killed_leaves WHAT: $out is the old file whole ($scratch/old), a prefix of
# the new document ($scratch/new) or the whole of it (its start time aside);
# fails the case otherwise, naming WHAT.
killed_leaves() {
  if cmp -s "$out" "$scratch/old"; then
    return
  fi
  n=$(wc -c <"$out" | tr -d ' ')
  if head -c "$n" "$scratch/new" | cmp -s - "$out"; then
    return
  fi
  normalized "$out" >"$scratch/got_normalized"
  normalized "$scratch/new" | cmp -s - "$scratch/got_normalized" && return
  fail "$WHAT: $n bytes that are neither the old file, nor a prefix of the new one, nor the new one"
}

# A run killed (SIGKILL) after the first, the second and a middle write of
# the derived file, at the cut of the old file and at its close, over an old
# derived file shorter than the new one, of its length (the derivation of a
# source of the same length) and longer: each leaves the old file whole, a
# prefix of the new document, or the whole of it; never new bytes over old
# ones. The new document is written in five writes (its first byte, then
# pieces of a megabyte). And over the derivation of the same source at an
# earlier start time (a run again): where the file can be compared, it is
# cut where the start time stands and its last bytes written in one write
# (elsewhere it is written whole); killed before the first write, at the
# cut and at the close, it leaves the same.
case_killed_while_writing() {
  if ! hook_usable; then
    skip "the hook cannot be preloaded here (not Linux, or an emulator other than qemu-user)"
    return
  fi
  derived_of new 30000 A
  derived_of shorter 20000 B
  derived_of same 30000 B
  derived_of longer 40000 B
  [ "$failed" = 0 ] || return
  [ "$(wc -c <"$scratch/same")" = "$(wc -c <"$scratch/new")" ] ||
    { fail "the two derived files differ in length"; return; }
  new_home killed_while_writing
  mapped_source 30000 A >"$src"
  sed 's/"startTime": [0-9]*/"startTime": 1000000000/' "$scratch/new" >"$scratch/earlier"
  cmp -s "$scratch/new" "$scratch/earlier" && { fail "no start time to change in the derived file"; return; }
  for old in shorter same longer earlier; do
    points="write:2 write:3 write:4 ftruncate close"
    [ "$old" = earlier ] && points="write:1 ftruncate close"
    for point in $points; do
      cp "$scratch/$old" "$scratch/old"
      cp "$scratch/old" "$out"
      run_held "$point" || return
      kill -KILL "$held"
      { wait "$held"; } 2>/dev/null
      WHAT="killed at $point over the $old old file" killed_leaves
    done
  done
  # Let go, the run over the earlier file writes the new one.
  cp "$scratch/earlier" "$out"
  run
  [ "$status" = 0 ] || fail "a run over the earlier derived file: exit $status: $(cat "$scratch/stderr")"
  normalized "$out" >"$scratch/got_normalized"
  normalized "$scratch/new" | cmp -s - "$scratch/got_normalized" ||
    fail "a run over the earlier derived file did not leave the new one"
}

# A source whose C-chain "alloc" is not in key order, so that its member
# texts are written from where they stand in the mapped source, scattered
# over it: cut while the run is held at its second write, in the middle of
# writing them. The run fails with the one line, never "Wrote", never a
# signal.
case_source_cut_while_its_texts_are_written() {
  if ! hook_usable; then
    skip "the hook cannot be preloaded here (not Linux, or an emulator other than qemu-user)"
    return
  fi
  new_home source_cut_while_its_texts_are_written
  awk 'BEGIN {
    n = 80000
    printf "{\"initialStakers\":[],\"cChainGenesis\":\"{\\\"alloc\\\":{"
    for (i = 0; i < n; i++)
      printf "%s\\\"0x%08x%032d\\\":{\\\"balance\\\":\\\"0x%x\\\"}", (i ? "," : ""), (i * 7919) % n, 0, i
    printf "},\\\"config\\\":{}}\"}"
  }' >"$src"
  settle "$src"
  run_held write:2 || return
  dd if=/dev/null of="$src" bs=1 seek=4096 2>/dev/null
  resume
  expect_failure_output "gen_kor_addr: "
  expect_stderr "gen_kor_addr: $src: changed while it was being read"
}

# Holds the run at E2E_HOOK_STOP=$1 with an old derived file in place, cuts
# the source to 4 KiB and lets the run go on: one line that tells the
# change, and the old derived file as it was.
cut_while_held() {
  printf 'old\n' >"$out"
  cp "$out" "$scratch/before"
  run_held "$1" || return
  dd if=/dev/null of="$src" bs=1 seek=4096 2>/dev/null
  resume
  expect_failure_output "gen_kor_addr: "
  expect_stderr "gen_kor_addr: $src: changed while it was being read"
  cmp -s "$out" "$scratch/before" || fail "the derived file changed"
}

# A source of 17 MB whose C-chain genesis (16 MB) is read ahead on a thread
# of its own while the stakers before it are read: on two processors (one
# thread beside the command's own, which the search for the C-chain key
# takes first and then the read-ahead), held just after the read-ahead has
# started, and cut. Whichever thread meets the cut pages, one line, and the
# old derived file as it was.
case_source_cut_while_its_quoted_text_is_read_ahead() {
  if ! hook_usable || ! on_processors 2; then
    skip "the hook cannot be preloaded here, or there are not two processors to run on"
    return
  fi
  new_home source_cut_while_its_quoted_text_is_read_ahead
  large_source 8000 240000 >"$src"
  settle "$src"
  pinned=$(on_processors 2)
  cut_while_held thread:2
  pinned=
}

# A disk that fills up while the derived file is written (the FUSE file
# system with room for 256 KiB of it): the line tells the reason and the
# room the document needs, and the file is left cut to its first byte,
# which does not parse.
case_output_disk_fills_up() {
  derived_of plain 30000 A
  [ "$failed" = 0 ] || return
  new_home output_disk_fills_up
  mapped_source 30000 A >"$scratch/backing"
  printf '{"old": 1}' >"$scratch/old"
  fuse_at=$dir
  if ! fuse_source --full "$scratch/old" --room 262144; then
    fuse_at=
    skip "no FUSE file system can be mounted here (fusepy, /dev/fuse)"
    return
  fi
  fuse_at=
  run_bounded
  cp "$out" "$scratch/after"
  fuse_unmount
  expect_failure_output "gen_kor_addr: "
  expect_stderr "gen_kor_addr: cannot write $out: No space left on device (the document needs $(wc -c <"$scratch/plain" | tr -d ' ') bytes); the file is cut to its first byte, so that it does not parse"
  [ "$(cat "$scratch/after")" = "{" ] || fail "the file is not its first byte alone: $(head -c 60 "$scratch/after")"
}

# A reader that takes a shared lock on the derived file (flock -s) waits
# while a run writes it, and then reads the new document whole.
case_locked_reader_sees_whole_documents() {
  if ! hook_usable || ! command -v flock >/dev/null 2>&1; then
    skip "the hook cannot be preloaded here, or no flock command"
    return
  fi
  derived_of new 30000 A
  derived_of old 30000 B
  [ "$failed" = 0 ] || return
  new_home locked_reader_sees_whole_documents
  mapped_source 30000 A >"$src"
  cp "$scratch/old" "$out"
  run_held write:3 || return
  rm -f "$scratch/read"
  flock -s "$out" cp "$out" "$scratch/read" &
  reader=$!
  sleep 0.5
  [ -e "$scratch/read" ] && [ -s "$scratch/read" ] &&
    fail "the reader read the file while the run was writing it"
  resume
  wait "$reader"
  expect_success_output
  normalized "$scratch/read" >"$scratch/got"
  normalized "$scratch/new" | cmp -s - "$scratch/got" ||
    fail "the reader did not read the new document whole ($(wc -c <"$scratch/read") bytes)"
}

# fuse_source ARG...: serves $scratch/backing as a FUSE file system
# (testing/e2e_fuse.py ARG...) and links $src to its file; sets $mnt and
# $fuse_pid. Returns 1 when no FUSE file system can be mounted here. With
# $fuse_at set, that folder is the mount point and nothing is linked.
fuse_source() {
  [ -n "${E2E_FUSE:-}" ] && [ -f "$E2E_FUSE" ] && [ -e /dev/fuse ] || return 1
  py=
  for p in python3 /usr/bin/python3; do
    if command -v "$p" >/dev/null 2>&1 &&
       "$p" -c 'import fusepy' 2>/dev/null; then
      py=$p
      break
    fi
  done
  [ -n "$py" ] || return 1
  mnt=${fuse_at:-$scratch/mnt_$case_name}
  mkdir -p "$mnt"
  "$py" "$E2E_FUSE" "$mnt" "$scratch/backing" "$@" 2>"$scratch/fuse_stderr" &
  fuse_pid=$!
  i=0
  while [ ! -e "$mnt/genesis_mainnet.json" ]; do
    case $(process_state "$fuse_pid") in
      '' | Z) wait "$fuse_pid"; return 1 ;;
    esac
    i=$((i + 1))
    if [ "$i" -gt 400 ]; then
      fuse_unmount
      return 1
    fi
    sleep 0.05
  done
  [ -n "${fuse_at:-}" ] || ln -s "$mnt/genesis_mainnet.json" "$src"
}

fuse_unmount() {
  fusermount3 -u "$mnt" 2>/dev/null || fusermount -u "$mnt" 2>/dev/null ||
    umount "$mnt" 2>/dev/null || kill "$fuse_pid"
  wait "$fuse_pid"
}

# run_bounded: as run, killed after 60 s: a hang is a failure, not a wait
# without end (the bound is never reached by a run that works).
run_bounded() {
  status=0
  if command -v timeout >/dev/null 2>&1; then
    HOME=$home timeout -s KILL 60 $emulator "$cmd" >"$scratch/stdout" 2>"$scratch/stderr" ||
      status=$?
  else
    run
  fi
  [ "$status" = 137 ] && fail "the command hung (killed after 60 s)"
}

# A source on a FUSE file system whose reads fail with EIO from a page
# boundary, or from inside a page: reported with its reason, at once.
case_source_read_fails() {
  for at in 2097152 2097252; do
    new_home "source_read_fails_$at"
    mapped_source 60000 A >"$scratch/backing"
    if ! fuse_source --eio-from "$at"; then
      skip "no FUSE file system can be mounted here (fusepy, /dev/fuse)"
      return
    fi
    run_bounded
    fuse_unmount
    expect_failure_output "gen_kor_addr: "
    expect_stderr "gen_kor_addr: cannot read $src: Input/output error"
    [ -e "$out" ] && fail "derived file created"
  done
}

# A source on a FUSE file system whose reads end before the size it reports.
case_source_ends_early() {
  new_home source_ends_early
  mapped_source 60000 A >"$scratch/backing"
  size=$(wc -c <"$scratch/backing" | tr -d ' ')
  if ! fuse_source --short-at 2097252; then
    skip "no FUSE file system can be mounted here (fusepy, /dev/fuse)"
    return
  fi
  run_bounded
  fuse_unmount
  expect_failure_output "gen_kor_addr: "
  expect_stderr "gen_kor_addr: cannot read $src: it ends after 2097252 of its $size bytes"
  [ -e "$out" ] && fail "derived file created"
}

# A SIGBUS sent by another process (kill -BUS) while the source is mapped is
# no fault on its pages: it goes on to the action there was before, which
# ends the process by the signal (or, in a sanitizer build, with the
# sanitizer's report and exit status 1).
case_source_mapped_sent_sigbus() {
  if ! hook_usable; then
    skip "the hook cannot be preloaded here (not Linux, or an emulator other than qemu-user)"
    return
  fi
  new_home source_mapped_sent_sigbus
  mapped_source 30000 A >"$src"
  settle "$src"
  run_held mapped || return
  kill -BUS "$held"
  resume
  [ "$status" != 0 ] || fail "exit status 0 after a SIGBUS"
  grep -q "^$wrote_line\$" "$scratch/stdout" && fail "\"Wrote\" after a SIGBUS"
}

# A kernel that does not know MADV_POPULATE_READ (EINVAL, before 5.14): the
# source is mapped and its pages advised in instead; the run succeeds.
# A file system without flock(2) locks (ENOLCK): the file is written
# unlocked, without a word of waiting.
case_system_without_populate_locks_or_threads() {
  if ! hook_usable; then
    skip "the hook cannot be preloaded here (not Linux, or an emulator other than qemu-user)"
    return
  fi
  derived_of plain 30000 A
  [ "$failed" = 0 ] || return
  for how in E2E_HOOK_POPULATE_EINVAL E2E_HOOK_NOLCK E2E_HOOK_NOTHREAD; do
    new_home "system_without_$how"
    mapped_source 30000 A >"$src"
    settle "$src"
    start_hooked "$how=1"
    status=0
    wait "$held" || status=$?
    expect_success_output
    grep -v '"startTime"' "$out" >"$scratch/hooked.rest"
    grep -v '"startTime"' "$scratch/plain" >"$scratch/plain.rest"
    cmp -s "$scratch/hooked.rest" "$scratch/plain.rest" ||
      fail "$how: the derived file is not the one a plain run writes"
  done
}

# With standard input closed, the first descriptor the command opens is 0
# (the source's, then the derived file's): valid all the same.
case_stdin_closed() {
  new_home stdin_closed
  cp "$fixture_src" "$src"
  # Settled, the source is read and closed before the derived file is
  # opened, which then is descriptor 0.
  settle "$src"
  status=0
  HOME=$home $emulator "$cmd" <&- >"$scratch/stdout" 2>"$scratch/stderr" || status=$?
  expect_success_output
  expect_fixture_output "$out"
}

# expect_one_version: the run either failed because the source changed, or
# wrote the derivation of one of the two versions ($scratch/new_a,
# $scratch/new_b), its start time aside.
expect_one_version() {
  if [ "$status" = 0 ]; then
    normalized "$out" >"$scratch/got"
    normalized "$scratch/new_a" | cmp -s - "$scratch/got" ||
      normalized "$scratch/new_b" | cmp -s - "$scratch/got" ||
      fail "$1: exit 0 with a file that is the derivation of neither version"
  else
    # Seen before the first byte (the old derived file then as it was), or
    # once every byte is written (the file then cut to its first byte).
    expect_failure_output "gen_kor_addr: "
    case $(cat "$scratch/stderr") in
      *"; the derived file"*)
        expect_stderr "gen_kor_addr: $src: changed while it was being read; the derived file $out is cut to its first byte, so that it does not parse"
        [ "$(cat "$out")" = "{" ] || fail "$1: the derived file is not its first byte alone"
        ;;
      *) expect_stderr "gen_kor_addr: $src: changed while it was being read" ;;
    esac
  fi
}

# A source on a file system that keeps whole seconds (ext4 with 128-byte
# inodes, on a loop device), rewritten in place with another version of the
# same length over and over while the command runs: a rewrite within the
# second of the last one leaves the file's times as they were. Every run
# fails with "changed" or writes the derivation of one version.
case_source_rewritten_within_a_second() {
  if [ "$(uname)" != Linux ] || [ "$(id -u)" != 0 ] || ! command -v mkfs.ext4 >/dev/null 2>&1; then
    skip "needs Linux, root and mkfs.ext4 to mount an ext4 image"
    return
  fi
  derived_of new_a 30000 A
  derived_of new_b 30000 B
  [ "$failed" = 0 ] || return
  new_home source_rewritten_within_a_second
  mapped_source 30000 A >"$scratch/a"
  mapped_source 30000 B >"$scratch/b"
  img=$scratch/whole_seconds.img
  ext4=$scratch/whole_seconds
  mkdir -p "$ext4"
  dd if=/dev/null of="$img" bs=1 seek=67108864 2>/dev/null
  if ! mkfs.ext4 -q -F -I 128 "$img" >/dev/null 2>&1 ||
     ! mount -o loop "$img" "$ext4" 2>/dev/null; then
    skip "no ext4 image can be mounted on a loop device here"
    return
  fi
  cp "$scratch/a" "$ext4/genesis_mainnet.json"
  ln -s "$ext4/genesis_mainnet.json" "$src"
  rm -f "$scratch/stop"
  (
    while [ ! -e "$scratch/stop" ]; do
      dd if="$scratch/b" of="$ext4/genesis_mainnet.json" bs=65536 conv=notrunc 2>/dev/null
      dd if="$scratch/a" of="$ext4/genesis_mainnet.json" bs=65536 conv=notrunc 2>/dev/null
    done
  ) &
  rewriter=$!
  i=0
  while [ "$i" -lt 6 ] && [ "$failed" = 0 ]; do
    run
    expect_one_version "run $i"
    i=$((i + 1))
  done
  touch "$scratch/stop"
  wait "$rewriter"
  umount "$ext4" || umount -l "$ext4"
}

# A source written just before the run is read again at the end only once
# its times are older than a second: a write made from then on changes
# them. Before that, two reads that agree prove nothing (a file rewritten
# over and over within one tick of its times can be caught twice in the
# same mix of two versions, one it never held).
case_source_read_again_once_a_write_would_show() {
  if ! hook_usable; then
    skip "the hook cannot be preloaded here (not Linux, or an emulator other than qemu-user)"
    return
  fi
  new_home source_read_again_once_a_write_would_show
  cp "$fixture_src" "$src"
  if run_held pread:1; then
    written=$(stat -c %.9Z "$src")
    now=$(date +%s.%N)
    awk -v w="$written" -v n="$now" 'BEGIN { exit !(n >= w + 1) }' ||
      fail "the source is read again $(awk -v w="$written" -v n="$now" 'BEGIN { print n - w }') s after it was written"
    resume
    expect_success_output
  fi
}

# A source on a file system that keeps times in steps of two seconds, as FAT
# does (testing/e2e_fuse.py --two-second-times), changed while the command
# writes: its times are those of the step before the open, so they cannot
# show the change, and the command reads it, rather than mapping it, and
# compares its bytes once the derived file is written. The run fails with
# "changed", and the derived file left does not parse.
case_source_changed_on_two_second_times() {
  if ! hook_usable; then
    skip "the hook cannot be preloaded here (not Linux, or an emulator other than qemu-user)"
    return
  fi
  new_home source_changed_on_two_second_times
  mapped_source 30000 A >"$scratch/backing"
  mapped_source 30000 B >"$scratch/other"
  printf '{"old": 1}' >"$out"
  if ! fuse_source --two-second-times; then
    skip "no FUSE file system can be mounted here (fusepy, /dev/fuse)"
    return
  fi
  if run_held write:1; then
    cp "$scratch/other" "$scratch/backing"
    resume
    expect_failure_output "gen_kor_addr: "
    expect_stderr "gen_kor_addr: $src: changed while it was being read; the derived file $out is cut to its first byte, so that it does not parse"
    [ "$(cat "$out")" = "{" ] || fail "the derived file is not its first byte alone"
  fi
  fuse_unmount
}

# A write that is under way when the command opens the source: one pwrite(2)
# of another version of the same length, from a buffer mapped from a FUSE
# file whose reads wait half-way, so that the write holds in the call with
# its first half written and the file's times set when it began. It ends
# while the command writes the derived file: the run fails with "changed"
# (or writes the derivation of one version), never "Wrote" with a mix.
case_source_write_under_way_at_open() {
  if ! hook_usable || ! command -v python3 >/dev/null 2>&1; then
    skip "the hook cannot be preloaded here, or no python3"
    return
  fi
  derived_of new_a 30000 A
  derived_of new_b 30000 B
  [ "$failed" = 0 ] || return
  new_home source_write_under_way_at_open
  mapped_source 30000 A >"$src"
  mapped_source 30000 B >"$scratch/backing"
  fuse_at=$scratch/mnt_write_under_way
  if ! fuse_source --stall-from 1048576 --release "$scratch/release"; then
    fuse_at=
    skip "no FUSE file system can be mounted here (fusepy, /dev/fuse)"
    return
  fi
  fuse_at=
  python3 -c '
import mmap, os, sys
f = os.open(sys.argv[2], os.O_RDONLY)
n = os.fstat(f).st_size
m = mmap.mmap(f, n, prot=mmap.PROT_READ)
d = os.open(sys.argv[1], os.O_WRONLY)
sys.exit(0 if os.pwrite(d, m, 0) == n else 1)
' "$src" "$mnt/genesis_mainnet.json" &
  writer=$!
  if ! waitfor "$scratch/release.stalled"; then
    fail "the write did not begin"
  elif run_held write:1; then
    touch "$scratch/release"
    wait "$writer" || fail "the write into the source failed"
    resume
    expect_one_version "the write under way"
  fi
  touch "$scratch/release"
  fuse_unmount
}

all_cases=$(sed -n 's/^case_\([a-z0-9_]*\)() {$/\1/p' "$0")

if [ "$#" -eq 0 ]; then
  set -- $all_cases
fi
if [ ! -x "$cmd" ]; then
  echo "FAIL: $cmd is not an executable" >&2
  exit 1
fi

total_failed=0
total_skipped=0
for case_name in "$@"; do
  case " $(echo $all_cases) " in
    *" $case_name "*) ;;
    *) echo "unknown case: $case_name" >&2; exit 2 ;;
  esac
  failed=0
  skipped=0
  "case_$case_name"
  if [ "$failed" != 0 ]; then
    total_failed=$((total_failed + 1))
  elif [ "$skipped" != 0 ]; then
    total_skipped=$((total_skipped + 1))
  else
    echo "ok [$case_name]"
  fi
done

if [ "$total_failed" != 0 ]; then
  echo "$total_failed case(s) failed" >&2
  exit 1
fi
if [ "$#" -eq 1 ] && [ "$total_skipped" != 0 ]; then
  exit 77
fi
exit 0
