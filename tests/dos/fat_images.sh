#!/usr/bin/env bash
# Makes the FAT disk images of the DOSBox-X runs of the save, with mkfs.fat
# (dosfstools) and mtools, for IMGMOUNT in the emulator. A mounted host
# folder has no limit on its entries; on an image DOS's own rules apply.
#
#   tests/dos/fat_images.sh DIR PICTURE
#
# writes into DIR:
#   ROOT1.IMG  a 1.44 MB FAT12 image whose root folder has 16 entries, 15 of
#              them taken (FILL01.TXT to FILL15.TXT): one is free, which the
#              temporary file of a save takes.
#   ROOT2.IMG  the same with 14 fillers and an older GLINTO.BMP (the bytes
#              of DIR/OLDER.BMP when present, else a line of text): again one
#              free entry.
#   FD1440.IMG a 1.44 MB floppy that holds PICTURE (a whole picture, 921,654
#              bytes) as GLINTO.BMP: no room for a second copy.
# Each image is checked with mtools before the script ends.
set -euo pipefail

dir="${1:?usage: fat_images.sh DIR PICTURE}"
picture="${2:?usage: fat_images.sh DIR PICTURE}"
export MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=1
mkdir -p "$dir"

# A 1.44 MB image whose root folder holds 16 entries (one sector), with
# `fillers` small files in it.
root_image() {
  local image="$1" fillers="$2" i
  rm -f "$image"
  mkfs.fat -C -r 16 "$image" 1440 >/dev/null
  for ((i = 1; i <= fillers; i++)); do
    printf 'filler %d\r\n' "$i" | mcopy -i "$image" - "::FILL$(printf %02d "$i").TXT"
  done
}

# The number of entries in the root folder of an image.
entries() { mdir -i "$1" -b :: 2>/dev/null | grep -c . || true; }

root_image "$dir/ROOT1.IMG" 15
root_image "$dir/ROOT2.IMG" 14
if [ -f "$dir/OLDER.BMP" ]; then
  mcopy -i "$dir/ROOT2.IMG" "$dir/OLDER.BMP" ::GLINTO.BMP
else
  printf 'an older GLINTO.BMP, kept byte for byte\r\n' | mcopy -i "$dir/ROOT2.IMG" - ::GLINTO.BMP
fi
for image in ROOT1 ROOT2; do
  [ "$(minfo -i "$dir/$image.IMG" :: | sed -n "s/^max available root directory slots: //p")" = 16 ] ||
    { echo "fat_images.sh: $image.IMG does not have 16 root entries" >&2; exit 1; }
  [ "$(entries "$dir/$image.IMG")" = 15 ] ||
    { echo "fat_images.sh: $image.IMG does not hold 15 entries" >&2; exit 1; }
done

rm -f "$dir/FD1440.IMG"
mformat -C -f 1440 -i "$dir/FD1440.IMG" ::
mcopy -i "$dir/FD1440.IMG" "$picture" ::GLINTO.BMP
free="$(mdir -i "$dir/FD1440.IMG" :: | sed -n 's/^ *\([0-9 ]*\) bytes free$/\1/p' | tr -d ' ')"
size="$(stat -c %s "$picture")"
if [ -z "$free" ] || [ "$free" -ge "$size" ]; then
  echo "fat_images.sh: FD1440.IMG has room for a second copy (${free:-?} bytes free)" >&2
  exit 1
fi
