#include "BrowserStandin.h"

#include <QDir>
#include <QFile>

namespace welm::test {

namespace {

bool writeFile(const QString& path, const QByteArray& text) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

constexpr const char* kScript =
    "#!/bin/sh\n"
    "echo \"$1\" >> \"$WELM_BROWSER_LOG\"\n"
    // Stays until the stand-in is gone (its log with it), so that it never outlives the test for long.
    "n=0\n"
    "while [ \"$n\" -lt \"${WELM_BROWSER_STAY:-0}\" ] && [ -e \"$WELM_BROWSER_LOG\" ]; do sleep 1; n=$((n + 1)); done\n"
    "exit \"${WELM_BROWSER_EXIT:-0}\"\n";

}  // namespace

bool BrowserStandin::install() {
  if (!home_.isValid()) return false;
  const QString bin = home_.filePath("bin");
  const QString program = bin + "/welm-browser-standin";
  const bool written =
      QDir().mkpath(bin) && QDir().mkpath(home_.filePath("data/applications")) &&
      QDir().mkpath(home_.filePath("config")) && writeFile(program, kScript) &&
      QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) &&
      writeFile(home_.filePath("data/applications/welm-browser-standin.desktop"),
                "[Desktop Entry]\nType=Application\nName=Browser stand-in\nExec=welm-browser-standin %u\n"
                "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n") &&
      writeFile(home_.filePath("config/mimeapps.list"),
                "[Default Applications]\nx-scheme-handler/http=welm-browser-standin.desktop\n"
                "x-scheme-handler/https=welm-browser-standin.desktop\n");
  if (!written) return false;
  env_.set("PATH", (bin + ":").toUtf8() + qgetenv("PATH"));
  env_.set("XDG_DATA_HOME", home_.filePath("data").toUtf8());
  env_.set("XDG_CONFIG_HOME", home_.filePath("config").toUtf8());
  env_.set("XDG_CURRENT_DESKTOP", std::nullopt);
  // xdg-open asks the registered handlers only with a display, as in any desktop session.
  if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
    env_.set("DISPLAY", ":0");
  }
  // Its fallback list would reach for a real browser installed on the test machine.
  env_.set("BROWSER", "welm-browser-standin");
  env_.set("WELM_BROWSER_LOG", home_.filePath("opened.log").toUtf8());
  return true;
}

void BrowserStandin::exitWith(int status) { behaviour_.set("WELM_BROWSER_EXIT", QByteArray::number(status)); }

void BrowserStandin::stayFor(int seconds) { behaviour_.set("WELM_BROWSER_STAY", QByteArray::number(seconds)); }

QStringList BrowserStandin::opened() const {
  QFile log(home_.filePath("opened.log"));
  if (!log.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts);
}

}  // namespace welm::test
