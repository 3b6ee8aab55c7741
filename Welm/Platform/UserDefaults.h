#pragma once
// The user's preferences ("user defaults"): one QSettings INI file under $XDG_CONFIG_HOME per
// suite, keys exactly as named elsewhere ("kvz.signedInUserId"). Every call opens the file afresh,
// so separate instances (and processes) see each other's writes once they are synced.
#include <optional>

#include <QString>
#include <QVariant>

namespace welm {

class UserDefaults {
 public:
  // The standard suite: $XDG_CONFIG_HOME/Welm/Welm.conf.
  static UserDefaults standard();
  // The application-group suite "group.co.quorvanelab.kvz".
  static UserDefaults groupSuite();

  // A suite stored in `filePath` (tests use a temporary file).
  explicit UserDefaults(QString filePath);

  const QString& filePath() const { return filePath_; }

  std::optional<QString> string(const QString& key) const;
  std::optional<bool> boolean(const QString& key) const;
  QVariant value(const QString& key) const;
  bool contains(const QString& key) const;

  // Writes reach the file before these return; failures are logged.
  void setValue(const QString& key, const QVariant& value) const;
  void remove(const QString& key) const;

 private:
  QString filePath_;
};

}  // namespace welm
