/*
 * Lays out the form for fetching Meet participant names and turns its snapshot into Korean status
 * texts. The widgets are made once; apply() fills them and hides the warnings that do not hold.
 * Clicks run the handlers of the latest snapshot. The only text worked out at length is the chmod
 * advice, built by permissionSentence().
 */
#include "Settings/MeetNamesSettingsBody.h"

#include <QCheckBox>
#include <QRegularExpression>

#include "Design/WelmButton.h"
#include "Design/WelmText.h"

namespace welm {

MeetNamesSettingsBody::MeetNamesSettingsBody(QWidget* parent)
    : SettingsForm(parent),
      enabled_(toggle(QStringLiteral("Meet 참석자 이름 가져오기"))),
      connection_(secondary(QString())),
      reinstall_(button(QStringLiteral("다시 설정"))),
      installPage_(button(QStringLiteral("설치 방법 열기"))),
      permission_(caption(QString(), WelmColor::amber())),
      browser_(caption(QString(), WelmColor::amber())),
      status_(caption(QString())) {
  addGroup();
  addRow(enabled_);
  addRow(QStringLiteral("Chrome 연결"), line({connection_, reinstall_}));
  addRow(permission_);
  addRow(browser_);
  addRow(QStringLiteral("확장 프로그램"),
         column({installPage_, caption(QStringLiteral("Chrome 확장 프로그램을 따로 설치해야 이름을 가져올 수 있어요."))}));
  statusRow_ = addRow(QStringLiteral("상태"), status_);
  addRow(caption(QStringLiteral("Meet 화면에서 참석자 이름과 말한 순서만 읽어요. 화면, 소리, 채팅은 읽지 않아요. "
                                "이름을 확실하게 맞출 수 없으면 이름 없이 회의록을 만들어요.")));

  connect(enabled_, &QCheckBox::clicked, this, [this](bool on) {
    // The copy keeps the handler alive if the call leads to apply(), which replaces snapshot_.
    if (const auto run = snapshot_.onEnabled) run(on);
  });
  connect(reinstall_, &WelmButton::clicked, this, [this] {
    if (const auto run = snapshot_.onReinstall) run();
  });
  connect(installPage_, &WelmButton::clicked, this, [this] {
    if (const auto run = snapshot_.onOpenInstallPage) run();
  });
  apply({});
}

void MeetNamesSettingsBody::apply(MeetNamesSettingsSnapshot snapshot) {
  snapshot_ = std::move(snapshot);
  enabled_->setChecked(snapshot_.enabled);
  connection_->setText(snapshot_.hostInstalled ? QStringLiteral("준비됨") : QStringLiteral("아직 설정되지 않았어요"));
  status_->setText(snapshot_.warning.value_or(QString()));
  statusRow_->setVisible(snapshot_.warning.has_value());
  // Any listed path turns the advice on. This warning and the missing-browser one are independent,
  // so both can show together.
  const bool replaceable = !snapshot_.replaceableProgramPaths.empty();
  permission_->setText(replaceable ? permissionSentence(snapshot_.replaceableProgramPaths) : QString());
  permission_->setVisible(replaceable);
  browser_->setText(snapshot_.browserMissing
                        ? QStringLiteral("연결할 브라우저를 찾지 못했어요. %1 중 하나를 설치하고 한 번 실행한 뒤 "
                                         "‘다시 설정’을 눌러 주세요.")
                              .arg(snapshot_.supportedBrowsers)
                        : QString());
  browser_->setVisible(snapshot_.browserMissing);
}

// Joins the paths with spaces into one chmod command that can be pasted into a terminal. Callers
// should pass at least one path, as apply() does: an empty list would leave the command without a
// target.
QString MeetNamesSettingsBody::permissionSentence(const std::vector<QString>& paths) {
  // Quoted only where the shell needs it, so that the usual path reads as typed.
  static const QRegularExpression plainWord(QStringLiteral("^[A-Za-z0-9_./+,:@%=-]+$"));
  QStringList quoted;
  // Taken by value because replace() below edits the string in place.
  for (QString path : paths) {
    // The pattern needs at least one character, so an empty path is quoted too and stays a
    // separate argument.
    if (plainWord.match(path).hasMatch()) {
      quoted << path;
    } else {
      // Inside single quotes the shell takes everything literally except a single quote, so each
      // one closes the quoting, adds an escaped quote and opens it again: /opt/it's becomes
      // '/opt/it'\''s'. A path with a space, /opt/my app, just becomes '/opt/my app'.
      quoted << QLatin1Char('\'') + path.replace(QLatin1Char('\''), QStringLiteral("'\\''")) + QLatin1Char('\'');
    }
  }
  return QStringLiteral(
             "다른 사용자도 이 프로그램을 바꿀 수 있어서 Chrome에 연결하지 못했으니, 나만 쓸 수 있는 폴더에 "
             "설치하거나 터미널에서 chmod go-w %1 명령을 실행한 뒤 ‘다시 설정’을 눌러 주세요.")
      .arg(quoted.join(QLatin1Char(' ')));
}

}  // namespace welm
