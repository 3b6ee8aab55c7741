// welm-install-entry PROGRAM DATADIR: writes the application's menu entry (starting PROGRAM) and
// its icons under DATADIR (an install prefix's share folder). Run by `cmake --install`.
#include <QGuiApplication>

#include <cstdio>

#include "Shell/ApplicationEntry.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: welm-install-entry PROGRAM DATADIR\n", stderr);
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const bool ok = welm::ApplicationEntry::install(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
  if (!ok) std::fputs("the application entry could not be written\n", stderr);
  return ok ? 0 : 1;
}
