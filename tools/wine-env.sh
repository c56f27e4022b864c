# Sourced by the scripts that run Windows programs: a Wine prefix inside the
# build tree, started once with a persistent wineserver, stopped on exit.
# Only this prefix's server is stopped; other Wine sessions are left alone.
export WINEPREFIX="$build/win/wineprefix"
export WINEDEBUG=-all
# No network here: keep Wine from offering to download its Mono and Gecko.
export WINEDLLOVERRIDES="mscoree,mshtml="

pelorin_wine_start() {
  if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
    wineboot -i >/dev/null 2>&1 || true
    # wineboot leaves its server running for a few seconds, and while it runs
    # "wineserver -p" fails (exit 2) instead of starting a persistent one.
    wineserver -w
  fi
  # Fails when this prefix already has a server (a run left one behind, or a
  # developer started one): that server is then used. Its output is detached
  # so that it holds no pipe of the caller open.
  wineserver -p </dev/null >/dev/null 2>&1 || true
  trap pelorin_wine_stop EXIT
  # The first program run against the server starts Wine's background
  # services, which inherit that program's standard streams and keep them
  # open. Start them here with detached streams, so that no test's output
  # pipe stays open after the test ends.
  wine cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
}

pelorin_wine_stop() {
  wineserver -k 2>/dev/null || true
}
