// GLib's headers use `signals` as a member name, which Qt defines as a macro; keep them apart.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include "Platform/LibsecretStore.h"

namespace welm {

namespace {

// Lookups ignore the schema name (SECRET_SCHEMA_DONT_MATCH_NAME) so that items stored by other
// tools with the same two attributes are found too.
const SecretSchema* tokenSchema() {
  static const SecretSchema schema = {
      "co.quorvane.kvz.Secret",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

struct ErrorDeleter {
  void operator()(GError* error) const { g_error_free(error); }
};
struct ValueDeleter {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};

QString describe(GError* error) {
  if (error == nullptr) return QStringLiteral("unknown failure");
  return QString::fromUtf8(error->message) + " (" + QString::fromUtf8(g_quark_to_string(error->domain)) + ' ' +
         QString::number(error->code) + ')';
}

}  // namespace

struct LibsecretStore::Handles {
  GCancellable* cancellable = g_cancellable_new();
  ~Handles() { g_object_unref(cancellable); }
};

LibsecretStore::LibsecretStore(QString label) : label_(std::move(label)), handles_(std::make_unique<Handles>()) {}

LibsecretStore::~LibsecretStore() = default;

QString LibsecretStore::name() const { return QStringLiteral("secret service"); }

SecretStore::Lookup LibsecretStore::lookup(const Item& item) {
  const QByteArray service = item.service.toUtf8();
  const QByteArray account = item.account.toUtf8();
  GError* rawError = nullptr;
  std::unique_ptr<SecretValue, ValueDeleter> value(
      secret_password_lookup_binary_sync(tokenSchema(), handles_->cancellable, &rawError, "service",
                                         service.constData(), "account", account.constData(), nullptr));
  std::unique_ptr<GError, ErrorDeleter> error(rawError);
  if (error) return {Outcome::failed, {}, describe(error.get())};
  if (!value) return {Outcome::notFound, {}, {}};
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  return {Outcome::ok, QByteArray(bytes, static_cast<qsizetype>(length)), {}};
}

SecretStore::Result LibsecretStore::store(const Item& item, const QByteArray& secret) {
  const QByteArray service = item.service.toUtf8();
  const QByteArray account = item.account.toUtf8();
  const QByteArray label = label_.toUtf8();
  // The bytes exactly, without a terminator; libsecret copies them.
  std::unique_ptr<SecretValue, ValueDeleter> value(
      secret_value_new(secret.constData(), static_cast<gssize>(secret.size()), "text/plain"));
  // libsecret replaces only an item with exactly the same attributes, schema name included; an
  // item made by another tool (secret-tool uses a generic schema) would stay beside ours and
  // lookups would return either. Removing every match first leaves exactly one item.
  if (const Result cleared = remove(item); !cleared.ok) return cleared;
  GError* rawError = nullptr;
  const gboolean stored = secret_password_store_binary_sync(
      tokenSchema(), SECRET_COLLECTION_DEFAULT, label.constData(), value.get(), handles_->cancellable, &rawError,
      "service", service.constData(), "account", account.constData(), nullptr);
  std::unique_ptr<GError, ErrorDeleter> error(rawError);
  if (!stored || error) return {false, describe(error.get())};
  return {true, {}};
}

SecretStore::Result LibsecretStore::remove(const Item& item) {
  const QByteArray service = item.service.toUtf8();
  const QByteArray account = item.account.toUtf8();
  GError* rawError = nullptr;
  // FALSE without an error only means that nothing matched.
  secret_password_clear_sync(tokenSchema(), handles_->cancellable, &rawError, "service", service.constData(),
                             "account", account.constData(), nullptr);
  std::unique_ptr<GError, ErrorDeleter> error(rawError);
  if (error) return {false, describe(error.get())};
  return {true, {}};
}

void LibsecretStore::interrupt() { g_cancellable_cancel(handles_->cancellable); }

}  // namespace welm
