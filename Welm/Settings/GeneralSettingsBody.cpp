/*
 * Builds the general settings form in three groups: the login switch, the recordings and the app
 * itself. The widgets are made once, and apply() refreshes them from each new snapshot. Clicks run
 * the handlers of the snapshot applied last, and an unset handler is skipped.
 */
#include "Settings/GeneralSettingsBody.h"

#include <QCheckBox>

#include "Design/WelmButton.h"
#include "Design/WelmText.h"

namespace welm {

GeneralSettingsBody::GeneralSettingsBody(QWidget* parent)
    : SettingsForm(parent),
      launchToggle_(toggle(QStringLiteral("로그인할 때 자동으로 실행"))),
      problemText_(caption(QString(), WelmColor::amber())),
      recoveryText_(plain(QString())),
      openRecordings_(button(QStringLiteral("파일 관리자에서 열기"))),
      onboarding_(button(QStringLiteral("다시 보기"))),
      versionText_(secondary(QString())),
      update_(button(QStringLiteral("업데이트 확인…"))) {
  addGroup();
  addRow(launchToggle_);
  // A row of its own without a label, so hiding the text is enough when there is no problem to
  // show.
  addRow(problemText_);
  addGroup();
  addRow(QStringLiteral("녹음 저장 위치"), line({openRecordings_}));
  addRow(QStringLiteral("녹음 형식"), line({secondary(QStringLiteral("AAC 2채널, 48 kHz (1번 = 나, 2번 = 상대)"))}));
  addRow(QStringLiteral("안전 저장"),
         secondary(QStringLiteral("60초마다 조각 파일로 저장해요. 강제 종료나 잠자기에도 복구됩니다."), true));
  // The row is kept because it has a label: hiding only the text would leave that label standing.
  recoveryRow_ = addRow(QStringLiteral("복구"), line({recoveryText_}));
  addGroup();
  addRow(QStringLiteral("준비 화면"), line({onboarding_}));
  addRow(QStringLiteral("버전"), line({versionText_, update_}));

  // clicked, not toggled: only the user's switch calls the controller, never a redraw. Handlers
  // run from a copy, since the redraw they cause replaces the snapshot.
  connect(launchToggle_, &QCheckBox::clicked, this, [this](bool on) {
    if (const auto run = snapshot_.onLaunchAtLogin) run(on);
  });
  connect(openRecordings_, &WelmButton::clicked, this, [this] {
    if (const auto run = snapshot_.onOpenRecordings) run();
  });
  connect(onboarding_, &WelmButton::clicked, this, [this] {
    if (const auto run = snapshot_.onShowOnboarding) run();
  });
  connect(update_, &WelmButton::clicked, this, [this] {
    if (const auto run = snapshot_.onCheckForUpdates) run();
  });
  // Gives a defined state before the first real snapshot: switch off, both optional rows hidden,
  // update button disabled.
  apply({});
}

void GeneralSettingsBody::apply(GeneralSettingsSnapshot snapshot) {
  snapshot_ = std::move(snapshot);
  launchToggle_->setChecked(snapshot_.launchAtLogin);
  problemText_->setText(snapshot_.launchProblem.value_or(QString()));
  problemText_->setVisible(snapshot_.launchProblem.has_value());
  recoveryText_->setText(snapshot_.recoveryText.value_or(QString()));
  // Visibility follows whether the optional is set, not whether its text is empty.
  recoveryRow_->setVisible(snapshot_.recoveryText.has_value());
  versionText_->setText(snapshot_.versionText);
  // The button stays visible but disabled while no check can start, so the row keeps its layout.
  update_->setEnabled(snapshot_.canCheckForUpdates);
}

}  // namespace welm
