#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <gtest/gtest.h>

#include "Menu/MessageBoxUpdatePresenter.h"

using welm::MessageBoxUpdatePresenter;
using Dialog = welm::UpdatePresenter::Dialog;

namespace {

QMessageBox* openBox() {
  for (int i = 0; i < 50; ++i) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (auto* box = qobject_cast<QMessageBox*>(widget); box != nullptr && box->isVisible()) return box;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return nullptr;
}

// The feed is not signed: whatever its version holds is shown as the characters it is.
TEST(MessageBoxUpdatePresenter, TheFeedsVersionIsShownLiterallyInEveryDialogThatNamesIt) {
  const QString hostile = QStringLiteral(
      "<h1 style=\"color:red\">9.9</h1><a href=\"https://example.invalid\">link</a><img src=\"/tmp/x.png\">");
  for (const Dialog dialog : {Dialog::found, Dialog::foundWhileRecording, Dialog::systemManaged}) {
    SCOPED_TRACE(static_cast<int>(dialog));
    MessageBoxUpdatePresenter presenter;
    auto shown = presenter.show(dialog, hostile);
    QMessageBox* box = openBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), MessageBoxUpdatePresenter::foundTitle(hostile));
    box->reject();
    for (int i = 0; i < 50 && !shown.isReady(); ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(shown.isReady());
  }
}

}  // namespace
