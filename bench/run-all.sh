#!/bin/sh
# Runs the benchmark programs of a build, each pinned to the cores given and
# alternating every anchor with the code measured against it for the rounds
# given (at least 5), and prints one table of every pair: our minimum and
# median, the anchor's, the ratio of the medians, the aim and whether it is
# met, with the load average before and after each program. Builds nothing.
#
#   bench/run-all.sh --cores=6,7 [--rounds=5] [--build=build] [--logs=DIR] [PROGRAM...]
#
# PROGRAM names programs of BUILD/bench (default: all of the list below that
# were built). Each program's own output is kept in DIR (default: a fresh
# folder under /tmp), the table is printed on standard output.
set -eu

cores=""
rounds=5
build=build
logs=""
programs=""
for arg in "$@"; do
    case "$arg" in
    --cores=*) cores=${arg#--cores=} ;;
    --rounds=*) rounds=${arg#--rounds=} ;;
    --build=*) build=${arg#--build=} ;;
    --logs=*) logs=${arg#--logs=} ;;
    -h | --help)
        sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'
        exit 0
        ;;
    -*)
        echo "run-all.sh: unknown option $arg" >&2
        exit 2
        ;;
    *) programs="$programs $arg" ;;
    esac
done
if [ -z "$cores" ]; then
    echo "run-all.sh: give the cores to pin to, e.g. --cores=6,7 (the machine may be shared)" >&2
    exit 2
fi
case "$rounds" in
'' | *[!0-9]*)
    echo "run-all.sh: --rounds takes a number" >&2
    exit 2
    ;;
esac
if [ "$rounds" -lt 5 ]; then
    echo "run-all.sh: at least 5 rounds" >&2
    exit 2
fi
if [ -z "$programs" ]; then
    programs="bench_startup bench_vlist bench_users bench_userrights bench_userimport querion_bench bench_newusers bench_transfer
        bench_carddesign workflow_bench workflowstore_bench wfhistory_bench wfpaint_bench cards_bench bench_dirsync replication_bench
        bench_journex bench_formwright bench_vaultcreation bench_addins bench_exportfile bench_vlg bench_lathewire
        bench_lathewire_files bench_scale bench_scalevault bench_scaleexchange"
fi
[ -n "$logs" ] || logs=$(mktemp -d /tmp/run-all.XXXXXX)
mkdir -p "$logs"
summary="$logs/summary.tsv"
: >"$summary"

load() { cut -d' ' -f1-3 /proc/loadavg; }

echo "run-all: cores $cores, $rounds rounds, build $build, logs $logs, $(nproc --all) cores on the machine"
echo "run-all: started $(date -u '+%Y-%m-%d %H:%M:%S UTC'), load $(load)"
for name in $programs; do
    program="$build/bench/$name"
    if [ ! -x "$program" ]; then
        printf '%s\tnot built\n' "$name" >>"$summary"
        continue
    fi
    before=$(load)
    pairs="$logs/$name.pairs"
    : >"$pairs"
    status=0
    taskset -c "$cores" "$program" --rounds="$rounds" --summary="$pairs" >"$logs/$name.log" 2>&1 || status=$?
    after=$(load)
    if [ "$status" -ne 0 ]; then
        printf '%s\tfailed (exit %s, see %s)\t%s\t%s\n' "$name" "$status" "$logs/$name.log" "$before" "$after" \
            >>"$summary"
    elif [ ! -s "$pairs" ]; then
        printf '%s\tno anchor pairs (figures in %s)\t%s\t%s\n' "$name" "$logs/$name.log" "$before" "$after" \
            >>"$summary"
    fi
    while IFS="$(printf '\t')" read -r measured anchor mmin mmed amin amed aim; do
        printf '%s\tpair\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$name" "$measured" "$anchor" "$mmin" "$mmed" \
            "$amin" "$amed" "$aim" "$before" "$after" >>"$summary"
    done <"$pairs"
done
echo "run-all: ended $(date -u '+%Y-%m-%d %H:%M:%S UTC'), load $(load)"
echo

awk -F'\t' '
function shown(ns) {
    if (ns >= 1e6) return sprintf("%.2f ms", ns / 1e6)
    if (ns >= 1e3) return sprintf("%.2f us", ns / 1e3)
    return sprintf("%.1f ns", ns)
}
BEGIN {
    print "| benchmark | ours min | ours median | anchor | anchor min | anchor median | ratio (medians) | aim | met | load before | load after |"
    print "| --- | ---: | ---: | --- | ---: | ---: | ---: | ---: | --- | --- | --- |"
}
$2 == "pair" {
    ratio = $6 / $8
    aim = $9 > 0 ? sprintf("%.2fx", $9) : "-"
    met = $9 > 0 ? (ratio <= $9 ? "met" : "missed") : "-"
    printf "| %s: %s | %s | %s | %s | %s | %s | %.2fx | %s | %s | %s | %s |\n", $1, $3, shown($5), shown($6), $4, shown($7), shown($8), ratio, aim, met, $10, $11
    next
}
{ printf "| %s: %s | | | | | | | | | %s | %s |\n", $1, $2, $3, $4 }
' "$summary"
