#!/usr/bin/env bash
# Builds the small Windows executables that the version-resource tests read:
#   version_2_50.exe      PE32+ with file version 2.50.3.4, product version 2.50.0.0
#   version_2_50_x86.exe  PE32 with file version 2.50.7.8, product version 2.51.0.0
#   no_version.exe        PE32+ without any resource
# Needs Debian's binutils-mingw-w64-x86-64 (windres, as, ld) and cpp. The
# results are committed; run this only to change them.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

version_rc() { # file version, product version (comma-separated), text form
  cat <<RC
1 VERSIONINFO
FILEVERSION $1
PRODUCTVERSION $2
FILEFLAGSMASK 0x3f
FILEOS 0x40004
FILETYPE 0x1
BEGIN
  BLOCK "StringFileInfo"
  BEGIN
    BLOCK "041904e3"
    BEGIN
      VALUE "FileVersion", "$3"
      VALUE "ProductName", "Fixture"
    END
  END
  BLOCK "VarFileInfo"
  BEGIN
    VALUE "Translation", 0x419, 1251
  END
END
RC
}

printf '    .text\n    .globl _start\n_start:\n    ret\n' > start.s
x86_64-w64-mingw32-as start.s -o start64.o
x86_64-w64-mingw32-as --32 start.s -o start32.o

version_rc "2,50,3,4" "2,50,0,0" "2.50.3.4" > v64.rc
x86_64-w64-mingw32-windres --preprocessor=cpp -O coff -i v64.rc -o v64.o
x86_64-w64-mingw32-ld -m i386pep --no-insert-timestamp -s --subsystem windows -e _start \
  -o "$here/version_2_50.exe" start64.o v64.o

# The 64-bit binutils carry no default linker script for 32-bit images.
cat > pe32.ld <<'LD'
SECTIONS
{
  . = SIZEOF_HEADERS;
  . = ALIGN(__section_alignment__);
  .text __image_base__ + ( __section_alignment__ < 0x1000 ? . : __section_alignment__ ) : { *(.text) }
  .rsrc BLOCK(__section_alignment__) : { *(.rsrc) *(SORT(.rsrc$*)) }
  /DISCARD/ : { *(.drectve) *(.note*) *(.comment) }
}
LD
version_rc "2,50,7,8" "2,51,0,0" "2.50.7.8" > v32.rc
x86_64-w64-mingw32-windres --preprocessor=cpp -F pe-i386 -O coff -i v32.rc -o v32.o
x86_64-w64-mingw32-ld -m i386pe -T pe32.ld --no-insert-timestamp -s --subsystem windows -e _start \
  -o "$here/version_2_50_x86.exe" start32.o v32.o

x86_64-w64-mingw32-ld -m i386pep --no-insert-timestamp -s --subsystem windows -e _start \
  -o "$here/no_version.exe" start64.o
