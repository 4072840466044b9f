# Turns CHANGELOG.md (Keep a Changelog) into a Debian changelog: one entry per released version,
# newest first, each item a "*" paragraph wrapped to 78 columns. "Unreleased" is left out: the
# package's version is the latest release.
#   awk -v package=NAME -v maintainer='NAME <MAIL>' -f debian_changelog.awk CHANGELOG.md

function flush_item(    words, count, i, line) {
    if (item == "") return
    gsub(/`/, "", item)
    count = split(item, words, " ")
    line = "  *"
    for (i = 1; i <= count; ++i) {
        if (length(line) + 1 + length(words[i]) > 78) {
            print line
            line = "   "
        }
        line = line " " words[i]
    }
    print line
    item = ""
    entry_has_text = 1
}

function close_entry() {
    flush_item()
    if (version != "") {
        print ""
        print " -- " maintainer "  " rfc2822(date)
        print ""
    }
    version = ""
}

# "2026-12-16" as "Wed, 16 Dec 2026 00:00:00 +0000"; the weekday by Sakamoto's method.
function rfc2822(iso,    part, y, m, d, offsets, days, months) {
    split(iso, part, "-")
    y = part[1] + 0; m = part[2] + 0; d = part[3] + 0
    split("0 3 2 5 0 3 5 1 4 6 2 4", offsets, " ")
    split("Sun Mon Tue Wed Thu Fri Sat", days, " ")
    split("Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec", months, " ")
    if (m < 3) y -= 1
    weekday = (y + int(y / 4) - int(y / 100) + int(y / 400) + offsets[m] + d) % 7
    return sprintf("%s, %02d %s %04d 00:00:00 +0000", days[weekday + 1], d, months[m], part[1])
}

/^## / {
    close_entry()
    if (match($0, /^## \[[0-9][^]]*\] - [0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]/)) {
        version = $2
        gsub(/[][]/, "", version)
        date = $4
        print package " (" version ") unstable; urgency=medium"
        print ""
        entry_has_text = 0
    }
    next
}
version == "" { next }
/^### / {
    flush_item()
    if (entry_has_text) print ""
    print "  " substr($0, 5) ":"
    next
}
/^- / { flush_item(); item = substr($0, 3); next }
/^[ \t]*$/ { flush_item(); next }
/^  / { sub(/^ +/, ""); item = item " " $0; next }
{ item = (item == "") ? $0 : item " " $0 }
END { close_entry() }
