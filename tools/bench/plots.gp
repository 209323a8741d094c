# Plots of a torv_bench run: gnuplot -e "dir='DIR'; xvfb=1" tools/bench/plots.gp
# (scripts/bench.sh runs it; xvfb=1 when the Xvfb part ran). Reads the
# sample files the harness wrote.
set terminal pngcairo size 900,560 font "DejaVu Sans,10"
set grid
set key top left
if (!exists("xvfb")) xvfb = 0

set output dir."/perf_overhead.png"
set title "Reply-to-verdict overhead (last reply byte on the wire to the verdict, minus the 5 ms settle)"
set xlabel "overhead, ms"
set ylabel "fraction of exchanges"
set yrange [0:1]
set logscale x
set xrange [0.005:10]
stats dir."/overhead_9600.dat" using 1 name "A" nooutput
stats dir."/overhead_57600.dat" using 1 name "B" nooutput
stats dir."/libmodbus_overhead_9600.dat" using 1 name "C" nooutput
stats dir."/libmodbus_overhead_57600.dat" using 1 name "D" nooutput
stats dir."/overhead_painted_9600.dat" using 1 name "E" nooutput
stats dir."/overhead_painted_57600.dat" using 1 name "F" nooutput
stats dir."/overhead_flushed_9600.dat" using 1 name "G" nooutput
onX = ""
if (xvfb) {
  stats dir."/overhead_flushed_9600_xvfb.dat" using 1 name "H" nooutput
  stats dir."/overhead_flushed_57600_xvfb.dat" using 1 name "I" nooutput
  onX = sprintf(", '%s/overhead_flushed_9600_xvfb.dat' using 1:(1.0/%d) smooth cumulative lw 2 dt 4 title 'tool, verdict flushed on Xvfb, 9600 baud', '%s/overhead_flushed_57600_xvfb.dat' using 1:(1.0/%d) smooth cumulative lw 2 dt 4 title 'tool, verdict flushed on Xvfb, 57600 baud'", dir, H_records, dir, I_records)
}
plot dir."/overhead_9600.dat" using 1:(1.0/A_records) smooth cumulative lw 2 title "tool, verdict written, 9600 baud", \
     dir."/overhead_57600.dat" using 1:(1.0/B_records) smooth cumulative lw 2 title "tool, verdict written, 57600 baud", \
     dir."/overhead_painted_9600.dat" using 1:(1.0/E_records) smooth cumulative lw 2 title "tool, verdict painted (offscreen), 9600 baud", \
     dir."/overhead_painted_57600.dat" using 1:(1.0/F_records) smooth cumulative lw 2 title "tool, verdict painted (offscreen), 57600 baud", \
     dir."/overhead_flushed_9600.dat" using 1:(1.0/G_records) smooth cumulative lw 1 title "tool, verdict flushed (offscreen), 9600 baud", \
     dir."/libmodbus_overhead_9600.dat" using 1:(1.0/C_records) smooth cumulative lw 1 dt 2 title "libmodbus, 9600 (no settle)", \
     dir."/libmodbus_overhead_57600.dat" using 1:(1.0/D_records) smooth cumulative lw 1 dt 2 title "libmodbus, 57600 (no settle)" @onX

set output dir."/perf_poll.png"
unset logscale x
set autoscale x
# From 0, so that the size of the error is seen, not only its changes.
set yrange [0:*]
set key top right
set title "Cyclic polling at 9600 baud: period minus (exchange time + 500 ms)"
set xlabel "poll"
set ylabel "period error, ms"
plot dir."/poll_9600.dat" using 1:3 with linespoints pt 7 ps 0.4 title "period error"
