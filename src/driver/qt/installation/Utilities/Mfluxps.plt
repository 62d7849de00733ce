# The emergent flux of a complete hot-star model: the merged spectrum
# "MERGESPEC" (its second block: wavelength and absolute flux), on
# logarithmic scales from the X-ray to the infrared, as PostScript
# ("flux.ps") and as a picture ("flux.png").
set encoding iso_8859_1
set xlabel "Wavelength [\305]"
set ylabel "H(nu) [erg cm^-2 s^-1 Hz^-1]"
set logscale xy
set xrange [100:20000]
set key off
set grid
set terminal postscript landscape noenhanced color "Helvetica" 14
set output 'flux.ps'
plot 'MERGESPEC' index 1 using 1:2 with lines lw 1 lc rgb "#1f4e99"
set terminal png noenhanced size 900,600
set output 'flux.png'
replot
set output
