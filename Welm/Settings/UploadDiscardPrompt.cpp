/*
 * Asks in a modal box whether a recording should be deleted and reports the answer as a bool.
 */
#include "Settings/UploadDiscardPrompt.h"

#include <QMessageBox>
#include <QPushButton>

namespace welm {

QString UploadDiscardPrompt::informativeText(const QString& recording) {
  return QStringLiteral("%1 녹음은 아직 서버에 올라가지 않았어요. 삭제하면 이 컴퓨터에서도 지워지고 되돌릴 수 없어요.")
      .arg(recording);
}

bool UploadDiscardPrompt::ask(QWidget* parent, const QString& recording) {
  QMessageBox box(QMessageBox::Warning, QString::fromUtf8(kMessage), QString::fromUtf8(kMessage), QMessageBox::NoButton,
                  parent);
  box.setObjectName(QStringLiteral("uploadDiscardPrompt"));
  box.setTextFormat(Qt::PlainText);
  box.setInformativeText(informativeText(recording));
  // Kept to compare with clickedButton() below, since custom buttons have no standard button value
  // to tell them apart by.
  QPushButton* remove = box.addButton(QString::fromUtf8(kDelete), QMessageBox::DestructiveRole);
  QPushButton* cancel = box.addButton(QString::fromUtf8(kCancel), QMessageBox::RejectRole);
  // Both a plain Enter and Escape then give false.
  box.setDefaultButton(cancel);
  box.setEscapeButton(cancel);
  box.exec();
  return box.clickedButton() == remove;
}

}  // namespace welm
