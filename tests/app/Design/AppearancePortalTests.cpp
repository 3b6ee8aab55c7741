/*
 * Checks how colour scheme and motion settings from a desktop portal reach the process-wide
 * WelmAppearance over D-Bus. A fake portal is started on a bus of its own, each test opens a named
 * connection to it, and a SettingsPortalAppearance on that connection applies what it reads. The
 * tests follow progress by counting its applied signals, then compare the appearance, and in one
 * case a painted card, with what the portal sent.
 */
#include <QDBusConnection>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "ChildMode.h"
#include "Design/SettingsPortalAppearance.h"
#include "Design/WelmAppearance.h"
#include "Design/WelmCard.h"
#include "DesignProof.h"
#include "FakeSettingsPortal.h"
#include "ServiceGuard.h"

// Must stay the same name that startPortal passes to FakeSettingsPortal::start.
WELM_CHILD_MODE(fake_settings_portal) { return welm::test::fakeSettingsPortalMain(args); }

namespace welm {
namespace {

using test::FakeSettingsPortal;

// Returns null when the portal can't be started, which callers hand to WELM_REQUIRE_SERVICE. With
// CI set to "true" it also records a failure, so a build machine without a bus doesn't go
// unnoticed.
std::unique_ptr<FakeSettingsPortal> startPortal(FakeSettingsPortal::Setup setup) {
  auto portal = FakeSettingsPortal::start("fake_settings_portal", setup);
  if (!portal && qEnvironmentVariable("CI") == QLatin1String("true")) ADD_FAILURE() << "no private bus";
  return portal;
}

// Qt keeps the connection under this name until disconnectFromBus is called with it, so each test
// uses a name of its own.
QDBusConnection connect(const FakeSettingsPortal& portal, const QString& name) {
  return QDBusConnection::connectToBus(QString::fromStdString(portal.busAddress()), name);
}

// Waits until the source has applied `count` values.
bool waitApplied(QSignalSpy& spy, int count) {
  // qWait runs the event loop, without which no D-Bus reply would be delivered. The limit is about
  // 10 seconds, in steps of 10 ms.
  for (int waited = 0; spy.count() < count && waited < 10000; waited += 10) QTest::qWait(10);
  return spy.count() >= count;
}

TEST(SettingsPortalAppearance, FollowsTheColorSchemeAndItsChanges) {
  test::AppearanceReset reset;
  auto portal = startPortal({1, true, false, true});
  WELM_REQUIRE_SERVICE(portal != nullptr, "dbus-daemon is not available");
  const QString name = QStringLiteral("portal-follow");
  {
    WelmAppearance& appearance = WelmAppearance::instance();
    // Starts light, so that dark below can only come from the portal's value 1.
    appearance.setDark(false);
    SettingsPortalAppearance source(connect(*portal, name), appearance);
    QSignalSpy applied(&source, &SettingsPortalAppearance::applied);
    source.start();
    // The first two signals are the colour scheme and the motion setting. The counts further down
    // are running totals: each later change adds one.
    ASSERT_TRUE(waitApplied(applied, 2));
    EXPECT_TRUE(appearance.isDark());
    EXPECT_FALSE(appearance.reduceMotion());

    WelmCard card;
    card.resize(120, 40);
    card.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
    // Lets the paints that belong to showing the card finish before counting starts.
    QTest::qWait(50);
    // Only watches: returning false passes each event on to the card.
    struct PaintCounter : QObject {
      int paints = 0;
      bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
      }
    } counter;
    card.installEventFilter(&counter);
    portal->changeColorScheme(2);
    ASSERT_TRUE(waitApplied(applied, 3));
    EXPECT_FALSE(appearance.isDark());
    // The repaint comes through the event loop, which this macro keeps running while it waits.
    QTRY_VERIFY_WITH_TIMEOUT(counter.paints > 0, 5000);
    // The centre of the 120 by 40 card, well inside its border.
    EXPECT_EQ(card.grab().toImage().pixelColor(60, 20), WelmColor::card().resolve(false));

    // 0 means no preference: the desktop palette decides.
    portal->changeColorScheme(0);
    ASSERT_TRUE(waitApplied(applied, 4));
    EXPECT_EQ(appearance.isDark(), appearance.desktopPaletteIsDark());
  }
  // The inner block has ended by now, so the source that used this connection is already gone.
  QDBusConnection::disconnectFromBus(name);
}

TEST(SettingsPortalAppearance, OlderPortalsWrapTheValueTwiceAndAnimationsOffReduceMotion) {
  test::AppearanceReset reset;
  // Differs from the first test in having animations off and the value wrapped in one more
  // variant.
  auto portal = startPortal({1, false, true, true});
  WELM_REQUIRE_SERVICE(portal != nullptr, "dbus-daemon is not available");
  const QString name = QStringLiteral("portal-wrapped");
  {
    SettingsPortalAppearance source(connect(*portal, name), WelmAppearance::instance());
    QSignalSpy applied(&source, &SettingsPortalAppearance::applied);
    source.start();
    ASSERT_TRUE(waitApplied(applied, 2));
    EXPECT_TRUE(WelmAppearance::instance().isDark());
    EXPECT_TRUE(WelmAppearance::instance().reduceMotion());
  }
  QDBusConnection::disconnectFromBus(name);
}

TEST(SettingsPortalAppearance, WithoutAPortalThePaletteLightnessDecides) {
  test::AppearanceReset reset;
  // The bus runs, but no portal answers on it.
  auto bus = startPortal({0, true, false, false});
  WELM_REQUIRE_SERVICE(bus != nullptr, "dbus-daemon is not available");
  const QString name = QStringLiteral("portal-missing");
  {
    WelmAppearance& appearance = WelmAppearance::instance();
    // Sets both values to the opposite of what is expected, so the checks can't pass on leftovers.
    // With a light palette, for example, this starts out dark.
    appearance.setDark(!appearance.desktopPaletteIsDark());
    appearance.setReduceMotion(true);
    SettingsPortalAppearance source(connect(*bus, name), appearance);
    QSignalSpy applied(&source, &SettingsPortalAppearance::applied);
    source.start();
    // Both values are applied, and signalled, even when nothing answers.
    ASSERT_TRUE(waitApplied(applied, 2));
    EXPECT_EQ(appearance.isDark(), appearance.desktopPaletteIsDark());
    EXPECT_FALSE(appearance.reduceMotion());
  }
  QDBusConnection::disconnectFromBus(name);
}

TEST(SettingsPortalAppearance, ColorSchemeValues) {
  EXPECT_EQ(SettingsPortalAppearance::darkFromColorScheme(QVariant::fromValue(1u)), true);
  EXPECT_EQ(SettingsPortalAppearance::darkFromColorScheme(QVariant::fromValue(2u)), false);
  EXPECT_EQ(SettingsPortalAppearance::darkFromColorScheme(QVariant::fromValue(0u)), std::nullopt);
  // An unknown number counts as no preference, like 0, rather than as light or dark.
  EXPECT_EQ(SettingsPortalAppearance::darkFromColorScheme(QVariant::fromValue(7u)), std::nullopt);
  // The doubly wrapped form is unpacked to the same answer as the plain 1.
  EXPECT_EQ(SettingsPortalAppearance::darkFromColorScheme(QVariant::fromValue(QDBusVariant(QVariant::fromValue(1u)))), true);
  EXPECT_EQ(SettingsPortalAppearance::darkFromColorScheme(QVariant()), std::nullopt);
}

}  // namespace
}  // namespace welm
