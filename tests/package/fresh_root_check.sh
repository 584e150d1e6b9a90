#!/usr/bin/env bash
# Installs a built Debian package into a fresh Debian 12 root, as a new user's
# machine would take it, and checks it there (make deb-check; as root, with
# debootstrap and the network to the Debian mirror):
#   apt-get install ./shiftsets_*.deb pulls what the package needs,
#   shiftsets --version, man shiftsets, the README's example run on the
#   installed examples, and apt-get remove shiftsets leaves none of its files
#   (nor the package itself, nor configuration files of it).
#
#   tests/package/fresh_root_check.sh DEB ROOT_DIR [MIRROR]
set -euo pipefail
deb="$1"
root="$2"
mirror="${3:-http://deb.debian.org/debian}"
[ "$(id -u)" -eq 0 ] || { echo "$0: needs root (debootstrap and chroot)" >&2; exit 1; }
command -v debootstrap >/dev/null || { echo "$0: needs debootstrap (apt-get install debootstrap)" >&2; exit 1; }

cleanup() {
  mountpoint -q "$root/proc" && umount "$root/proc"
  rm -rf "$root"
}
trap cleanup EXIT
rm -rf "$root"
echo "== debootstrap --variant=minbase bookworm $root"
debootstrap --variant=minbase bookworm "$root" "$mirror" > "$root.debootstrap.log" 2>&1 ||
  { tail -20 "$root.debootstrap.log" >&2; exit 1; }
mount -t proc proc "$root/proc"
cp /etc/resolv.conf "$root/etc/resolv.conf"
cp "$deb" "$root/tmp/"
name=$(basename "$deb")

in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
  DEBIAN_FRONTEND=noninteractive "$@"; }

echo "== apt-get install ./$name (and man-db, for man)"
in_root apt-get update -q
in_root apt-get install -y -q --no-install-recommends man-db
in_root dpkg-query -W -f='${Package}\n' | sort > "$root/tmp/before.txt"
in_root sh -c "cd /tmp && apt-get install -y -q --no-install-recommends ./$name"

echo "== shiftsets --version, man shiftsets"
in_root shiftsets --version
in_root shiftsets-heatmap --version
in_root sh -c 'MANPAGER=cat MANWIDTH=80 man shiftsets | head -5' | grep -q shiftsets
in_root sh -c 'MANPAGER=cat man shiftsets-heatmap | grep -q shiftsets-heatmap'

echo "== the example run on the installed examples"
in_root sh -c "cd /tmp && shiftsets --results '/usr/share/doc/shiftsets/examples/results/#CELL#' \
  --order /usr/share/doc/shiftsets/examples/celltype_order.txt \
  --orthogroups /usr/share/doc/shiftsets/examples/orthogroups.txt \
  --source liver --threshold 0.2 --min-size 5 -o out && ls out && \
  shiftsets-heatmap out/all_assign.txt -o out/all_assign.png --tree out/trees.nwk && test -s out/all_assign.png"

echo "== apt-get remove shiftsets"
in_root dpkg-query -L shiftsets > "$root/tmp/files.txt"
in_root apt-get remove -y -q shiftsets
in_root apt-get autoremove -y -q
left=""
while read -r path; do
  [ -e "$root$path" ] || continue
  [ -d "$root$path" ] && [ -n "$(ls -A "$root$path")" ] && continue  # a directory others use (/usr/bin)
  left="$left $path"
done < "$root/tmp/files.txt"
[ -z "$left" ] || { echo "FAIL: left after apt-get remove:$left" >&2; exit 1; }
# What apt keeps of the libraries it pulled in is apt's choice (a package
# already there may suggest one), not the package's: said, not failed.
in_root dpkg-query -W -f='${Package}\n' | sort > "$root/tmp/after.txt"
kept=$(comm -13 "$root/tmp/before.txt" "$root/tmp/after.txt" | tr '\n' ' ')
[ -z "$kept" ] || echo "note: apt-get autoremove kept packages pulled in for shiftsets: $kept"
if in_root dpkg-query -W shiftsets 2>/dev/null | grep -q .; then
  in_root dpkg -s shiftsets | grep -q '^Status: deinstall ok config-files' &&
    { echo "FAIL: shiftsets left configuration files" >&2; exit 1; }
fi
echo "PASS: $name installs, runs and is removed in a fresh Debian 12 root"
