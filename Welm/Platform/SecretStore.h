#pragma once
// One place that keeps secrets for the user (the Secret Service on Linux). Small on purpose: the
// token store tries an ordered list of these, and tests put fakes in that list.
//
// Thread contract: every call may block (D-Bus round trips, an unlock prompt), so callers run them
// on a worker thread, never on the UI thread. Calls on one instance must not overlap.
#include <QByteArray>
#include <QString>

namespace welm {

class SecretStore {
 public:
  struct Item {
    QString service;
    QString account;
  };

  enum class Outcome { ok, notFound, failed };

  struct Lookup {
    Outcome outcome = Outcome::notFound;
    QByteArray data;  // the secret's bytes when ok
    QString detail;   // why it failed, for the log; never the secret
  };

  struct Result {
    bool ok = false;
    QString detail;  // why it failed, for the log; never the secret
  };

  virtual ~SecretStore() = default;

  // A short name for log lines ("secret service").
  virtual QString name() const = 0;
  virtual Lookup lookup(const Item& item) = 0;
  // Replaces the item's secret, or creates the item.
  virtual Result store(const Item& item, const QByteArray& secret) = 0;
  // Deletes the item; a missing item is no failure.
  virtual Result remove(const Item& item) = 0;
  // Ends a call that is waiting (for example on an unlock prompt) and every later one; used once
  // when the application shuts down. Thread-safe.
  virtual void interrupt() {}
};

}  // namespace welm
