/*
 * Shows one update dialog and suspends the coroutine until it closes, so the caller awaits the
 * answer while the event loop keeps running. The dialog kind picks the texts and buttons. Only the
 * found dialog offers a choice, so it is the only kind that can yield true.
 */
#include "Menu/MessageBoxUpdatePresenter.h"

#include <QCoroSignal>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace welm {

QString MessageBoxUpdatePresenter::foundTitle(const QString& version) {
  return QStringLiteral("새 버전 ") + version + QStringLiteral("이 나왔어요");
}

QCoro::Task<bool> MessageBoxUpdatePresenter::show(Dialog dialog, QString version) {
  // The box has no parent and could be destroyed during the wait; QPointer turns null in that case
  // instead of dangling.
  QPointer<QMessageBox> box = new QMessageBox();
  box->setIcon(QMessageBox::Information);
  // The version comes from the feed, which is not signed: never markup.
  box->setTextFormat(Qt::PlainText);
  // Stays null for the purely informative kinds, which gives them an OK button below and makes
  // their result false.
  QPushButton* accept = nullptr;
  switch (dialog) {
    case Dialog::found:
      box->setText(foundTitle(version));
      box->setInformativeText(QString::fromUtf8(kFoundDetail));
      accept = box->addButton(QString::fromUtf8(kUpdateButton), QMessageBox::AcceptRole);
      box->addButton(QString::fromUtf8(kLaterButton), QMessageBox::RejectRole);
      break;
    case Dialog::foundWhileRecording:
      box->setText(foundTitle(version));
      box->setInformativeText(QString::fromUtf8(kRecordingText));
      break;
    case Dialog::systemManaged:
      box->setText(foundTitle(version));
      box->setInformativeText(QString::fromUtf8(kSystemManagedText));
      break;
    case Dialog::upToDate:
      box->setText(QString::fromUtf8(kUpToDateTitle));
      // For this kind and the next, the version argument is shown exactly as passed, as the detail
      // line.
      box->setInformativeText(version);
      break;
    case Dialog::underWay:
      box->setText(QString::fromUtf8(kUnderWayTitle));
      box->setInformativeText(version);
      break;
    case Dialog::failed:
      box->setIcon(QMessageBox::Warning);
      box->setText(QString::fromUtf8(kFailedTitle));
      box->setInformativeText(QString::fromUtf8(kFailedDetail));
      break;
  }
  if (accept == nullptr) box->addButton(QString::fromUtf8(kOkButton), QMessageBox::AcceptRole);
  // open() returns at once, unlike exec(), so the wait happens in the co_await.
  box->open();
  co_await qCoro(box.data(), &QMessageBox::finished);
  if (!box) co_return false;
  // Compares the button itself, because the OK button has the accept role too and must not count
  // as consent to update.
  const bool accepted = accept != nullptr && box->clickedButton() == accept;
  // The coroutine may have been resumed from the box's own finished signal, so deletion waits for
  // the event loop.
  box->deleteLater();
  co_return accepted;
}

}  // namespace welm
