# One spectral window of a supernova: the emergent flux relative to the
# continuum from "STOFLUX" over the window's range ("dummy.gp"), as
# PostScript ("flux.ps") and as a picture ("flux.png"); the broad lines of
# the fast ejecta are drawn on a free vertical scale.
set encoding iso_8859_1
load 'dummy.gp'
set xlabel "Wavelength [\305]"
set ylabel "F / F(continuum)"
set key off
set grid
set autoscale y
set terminal postscript landscape noenhanced color "Helvetica" 14
set output 'flux.ps'
plot 'STOFLUX' index 1 using 1:4 with lines lw 2 lc rgb "#a33a1a"
set terminal png noenhanced size 900,600
set output 'flux.png'
replot
set output
