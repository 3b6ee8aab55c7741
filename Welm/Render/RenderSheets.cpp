// The render mode's extra pictures: contact sheets and the menu-bar icon sheet, drawn at one
// pixel per point, top-down.
#include <QPainter>
#include <cmath>

#include "Design/MenuBarIcon.h"
#include "Design/WelmFont.h"
#include "Render/RenderUICLI.h"

namespace welm::RenderUICLI {

namespace {

// Both the sheet's size and its drawing are worked out from these: 7 cells of 340 make it 2380
// wide, and each row adds 26 + 12 = 38 to its tallest image.
constexpr int kPerRow = 7;
constexpr int kCellWidth = 340;
constexpr int kLabelBand = 26;
constexpr int kPadding = 12;

// The rows hold pointers into `entries`, so that vector must stay alive and unchanged while they
// are in use. Eight entries give a row of seven and a row of one.
std::vector<std::vector<const SheetEntry*>> rowsOf(const std::vector<SheetEntry>& entries) {
  std::vector<std::vector<const SheetEntry*>> rows;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i % kPerRow == 0) rows.emplace_back();
    rows.back().push_back(&entries[i]);
  }
  return rows;
}

QSizeF scaledSize(const QImage& image) {
  const double scale = sheetScale(image);
  return {image.width() * scale, image.height() * scale};
}

double rowHeight(const std::vector<const SheetEntry*>& row) {
  double tallest = 0;
  for (const SheetEntry* entry : row) tallest = std::max(tallest, scaledSize(entry->image).height());
  return tallest + kLabelBand + kPadding;
}

// Only the icon's own pixels take the tint.
QImage tintIcon(const MenuBarImage& icon, QSize pixels, const QColor& tint) {
  QImage layer(pixels, QImage::Format_ARGB32_Premultiplied);
  layer.fill(Qt::transparent);
  QPainter painter(&layer);
  icon.paint(painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
  // SourceAtop keeps the alpha already in the layer, so transparent pixels stay transparent and
  // soft edges stay soft while the colour is replaced.
  painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
  painter.fillRect(layer.rect(), tint);
  return layer;
}

}  // namespace

double sheetScale(const QImage& image) {
  if (image.width() < 1) return 1;
  // 324 leaves 8 pixels on each side of a 340 cell. An image 648 wide is halved; one 200 wide
  // keeps its size, since nothing is enlarged.
  return std::min(324.0 / image.width(), 1.0);
}

std::optional<QImage> contactSheet(const std::vector<SheetEntry>& entries) {
  if (entries.empty()) return std::nullopt;
  double height = 0;
  for (const auto& row : rowsOf(entries)) height += rowHeight(row);
  // Rounded up so that a fractional row height does not cut the last row. The pixels start
  // uninitialised; drawContactSheet fills them all before it draws.
  QImage sheet(kPerRow * kCellWidth, static_cast<int>(std::ceil(height)), QImage::Format_ARGB32_Premultiplied);
  if (sheet.isNull()) return std::nullopt;
  QPainter painter(&sheet);
  drawContactSheet(painter, entries);
  return sheet;
}

// Steps down by the same rowHeight that contactSheet summed, so the last row ends where the sheet
// does.
void drawContactSheet(QPainter& painter, const std::vector<SheetEntry>& entries) {
  const QRect whole = painter.viewport();
  painter.fillRect(whole, QColor::fromRgbF(0.88f, 0.88f, 0.88f));
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setFont(WelmFont::monospaced(10, WelmFont::Weight::medium));
  painter.setPen(Qt::black);
  double top = 0;
  for (const auto& row : rowsOf(entries)) {
    const double bottom = top + rowHeight(row);
    for (std::size_t k = 0; k < row.size(); ++k) {
      const QSizeF size = scaledSize(row[k]->image);
      const double left = static_cast<double>(k) * kCellWidth;
      // Images of a row stand on a common line above their labels.
      const QRectF target(left + (kCellWidth - size.width()) / 2, bottom - (kLabelBand + kPadding / 2) - size.height(),
                          size.width(), size.height());
      painter.drawImage(target, row[k]->image);
      painter.drawText(QRectF(left + 8, bottom - 5 - (kLabelBand - 6), kCellWidth - 16, kLabelBand - 6),
                       Qt::AlignLeft | Qt::AlignTop | Qt::TextWrapAnywhere, row[k]->label);
    }
    top = bottom;
  }
}

QImage drawMenuBarIcons() {
  QImage sheet(528, 288, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&sheet);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const MenuBarImage idle = menuBarIcon(false);
  const MenuBarImage recording = menuBarIcon(true);
  struct Band {
    int top;
    QColor background;
    QColor tint;
  };
  // The dark band on top, the light one below.
  for (const Band& band : {Band{0, QColor::fromRgbF(0.12f, 0.12f, 0.12f), Qt::white}, Band{144, Qt::white, Qt::black}}) {
    painter.fillRect(QRect(0, band.top, 528, 144), band.background);
    // Leaves 18 pixels above and below the icon in its 144 band. Across, each half is 264 wide, so
    // (264 - 108) / 2 = 78 and 264 + 78 = 342 centre the two icons.
    const int squareTop = band.top + 144 - 18 - 108;
    for (const auto& [x, icon] : {std::pair{78, &idle}, std::pair{342, &recording}}) {
      const QRect square(x, squareTop, 108, 108);
      // A template icon takes the band's tint; any other keeps its own colours and is scaled to
      // 108 wide, a factor of 6 for a width of 18.
      const QImage drawn = icon->isTemplate ? tintIcon(*icon, square.size(), band.tint) : icon->render(1.0 * 108 / icon->size.width());
      painter.drawImage(square, drawn);
    }
  }
  return sheet;
}

}  // namespace welm::RenderUICLI
