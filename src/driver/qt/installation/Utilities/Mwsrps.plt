# One spectral window of a hot star: the emergent flux relative to the
# continuum from "STOFLUX" over the window's range ("dummy.gp"), as
# PostScript ("flux.ps") and as a picture ("flux.png"). The title comes from
# "Title", which gnuplot has read before this script.
set encoding iso_8859_1
load 'dummy.gp'
set xlabel "Wavelength [\305]"
set ylabel "F / F(continuum)"
set key off
set grid
set terminal postscript landscape noenhanced color "Helvetica" 14
set output 'flux.ps'
plot 'STOFLUX' index 1 using 1:4 with lines lw 2 lc rgb "#1f4e99"
set terminal png noenhanced size 900,600
set output 'flux.png'
replot
set output
