#!/usr/bin/env bash
# How tightly a layer circles its facade class: the includes of the facade header that run
# back up from the facade's own dependencies, the facade header's length and, when Universal
# Ctags is installed, the facade class's member functions and data members.
#
#   bash scripts/include-report.sh [FOLDER HEADER CLASS]...
#
# With no arguments it reports src/dataset (QelODBCClient.h, TQelODBCClient) and src/pivot
# (Kubrix.h, TQelKubrix).
#
# Inside one folder:
#  - a module is a header X.h of the folder together with X.cpp beside it, if any;
#  - the facade module is the facade header's module plus every .cpp of the folder that has
#    no header of its own and defines a member of the facade class ("CLASS::"): the facade's
#    implementation spread over files;
#  - module A depends on module B when a file of A includes B's header ("LAYER/B.h"); the
#    facade depends on every module it reaches that way, directly or through other modules;
#  - an include back up is an include of the facade header in a file of a module, other than
#    the facade, that the facade depends on. Each one closes an include cycle at file level
#    (facade -> ... -> that module -> facade header), so the module cannot be read, built or
#    tested without the whole facade. Every such include line counts once.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -eq 0 ]; then
  set -- src/dataset QelODBCClient.h TQelODBCClient src/pivot Kubrix.h TQelKubrix
fi
if [ $(($# % 3)) -ne 0 ]; then
  echo "usage: $0 [FOLDER HEADER CLASS]..." >&2
  exit 2
fi

# The headers of the folder that a file includes, as module names.
included_modules() {
  local layer=$1 file=$2
  sed -n "s|^[[:space:]]*#[[:space:]]*include[[:space:]]*\"$layer/\([^\"/]*\)\.h\".*|\1|p" "$file" | sort -u
}

report() {
  local folder=${1%/} header=$2 class=$3
  local layer=${folder##*/} facade=${header%.h}
  if [ ! -f "$folder/$header" ]; then
    echo "$folder/$header: no such file" >&2
    return 1
  fi

  # Files of each module; the facade takes its headerless implementation files too.
  declare -A files=()
  local f base
  for f in "$folder"/*.h; do
    base=$(basename "$f" .h)
    files[$base]="$f"
    [ -f "$folder/$base.cpp" ] && files[$base]+=" $folder/$base.cpp"
  done
  for f in "$folder"/*.cpp; do
    base=$(basename "$f" .cpp)
    [ -f "$folder/$base.h" ] && continue
    grep -q "\b$class::" "$f" && files[$facade]+=" $f"
  done

  # Modules the facade reaches.
  declare -A reached=([$facade]=1)
  local queue=("$facade") m dep
  while [ ${#queue[@]} -gt 0 ]; do
    m=${queue[0]}
    queue=("${queue[@]:1}")
    for f in ${files[$m]}; do
      for dep in $(included_modules "$layer" "$f"); do
        [ -n "${files[$dep]:-}" ] || continue
        [ -n "${reached[$dep]:-}" ] && continue
        reached[$dep]=1
        queue+=("$dep")
      done
    done
  done

  local count=0 lines
  echo "$folder: facade $header ($class)"
  for m in $(printf '%s\n' "${!reached[@]}" | sort); do
    [ "$m" = "$facade" ] && continue
    for f in ${files[$m]}; do
      if grep -q "^[[:space:]]*#[[:space:]]*include[[:space:]]*\"$layer/$header\"" "$f"; then
        echo "  back up: $f"
        count=$((count + 1))
      fi
    done
  done
  echo "  includes back up: $count"
  lines=$(wc -l <"$folder/$header")
  echo "  $header lines: $lines"
  echo "  facade files: $(echo ${files[$facade]} | wc -w)"
  if ctags --version 2>/dev/null | grep -q "Universal Ctags"; then
    # One tag per declaration: overloads count once each, and so do constructors.
    ctags -x --c++-kinds=+p --fields=+sK --_xformat="%K|%s|%{access}" --language-force=c++ -u -o - \
      "$folder/$header" 2>/dev/null |
      awk -F'|' -v scope="kubrix::$class" '
        $2 == scope { kind = $1 == "member" ? "data members" : "member functions"; n[kind]++; a[kind "|" $3]++ }
        END {
          for (k in n) printf "  %s: %d (public %d)\n", k, n[k], a[k "|public"] + 0
        }' | sort
  else
    echo "  member counts: skipped (Universal Ctags not installed)"
  fi
}

while [ $# -gt 0 ]; do
  report "$1" "$2" "$3"
  shift 3
done
