#pragma once
// Shows a file to the user in the file manager, selected where the file manager can do that.
#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace welm {

class DesktopLauncher;

class FileRevealer {
 public:
  virtual ~FileRevealer() = default;
  // Main thread; returns at once. Nothing when the file is gone.
  virtual void reveal(const QString& path) = 0;
};

// org.freedesktop.FileManager1.ShowItems on the session bus; when no file manager answers it,
// the file's folder through the launcher.
class DesktopFileRevealer final : public QObject, public FileRevealer {
  Q_OBJECT

 public:
  // `launcher` must outlive this object.
  explicit DesktopFileRevealer(DesktopLauncher& launcher, QDBusConnection bus = QDBusConnection::sessionBus(),
                               QObject* parent = nullptr);
  void reveal(const QString& path) override;

 private:
  DesktopLauncher& launcher_;
  QDBusConnection bus_;
};

}  // namespace welm
