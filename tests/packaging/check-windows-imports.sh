#!/usr/bin/env bash
# Every DLL that a Windows program or DLL of a zip imports is either Windows'
# own or in the zip: a clean Windows has no MinGW runtime and no audio library.
#   check-windows-imports.sh TRIPLET PROGRAM... -- DLL...
set -euo pipefail
triplet=$1
shift
programs=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do programs+=("$1"); shift; done
[ $# -gt 0 ] && shift
shipped=("$@")
# What every Windows since 7 has in its system folder.
system='^(kernel32|user32|gdi32|comctl32|comdlg32|shell32|shlwapi|ole32|oleaut32|advapi32|version|msvcrt|ws2_32|uxtheme|dwmapi|imm32|winmm|bcrypt|crypt32|ntdll)\.dll$|^api-ms-win-'
bad=0
for binary in "${programs[@]}" "${shipped[@]}"; do
  while read -r name; do
    lower=${name,,}
    [[ $lower =~ $system ]] && continue
    found=0
    for dll in "${shipped[@]}"; do
      [ "$(basename "${dll,,}")" = "$lower" ] && found=1
    done
    if [ "$found" = 0 ]; then
      echo "check-windows-imports: $(basename "$binary") needs $name, which the zip lacks" >&2
      bad=1
    fi
  done < <("$triplet-objdump" -p "$binary" | sed -n 's/^\s*DLL Name: //p')
done
exit $bad
