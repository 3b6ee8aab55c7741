#pragma once
// The popover's content, drawn only from a MenuSnapshot. Every block is built once and named;
// setSnapshot() shows, hides and fills them in place and never creates or deletes a widget, so a
// focused button keeps its focus while levels stream in. Keys: Ctrl+R toggles the recording while
// the record button shows, Ctrl+Q quits, Return presses the stage's default button.
#include <QWidget>
#include <array>
#include <optional>

#include "KVZCore/Permissions/FixIt.h"
#include "Menu/MenuSnapshot.h"

namespace welm {

class MenuPlainButton;
class MenuProgressBar;
class WelmButton;
class WelmCard;
class WelmLevelMeter;
class WelmLiveDot;
class WelmStatusRow;
class WelmSymbol;
class WelmText;

class MenuBody : public QWidget {
  Q_OBJECT

 public:
  // The popover's width in points, its padding included.
  static constexpr int kWidth = 300;
  static constexpr int kMostRecentNotes = 5;

  explicit MenuBody(MenuSnapshot snapshot = {}, QWidget* parent = nullptr);

  void setSnapshot(MenuSnapshot snapshot);
  const MenuSnapshot& snapshot() const { return snapshot_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QWidget* buildHeader();
  QWidget* buildAccountRow();
  QWidget* buildSignInCard();
  QWidget* buildOnboardingCard();
  QWidget* buildRecordBlock();
  QWidget* buildMeters();
  QWidget* buildStatusCard();
  QWidget* buildFixIts();
  QWidget* buildRecentNotes();
  QWidget* buildFooter();

  void applyHeaderAndAccount();
  void applyRecording();
  void applyStatusCard();
  void applyFixItsAndFlash();
  void applyRecentNotes();
  void applyFooter();
  void defaultAction();

  MenuSnapshot snapshot_;

  WelmLiveDot* headerDot_;
  QWidget* accountRow_;
  WelmText* accountText_;
  WelmText* minutesText_;
  WelmCard* signInCard_;
  WelmText* signInTitle_;
  WelmText* signInDetail_;
  WelmButton* signInButton_;
  WelmCard* onboardingCard_;
  WelmText* onboardingTitle_;
  WelmButton* onboardingButton_;

  WelmText* timer_;
  WelmButton* recordButton_;
  std::optional<bool> recordStopLook_;
  WelmText* currentMeeting_;
  QWidget* meters_;
  WelmLevelMeter* micMeter_;
  WelmLevelMeter* systemMeter_;
  QWidget* captionRow_;
  WelmButton* captionButton_;
  WelmCard* silenceCard_;
  WelmStatusRow* silenceRow_;

  WelmCard* statusCard_;
  WelmSymbol* statusSymbol_;
  WelmLiveDot* statusDot_;
  WelmText* statusTitle_;
  WelmText* statusDetail_;
  QWidget* signInLine_;
  MenuProgressBar* progress_;
  QWidget* statusActions_;
  WelmButton* openNoteButton_;
  std::optional<bool> openNotePrimary_;
  WelmButton* retryButton_;
  WelmButton* subscriptionButton_;
  WelmButton* dismissJobButton_;

  QWidget* fixIts_;
  WelmStatusRow* fixItRow_;
  std::optional<kvz::FixIt> shownFixIt_;
  MenuPlainButton* moreFixIts_;
  WelmText* moreFixItsText_;
  WelmCard* flashCard_;
  WelmStatusRow* flashRow_;

  QWidget* recentDivider_;
  QWidget* recentNotes_;
  QWidget* recentEmpty_;
  WelmText* recentEmptyText_;
  WelmText* recentEmptyHint_;
  std::array<MenuPlainButton*, kMostRecentNotes> recentRows_{};
  std::array<WelmText*, kMostRecentNotes> recentTitles_{};

  WelmCard* updateCard_;
  WelmStatusRow* updateRow_;
  MenuPlainButton* revealRecording_;
  WelmText* lastRecordingText_;
  MenuPlainButton* checkUpdates_;
  WelmText* checkingUpdates_;
  WelmText* versionText_;
};

}  // namespace welm
