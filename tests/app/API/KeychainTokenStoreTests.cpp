/*
 * Checks how one sign-in token is saved, loaded and deleted across an ordered list of secret
 * stores. The first group works on the real Secret Service and uses the secret-tool program as a
 * second opinion. The second uses fake stores that can be told to fail, to pin down the order and
 * the logging. The last runs in a child process that has no session bus. The real item is shared
 * by the whole desktop session, so that fixture holds a lock and clears the item before and after
 * a test.
 */
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QProcess>
#include <gtest/gtest.h>

#include "API/KeychainTokenStore.h"
#include "FakeSecretStore.h"
#include "LogCapture.h"
#include "Platform/LibsecretStore.h"
#include "RealKeychainLock.h"
#include "ScopedEnv.h"
#include "ServiceGuard.h"

namespace {

using welm::KeychainTokenStore;
using welm::test::FakeSecretStore;

bool secretServiceRunning() {
  const QDBusConnection bus = QDBusConnection::sessionBus();
  // The connection is tested first because a bus that is not connected has no interface object to
  // ask. A service that could be started on demand but is not yet running counts as absent.
  return bus.isConnected() && bus.interface()->isServiceRegistered("org.freedesktop.secrets").value();
}

// Runs secret-tool with `arguments` (and `input` on stdin); returns its stdout, or none on failure.
std::optional<QByteArray> secretTool(const QStringList& arguments, const QByteArray& input = {}) {
  QProcess process;
  process.start("secret-tool", arguments);
  if (!process.waitForStarted(5000)) return std::nullopt;
  process.write(input);
  // Ends the program's input. "store" reads the secret from stdin and could otherwise wait until
  // the timeout below.
  process.closeWriteChannel();
  // A lookup that finds nothing exits with a failure code, so none also means "no such item",
  // which the test after remove() relies on.
  if (!process.waitForFinished(10000) || process.exitCode() != 0) return std::nullopt;
  return process.readAllStandardOutput();
}

class RealKeychain : public ::testing::Test {
 protected:
  void SetUp() override {
    WELM_REQUIRE_SERVICE(secretServiceRunning(), "no Secret Service on the session bus");
    // Taken before the first access, so that the removal below cannot wipe an item another locked
    // test is using.
    lock_ = std::make_unique<welm::test::RealKeychainLock>();
    store_ = KeychainTokenStore::standard();
    store_->remove();
  }
  void TearDown() override {
    // TearDown also runs when SetUp stopped early, in which case no store was created.
    if (store_) store_->remove();
  }
  // Declared before the store so that it is destroyed after it; the lock thus outlives every use
  // of the item.
  std::unique_ptr<welm::test::RealKeychainLock> lock_;
  std::shared_ptr<KeychainTokenStore> store_;
};

TEST_F(RealKeychain, RoundTripIsVisibleToSecretTool) {
  // The three escaped bytes are one Korean syllable in UTF-8, so the round trip covers text beyond
  // ASCII.
  const QString token = QString::fromUtf8("tok-\xEA\xB0\x80-1234567890");
  ASSERT_TRUE(store_->save(token));
  EXPECT_EQ(store_->load(), token);
  EXPECT_EQ(secretTool({"lookup", "service", "co.quorvane.kvz", "account", "auth_token"}), token.toUtf8());

  // A second save replaces the secret of the same item.
  ASSERT_TRUE(store_->save("second"));
  EXPECT_EQ(store_->load(), QString("second"));
  EXPECT_EQ(secretTool({"lookup", "service", "co.quorvane.kvz", "account", "auth_token"}), QByteArray("second"));

  store_->remove();
  EXPECT_FALSE(store_->load().has_value());
  EXPECT_FALSE(secretTool({"lookup", "service", "co.quorvane.kvz", "account", "auth_token"}).has_value());
  store_->remove();  // deleting a missing item is no failure
}

TEST_F(RealKeychain, FindsAnItemStoredBySecretToolAndKeepsAnEmptyToken) {
  ASSERT_TRUE(secretTool({"store", "--label=made elsewhere", "service", "co.quorvane.kvz", "account", "auth_token"},
                         "from-secret-tool"));
  EXPECT_EQ(store_->load(), QString("from-secret-tool"));

  // An empty token is a stored value, not a missing one: load() must return an empty string
  // instead of none.
  ASSERT_TRUE(store_->save(QString("")));
  const auto loaded = store_->load();
  ASSERT_TRUE(loaded.has_value());
  EXPECT_TRUE(loaded->isEmpty());
}

TEST_F(RealKeychain, DataThatIsNotUtf8ReadsAsNoToken) {
  welm::LibsecretStore raw("test");
  // Written through the raw store because save() takes a QString, which cannot carry these bytes.
  // 0xFF never occurs in UTF-8.
  ASSERT_TRUE(raw.store(KeychainTokenStore::item(), QByteArray("\xff\xfe\x80", 3)).ok);
  EXPECT_FALSE(store_->load().has_value());
}

TEST(KeychainTokenStore, TriesTheStoresInOrder) {
  auto first = std::make_shared<FakeSecretStore>("first");
  auto second = std::make_shared<FakeSecretStore>("second");
  const KeychainTokenStore store({first, second});

  EXPECT_FALSE(store.load().has_value());
  second->put("from-second");
  EXPECT_EQ(store.load(), QString("from-second"));  // the first holds nothing
  first->failLookups(true);
  EXPECT_EQ(store.load(), QString("from-second"));  // the first fails
  first->failLookups(false);
  // 0xC3 opens a two-byte sequence, but 0x28 is no continuation byte, so the text is invalid and
  // the next store is tried.
  first->put(QByteArray("\xc3\x28", 2));
  EXPECT_EQ(store.load(), QString("from-second"));  // the first holds no UTF-8
  first->put("from-first");
  EXPECT_EQ(store.load(), QString("from-first"));

  // A save that the first store takes leaves the second alone.
  EXPECT_TRUE(store.save("new"));
  EXPECT_EQ(first->held(), QByteArray("new"));
  EXPECT_EQ(second->held(), QByteArray("from-second"));

  // Every store is cleared; a token left in the second would come back on the next load.
  store.remove();
  EXPECT_FALSE(first->held().has_value());
  EXPECT_FALSE(second->held().has_value());
}

TEST(KeychainTokenStore, SaveLogsEachRefusingStoreWithoutTheToken) {
  auto first = std::make_shared<FakeSecretStore>("first");
  auto second = std::make_shared<FakeSecretStore>("second");
  const KeychainTokenStore store({first, second});
  const QString token = "secret-token-value";

  {
    welm::test::LogCapture log;
    // The first store refuses from here on, so the save moves to the second and still succeeds,
    // with one log line for the refusal.
    first->failStores("locked");
    EXPECT_TRUE(store.save(token));
    ASSERT_EQ(log.lines().size(), 1) << log.lines().join('\n').toStdString();
    EXPECT_TRUE(log.contains("secret store save failed (first): locked"));
    EXPECT_EQ(second->held(), token.toUtf8());
  }
  {
    welm::test::LogCapture log;
    // Now both refuse: two lines, one for each store, and the save reports failure.
    second->failStores("no service");
    EXPECT_FALSE(store.save(token));
    EXPECT_EQ(log.lines().size(), 2);
    EXPECT_FALSE(log.contains(token));
  }
}

// Without a Secret Service, load gives none and save fails after one log line, quickly. libsecret
// keeps its bus connection for the whole process, so this runs in a fresh child process.
TEST(KeychainTokenStoreDeathTest, WithoutASecretServiceNothingIsStoredAndNothingHangs) {
  // This style starts the test binary anew for the child instead of only forking, which gives
  // libsecret a fresh state. It must be set before EXPECT_EXIT.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  welm::test::ScopedEnv env("DBUS_SESSION_BUS_ADDRESS", QByteArray("unix:path=/nonexistent/welm-no-bus"));
  // Without a display, D-Bus cannot fall back to finding or launching a bus through X11.
  env.set("DISPLAY", std::nullopt);
  const auto probe = [] {
    welm::test::LogCapture log;
    QElapsedTimer timer;
    timer.start();
    const auto store = KeychainTokenStore::standard();
    const bool loaded = store->load().has_value();
    const bool saved = store->save("no-bus-secret");
    const qint64 elapsed = timer.elapsed();
    // Results go to stderr because that is the stream EXPECT_EXIT matches against.
    std::fprintf(stderr, "loaded=%d saved=%d lines=%lld fast=%d token-logged=%d\n", loaded, saved,
                 static_cast<long long>(log.lines().size()), elapsed < 5000, log.contains("no-bus-secret"));
    for (const QString& line : log.lines()) std::fprintf(stderr, "log: %s\n", qUtf8Printable(line));
    // The child has to end here; returning from the statement would fail the death test.
    std::exit(0);
  };
  // The text is a regular expression, hence the escaped brackets, and it may match just a part of
  // the output, so a reason after the store's name is allowed.
  EXPECT_EXIT(probe(), ::testing::ExitedWithCode(0),
              "loaded=0 saved=0 lines=1 fast=1 token-logged=0\nlog: co.quorvanelab.kvz.Keychain: secret store save "
              "failed \\(secret service\\)");
}

}  // namespace
