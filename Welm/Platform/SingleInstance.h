#pragma once
// One running copy per user. The first copy holds a lock and listens on a local socket in a
// private folder under $XDG_RUNTIME_DIR; a later start hands its arguments to it and exits.
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>

class QLocalServer;
class QLocalSocket;

namespace welm {

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  // notListening: a copy holds the lock but takes no hand-over (it is quitting, or not yet
  // listening); a start waits for it to end or listen.
  enum class ForwardResult { delivered, noRunningCopy, notListening, failed };

  // `directory` is created 0700 when missing and must belong to this user.
  explicit SingleInstance(QString directory = defaultDirectory(), QObject* parent = nullptr);
  ~SingleInstance() override;

  // $XDG_RUNTIME_DIR/welm (Qt's per-user runtime folder when the variable is unset).
  static QString defaultDirectory();

  // Takes the lock and starts listening. False when another copy holds the lock or the folder is
  // unusable (the reason is logged).
  bool becomePrimary();
  bool isPrimary() const { return lockFd_ >= 0 && server_ != nullptr; }

  // The copy is quitting: no later start is handed to it any more, and the lock stays held until
  // the process itself ends (a later start waits for it instead of running beside it).
  void stopListening();

  // Hands `arguments` to the running copy and waits for its receipt. Plain blocking socket code,
  // usable before any Qt application object exists. Never logs the arguments.
  static ForwardResult forward(const QString& directory, const QStringList& arguments,
                               std::chrono::milliseconds timeout = std::chrono::seconds(5));

  static constexpr qsizetype kMaxMessageBytes = 64 * 1024;

 signals:
  // Arguments a later start forwarded to this (primary) copy.
  void argumentsReceived(const QStringList& arguments);

 private:
  void acceptConnections();
  void serve(QLocalSocket* socket);

  QString directory_;
  int lockFd_ = -1;
  bool keepLockToTheEnd_ = false;
  QLocalServer* server_ = nullptr;
};

}  // namespace welm
