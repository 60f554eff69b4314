#!/usr/bin/env bash
# Builds the demo game's package and its published updates with the built tools.
#
#   examples/demo/build.sh --tools DIR --out DIR [--platform PROFILE] [--store-url URL]
#
# --tools   the folder of the built programs (the build tree: DIR/tools/vantrok-pack ...)
# --platform android (default: the package in archive form), osx-editor or windows-editor
#           (directory form)
#
# Writes below OUT (every earlier output there is replaced):
#   content/<version>/   the content folder of each version (1.0.0 is content/ itself; later ones
#                        are the one before with versions/<version>/removed.txt taken away and
#                        versions/<version>/overlay/ laid over it)
#   trees/<version>/     the installed content tree of each version (the data directory's files)
#   package.zip          the package for android, or package/ for the editor profiles
#   site/                the static tree of the content server:
#                        site/patch/<platform name>/appversion.json
#                        site/patch/<platform name>/v1.0.0/version.manifest and the patch archives
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
tools="" out="" profile="android" store_url="market://details?id=com.quorvane.demo"
while [ $# -gt 0 ]; do
    case "$1" in
    --tools) tools="$2"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    --platform) profile="$2"; shift 2 ;;
    --store-url) store_url="$2"; shift 2 ;;
    *) echo "build.sh: unknown argument '$1'" >&2; exit 2 ;;
    esac
done
if [ -z "$tools" ] || [ -z "$out" ]; then
    echo "usage: build.sh --tools BUILD_DIR --out DIR [--platform PROFILE] [--store-url URL]" >&2
    exit 2
fi
pack="$tools/tools/vantrok-pack"
publish="$tools/tools/vantrok-publish"
for program in "$pack" "$publish"; do
    [ -x "$program" ] || { echo "build.sh: '$program' is not built" >&2; exit 1; }
done

# The platform name in the content server's URLs.
case "$profile" in
android) platform=android ;;
osx-editor) platform=macosx ;;
windows-editor) platform=windows ;;
*) echo "build.sh: no package form for the '$profile' profile" >&2; exit 2 ;;
esac

package_version="1.0.0"
versions=(1.0.0 1.0.1 1.0.2)

mkdir -p "$out"
out="$(cd "$out" && pwd)"
rm -rf "$out/content" "$out/trees" "$out/site" "$out/package" "$out/package.zip"
mkdir -p "$out/content" "$out/trees" "$out/site"

# Content folders: each version is the previous one minus its removed files plus its overlay.
cp -R "$here/content" "$out/content/1.0.0"
previous=1.0.0
for version in "${versions[@]:1}"; do
    step="$here/versions/$version"
    cp -R "$out/content/$previous" "$out/content/$version"
    while IFS= read -r path || [ -n "$path" ]; do
        case "$path" in '' | '#'*) continue ;; esac
        target="$out/content/$version/$path"
        [ -e "$target" ] || { echo "build.sh: $version removes '$path', which $previous lacks" >&2; exit 1; }
        rm -f "$target"
    done <"$step/removed.txt"
    cp -R "$step/overlay/." "$out/content/$version/"
    previous=$version
done

for version in "${versions[@]}"; do
    "$pack" "$out/content/$version" --content-version "$version" --version "$package_version" \
        --content-tree "$out/trees/$version"
done
if [ "$profile" = android ]; then
    package="$out/package.zip"
else
    package="$out/package"
fi
"$pack" "$out/content/1.0.0" --platform "$profile" --package "$package"

previous=1.0.0
for version in "${versions[@]:1}"; do
    "$publish" --previous-tree "$out/trees/$previous" --next-tree "$out/trees/$version" \
        --platform "$platform" --package-version "$package_version" \
        --from "$previous" --to "$version" --out "$out/site" --store-url "$store_url"
    previous=$version
done
echo "demo: package $package; content server tree $out/site/patch/$platform"
