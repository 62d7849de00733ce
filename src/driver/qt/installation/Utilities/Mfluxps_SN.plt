# The emergent flux of a complete supernova model: the merged spectrum
# "MERGESPEC" (its second block: wavelength and absolute flux) over the
# optical and near ultraviolet, as PostScript ("flux.ps") and as a picture
# ("flux.png").
set encoding iso_8859_1
set xlabel "Wavelength [\305]"
set ylabel "H(nu) [erg cm^-2 s^-1 Hz^-1]"
set xrange [2000:10000]
set key off
set grid
set terminal postscript landscape noenhanced color "Helvetica" 14
set output 'flux.ps'
plot 'MERGESPEC' index 1 using 1:2 with lines lw 1 lc rgb "#a33a1a"
set terminal png noenhanced size 900,600
set output 'flux.png'
replot
set output
