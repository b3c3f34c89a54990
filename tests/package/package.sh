#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian packages, built from a copy of the source tree and checked as an
# administrator meets them: lintian, their contents, an installation into a
# temporary root with the maintainer scripts run against it (dpkg --root
# --force-script-chrootless), the programs run from there, the manual pages
# and the completion.
# Usage: package.sh CASE SOURCE_DIR WORK_DIR. The case "build" makes the
# packages in WORK_DIR/debs; every other case uses them. Exits 77 (skipped)
# where the case needs root and does not have it.
set -euo pipefail
case_name=$1
top=$2
work=$3
debs=$work/debs
here=$(cd "$(dirname "$0")" && pwd)
version=$(dpkg-parsechangelog -l "$top/debian/changelog" -S Version)
config_root='HKLM\SOFTWARE\Pellory\Vestrel\CurrentVersion'

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

need_root() {
    [ "$(id -u)" -eq 0 ] || { echo "not root: skipped"; exit 77; }
}

cleanups=()
cleanup() {
    local i
    for ((i = ${#cleanups[@]} - 1; i >= 0; i--)); do eval "${cleanups[i]}" || true; done
}
trap cleanup EXIT

# A temporary directory removed at the end.
temporary_dir() {
    local dir
    dir=$(mktemp -d /tmp/vs-package-XXXXXX)
    chmod 0755 "$dir"
    cleanups+=("rm -rf '$dir'")
    echo "$dir"
}

# A root with an empty dpkg database and the host's user and group files,
# in which both packages are installed. Sets root, gid and readers_gid.
install_root() {
    root=$(temporary_dir)
    mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/etc"
    touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
    cp -p /etc/passwd /etc/group /etc/shadow /etc/gshadow "$root/etc/"
    [ ! -e /etc/login.defs ] || cp -p /etc/login.defs "$root/etc/"
    dpkg_in_root -i "$debs"/vestrel-registry-tools_*.deb "$debs"/vestrel-admin_*.deb > "$root/install.log" 2>&1 ||
        { cat "$root/install.log"; fail "installing the packages"; }
    gid=$(awk -F: '$1 == "vestrel" { print $3 }' "$root/etc/group")
    [ -n "$gid" ] || fail "the set-up made no group vestrel"
    readers_gid=$(awk -F: '$1 == "vestrel-readers" { print $3 }' "$root/etc/group")
    [ -n "$readers_gid" ] || fail "the set-up made no group vestrel-readers"
}

dpkg_in_root() {
    dpkg --root="$root" --force-script-chrootless --force-depends --log=/dev/null "$@"
}

vsreg_in_root() {
    VESTREL_REGISTRY_DIR="$root/var/lib/vestrel/registry" "$root/usr/bin/vsreg" "$@"
}

ensure_user() {
    if ! id -u vsunpriv >/dev/null 2>&1; then
        useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin vsunpriv 2>/dev/null ||
            id -u vsunpriv >/dev/null  # another test may have made it meanwhile
    fi
}

# Runs a command as the user vsunpriv (created when missing), with the
# supplementary groups given as a comma-separated list of ids (or "none").
as_user() { # GROUPS COMMAND...
    local groups=$1
    shift
    ensure_user
    if [ "$groups" = none ]; then
        setpriv --reuid=vsunpriv --regid=vsunpriv --clear-groups -- "$@"
    else
        setpriv --reuid=vsunpriv --regid=vsunpriv --groups="$groups" -- "$@"
    fi
}

# Prepares a home for the member (sets home). Without mount namespaces here
# (a container without the right), the root's MAIL link is pointed at the
# root's own mail tree instead, and the store is named by VESTREL_REGISTRY_DIR.
member_home() {
    ensure_user
    home=$(temporary_dir)
    chown vsunpriv "$home"
    mkdir -m 0700 "$home/run" && chown vsunpriv "$home/run"
    if unshare --mount --propagation private true 2>/dev/null; then
        namespace=yes
    else
        namespace=no
        echo "no mount namespace: /usr/lib/vestrel/MAIL of the root points into the root for this run"
        ln -sfn "$root/var/lib/vestrel/MAIL" "$root/usr/lib/vestrel/MAIL"
    fi
}

# Runs COMMAND... as a member of the group vestrel who is not root, with a
# bare environment and only the installed defaults: a mount namespace shows
# the root's /var/lib/vestrel at /var/lib/vestrel (so the store and the mail
# link's target are the root's); the system directory is the root's /etc/vestrel.
run_as_member_in_namespace() {
    local script=$home/namespace.sh
    {
        echo 'set -e'
        if [ "$namespace" = yes ]; then
            echo 'mount -t tmpfs tmpfs /var/lib'
            echo 'mkdir /var/lib/vestrel'
            echo "mount --bind '$root/var/lib/vestrel' /var/lib/vestrel"
            echo 'registry=""'
        else
            echo "registry='VESTREL_REGISTRY_DIR=$root/var/lib/vestrel/registry'"
        fi
        echo "cd '$home'"
        echo "exec setpriv --reuid=vsunpriv --regid=vsunpriv ${groups_option:---groups=$gid} -- env -i PATH=/usr/bin:/bin HOME='$home' \\"
        # No session bus, so that none is started and left behind.
        echo "    XDG_CONFIG_HOME='$home/config' XDG_RUNTIME_DIR='$home/run' QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} \\"
        echo "    DBUS_SESSION_BUS_ADDRESS='unix:path=$home/no-session-bus' \\"
        echo "    VESTREL_SYSTEM_DIR='$root/etc/vestrel' \$registry \"\$@\""
    } > "$script"
    if [ "$namespace" = yes ]; then
        exec unshare --mount --propagation private bash "$script" "$@"
    fi
    exec bash "$script" "$@"
}

# Copies the tree as it is now (committed or not), without build directories, to $1.
copy_tree() {
    mkdir -p "$1"
    if git -C "$top" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git -C "$top" ls-files -z --cached --others --exclude-standard |
            (cd "$top" && xargs -0 sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh) |
            tar -C "$top" -c --null -T - | tar -C "$1" -x
    else
        tar -C "$top" -c --exclude='./build*' . | tar -C "$1" -x
    fi
}

# dpkg-buildpackage in $1/src, then the source copy goes; extra arguments go to it.
build_packages() {
    local dir=$1 jobs=${VESTREL_PACKAGE_JOBS:-6}
    shift
    (cd "$dir/src" && DEB_BUILD_OPTIONS="nocheck noddebs parallel=$jobs" dpkg-buildpackage -us -uc -b "$@") \
        > "$dir/build.log" 2>&1 || { tail -n 60 "$dir/build.log"; fail "dpkg-buildpackage $*"; }
    rm -rf "$dir/src"
}

case_build() {
    rm -rf "$work"
    mkdir -p "$debs"
    copy_tree "$work/src"
    build_packages "$work"
    mv "$work"/*.deb "$work"/*.changes "$work"/*.buildinfo "$debs/"
    ls "$debs"
}

# The build profile pkg.vestrel.noui gives vestrel-registry-tools alone, the
# same as the full build's.
case_build_without_ui() {
    local dir
    dir=$(temporary_dir)
    copy_tree "$dir/src"
    build_packages "$dir" -Ppkg.vestrel.noui
    local built
    built=$(cd "$dir" && ls ./*.deb)
    [[ $built == ./vestrel-registry-tools_${version}_*.deb ]] ||
        fail "the build without UI made: $built"
    # The same but for vestrelctl, which is built with the pages' rules (the UI part).
    diff <(dpkg-deb -c "$dir"/vestrel-registry-tools_*.deb | awk '{ print $1, $6, $7, $8 }') \
        <(dpkg-deb -c "$debs"/vestrel-registry-tools_*.deb | awk '{ print $1, $6, $7, $8 }' | grep -v vestrelctl) ||
        fail "vestrel-registry-tools differs between the two builds"
}

# No errors; every warning is one docs/packaging.md explains.
case_lintian() {
    local out tag status=0
    out=$(lintian --fail-on error "$debs"/*.changes 2>&1) || status=$?
    printf '%s\n' "$out"
    [ "$status" -eq 0 ] || fail "lintian reports errors"
    for tag in $(printf '%s\n' "$out" | awk '$1 == "W:" { print $3 }' | sort -u); do
        grep -q -- "\`$tag\`" "$top/docs/packaging.md" || fail "the lintian warning $tag is not explained in docs/packaging.md"
    done
}

case_contents() {
    local listing entry multiarch
    multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
    # Each entry: package, then "PATH" (present), "PATH -> TARGET" (a link) or "!PATH" (absent).
    while IFS='|' read -r package entry; do
        [ -n "$package" ] || continue
        entry=${entry//@MULTIARCH@/$multiarch}
        listing=$(dpkg-deb -c "$debs/${package}_${version}_"*.deb | awk '{ $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print }')
        if [[ $entry == '!'* ]]; then
            ! grep -qxF -- "${entry:1}" <<< "$listing" || fail "$package ships ${entry:1}"
        else
            grep -qxF -- "$entry" <<< "$listing" || fail "$package lacks $entry"
        fi
    done <<'EOF'
vestrel-registry-tools|./usr/lib/vestrel/bin/vsreg
vestrel-registry-tools|./usr/bin/vsreg -> ../lib/vestrel/bin/vsreg
vestrel-registry-tools|./var/lib/vestrel/registry/
vestrel-registry-tools|./etc/vestrel/
vestrel-registry-tools|!./etc/vestrel/vestrel.conf
vestrel-registry-tools|./usr/share/vestrel-registry-tools/vestrel.conf
vestrel-registry-tools|./usr/share/man/man1/vsreg.1.gz
vestrel-registry-tools|./usr/share/bash-completion/completions/vsreg
vestrel-registry-tools|./usr/lib/vestrel/bin/vestrelctl
vestrel-registry-tools|./usr/bin/vestrelctl -> ../lib/vestrel/bin/vestrelctl
vestrel-registry-tools|./usr/share/man/man1/vestrelctl.1.gz
vestrel-registry-tools|./usr/share/bash-completion/completions/vestrelctl
vestrel-registry-tools|!./usr/lib/vestrel/bin/vestrel-admin
vestrel-admin|./usr/lib/vestrel/bin/vestrel-admin
vestrel-admin|./usr/bin/vestrel-admin -> ../lib/vestrel/bin/vestrel-admin
vestrel-admin|./usr/lib/vestrel/MAIL -> /var/lib/vestrel/MAIL
vestrel-admin|./var/lib/vestrel/MAIL/
vestrel-admin|./usr/share/applications/vestrel-admin.desktop
vestrel-admin|./usr/share/icons/hicolor/128x128/apps/vestrel-admin.png
vestrel-admin|./usr/share/icons/hicolor/scalable/apps/vestrel-admin.svg
vestrel-admin|./usr/share/metainfo/vestrel-admin.metainfo.xml
vestrel-admin|./usr/share/man/man1/vestrel-admin.1.gz
vestrel-admin|./usr/share/vestrel-admin/help/contexts.txt
vestrel-admin|./usr/lib/@MULTIARCH@/vestrel/libvssmtpmailer.so
vestrel-registry-tools|./usr/libexec/vestrel/vestrel-odbc-connect
vestrel-admin|!./usr/include/vestrel/SMTPMailer.h
vestrel-admin|!./usr/lib/vestrel/bin/vsreg
vestrel-admin|!./usr/lib/vestrel/bin/vestrelctl
cockpit-vestrel|./usr/share/cockpit/vestrel/manifest.json
cockpit-vestrel|./usr/share/cockpit/vestrel/index.html
cockpit-vestrel|./usr/share/cockpit/vestrel/patternfly/patternfly-base.css
EOF
    # vestrel.conf is made by the set-up, so the package manager does not track it.
    local conffiles
    conffiles=$(dpkg-deb -I "$debs"/vestrel-registry-tools_*.deb conffiles 2>/dev/null || true)
    [ -z "$conffiles" ] || fail "conffiles: $conffiles"
    # The registry tools need no Qt Widgets and no display; the administrator
    # needs them, ssh and unixODBC.
    local tools_depends admin_depends
    tools_depends=$(dpkg-deb -f "$debs"/vestrel-registry-tools_*.deb Depends)
    admin_depends=$(dpkg-deb -f "$debs"/vestrel-admin_*.deb Depends)
    [[ $tools_depends != *libqt6widgets* && $tools_depends != *libqt6gui* ]] ||
        fail "vestrel-registry-tools depends on Qt Widgets: $tools_depends"
    [[ $tools_depends == *openssh-client* ]] || fail "vestrel-registry-tools: $tools_depends"
    for dependency in "vestrel-registry-tools (= $version)" openssh-client unixodbc libqt6widgets6; do
        [[ $admin_depends == *"$dependency"* ]] || fail "vestrel-admin does not depend on $dependency: $admin_depends"
    done
    # The web console's page: any architecture, on the bridge and vestrelctl.
    local page_depends
    page_depends=$(dpkg-deb -f "$debs"/cockpit-vestrel_*.deb Depends)
    [ "$(dpkg-deb -f "$debs"/cockpit-vestrel_*.deb Architecture)" = all ] || fail "cockpit-vestrel is not Architecture: all"
    for dependency in cockpit-bridge "vestrel-registry-tools (>= $version)"; do
        [[ $page_depends == *"$dependency"* ]] || fail "cockpit-vestrel does not depend on $dependency: $page_depends"
    done
    local x
    x=$(temporary_dir)
    dpkg-deb -x "$debs"/vestrel-admin_*.deb "$x"
    dpkg-deb -x "$debs"/vestrel-registry-tools_*.deb "$x"
    # The installed programs read no test variables.
    for program in vestrel-admin vsreg vestrelctl; do
        ! grep -q VESTREL_TEST_ "$x/usr/lib/vestrel/bin/$program" || fail "$program holds test hooks"
    done
    # vestrelctl needs no Qt, so no display: a server without a desktop runs it.
    local needed
    needed=$(objdump -p "$x/usr/lib/vestrel/bin/vestrelctl" | awk '$1 == "NEEDED" { print $2 }')
    ! grep -qiE 'qt6(widgets|gui)' <<< "$needed" || fail "vestrelctl links Qt Widgets: $needed"
    # The menu entry and the software centre's entry as installed.
    desktop-file-validate "$x/usr/share/applications/vestrel-admin.desktop"
    [ -z "$(desktop-file-validate "$x/usr/share/applications/vestrel-admin.desktop")" ] ||
        fail "desktop-file-validate has remarks"
    appstreamcli validate --no-net "$x/usr/share/metainfo/vestrel-admin.metainfo.xml"
}

# Who may do what: each row of the table on stdin is a path, its mode, then
# the rights of a member of the group vestrel, of a member of vestrel-readers
# and of any other user.
check_table() {
    local path mode member reader other actual
    while read -r path mode member reader other; do
        [ -n "$path" ] || continue
        actual=$(stat -c '%a %U %g' "$root$path")
        [ "$actual" = "$mode root $gid" ] || fail "$path is '$actual', not '$mode root $gid'"
        check_rights "$gid" "$path" "$member" member
        check_rights "$readers_gid" "$path" "$reader" reader
        check_rights none "$path" "$other" other
    done
}

# The store's rights, as the first set-up and an upgrade leave them; a
# reader reads it.
check_store_rights() {
    check_table <<'EOF'
/var/lib/vestrel/registry              2770 rwx r-x ---
/var/lib/vestrel/registry/machine.db   660  rw- r-- ---
/var/lib/vestrel/registry/machine.db-wal 660 rw- r-- ---
/var/lib/vestrel/registry/machine.db-shm 660 rw- r-- ---
/var/lib/vestrel/registry/users.db     660  rw- r-- ---
EOF
    as_user "$readers_gid" env VESTREL_REGISTRY_DIR="$root/var/lib/vestrel/registry" \
        "$root/usr/bin/vsreg" query "$config_root\\Server" >/dev/null || fail "a reader cannot read the store"
}

# Who may do what after the first set-up.
case_first_setup() {
    need_root
    install_root
    check_store_rights
    check_table <<'EOF'
/etc/vestrel                           2775 rwx r-x r-x
/etc/vestrel/vestrel.conf              640  r-- --- ---
/etc/vestrel/KORIN.INI                 660  rw- --- ---
/var/lib/vestrel/MAIL                  2775 rwx r-x r-x
/var/lib/vestrel/MAIL/LOG              2775 rwx r-x r-x
/var/lib/vestrel/MAIL/SPOOL            2775 rwx r-x r-x
/var/lib/vestrel/MAIL/UNDELIVR         2775 rwx r-x r-x
/var/lib/vestrel/MAIL/LOG/ERRORS.LOG   664  rw- r-- r--
/var/lib/vestrel/MAIL/LOG/MESSAGES.LOG 664  rw- r-- r--
EOF
    grep -Eq '^ScrambleKey=[0-9A-F]{8}$' "$root/etc/vestrel/vestrel.conf" ||
        fail "no random ScrambleKey: $(grep ScrambleKey "$root/etc/vestrel/vestrel.conf")"
    # The configuration root with the keys the pages expect.
    local keys section
    keys=$(vsreg_in_root query "$config_root")
    for section in Server DataSources Debug Logging Mail CustomTags Templates; do
        grep -qxF "HKEY_LOCAL_MACHINE\\SOFTWARE\\Pellory\\Vestrel\\CurrentVersion\\$section" <<< "$keys" ||
            fail "no key $section: $keys"
    done
    vsreg_in_root query "$config_root\\Debug\\DebugIPList" > /dev/null
    # The packaged mailer library is the configured one.
    local mailer
    mailer=$(vsreg_in_root query "$config_root\\Mail" /v MailerDLL | awk '$1 == "MailerDLL" { print $3 }')
    [[ $mailer == /usr/lib/*/vestrel/libvssmtpmailer.so && -f $root$mailer ]] || fail "MailerDLL is '$mailer'"
    [ "$(readlink "$root/usr/lib/vestrel/MAIL")" = /var/lib/vestrel/MAIL ] || fail "MAIL link"
    # Both programs give the package's version; the administrator's program
    # directory is reached through its link.
    [ "$("$root/usr/bin/vsreg" --version)" = "vsreg $version" ] || fail "vsreg --version: $("$root/usr/bin/vsreg" --version)"
    [ "$("$root/usr/bin/vestrel-admin" --version)" = "vestrel-admin $version" ] ||
        fail "vestrel-admin --version: $("$root/usr/bin/vestrel-admin" --version)"
}

# check_rights GROUPS PATH rwx-MASK WHO: the user's access to PATH matches the mask.
check_rights() {
    local groups=$1 path=$2 mask=$3 who=$4 i letter flag
    for i in 0 1 2; do
        letter=${mask:i:1}
        flag=$(echo r w x | cut -d' ' -f$((i + 1)))
        if [ "$letter" = - ]; then
            ! as_user "$groups" test "-$flag" "$root$path" || fail "$who may $flag $path"
        else
            as_user "$groups" test "-$flag" "$root$path" || fail "$who may not $flag $path"
        fi
    done
}

# An upgrade keeps vestrel.conf with every edit, KORIN.INI and the store; it
# moves the rights of an earlier installation (the store and its lock files
# readable by everyone) over and adds the server's account (User= of the
# configured unit) to the readers.
case_upgrade() {
    need_root
    install_root
    local conf=$root/etc/vestrel/vestrel.conf before registry=$root/var/lib/vestrel/registry
    printf '; edited by the administrator\n' >> "$conf"
    sed -i 's/^ServiceUnit=.*/ServiceUnit=vestrel-test.service/' "$conf"
    printf '[DSN1]\nDBUserID=web\n' > "$root/etc/vestrel/KORIN.INI"
    vsreg_in_root add "$config_root\\Server" /v MaxRequests /d 17
    vsreg_in_root add "$config_root\\Mail" /v MailerDLL /d /opt/mailer/libmail.so /f
    before=$(md5sum < "$conf")
    # The earlier installation's rights.
    setfacl -b -k "$registry" "$registry"/*.db*
    chmod 2775 "$registry"
    chmod 0664 "$registry"/*.db*
    install -m 0644 -o root -g "$gid" /dev/null "$root/etc/vestrel/KORIN.INI.lock"
    mkdir -p "$root/etc/systemd/system"
    printf '[Service]\nUser=vsserver\n' > "$root/etc/systemd/system/vestrel-test.service"
    useradd --prefix "$root" --system --no-create-home --shell /usr/sbin/nologin vsserver
    dpkg_in_root -i "$debs"/vestrel-registry-tools_*.deb "$debs"/vestrel-admin_*.deb > "$root/upgrade.log" 2>&1 ||
        { cat "$root/upgrade.log"; fail "upgrading"; }
    check_store_rights
    [ "$(stat -c '%a %g' "$root/etc/vestrel/KORIN.INI.lock")" = "660 $gid" ] ||
        fail "KORIN.INI.lock is $(stat -c '%a %g' "$root/etc/vestrel/KORIN.INI.lock")"
    awk -F: '$1 == "vestrel-readers" { print $4 }' "$root/etc/group" | tr , '\n' | grep -qx vsserver ||
        fail "the server's account is not a reader: $(grep vestrel-readers "$root/etc/group")"
    [ "$(md5sum < "$conf")" = "$before" ] || fail "vestrel.conf changed on upgrade"
    grep -qx 'DBUserID=web' "$root/etc/vestrel/KORIN.INI" || fail "KORIN.INI changed on upgrade"
    vsreg_in_root query "$config_root\\Server" /v MaxRequests | grep -q '17' || fail "the store lost a value"
    vsreg_in_root query "$config_root\\Mail" /v MailerDLL | grep -q '/opt/mailer/libmail.so' ||
        fail "the upgrade replaced the configured mailer"
}

# A user outside both groups cannot take the store's lock file (the -shm,
# which every reader and writer locks) to stop the writers: a process of that
# user tries to hold a read lock over the whole of it while a member saves a
# change. Nor can it read the store, and vsreg says which groups are needed.
case_locks() {
    need_root
    install_root
    local shm=$root/var/lib/vestrel/registry/machine.db-shm holder out started
    [ -e "$shm" ] || fail "no $shm"
    as_user none /usr/bin/python3 -c '
import fcntl, os, sys, time
try:
    fd = os.open(sys.argv[1], os.O_RDONLY)
    fcntl.lockf(fd, fcntl.LOCK_SH | fcntl.LOCK_NB, 0, 0)
except OSError as error:
    print("refused:", error, flush=True)
    sys.exit(0)
print("held", flush=True)
time.sleep(60)' "$shm" > "$root/holder.out" 2>&1 &
    holder=$!
    cleanups+=("kill $holder 2>/dev/null; wait $holder 2>/dev/null")
    for _ in $(seq 100); do [ -s "$root/holder.out" ] && break; sleep 0.1; done
    started=$SECONDS
    as_user "$gid" env VESTREL_REGISTRY_DIR="$root/var/lib/vestrel/registry" \
        "$root/usr/bin/vsreg" add "$config_root\\Server" /v MaxRequests /d 33 /f ||
        fail "the member's change failed beside another user's lock ($(cat "$root/holder.out"))"
    [ $((SECONDS - started)) -lt 5 ] || fail "the member's change waited $((SECONDS - started)) s"
    grep -q '^refused' "$root/holder.out" || fail "another user took the store's lock: $(cat "$root/holder.out")"
    if out=$(as_user none env VESTREL_REGISTRY_DIR="$root/var/lib/vestrel/registry" \
        "$root/usr/bin/vsreg" query "$config_root\\Server" 2>&1); then
        fail "a user outside the groups read the store"
    fi
    # The groups are the root's, which this system does not know by name.
    grep -qF "changing the store needs membership in the group $gid, reading it membership in $readers_gid or $gid; a new membership counts from the next login" <<< "$out" ||
        fail "outside the groups: $out"
}

# Removing keeps the configuration; purging removes it and says what goes.
case_purge() {
    need_root
    install_root
    local path out
    dpkg_in_root -r vestrel-admin vestrel-registry-tools > "$root/remove.log" 2>&1 ||
        { cat "$root/remove.log"; fail "removing"; }
    for path in /var/lib/vestrel/registry/machine.db /etc/vestrel/vestrel.conf /etc/vestrel/KORIN.INI \
        /var/lib/vestrel/MAIL/LOG/ERRORS.LOG; do
        [ -e "$root$path" ] || fail "removing the packages removed $path"
    done
    [ ! -e "$root/usr/lib/vestrel/bin/vsreg" ] || fail "vsreg is still there"
    # The registry tools first: the mail tree left in /var/lib/vestrel goes
    # with the next step, so nothing is said to be kept.
    out=$(dpkg_in_root -P vestrel-registry-tools 2>&1 && dpkg_in_root -P vestrel-admin 2>&1) ||
        { echo "$out"; fail "purging"; }
    echo "$out"
    for path in /var/lib/vestrel/registry /etc/vestrel/vestrel.conf /etc/vestrel/KORIN.INI /var/lib/vestrel/MAIL; do
        [ ! -e "$root$path" ] || fail "purging left $path"
        grep -qF "$path" <<< "$out" || fail "purging does not say that it removes $path"
    done
    ! grep -q 'keeping' <<< "$out" || fail "purging says it keeps what it removes"
    [ ! -e "$root/var/lib/vestrel" ] || fail "purging left /var/lib/vestrel"
    # A file of neither package is kept, and said to be.
    install_root
    : > "$root/var/lib/vestrel/other"
    out=$(dpkg_in_root -P vestrel-admin vestrel-registry-tools 2>&1) || { echo "$out"; fail "purging"; }
    grep -qx 'vestrel-registry-tools: keeping /var/lib/vestrel, which holds other files' <<< "$out" ||
        { echo "$out"; fail "purging does not say that it keeps /var/lib/vestrel"; }
    [ -e "$root/var/lib/vestrel/other" ] || fail "purging removed a file of neither package"
}

# vsreg of the root reaches another machine through the stand-in for ssh,
# where the installed vsreg serve answers from that root's store.
case_remote() {
    need_root
    install_root
    local machines
    machines=$(temporary_dir)
    mkdir -p "$machines/web01"
    ln -s "$root/var/lib/vestrel/registry" "$machines/web01/registry"
    local reg=$machines/backup.reg
    printf 'Windows Registry Editor Version 5.00\r\n\r\n[%s\\Server]\r\n"MaxRequests"="23"\r\n' "$config_root" > "$reg"
    export VESTREL_SSH=$top/tests/fakes/ssh/standin-ssh VESTREL_TEST_MACHINES=$machines
    export VESTREL_TEST_VSREG=$root/usr/bin/vsreg VESTREL_REGISTRY_DIR=$machines/local
    "$root/usr/bin/vsreg" import "$reg" '\\web01'
    "$root/usr/bin/vsreg" query "\\\\web01\\$config_root\\Server" /v MaxRequests | grep -q 23 ||
        fail "the import onto web01 is not there"
    VESTREL_REGISTRY_DIR=$root/var/lib/vestrel/registry "$root/usr/bin/vsreg" query "$config_root\\Server" /v MaxRequests |
        grep -q 23 || fail "web01's store does not hold the import"
    "$root/usr/bin/vsreg" query "\\\\web01\\$config_root" | grep -q 'CustomTags$' || fail "remote query"
}

# The installed administrator, run offscreen by a member of the group who is
# not root, with nothing but the installed defaults (the store in
# /var/lib/vestrel/registry; a mount namespace puts the root's /var/lib/vestrel
# there, see member_home). It starts, derives its mail tree from its installed
# path and writes BaseDirectory; it is ended by its process id. The member also saves a change
# with vsreg, which another user may not.
case_admin() {
    need_root
    install_root
    member_home

    # Saving through the group: the member may, another user gets error 5.
    as_user "$gid" env VESTREL_REGISTRY_DIR="$root/var/lib/vestrel/registry" \
        "$root/usr/bin/vsreg" add "$config_root\\Server" /v MaxRequests /d 31 /f || fail "the member cannot save"
    local out
    if out=$(as_user none env VESTREL_REGISTRY_DIR="$root/var/lib/vestrel/registry" \
        "$root/usr/bin/vsreg" add "$config_root\\Server" /v MaxRequests /d 32 /f 2>&1); then
        fail "a user outside the group saved a change"
    fi
    grep -q 'error 5' <<< "$out" || fail "outside the group: $out"

    if [ ! -e "$top/mail/CMakeLists.txt" ]; then
        echo "the mail directories are not built yet: the administrator's run is skipped"
        exit 77
    fi
    run_as_member_in_namespace "$root/usr/bin/vestrel-admin" > "$home/admin.log" 2>&1 &
    local pid=$! expected="$root/usr/lib/vestrel/MAIL" written="" sockets=0 i
    cleanups+=("kill $pid 2>/dev/null; wait $pid 2>/dev/null")
    # Running: BaseDirectory written and the single-instance socket listening.
    for ((i = 0; i < 150; i++)); do
        written=$(vsreg_in_root query "$config_root\\Mail" /v BaseDirectory 2>/dev/null |
            awk '$1 == "BaseDirectory" { $1 = $2 = ""; sub(/^ +/, ""); print }' || true)
        sockets=$(find "$home/run" -type s | wc -l)
        [ -z "$written" ] || [ "$sockets" -eq 0 ] || break
        kill -0 "$pid" 2>/dev/null || { cat "$home/admin.log"; fail "the administrator ended early"; }
        sleep 0.2
    done
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    [ "$sockets" -eq 1 ] || fail "the administrator has no single-instance socket"
    [ "$written" = "$expected" ] || { cat "$home/admin.log"; fail "BaseDirectory is '$written', not '$expected'"; }
    [ -d "$root/var/lib/vestrel/MAIL/LOG" ] || fail "no mail tree"
}

# A member of the group who is not root starts the installed administrator on
# an X server, presses Enter (OK) and the sheet saves: the Server page's
# values appear in the store, written with the member's rights. The same user
# outside the group gets the start-up failure box and status 1.
case_admin_save() {
    need_root
    command -v xvfb-run >/dev/null && command -v xdotool >/dev/null || { echo "no xvfb-run or xdotool: skipped"; exit 77; }
    install_root
    member_home
    vsreg_in_root query "$config_root\\Server" /v MaxSeconds >/dev/null 2>&1 && fail "MaxSeconds is there before the run"
    # Presses Enter in the administrator's first window: OK on the sheet, or
    # the start-up failure box. Exits with the administrator's status.
    cat > "$home/press-ok.sh" <<'EOF'
"$1" &
pid=$!
window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Vestrel Administrator$' | head -n 1)
[ -n "$window" ] || { echo "no window"; kill "$pid"; exit 70; }
xdotool key --window "$window" --clearmodifiers Return
for i in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
kill "$pid" 2>/dev/null && { echo "still running after Enter"; exit 71; }
wait "$pid"
EOF
    # Who starts it, the status it ends with, and whether the Server page's
    # values are then in the store. Outside the group the start-up refuses.
    local groups expected saved status
    while read -r groups expected saved; do
        status=0
        QT_QPA_PLATFORM=xcb timeout 90 bash -c "$(declare -f run_as_member_in_namespace); home='$home' root='$root' \
            gid='$gid' namespace='$namespace' groups_option='$groups' \
            run_as_member_in_namespace xvfb-run -a -s '-screen 0 1024x768x24 -ardelay 3600000' bash '$home/press-ok.sh' '$root/usr/bin/vestrel-admin'" \
            > "$home/admin.log" 2>&1 || status=$?
        [ "$status" -eq "$expected" ] || { cat "$home/admin.log"; fail "$groups: the administrator ended with $status"; }
        if vsreg_in_root query "$config_root\\Server" /v MaxSeconds 2>/dev/null | grep -q 'MaxSeconds *REG_SZ *60'; then
            [ "$saved" = yes ] || fail "$groups: a user outside the group saved the Server page"
        else
            [ "$saved" = no ] || { cat "$home/admin.log"; fail "$groups: no Server values after OK"; }
        fi
    done <<EOF
--clear-groups 1 no
--groups=$gid  0 yes
EOF
}

# man renders both installed pages without warnings, with every section.
case_man() {
    need_root
    install_root
    local page out section
    for page in vsreg vestrel-admin vestrelctl; do
        out=$(MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/$page.1.gz" 2>"$root/man.err")
        [ ! -s "$root/man.err" ] || { cat "$root/man.err"; fail "man warns about $page(1)"; }
        for section in NAME SYNOPSIS DESCRIPTION ENVIRONMENT FILES 'EXIT STATUS' EXAMPLES 'SEE ALSO' "$page $version"; do
            grep -q "$section" <<< "$out" || fail "$page(1) has no '$section'"
        done
    done
    # Every command and option of vsreg --help is in its page.
    out=$(MANWIDTH=200 man -l "$root/usr/share/man/man1/vsreg.1.gz" 2>/dev/null)
    for word in query add delete export import history undo diff serve /ve /va /s /t /d /f /y /json /since /user \
        --help --version \
        VESTREL_REGISTRY_DIR XDG_CONFIG_HOME VESTREL_SSH VESTREL_REMOTE_TIMEOUT; do
        grep -qF -- "$word" <<< "$out" || fail "vsreg(1) does not mention $word"
    done
    grep -qF "import backup.reg '\\\\web01'" <<< "$out" || fail "vsreg(1) has no import onto another machine"
    # Every command of vestrelctl --help and the writing options are in its page.
    out=$(MANWIDTH=200 man -l "$root/usr/share/man/man1/vestrelctl.1.gz" 2>/dev/null)
    for word in $("$root/usr/bin/vestrelctl" --help | awk '/^Commands:/ { on = 1; next } /^$/ { on = 0 } on && /^  [a-z]/ { print $1 }') \
        --json --dry-run --base --base-file --force --keep-theirs -r; do
        grep -qF -- "$word" <<< "$out" || fail "vestrelctl(1) does not mention $word"
    done
    out=$(MANWIDTH=200 man -l "$root/usr/share/man/man1/vestrel-admin.1.gz" 2>/dev/null)
    for word in "-r MACHINE" -R --remote --help --version VESTREL_REGISTRY_DIR VESTREL_SYSTEM_DIR XDG_CONFIG_HOME \
        XDG_RUNTIME_DIR VESTREL_SSH VESTREL_REMOTE_TIMEOUT VESTREL_SERVICE_BUS vestrel.conf KORIN.INI "vestrel-admin -r"; do
        grep -qF -- "$word" <<< "$out" || fail "vestrel-admin(1) does not mention $word"
    done
}

# The installed completion, driven through an interactive bash.
case_completion() {
    need_root
    install_root
    local machines
    machines=$(temporary_dir)
    mkdir -p "$machines/web01"
    ln -s "$root/var/lib/vestrel/registry" "$machines/web01/registry"
    vsreg_in_root add 'HKLM\SOFTWARE\Pelican Brief'
    vsreg_in_root add "$config_root\\Server" /v MaxRequests /d 5
    vsreg_in_root add "$config_root\\Server" /v 'Max Time' /d 6
    export VESTREL_SSH=$top/tests/fakes/ssh/standin-ssh VESTREL_TEST_MACHINES=$machines
    export VESTREL_TEST_VSREG=$root/usr/bin/vsreg VESTREL_REGISTRY_DIR=$root/var/lib/vestrel/registry
    # Machines for an import come from the known hosts.
    export HOME=$machines/home
    mkdir -p "$HOME/.ssh"
    echo 'web01 ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIB0Pzq0Q7iVVf1cE6dX9ZbXzj0bF0n4B3oZ5c2Qm4q0L' > "$HOME/.ssh/known_hosts"
    python3 "$here/complete.py" "$root/usr/share/bash-completion/completions/vsreg" "$root/usr/bin" \
        "$here/completion-cases.txt"
}

"case_${case_name//-/_}"
