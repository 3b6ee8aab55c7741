/*
 * Lists the caption pictures of the render mode, each as a name and a function that builds the
 * panel when the picture is drawn. That function makes the fixture values, moves them into a panel
 * snapshot, creates the body from it and sets the height limit. The two pictures of the settings
 * tab come from their own list and are inserted at their place in the numbering. Building the list
 * therefore runs no fixture and creates no widget.
 */
#include "Render/CaptionShots.h"

#include <iterator>

#include "Captions/CaptionPanelBody.h"
#include "KVZCore/Captions/CaptionCopy.h"
#include "Render/CaptionSettingsShots.h"
#include "Render/CaptionShotFixtures.h"

namespace welm {

namespace {

namespace F = CaptionShotFixtures;

constexpr const char* kGroup = "자막";
// The panel's limit on a 1280 x 800 screen (60 % of 800, or of the 770 a 30-high panel leaves),
// so a long meeting is drawn as it scrolls there; and on a 1024 x 600 screen with such a panel.
constexpr int kHeightLimit = 480;
constexpr int kUsableHeightLimit = 462;
// A 600-high screen less a 30-high panel leaves 570, and 60 % of that is 342.
constexpr int kSmallScreenHeightLimit = 342;

// What one picture varies. The shots fill it by position, so the order of the fields matters, and
// a new one belongs at the end. The defaults describe a supported panel that is running with
// nothing said yet, which is why an empty Values{} draws the waiting state.
struct Values {
  std::vector<kvz::CaptionLine> lines;
  std::optional<std::string> failure;
  bool isRunning = true;
  bool supported = true;
  std::optional<kvz::CleanedPanelView> cleaned;
};

RenderUICLI::Shot panelShot(const char* name, std::function<Values()> make, int heightLimit = kHeightLimit) {
  // `make` and the limit are captured by value because the function outlives this call. It makes
  // new values on each run, so it can move from them freely and still be run again.
  return {name, kGroup, false, [make, heightLimit] {
            Values values = make();
            // Also filled by position. The empty function at the end gives the snapshot a callback
            // that does nothing, as no controller stands behind a picture.
            CaptionPanelSnapshot snapshot{std::move(values.lines), std::move(values.failure), values.isRunning,
                                          values.supported, std::move(values.cleaned), [] {}};
            auto body = std::make_unique<CaptionPanelBody>(std::move(snapshot));
            body->setHeightLimit(heightLimit);
            return body;
          }};
}

// These three return the lines by value, since the feed they come from is a temporary that ends
// with the statement.
std::vector<kvz::CaptionLine> finalLines() { return F::finalFeed().lines(); }
std::vector<kvz::CaptionLine> volatileLines() { return F::volatileFeed().lines(); }
std::vector<kvz::CaptionLine> longLines() { return F::longLinesFeed().lines(); }

// A view that is present but has no paragraphs and no summary. That differs from leaving `cleaned`
// unset, as the plain caption shots do: here the cleaned part exists and has only its working flag
// to show.
kvz::CleanedPanelView nothingCleanedYet(bool working) {
  kvz::CleanedPanelView view;
  view.working = working;
  return view;
}

}  // namespace

std::vector<RenderUICLI::Shot> captionShots() {
  std::vector<RenderUICLI::Shot> shots{
      panelShot("caption-01-volatile", [] { return Values{volatileLines()}; }),
      panelShot("caption-02-final", [] { return Values{finalLines()}; }),
      panelShot("caption-03-waiting", [] { return Values{}; }),
      panelShot("caption-04-error",
                [] { return Values{finalLines(), std::string(kvz::CaptionCopy::failed), false}; }),
      panelShot("caption-05-unsupported", [] { return Values{{}, std::nullopt, false, false}; }),
      panelShot("caption-08-cleaned-waiting",
                [] { return Values{volatileLines(), std::nullopt, true, true, nothingCleanedYet(false)}; }),
      panelShot("caption-09-cleaned-working",
                [] { return Values{volatileLines(), std::nullopt, true, true, nothingCleanedYet(true)}; }),
      panelShot("caption-10-cleaned-server",
                [] { return Values{volatileLines(), std::nullopt, true, true, F::serverCleaned()}; }),
      panelShot("caption-11-cleaned-on-device",
                [] { return Values{volatileLines(), std::nullopt, true, true, F::onDeviceCleaned()}; }),
      panelShot("caption-12-cleaned-mixed",
                [] { return Values{finalLines(), std::nullopt, true, true, F::mixedCleaned()}; }),
      panelShot("caption-13-cleaned-after-stop",
                [] { return Values{finalLines(), std::nullopt, false, true, F::serverCleaned()}; }),
      panelShot("caption-14-cleaned-long-meeting",
                [] { return Values{finalLines(), std::nullopt, true, true, F::longMeetingView()}; }),
      panelShot("caption-15-long-lines", [] { return Values{longLines()}; }, kUsableHeightLimit),
      panelShot("caption-16-long-lines-cleaned",
                [] { return Values{longLines(), std::nullopt, true, true, F::longMeetingView()}; },
                kUsableHeightLimit),
      panelShot("caption-17-long-lines-small-screen",
                [] { return Values{longLines(), std::nullopt, true, true, F::longMeetingView()}; },
                kSmallScreenHeightLimit),
  };
  // Shots 6 and 7 draw the captions settings tab.
  auto settings = captionSettingsShots();
  // The five panel shots before this point hold indexes 0 to 4, so the settings shots land at 5
  // and 6, and caption-08 moves from index 5 to 7. A shot added or removed among the first five
  // has to change this offset, or the list no longer follows the numbers in the names.
  shots.insert(shots.begin() + 5, std::make_move_iterator(settings.begin()), std::make_move_iterator(settings.end()));
  return shots;
}

}  // namespace welm
