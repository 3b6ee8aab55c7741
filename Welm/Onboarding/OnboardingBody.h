#pragma once
// The onboarding window's content, drawn only from an OnboardingSnapshot. Every block of every
// step is built once; apply() changes texts, visibility and tints in place, so the focus stays
// where it is while the step or a grant changes. Return presses the step's primary footer button
// wherever the focus is inside; Space presses the focused button.
#include <QWidget>

#include "Onboarding/OnboardingSnapshot.h"

namespace welm {

class OnboardingDots;
class WelmButton;
class WelmCard;
class WelmStatusRow;
class WelmText;

class OnboardingBody : public QWidget {
  Q_OBJECT

 public:
  // The window's content size; a step whose texts need more makes the body taller, never clips.
  static constexpr int kWidth = 460;
  static constexpr int kHeight = 352;

  explicit OnboardingBody(OnboardingSnapshot snapshot = {}, QWidget* parent = nullptr);

  void apply(OnboardingSnapshot snapshot);
  const OnboardingSnapshot& snapshot() const { return snapshot_; }

  // The height the shown step's content asks for at kWidth, margins included.
  int contentHeight() const;

  // Named blocks, for tests and the window; each also carries its name as its object name.
  OnboardingDots* dots() const { return dots_; }
  WelmText* titleText() const { return title_; }
  WelmText* bodyText() const { return body_; }
  QWidget* welcomeBlock() const { return welcome_; }
  WelmText* channelsText() const { return channels_; }
  QWidget* permissionBlock() const { return permission_; }
  WelmStatusRow* permissionRow() const { return permissionRow_; }
  WelmButton* askButton() const { return ask_; }
  QWidget* systemAudioBlock() const { return systemAudio_; }
  WelmStatusRow* systemAudioRow() const { return systemAudioRow_; }
  WelmButton* systemSettingsButton() const { return systemSettings_; }
  QWidget* signInBlock() const { return signIn_; }
  WelmStatusRow* signInRow() const { return signInRow_; }
  WelmButton* signInButton() const { return signInButton_; }
  WelmCard* doneBlock() const { return done_; }
  WelmStatusRow* doneRow() const { return doneRow_; }
  WelmButton* primaryButton() const { return primary_; }
  WelmButton* skipButton() const { return skip_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QWidget* buildWelcome();
  QWidget* buildPermission();
  QWidget* buildSystemAudio();
  QWidget* buildSignIn();
  WelmCard* buildDone();
  void showBlocks();
  void fillPermission();
  void fillSignIn();
  void fillFooter();
  void fit();
  void nameBlocks();

  OnboardingSnapshot snapshot_;
  OnboardingDots* dots_;
  WelmText* title_;
  WelmText* body_;
  QWidget* welcome_;
  WelmText* channels_;
  QWidget* permission_;
  WelmStatusRow* permissionRow_;
  WelmButton* ask_;
  QWidget* systemAudio_;
  WelmStatusRow* systemAudioRow_;
  WelmButton* systemSettings_;
  QWidget* signIn_;
  WelmStatusRow* signInRow_;
  WelmButton* signInButton_;
  WelmCard* done_;
  WelmStatusRow* doneRow_;
  WelmButton* primary_;
  WelmButton* skip_;
};

}  // namespace welm
