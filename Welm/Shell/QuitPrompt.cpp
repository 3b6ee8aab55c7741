/*
 * Keeps the open flag raised while a question is shown. The dialog's nested event loop still
 * delivers other events, so a second quit request can arrive before ask() returns and find
 * isOpen() true.
 */
#include "Shell/QuitPrompt.h"

#include <QMessageBox>
#include <QPushButton>

namespace welm {

QuitPrompt::Answer QuitPrompt::ask() {
  open_ = true;
  const Answer answer = question();
  open_ = false;
  return answer;
}

QuitPrompt::Answer MessageBoxQuitPrompt::question() {
  QMessageBox box(QMessageBox::Warning, QString::fromUtf8(kMessage), QString::fromUtf8(kMessage));
  box.setInformativeText(QString::fromUtf8(kInformative));
  box.setTextFormat(Qt::PlainText);
  // One role for all three, so no platform layout reorders them.
  QPushButton* stopAndQuit = box.addButton(QString::fromUtf8(kStopAndQuit), QMessageBox::ActionRole);
  QPushButton* keep = box.addButton(QString::fromUtf8(kKeepRecording), QMessageBox::ActionRole);
  QPushButton* quitNow = box.addButton(QString::fromUtf8(kQuitNow), QMessageBox::ActionRole);
  box.setDefaultButton(stopAndQuit);
  // With only action roles there is no reject button for Qt to pick, so Escape needs one named.
  box.setEscapeButton(keep);
  box.setWindowFlag(Qt::WindowStaysOnTopHint);
  box.show();
  box.raise();
  box.activateWindow();
  box.exec();
  // Anything but the two quitting buttons counts as keeping the recording, so no unclear ending of
  // the dialog quits.
  if (box.clickedButton() == stopAndQuit) return Answer::stopAndQuit;
  if (box.clickedButton() == quitNow) return Answer::quitNow;
  return Answer::keepRecording;
}

}  // namespace welm
