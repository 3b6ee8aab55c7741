#pragma once
// `--render-ui [folder] [--appearance dark|light]`: draws every screen from fixed fixtures into
// PNG files in both appearances, with a menu-bar icon sheet, the application icon and contact
// sheets, and prints the written paths. Main thread, synchronous.
#include <QColor>
#include <QImage>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "Platform/CLIArguments.h"
#include "Render/RenderShot.h"

class QWidget;

namespace welm::RenderUICLI {

struct Extras {
  // The application icon; a null image: none, and no file.
  std::function<QImage()> appIcon;
};

struct SheetEntry {
  QString label;
  QImage image;
};

// The whole mode in a process of its own: makes the QApplication (offscreen when no display is
// named) and runs it with the real providers.
int exec(int argc, char** argv);

// The mode over `providers`: 0 when every shot was written, 1 when one failed or the folder cannot
// be made, 2 without "--render-ui".
int run(const cli::Arguments& arguments, const std::vector<ShotProvider>& providers, const Extras& extras);
Extras defaultExtras();

// The size the widget asks for once its layout is active, height-for-width honoured.
QSize fittingSize(QWidget& widget);
// 2w x 2h pixels over `canvas`, or none when the fitting size is 1 or less either way.
std::optional<QImage> renderOffscreen(QWidget& widget, const QColor& canvas);
// The widget shown frameless at its fitting size (bottom-right, 20 in, where placement is
// possible), the loop spun 3 x 150 ms, then drawn as offscreen.
std::optional<QImage> renderInWindow(QWidget& widget, const QColor& canvas);
// Fewer than 3 pixels either way, or fewer than 4 colours on a 24 x 24 grid.
bool isBlank(const QImage& image);

// min(324 / width, 1); 1 for an image narrower than 1 pixel.
double sheetScale(const QImage& image);
// Rows of 7 cells of 340 x (tallest scaled image + 38); none without entries.
std::optional<QImage> contactSheet(const std::vector<SheetEntry>& entries);
void drawContactSheet(QPainter& painter, const std::vector<SheetEntry>& entries);
// 528 x 288: the idle and recording icons on white (black tint) below and on 0.12 grey (white
// tint) above.
QImage drawMenuBarIcons();

}  // namespace welm::RenderUICLI
