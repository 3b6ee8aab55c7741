/*
 * Builds the object graph that settings tests run against: a local server, an API client pointed
 * at it, then controllers over that client and the fixture's fakes. neighbours() bundles these
 * objects for a view or window, so it works only after SetUp, and the rig must outlive whatever
 * receives the bundle. The free functions at the end render a widget to an image and reduce an
 * image to one brightness number, which lets tests compare light and dark.
 */
#include "SettingsRig.h"

#include "EventLoopWait.h"

#include <QCoreApplication>
#include <QDir>
#include <QPainter>
#include <QThread>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "API/KeychainTokenStore.h"
#include "Design/WelmAppearance.h"
#include "Design/WelmColor.h"
#include "Detection/ProcessTable.h"

namespace welm::test {

void SettingsRig::SetUp() {
  ASSERT_TRUE(dir.isValid());
  ASSERT_TRUE(server.start());
  // The base URL is read only once start() has succeeded. A failed ASSERT above returns at once,
  // which leaves every pointer from here on null.
  api = std::make_unique<APIClient>(
      QUrl(QString::fromStdString(server.baseUrl())),
      APIClient::Storage{std::make_shared<KeychainTokenStore>(std::vector<std::shared_ptr<SecretStore>>{secrets}),
                         defaults()});
  QCoro::waitFor(api->tokenLoaded());
  webAuth = std::make_unique<WebAuthSession>(broker, WebAuthSession::answeringAtOnce([](const QUrl&) { return false; }));
  auth = std::make_unique<AuthController>(*api, *webAuth);
  launch = std::make_unique<LaunchAtLogin>(LaunchAtLogin::Locations{
      path("config/autostart"), {path("system/autostart")}, QCoreApplication::applicationFilePath()});
  meetNames = std::make_unique<MeetNamesController>(MeetNamesController::Dependencies{
      defaults(), MeetSpoolStore(path("meet").toStdString()),
      MeetHostInstaller(path("config").toStdString(), QCoreApplication::applicationFilePath().toStdString()),
      [] { return std::vector<std::string>{"abcdefghijklmnopabcdefghijklmnop"}; },
      [] { return std::chrono::system_clock::now(); }});
  uploads = std::make_unique<UploadQueue>(*api, std::make_unique<FakePathMonitor>(), sleeper);
  permissions = std::make_unique<PermissionsController>(microphone, notifications, calendarAccess, launcher);
  updates = std::make_unique<UpdateController>(updateService, std::make_shared<SilentUpdatePresenter>(), sleeper,
                                               [] { return false; });
  detection = std::make_unique<MeetingDetection>(
      kvz::DetectorSettings{}, MeetingDetection::Dependencies{clock, timers, calendarStore, calendarAccess, audioProbe,
                                                              ProcessTable(path("proc").toStdString()), 1});
  detectorDefaults = std::make_unique<UserDefaultsStore>(defaults());
}

void SettingsRig::TearDown() {
  server.releaseHeld();
  // The appearance is one instance for the whole process, so a dark picture() would otherwise
  // carry over into the next test.
  WelmAppearance::instance().setDark(false);
}

// captions is dereferenced during this call, so a test points it elsewhere beforehand. The lambdas
// read the rig when they run, so a menuModel changed later still reaches a view already built.
SettingsNeighbours SettingsRig::neighbours() {
  return SettingsNeighbours{
      *launch,
      *auth,
      *meetNames,
      *uploads,
      *permissions,
      *updates,
      *detection,
      *detectorDefaults,
      *captions,
      onboarding,
      signInWindow,
      launcher,
      &hub,
      [this] { return recovered; },
      [this] { return menuModel; },
      [this] { ++startRecordings; },
      captionsTab,
      path("recordings"),
  };
}

void SettingsRig::signIn() {
  const std::string token = server.model().issueToken();
  QCoro::waitFor(api->adoptToken(QString::fromStdString(token)));
  QCoro::waitFor(auth->refreshMe());
  ASSERT_TRUE(auth->state().isSignedIn());
}

bool SettingsRig::waitUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
  return test::waitUntil(done, deadline);
}

QImage picture(QWidget& widget, const QString& name, bool dark) {
  // Stock widgets (switches, scroll areas) take the design's palette, as in the application.
  WelmAppearance::instance().install();
  WelmAppearance::instance().setDark(dark);
  // Laid out and repainted as on screen: pending layout requests and palette changes settle first.
  if (!widget.isWindow() || widget.minimumSize() != widget.maximumSize()) widget.resize(500, 340);
  const bool wasHidden = widget.isHidden();
  widget.show();
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  // A widget of 500 by 340 gets 1000 by 680 pixels; with the ratio set before rendering, painting
  // still uses widget coordinates.
  QImage image(widget.size() * 2, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(2);
  // A new QImage has undefined pixels, which would show wherever the widget paints nothing.
  image.fill(WelmColor::paper().resolve(dark));
  widget.render(&image);
  if (wasHidden) widget.hide();
  const QDir folder(QStringLiteral(WELM_BINARY_DIR "/settings-proof"));
  folder.mkpath(QStringLiteral("."));
  image.save(folder.filePath(QStringLiteral("%1-%2.png").arg(name, dark ? "dark" : "light")));
  return image;
}

// Samples every second pixel both ways, one per point in a picture() image: 1000 by 680 pixels
// give 170,000 samples. An empty image yields 0 instead of a division by zero.
double meanLightness(const QImage& image) {
  double sum = 0;
  int count = 0;
  for (int y = 0; y < image.height(); y += 2) {
    for (int x = 0; x < image.width(); x += 2) {
      sum += QColor(image.pixel(x, y)).lightness();
      ++count;
    }
  }
  return count ? sum / count : 0;
}

}  // namespace welm::test
