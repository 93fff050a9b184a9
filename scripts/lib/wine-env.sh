# Sourced by the scripts: a private Wine prefix for this checkout, made on
# first use, quiet, without the Mono and Gecko installers.
WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver
export WINEPREFIX="${TRACKKIT_WINEPREFIX:-$ROOT/build/wineprefix}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64

ensure_wineprefix() {
  ensure_caption_font
  [ -f "$WINEPREFIX/.trackkit-ready" ] && return 0
  echo "== making the Wine prefix $WINEPREFIX (once)"
  mkdir -p "$WINEPREFIX"
  "$WINE" wineboot -i >/dev/null 2>&1
  # Unmanaged windows: otherwise every closed window stalls the program 2 s.
  "$WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
  # Chinese captions need a CJK font behind the fonts the windows ask for.
  local key='HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes'
  local font
  for font in Tahoma 'MS Shell Dlg' 'MS Shell Dlg 2'; do
    "$WINE" reg add "$key" /v "$font" /d 'WenQuanYi Micro Hei' /f >/dev/null 2>&1
  done
  # A wineserver started without a display spoils the next windowed run.
  "$WINESERVER" -w
  touch "$WINEPREFIX/.trackkit-ready"
}

# Without Marlett the title bars' buttons show as the letters "0 1 r".
ensure_caption_font() {
  local fonts="$WINEPREFIX/drive_c/windows/Fonts"
  [ -d "$fonts" ] && [ ! -f "$fonts/marlett.ttf" ] && [ -f /usr/share/wine/fonts/marlett.ttf ] &&
    cp /usr/share/wine/fonts/marlett.ttf "$fonts/"
  return 0
}
