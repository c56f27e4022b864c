# Sourced by the scripts that run Windows programs. Each Windows build tree
# has a Wine prefix of its own, started once with a persistent wineserver and
# stopped on exit:
#   32  build/win    build/win/wineprefix    WINEARCH=win32, /usr/bin/wine
#   64  build/win64  build/win64/wineprefix  WINEARCH=win64, wine64's loader
#                                            (/usr/lib/wine/wine64, not on PATH)
# pelorin_wine_use 32|64 points the environment at one tree: WINEPREFIX, and
# PELORIN_WIN_BUILD (the tree) and PELORIN_WINE (its loader), which callers
# run programs with. Sourcing selects the 32-bit tree. Only the prefixes
# started here are stopped, when the sourcing shell exits; other Wine
# sessions are left alone.
export WINEDEBUG=-all
# No network here: keep Wine from offering to download its Mono and Gecko.
export WINEDLLOVERRIDES="mscoree,mshtml="
pelorin_wine_started=()

pelorin_wine_use() {
  case $1 in
    32)
      PELORIN_WIN_BUILD=$build/win
      PELORIN_WINE=wine
      export WINEARCH=win32
      unset WINELOADER
      ;;
    64)
      PELORIN_WIN_BUILD=$build/win64
      PELORIN_WINE=/usr/lib/wine/wine64
      export WINEARCH=win64
      # Wine starts further processes (a test that runs itself again,
      # cscript) with the loader named here.
      export WINELOADER=$PELORIN_WINE
      ;;
    *)
      echo "wine-env: architecture '$1', want 32 or 64" >&2
      return 2
      ;;
  esac
  export WINEPREFIX=$PELORIN_WIN_BUILD/wineprefix
  export PELORIN_WIN_BUILD PELORIN_WINE
}

# pelorin_wine_start [32|64]: selects the tree (if named) and starts its
# prefix's server; creates the prefix on first use.
pelorin_wine_start() {
  (( $# == 0 )) || pelorin_wine_use "$1" || return
  # A prefix of the other kind (left by an older checkout, or made by the
  # 32-bit loader without WINEARCH, which makes a 64-bit prefix when wine64
  # is installed) would refuse to start: it is the build tree's own, so it
  # is made anew.
  if [[ -f "$WINEPREFIX/system.reg" ]] &&
     ! grep -qx "#arch=$WINEARCH" "$WINEPREFIX/system.reg"; then
    echo "wine-env: $WINEPREFIX is not a $WINEARCH prefix; making it anew" >&2
    wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
  fi
  if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
    "$PELORIN_WINE" wineboot -i >/dev/null 2>&1 || true
    # wineboot leaves its server running for a few seconds, and while it runs
    # "wineserver -p" fails (exit 2) instead of starting a persistent one.
    wineserver -w
  fi
  # Fails when this prefix already has a server (a run left one behind, or a
  # developer started one): that server is then used. Its output is detached
  # so that it holds no pipe of the caller open.
  wineserver -p </dev/null >/dev/null 2>&1 || true
  pelorin_wine_started+=("$WINEPREFIX")
  # The first program run against the server starts Wine's background
  # services, which inherit that program's standard streams and keep them
  # open. Start them here with detached streams, so that no test's output
  # pipe stays open after the test ends.
  "$PELORIN_WINE" cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
}

pelorin_wine_stop() {
  local prefix
  for prefix in "${pelorin_wine_started[@]}"; do
    WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  done
}

pelorin_wine_use 32
# The prefixes started are stopped when the sourcing shell exits. A script
# with its own exit trap sets it after sourcing and calls pelorin_wine_stop
# from it.
trap pelorin_wine_stop EXIT
