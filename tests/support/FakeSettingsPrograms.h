#pragma once
// The desktop's settings programs as scripts on PATH, for one scope: the sound mixer and KDE's
// settings program on a desktop that names itself nothing, and no calendar program. Each script
// writes its name and arguments as one line into a log file, so a test sees what the app started
// and that no program of this machine ran. PATH holds only these scripts meanwhile: start other
// programs a test needs before making this.
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include "ScopedEnv.h"

namespace welm::test {

class FakeSettingsPrograms {
 public:
  FakeSettingsPrograms() {
    for (const char* name : {"pavucontrol", "systemsettings"}) {
      QFile script(dir_.filePath(QString::fromLatin1(name)));
      script.open(QIODevice::WriteOnly);
      script.write(QStringLiteral("#!/bin/sh\necho \"%1 $*\" >> '%2'\n").arg(QString::fromLatin1(name), log()).toUtf8());
      script.close();
      script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    }
    env_.set("PATH", dir_.path().toUtf8());
    env_.set("XDG_CURRENT_DESKTOP", std::nullopt);
  }

  QString log() const { return dir_.filePath(QStringLiteral("started.log")); }
  // One line per start: the program's name, a space, its arguments.
  QStringList started() const {
    QFile file(log());
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
  }
  bool waitFor(int count) const {
    return QTest::qWaitFor([&] { return started().size() >= count; }, 10000);
  }

 private:
  QTemporaryDir dir_;
  ScopedEnv env_;
};

}  // namespace welm::test
