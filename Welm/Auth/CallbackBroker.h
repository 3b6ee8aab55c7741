#pragma once
// Routes "kvz:" callback URLs (from our own arguments or forwarded by a second start) to the one
// web sign-in that waits for them.
#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <memory>

namespace welm {

class CallbackBroker : public QObject {
  Q_OBJECT
 public:
  struct Outcome {
    enum class Kind { callback, superseded, timedOut, cancelled };
    Kind kind = Kind::cancelled;
    QUrl url;  // set for `callback` only
  };

  static constexpr std::chrono::milliseconds kDefaultTimeout = std::chrono::minutes(10);
  static constexpr const char* kScheme = "kvz";

  explicit CallbackBroker(std::chrono::milliseconds timeout = kDefaultTimeout, QObject* parent = nullptr);
  ~CallbackBroker() override;

  // Starts waiting for a callback with `scheme`. An earlier wait ends as `superseded`.
  // The future always finishes: with the callback, or when superseded, timed out or cancelled.
  QFuture<Outcome> wait(const QString& scheme);

  // Ends the current wait (if any) as `cancelled`.
  void cancel();

  // Hands a callback URL to the waiting sign-in. Returns false (and logs, without the URL)
  // when nobody waits or the scheme is not the awaited one.
  bool deliver(const QUrl& url);

  // Delivers every callback among the arguments of a (forwarded) command line.
  void deliverArguments(const QStringList& arguments);

  static bool isCallbackArgument(const QString& argument);

  bool isWaiting() const { return pending_ != nullptr; }
  std::chrono::milliseconds timeout() const { return timeout_; }

 private:
  struct Pending {
    QString scheme;
    QPromise<Outcome> promise;
  };
  void settle(Outcome outcome);

  std::chrono::milliseconds timeout_;
  std::unique_ptr<Pending> pending_;
  QTimer timer_;
};

}  // namespace welm
