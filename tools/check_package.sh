#!/usr/bin/env bash
# Checks the Debian package as a sysop would use it: lintian finds no error
# and no warning, `dpkg -i` installs it, the programs run, `man harrowix`
# and the bash completion of each program work, and `dpkg -r` leaves nothing
# of it behind. Needs root, lintian, man-db and bash-completion.
# Usage: tools/check_package.sh build/package/harrowix_2.00-1_amd64.deb
set -euo pipefail
deb=$1
fail() {
    echo "check_package: $*" >&2
    exit 1
}

lintian --fail-on error,warning --tag-display-limit 0 "$deb" || fail "lintian: $deb"

# What dpkg knows of the package: installed, not-installed, config-files...
status() {
    local s
    s=$(dpkg-query -W -f='${db:Status-Status}' harrowix 2>/dev/null) || s=
    echo "${s:-not-installed}"
}
# A package of an earlier check, left by one that stopped half way.
[ "$(status)" = not-installed ] || dpkg --purge harrowix

# Each directory the package holds that is there before it, to tell what
# the removal must leave.
mapfile -t paths < <(dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./|/|; s|/$||' | grep -v '^\.\?$')
before=()
for path in "${paths[@]}"; do
    [ -d "$path" ] && before+=("$path")
done

dpkg -i "$deb"
[ "$(status)" = installed ] || fail "not installed after dpkg -i"
for program in harrowix harrowix-report harrowix-undo; do
    "$program" --version | grep -qx 'MIT License, copyright 2026 the Harrowix developers' ||
        fail "$program --version names no licence"
    MANPAGER=cat MANWIDTH=80 man "$program" 2>/dev/null | grep -q '^EXAMPLES' ||
        fail "man $program shows no EXAMPLES"
done

# bash-completion loads each program's completion by its name, and it
# completes that program's options.
completions=$(bash --norc --noprofile -c '
    source /usr/share/bash-completion/bash_completion
    for words in "harrowix 180 /L" "harrowix-report --c" "harrowix-undo --l"; do
        read -r -a COMP_WORDS <<<"$words"
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        __load_completion "${COMP_WORDS[0]}" || exit 1
        rule=$(complete -p "${COMP_WORDS[0]}") && function=${rule#*-F } || exit 1
        ${function%% *} "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" ""
        echo "${COMPREPLY[*]}"
    done')
[ "$completions" = $'/L=\n--csv\n--list' ] || fail "completion after install gave: $completions"

dpkg -r harrowix
[ "$(status)" = not-installed ] || fail "dpkg -r left the package as: $(status)"
for path in "${paths[@]}"; do
    if [ -e "$path" ] || [ -L "$path" ]; then
        printf '%s\n' "${before[@]}" | grep -qxF -- "$path" || fail "dpkg -r left $path"
    fi
done
! compgen -G '/var/lib/dpkg/info/harrowix.*' >/dev/null || fail "dpkg -r left its lists"
echo "check_package: $deb: lintian clean, installed and removed without a trace"
