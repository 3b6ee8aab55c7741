/*
 * Runs the picture mode from the command line to the exit code. For each chosen appearance, run
 * forces the colours, asks the providers for fresh shots, draws each widget offscreen or in a
 * window, and writes it as a PNG. Two lists grow along the way: the paths to print, where an empty
 * one marks a failed shot, and the labelled images for the contact sheets. The icons join after
 * the shots and the sheets come last, because they are made from the images collected before them.
 */
#include "Render/RenderUICLI.h"

#include <QApplication>
#include <QDir>
#include <QImageWriter>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "Design/AppIcon.h"
#include "Design/WelmAppearance.h"
#include "Design/WelmColor.h"
#include "Design/WelmFont.h"
#include "KVZCore/Design/DesignTokens.h"
#include "Render/RenderShotProviders.h"

namespace welm::RenderUICLI {

namespace {

struct Options {
  QString folder;
  std::vector<bool> appearances;  // dark?
};

// The argument after the flag is the folder unless it starts with two dashes, so "--render-ui
// --appearance dark" draws into ./ui-proof. A value other than "dark" means light alone; without
// one, light is drawn first and dark second.
std::optional<Options> parse(const cli::Arguments& arguments) {
  const auto flag = std::find(arguments.begin(), arguments.end(), "--render-ui");
  if (flag == arguments.end()) return std::nullopt;
  Options options;
  const auto next = std::next(flag);
  options.folder = next != arguments.end() && next->rfind("--", 0) != 0 ? QString::fromStdString(*next)
                                                                        : QStringLiteral("./ui-proof");
  if (const auto value = cli::argumentAfter("--appearance", arguments)) {
    options.appearances = {*value == "dark"};
  } else {
    options.appearances = {false, true};
  }
  return options;
}

void printError(const QString& line) {
  const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
  std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
}

// A plain write that replaces an existing file; one stderr line when it fails.
bool writePng(const QImage& image, const QString& path) {
  QImageWriter writer(path, "png");
  if (writer.write(image)) return true;
  printError(QStringLiteral("cannot write ") + path + QStringLiteral(": ") + writer.errorString());
  return false;
}

QColor canvasColour(bool dark) { return WelmColor(kvz::DesignTokens::popoverBackground).resolve(dark); }

}  // namespace

Extras defaultExtras() {
  // The icon is drawn when run calls this function, by which time exec has made the QApplication.
  return {[] { return appIconImage(512); }};
}

int exec(int argc, char** argv) {
  // No display named at all: draw offscreen rather than fail to connect.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
      qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
    // Must come before the QApplication is constructed, since that is when Qt picks its platform
    // plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication app(argc, argv);
  // Shots may be shown in windows and closed one after another; closing the last open one must not
  // ask the application to quit midway.
  QApplication::setQuitOnLastWindowClosed(false);
  return run(cli::argumentsFrom(argc, argv), shotProviders(), defaultExtras());
}

int run(const cli::Arguments& arguments, const std::vector<ShotProvider>& providers, const Extras& extras) {
  const auto options = parse(arguments);
  if (!options) return 2;

  std::error_code error;
  std::filesystem::create_directories(options->folder.toStdString(), error);
  if (error) {
    printError(QStringLiteral("cannot create ") + options->folder + QStringLiteral(": ") +
               QString::fromStdString(error.message()));
    return 1;
  }
  const QDir folder(options->folder);
  if (!WelmFont::hangulIsCovered()) {
    printError(QStringLiteral("warning: no installed font draws Hangul; Korean text will show as boxes"));
  }

  // The pictures show a forced appearance without motion; no desktop setting is read.
  WelmAppearance& appearance = WelmAppearance::instance();
  // Remembered before anything is forced and put back after the last shot. The returns above come
  // before any change, so they have nothing to restore.
  const bool wasDark = appearance.isDark();
  const bool wasReduced = appearance.reduceMotion();
  appearance.install();
  appearance.setReduceMotion(true);

  std::vector<QString> written;
  std::vector<SheetEntry> entries;
  for (const bool dark : options->appearances) {
    // Set before the canvas is resolved and the providers are called, so that the shots are built
    // and drawn under this appearance.
    appearance.setDark(dark);
    const QString suffix = dark ? QStringLiteral("dark") : QStringLiteral("light");
    const QColor canvas = canvasColour(dark);
    std::vector<Shot> shots;
    for (const auto& provider : providers) {
      auto more = provider();
      shots.insert(shots.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }
    for (const Shot& shot : shots) {
      const QString name = QString::fromStdString(shot.name) + QLatin1Char('-') + suffix;
      std::unique_ptr<QWidget> widget = shot.make ? shot.make() : nullptr;
      std::optional<QImage> image;
      // The window is the fallback as well as the route for scrolling shots: an offscreen picture
      // that is missing or blank is dropped, and the same widget is drawn again in a window. A
      // shot without a maker gives no widget and counts as failed.
      if (widget && !shot.scrolls) {
        image = renderOffscreen(*widget, canvas);
        if (image && isBlank(*image)) image.reset();
      }
      if (widget && !image) image = renderInWindow(*widget, canvas);
      if (!image) {
        printError(QStringLiteral("failed to render ") + name);
        // The empty path stands for the failure: it prints nothing at the end but turns the exit
        // code into 1. The remaining shots are still drawn.
        written.emplace_back();
        continue;
      }
      const QString path = folder.filePath(name + QStringLiteral(".png"));
      if (!writePng(*image, path)) {
        written.emplace_back();
        continue;
      }
      written.push_back(path);
      // The label reads like "로그인 / signin-empty [light]". The filter for the second sheet matches
      // on its start, so the group and the slash must stay in front.
      entries.push_back({QString::fromStdString(shot.group) + QStringLiteral(" / ") + QString::fromStdString(shot.name) +
                             QStringLiteral(" [") + suffix + QStringLiteral("]"),
                         *image});
    }
  }
  appearance.setDark(wasDark);
  appearance.setReduceMotion(wasReduced);

  // Unlike a shot, an extra that cannot be written adds no empty path, so the exit code stays as
  // it was. A null image is skipped without a message.
  const auto writeExtra = [&](const QImage& image, const QString& name, bool onSheet) {
    if (image.isNull()) return;
    const QString path = folder.filePath(name + QStringLiteral(".png"));
    if (!writePng(image, path)) return;
    written.push_back(path);
    if (onSheet) entries.push_back({QStringLiteral("아이콘 / ") + name, image});
  };
  writeExtra(drawMenuBarIcons(), QStringLiteral("menubar-icon"), true);
  if (extras.appIcon) writeExtra(extras.appIcon(), QStringLiteral("appicon-bundle"), true);

  const std::vector<SheetEntry> allEntries = entries;
  if (const auto sheet = contactSheet(allEntries)) writeExtra(*sheet, QStringLiteral("contact-sheet"), false);
  std::vector<SheetEntry> noteEntries;
  for (const auto& entry : allEntries) {
    // The slash is part of the prefix so that "회의록 /" does not also match "회의록 전체 / ...". With no
    // match at all, contactSheet returns nothing and the second sheet is not written.
    for (const QString& group : {QStringLiteral("회의록 /"), QStringLiteral("회의록 전체 /"), QStringLiteral("자막 /")}) {
      if (entry.label.startsWith(group)) {
        noteEntries.push_back(entry);
        break;
      }
    }
  }
  if (const auto sheet = contactSheet(noteEntries)) writeExtra(*sheet, QStringLiteral("contact-sheet-2"), false);

  bool failed = false;
  for (const QString& path : written) {
    if (path.isEmpty()) {
      failed = true;
      continue;
    }
    const QByteArray line = (path + QLatin1Char('\n')).toUtf8();
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
  }
  std::fflush(stdout);
  return failed ? 1 : 0;
}

}  // namespace welm::RenderUICLI
