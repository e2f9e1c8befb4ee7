# Sourced by the scripts that run Windows programs under Wine: one prefix of
# our own inside the build folder (BOX_WINEPREFIX overrides it), made once,
# with Wine's messages off, no Mono or Gecko installer offered, and a virtual
# desktop. Expects to be sourced from the repository root.
export WINEPREFIX="${BOX_WINEPREFIX:-$PWD/build/win32/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64

# Makes the prefix when it is not there yet. Needs a display.
box_wine_prefix() {
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$(dirname "$WINEPREFIX")"
    wineboot --init >/dev/null 2>&1
    # A virtual desktop: windows live inside one X window, so mapping and
    # unmapping them does not wait for a window manager that is not there.
    wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f \
      >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default \
      /d 1024x768 /f >/dev/null 2>&1
    wineserver --wait
  fi
}
