// \brief Tool-bar pictures: a coloured tile with a short sign.
#include "driver/qt/icons.hpp"

#include <QPainter>
#include <QPixmap>

namespace driverqt {

namespace {

// Paints the tool-bar pictures when they are asked for: a rounded, coloured square on a
// transparent 40 by 40 pixmap with a short sign centred on it. command_icon picks sign and colours
// by command number, corvane_icon has a fixed set, and both pass them to this one helper. Nothing
// is cached, so each call paints afresh, and a QApplication must exist first because QPixmap needs
// it.
QIcon tile(const QString& sign, QColor ground, QColor ink = Qt::white) {
  QPixmap p(40, 40);
  p.fill(Qt::transparent);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  g.setPen(ground.darker(140));
  g.setBrush(ground);
  // The inset of 1 leaves room for the outline: its one-pixel pen reaches from 0.5 to 39.5 and is
  // not cut off.
  g.drawRoundedRect(QRectF(1, 1, 38, 38), 7, 7);
  QFont f("DejaVu Sans");
  f.setBold(true);
  // "OUT" has three characters and gets 13 pixels; "SN" or a single symbol gets 18.
  f.setPixelSize(sign.size() > 2 ? 13 : 18);
  g.setFont(f);
  g.setPen(ink);
  g.drawText(QRect(0, 0, 40, 40), Qt::AlignCenter, sign);
  return QIcon(p);
}

}  // namespace

QIcon corvane_icon() { return tile("C", QColor(58, 107, 173)); }

QIcon command_icon(int command) {
  switch (command) {
    case 40036: return tile("\u2605", QColor(30, 90, 200));            // hot star
    case 40037: return tile("SN", QColor(200, 80, 40));                // supernova
    case 40038: return tile("GN", QColor(60, 150, 90));                // gaseous nebula
    case 40045: return tile("\u21bb", QColor(110, 110, 110));          // the cycle
    case 40046: return tile("HD", QColor(40, 120, 160));               // hydrodynamics only
    case 40049: return tile("PI", QColor(40, 140, 120));               // pre-iteration cycle
    case 40050: return tile("\u25b6", QColor(30, 150, 60));            // complete model
    case 40015: return tile("\u03bb", QColor(150, 60, 160));           // spectral windows
    case 40051: return tile("IN", QColor(228, 228, 228), Qt::black);   // view input
    case 40052: return tile("OUT", QColor(232, 240, 255), Qt::black);  // view output
    case 40028: return tile("\u2302", QColor(190, 150, 40));           // explore
    case 40047: return tile("2x", QColor(170, 130, 30));               // file manager
    case 40031: return tile(">_", QColor(40, 40, 40));                 // shell
    case 40033: return tile("\u223f", QColor(200, 40, 40));            // gnuplot
    case 40014: return tile("?", QColor(50, 100, 200));                // help
    // An unlisted number still yields a visible button, a plain grey tile.
    default: return tile("", QColor(160, 160, 160));
  }
}

}  // namespace driverqt
