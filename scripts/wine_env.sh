# Sourced by the Windows build and test scripts: wine from Debian's wine64, in a prefix
# of the build's own ($build_dir/wine), quiet, without wine's .NET and HTML engines
# (not needed, and not offered for download), and without its debugger, so that a
# program that crashes ends at once.
export PATH=$PATH:/usr/lib/wine
export WINEPREFIX=${WINEPREFIX:-$(realpath -m "$build_dir/wine")} WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree=;mshtml=;winedbg.exe=d"
if [[ ! -d "$WINEPREFIX" ]]; then
  mkdir -p "$WINEPREFIX"
  wine64 wineboot --init >/dev/null 2>&1
fi
