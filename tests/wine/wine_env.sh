# Environment and small helpers for tests that run Windows programs under Wine: 64-bit ones under
# wine64, 32-bit ones under the 32-bit Wine in the same (WoW64) prefix. Source it:
#
#   source tests/wine/wine_env.sh
#   wine_enable_i386               lets this machine run 32-bit Wine (see below); status 1 if not
#   wine_use_prefix DIR            exports WINEPREFIX=DIR, WINEARCH, WINEDEBUG, WINEDLLOVERRIDES,
#                                  HOME=DIR.home (a scratch home, so nothing lands in the real one)
#                                  and WINE_RUN_DIR=DIR.run (output files of the helpers below)
#   wine_start_xvfb                starts an Xvfb on a free display and exports DISPLAY
#                                  (skipped when WINE_XVFB_PID is already set); its screen is
#                                  $WINE_XVFB_SCREEN, 1024x768x24 by default
#   wine_start NAME EXE [ARGS...]  starts a program in the background; stdout and stderr go to
#                                  $WINE_RUN_DIR/NAME.out and NAME.err. The loader is $WINE;
#                                  a 32-bit program is started with WINE=$WINE32 wine_start ...
#   wine_wait NAME SECONDS         waits for it to end; prints its exit code; status 1 on time-out
#   wine_run EXE [ARGS...]         runs a program to its end; prints its stdout without CRs,
#                                  returns its exit code (stderr in $WINE_RUN_DIR/last.err)
#   wine_probe COMMAND [ARGS...]   wine_run of the probe at $WINE_PROBE (tests/wine/wine_probe.cpp)
#   wine_stop                      stops the prefix's wineserver, and the Xvfb if this file
#                                  started it
#
# Wine's output never goes through a pipe: its background processes (wineserver, services)
# inherit the pipe and keep it open long after the program ended, and a reader waiting for its
# end hangs. Every helper here sends wine's output to files and reads them afterwards, so they can
# be used inside $(...). Program paths may be Unix paths (wine maps them to Z:) or Windows paths.

WINE=${WINE:-/usr/lib/wine/wine64}  # not /usr/bin/wine: that one starts the 32-bit loader
WINE32=${WINE32:-/usr/lib/wine/wine}
WINESERVER=${WINESERVER:-/usr/lib/wine/wineserver}

# The kernel here runs no 32-bit code; qemu-user runs the 32-bit Wine, in a guest address space of
# this size. Without a reservation, 32-bit Wine's claim on the address space above 2 GiB crawls
# through it for minutes and then fails; with one, a process start costs emulated CPU roughly in
# proportion to the part above 2 GiB (measured on this 2-core machine, loaded: 0xffff0000 131 s,
# 0xa0000000 54 s, 0x90000000 32 s, 0x88000000 13 s, 0x82000000 12 s; 0x80000000 does not start).
# 0x88000000 leaves 128 MiB above Windows' 2 GiB for the Unix libraries of the 32-bit side (X11,
# fonts), enough for everything the setup loads. Every wine call gets it, also the 32-bit processes
# that the 64-bit wineboot starts.
export QEMU_RESERVED_VA=${QEMU_RESERVED_VA:-0x88000000}

# Registers 32-bit ELF programs with qemu-user in the kernel's binfmt_misc, once per boot (needs
# root the first time; Debian's qemu-user-static does not register i386 on an amd64 host).
wine_enable_i386() {
  local binfmt=/proc/sys/fs/binfmt_misc
  if [[ ! -e $binfmt/qemu-i386 ]]; then
    if [[ ! -x /usr/bin/qemu-i386-static || ! -x $WINE32 ]]; then
      echo "wine_env: qemu-user-static or wine32 is missing (tools/install_packages.sh)" >&2
      return 1
    fi
    { mountpoint -q "$binfmt" || mount -t binfmt_misc binfmt_misc "$binfmt"; } 2>/dev/null
    # i386 ELF executables; F: the interpreter is opened now, so it also serves inside chroots
    printf '%s' ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386-static:F' \
      2>/dev/null >"$binfmt/register" || [[ -e $binfmt/qemu-i386 ]] || {
      echo "wine_env: cannot register i386 programs with qemu-user in $binfmt (run as root)" >&2
      return 1
    }
  fi
  if [[ $(cat "$binfmt/qemu-i386" 2>/dev/null) != enabled* ]]; then
    echo "wine_env: $binfmt/qemu-i386 is disabled" >&2
    return 1
  fi
}

wine_use_prefix() {  # wine_use_prefix DIR
  local dir
  dir=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
  export WINEPREFIX=$dir WINEARCH=win64 WINEDEBUG=-all
  # no Mono or Gecko prompts; no menu entries or file associations written into HOME
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  export HOME=$dir.home
  export WINE_RUN_DIR=$dir.run
  mkdir -p "$HOME" "$WINE_RUN_DIR"
}

wine_start_xvfb() {
  [[ -n ${WINE_XVFB_PID:-} ]] && return 0
  local fd_file=$WINE_RUN_DIR/xvfb.display i
  : >"$fd_file"
  # -displayfd: Xvfb picks a free display itself and writes its number, so parallel tests do not
  # race for one.
  Xvfb -displayfd 3 -screen 0 "${WINE_XVFB_SCREEN:-1024x768x24}" -nolisten tcp 3>"$fd_file" \
    </dev/null >"$WINE_RUN_DIR/xvfb.log" 2>&1 &
  WINE_XVFB_PID=$!
  for ((i = 0; i < 100; i++)); do
    if [[ -s $fd_file ]]; then
      export DISPLAY=:$(tr -dc 0-9 <"$fd_file")
      return 0
    fi
    kill -0 "$WINE_XVFB_PID" 2>/dev/null || break
    sleep 0.1
  done
  echo "wine_env: Xvfb did not start (see $WINE_RUN_DIR/xvfb.log)" >&2
  WINE_XVFB_PID=
  return 1
}

wine_start() {  # wine_start NAME EXE [ARGS...]
  local name=$1
  shift
  rm -f "$WINE_RUN_DIR/$name.rc"
  # The exit code is written to a file, so that any shell (also a subshell) can wait for it. The
  # watcher is a program of its own (exec): a forked shell would keep the caller's saved
  # descriptors, among them a command substitution's pipe, and that substitution would then wait
  # for the program under test to end, hanging with it instead of failing.
  ( exec bash -c '"$@" </dev/null >"$0.out" 2>"$0.err"; echo $? >"$0.rc.tmp" && mv "$0.rc.tmp" "$0.rc"' \
      "$WINE_RUN_DIR/$name" "$WINE" "$@" ) </dev/null >/dev/null 2>&1 &
}

wine_wait() {  # wine_wait NAME SECONDS
  local rc_file=$WINE_RUN_DIR/$1.rc deadline=$((SECONDS + $2))
  until [[ -f $rc_file ]]; do
    if ((SECONDS >= deadline)); then
      echo "wine_env: $1 still running after $2 s" >&2
      return 1
    fi
    sleep 0.1
  done
  cat "$rc_file"
}

wine_run() {  # wine_run EXE [ARGS...]
  local rc=0
  "$WINE" "$@" </dev/null >"$WINE_RUN_DIR/last.out" 2>"$WINE_RUN_DIR/last.err" || rc=$?
  tr -d '\r' <"$WINE_RUN_DIR/last.out"
  return "$rc"
}

wine_probe() {  # wine_probe COMMAND [ARGS...]
  local rc=0
  wine_run "${WINE_PROBE:?set WINE_PROBE to the built wine_probe.exe}" "$@" || rc=$?
  # the probe's own messages, without wine's start-up noise about the Z: drive
  ((rc == 0)) || grep -v 'Read access denied for device' "$WINE_RUN_DIR/last.err" >&2
  return "$rc"
}

wine_stop() {
  "$WINESERVER" -k </dev/null >/dev/null 2>&1 || true
  "$WINESERVER" -w </dev/null >/dev/null 2>&1 || true
  if [[ -n ${WINE_XVFB_PID:-} ]]; then
    kill "$WINE_XVFB_PID" 2>/dev/null || true
    wait "$WINE_XVFB_PID" 2>/dev/null || true
    WINE_XVFB_PID=
  fi
}
