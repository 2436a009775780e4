#!/usr/bin/env bash
# Fetches a Debian source package and unpacks it with Debian's patches
# applied, for building a library from the same source as the machine's
# own binary package (the Windows build links such libraries statically).
#
#   scripts/debian-source.sh [--same-upstream] PACKAGE VERSION DEST
#
# PACKAGE  a source package (expat) or a binary package (libexpat1-dev),
#          which apt maps to its source package.
# VERSION  a Debian version (2.5.0-1+deb12u6), or "installed": the source
#          version of the installed binary package PACKAGE, so that the
#          library built is the one the Linux build links.
# DEST     the folder to unpack into; it then holds the source tree, with
#          .debian-source naming the package and version. A DEST that holds
#          that package and version already is kept as it is, without any
#          network access; one that holds another is replaced; anything
#          else there is refused, never deleted.
# --same-upstream  when that version's source cannot be fetched (an
#          archive mirror that keeps the binary packages of a security
#          update but not its source, say), take the newest version of the
#          same upstream release that can be, and say so on standard error:
#          the same code, without the Debian revisions' later patches.
#
# On success the script prints the source package and the version it
# unpacked, one line. Exit codes: 0 unpacked (or already there); 2 the source package
# could not be fetched (no network to the archive, no deb-src for it, no
# such version): callers skip what needs it; 1 anything else (usage, a
# refused DEST, a failed unpack).
#
# How it works. apt runs with a private configuration in the cache folder
# (TRELKIN_CACHE, by default ${XDG_CACHE_HOME:-~/.cache}/trelkin; the same
# cache serves every worktree and build tree): its own sources list, its
# own lists and its own package caches. The sources list holds a deb-src
# entry for every deb entry of the machine's own sources (same archive,
# suites, components and keys), so the source comes from where the binary
# packages come from. The machine's sources, lists and caches are never
# read for writing nor changed: an "apt-get update" against a private
# sources list but the default lists folder would delete the machine's
# binary package lists. apt checks the downloaded files against the
# archive's signed index as for any package, and dpkg-source checks them
# against the .dsc. Downloads are kept in the cache, so a second run, or a
# DEST made afresh, needs no network. A lock on the cache lets several
# builds run this at once. Runs as any user, root included, without stdin.
set -euo pipefail

die() { echo "debian-source.sh: $*" >&2; exit 1; }
unavailable() { echo "debian-source.sh: $*" >&2; exit 2; }

same_upstream=0
if [ "${1:-}" = --same-upstream ]; then same_upstream=1; shift; fi
[ $# -eq 3 ] || die "usage: debian-source.sh [--same-upstream] PACKAGE VERSION|installed DEST"
package=$1 version=$2 dest=$3
[ -n "$package" ] && [ -n "$version" ] && [ -n "$dest" ] || die "empty argument"
case "$package" in [a-z0-9]*) ;; *) die "not a Debian package name: '$package'" ;; esac
case "$package$version" in
  *[!A-Za-z0-9.+~:-]*) die "not a Debian package name or version: '$package' '$version'" ;;
esac
for tool in apt-get apt-config dpkg-query dpkg-source flock; do
  command -v "$tool" >/dev/null 2>&1 || unavailable "missing $tool (Debian packages apt, dpkg-dev, util-linux)"
done

if [ "$version" = installed ]; then
  read -r source version < <(dpkg-query -W -f '${source:Package} ${source:Version}\n' "$package" 2>/dev/null) ||
    die "$package is not an installed binary package"
  [ -n "$version" ] || die "$package is not an installed binary package"
  package=$source
fi
request="$package $version $same_upstream"

cache=${TRELKIN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/trelkin}
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)
apt="$cache/apt"
mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/sources.list.d" "$cache/source"
exec 9>"$cache/debian-source.lock"
flock 9

# .debian-source names what DEST holds, .debian-source-request what was
# asked for (they differ where --same-upstream took another version).
stamp="$dest/.debian-source"
if [ -f "$stamp" ] && [ "$(cat "$dest/.debian-source-request" 2>/dev/null)" = "$request" ]; then
  cat "$stamp"
  exit 0
fi
if [ -e "$dest" ] && [ ! -f "$stamp" ]; then
  die "$dest exists and holds no unpacked source package; not touching it"
fi

# The private sources list: deb-src beside each deb entry of the machine's.
eval "$(apt-config shell system_list Dir::Etc::sourcelist/f system_parts Dir::Etc::sourceparts/d)"
{
  echo "# deb-src for the machine's own sources, made by debian-source.sh"
  for f in "$system_list" "$system_parts"*.list; do
    [ -f "$f" ] || continue
    sed -n -E 's/^[[:space:]]*deb(-src)?([[:space:]].*)$/deb-src\2/p' "$f"
  done
} | awk '!seen[$0]++' > "$apt/sources.list.new"
for f in "$system_parts"*.sources; do
  [ -f "$f" ] || continue
  # deb822 stanzas: keep those that carry deb, with their keys and options,
  # and make them source entries.
  awk 'BEGIN { RS = ""; ORS = "\n\n"; FS = "\n" }
       { deb = 0; out = ""
         for (i = 1; i <= NF; i++) {
           line = $i
           if (line ~ /^Types:/) {
             n = split(substr(line, 7), types, /[[:space:]]+/)
             for (t = 1; t <= n; t++) if (types[t] == "deb" || types[t] == "deb-src") deb = 1
             line = "Types: deb-src"
           }
           out = out (i > 1 ? "\n" : "") line
         }
         if (deb) print out }' "$f"
done > "$apt/sources.list.d/machine.sources.new"
mv "$apt/sources.list.new" "$apt/sources.list"
mv "$apt/sources.list.d/machine.sources.new" "$apt/sources.list.d/machine.sources"
grep -q '^deb-src' "$apt/sources.list" || grep -q '^Types: deb-src' "$apt/sources.list.d/machine.sources" ||
  unavailable "the machine has no Debian sources to take deb-src entries from"

cat > "$apt/apt.conf" <<EOF
Dir::Etc::SourceList "$apt/sources.list";
Dir::Etc::SourceParts "$apt/sources.list.d";
Dir::State::Lists "$apt/lists";
Dir::Cache "$apt/cache";
Dir::Cache::Archives "$apt/cache/archives";
Dir::Cache::pkgcache "";
Dir::Cache::srcpkgcache "";
APT::Get::List-Cleanup "true";
EOF
aptget() { DEBIAN_FRONTEND=noninteractive apt-get -c "$apt/apt.conf" -q -y "$@" </dev/null; }

# As root apt downloads as the user _apt; let it write where it downloads.
chown_for_apt() {
  if [ "$(id -u)" = 0 ] && id _apt >/dev/null 2>&1; then chown _apt "$@" 2>/dev/null || true; fi
}
chown_for_apt "$apt/lists/partial" "$apt/cache/archives/partial"

# The files of the source package, from the cache or else downloaded.
# fetch VERSION: 0 when its files are in "$files", 2 when apt cannot get them.
updated=0
fetch() {
  local v=$1
  files="$cache/source/${package}_$v"
  log="$cache/source/${package}_$v.log"
  [ -f "$files/.complete" ] && return 0
  rm -rf "$files"
  mkdir -p "$files"
  chown_for_apt "$files"
  : > "$log"
  download() { (cd "$files" && aptget source --download-only "$package=$v"); }
  if ! download >>"$log" 2>&1; then
    if [ $updated = 0 ]; then
      # The lists are missing or stale: read them again (the private ones).
      # An entry of the machine's without source packages fails on its own
      # and leaves the rest usable, so only the download decides.
      aptget update >>"$log" 2>&1 || true
      updated=1
    fi
    download >>"$log" 2>&1 || { rm -rf "$files"; return 2; }
  fi
  ls "$files"/*.dsc >/dev/null 2>&1 || { rm -rf "$files"; return 2; }
  touch "$files/.complete"
}
got=$version
# A version taken in place of this one before is taken again without asking
# the archive (remove the cache folder to ask again).
chosen="$cache/source/${package}_$version.same-upstream"
if [ $same_upstream = 1 ] && [ -f "$chosen" ] && fetch "$(cat "$chosen")"; then
  got=$(cat "$chosen")
  echo "debian-source.sh: the source of $package $version could not be fetched before;" \
       "using $got, the newest of the same upstream release there, without the later revisions' patches" >&2
elif ! fetch "$version"; then
  failed_log=$log
  [ $same_upstream = 1 ] || unavailable "cannot fetch the source package $package $version through apt; see $failed_log"
  upstream() { local u=${1#*:}; echo "${u%-*}"; }
  # Candidates of the same upstream release, newest first by dpkg's order.
  candidates=()
  while read -r v; do
    [ "$v" != "$version" ] && [ "$(upstream "$v")" = "$(upstream "$version")" ] || continue
    i=${#candidates[@]}
    while [ "$i" -gt 0 ] && dpkg --compare-versions "$v" gt "${candidates[i-1]}"; do
      candidates[i]=${candidates[i-1]}; i=$((i - 1))
    done
    candidates[i]=$v
  done < <(DEBIAN_FRONTEND=noninteractive apt-cache -c "$apt/apt.conf" showsrc "$package" 2>/dev/null </dev/null |
           sed -n 's/^Version: //p' | sort -u)
  got=
  for v in "${candidates[@]}"; do
    if fetch "$v"; then got=$v; break; fi
  done
  [ -n "$got" ] || unavailable "cannot fetch the source package $package $version, nor another of upstream $(upstream "$version"), through apt; see $failed_log"
  echo "$got" > "$chosen"
  echo "debian-source.sh: the source of $package $version cannot be fetched (see $failed_log);" \
       "using $got, the newest of the same upstream release there, without the later revisions' patches" >&2
fi
dsc=$(ls "$files"/*.dsc | head -n 1)

# Unpack beside DEST and put it in place in one step.
parent=$(dirname "$dest")
mkdir -p "$parent"
tmp=$(mktemp -d "$parent/.debian-source.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
if ! (cd "$tmp" && dpkg-source --no-copy -x "$dsc" tree) >>"$log" 2>&1; then
  tail -n 20 "$log" >&2
  die "dpkg-source could not unpack $dsc; see $log"
fi
echo "$package $got" > "$tmp/tree/.debian-source"
echo "$request" > "$tmp/tree/.debian-source-request"
if [ -e "$dest" ]; then
  rm -rf "$dest"   # an older version unpacked by this script (stamp checked above)
fi
mv "$tmp/tree" "$dest"
echo "$package $got"
