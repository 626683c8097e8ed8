#!/usr/bin/env bash
# The .deb of a build tree: the files it installs are exactly the intended
# ones, it depends on the libraries the program runs with, its desktop entry
# is valid, its documents are Debian's, and the program unpacked from it
# answers --version with no display and no home.
# usage: check_contents.sh <package folder> <expected file list> <version>
source "$(dirname "${BASH_SOURCE[0]}")/common.sh" "$1"
expected="$2" version="$3"

# Files only: the folders that hold them follow from the paths.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort >"$work/files"
diff -u <(sort "$expected") "$work/files" || fail "the file list is not the intended one"

depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
for p in libqt6core6 libqt6gui6 libqt6widgets6 libqt6xml6 libqt6network6 qt6-qpa-plugins \
         libcurl4 zlib1g libisal2 libsqlite3-0 libomniorb4-2 adduser; do
  grep -Eq "(^|, )$p( |,|$)" <<<"$depends" || fail "Depends lacks $p"
done

dpkg-deb -x "$deb" "$work/root"
desktop-file-validate "$work/root/usr/share/applications/tarvo-updater.desktop" \
  || fail "the desktop entry is not valid"
grep -qx "Exec=/opt/tarvo/client/updater" "$work/root/usr/share/applications/tarvo-updater.desktop" \
  || fail "the desktop entry does not start the installed program"
grep -qx "NoDisplay=true" "$work/root/usr/share/applications/tarvo-updater.desktop" \
  || fail "the desktop entry of the administrators' form shows in every user's menu"
# The man pages' formatting is lintian's to check; here what they say.
man="$(zcat "$work/root/usr/share/man/man1/updater.1.gz")"
grep -q '^\.SH ENVIRONMENT' <<<"$man" || fail "the man page lacks its ENVIRONMENT section"
grep -q 'XDG_CACHE_HOME' <<<"$man" || fail "the man page does not name XDG_CACHE_HOME"
grep -A1 -x '4' <<<"$man" | grep -q 'updated, but the client' || fail "the man page's exit codes lack 4"
grep -q '^\.BR updater-reg (1)' <<<"$man" || fail "the man page does not refer to updater-reg(1)"
if grep -qi 'libcurl' <<<"$man"; then fail "the man page names the libraries of --version"; fi
zcat "$work/root/usr/share/man/man1/updater-reg.1.gz" | grep -q '^\.SH EXIT STATUS' \
  || fail "updater-reg(1) lacks its exit status"
for guide in admin settings; do
  cmp -s <(zcat "$work/root/usr/share/doc/tarvo-client-updater/$guide.md.gz") "$docs/docs/$guide.md" \
    || fail "the package's $guide.md is not docs/$guide.md"
done

# The guides name the installed programs by their paths (cron lines, units):
# each path they give must be a file of this package.
grep -ohE '(^|[^[:alnum:]._~$-])(/[[:alnum:]._-]+)+' "$docs/README.md" "$docs/docs/admin.md" | sed 's/^[^/]*//' \
  | awk -F/ '$NF == "updater" || $NF == "updater-reg"' | sort -u >"$work/named"
[[ -s "$work/named" ]] || fail "the guides name no installed program"
while read -r named; do
  grep -qx ".$named" "$work/files" || fail "the guides name $named, which the package does not install"
done <"$work/named"

mkdir "$work/home"
# A sanitizer build keeps its options; nothing else of this environment.
answer="$(cd "$work/home" && env -i PATH=/usr/bin:/bin HOME="$work/home" \
  ASAN_OPTIONS="${ASAN_OPTIONS:-}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" \
  "$work/root/opt/tarvo/client/updater" --version)" || fail "--version of the unpacked program failed"
echo "$answer"
[[ "$(head -n1 <<<"$answer")" == "updater $version" ]] || fail "--version answers '$(head -n1 <<<"$answer")'"
[[ -z "$(ls -A "$work/home")" ]] || fail "--version left files in its home"
echo "package: $(basename "$deb") checked"
