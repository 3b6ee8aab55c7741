/*
 * Drives real message boxes through the presenter and checks their text and buttons. Each test
 * starts show(), finds the box among the application's top-level widgets while running the event
 * loop, closes it through the widget, then runs the loop again until the returned task is ready.
 * Widgets are created, so a QApplication must already exist.
 */
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <gtest/gtest.h>

#include "Menu/MessageBoxUpdatePresenter.h"

using welm::MessageBoxUpdatePresenter;
using Dialog = welm::UpdatePresenter::Dialog;

namespace {

// Gives up with null after 50 rounds of events, so callers assert on the result before using it.
// The visibility test skips a box that was closed but not yet deleted.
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
    // Qt itself gives this object name to the label holding the main text, so the check reaches
    // the widget that draws it.
    auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), MessageBoxUpdatePresenter::foundTitle(hostile));
    box->reject();
    for (int i = 0; i < 50 && !shown.isReady(); ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(shown.isReady());
  }
}

// An update already under way is told, not offered again: one "확인" and no "업데이트".
TEST(MessageBoxUpdatePresenter, AnUpdateUnderWayIsToldWithoutAnUpdateButton) {
  MessageBoxUpdatePresenter presenter;
  const QString doing = QStringLiteral("녹음이 끝나면 업데이트를 설치해요");
  auto shown = presenter.show(Dialog::underWay, doing);
  QMessageBox* box = openBox();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text(), QString::fromUtf8(MessageBoxUpdatePresenter::kUnderWayTitle));
  EXPECT_EQ(box->informativeText(), doing);
  QStringList buttons;
  for (QAbstractButton* button : box->buttons()) buttons << button->text();
  // Comparing the whole list also proves that there is no second button.
  EXPECT_EQ(buttons, QStringList{QString::fromUtf8(MessageBoxUpdatePresenter::kOkButton)});
  box->buttons().front()->click();
  for (int i = 0; i < 50 && !shown.isReady(); ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  ASSERT_TRUE(shown.isReady());
  // The task is already ready, so waitFor returns without blocking.
  EXPECT_FALSE(QCoro::waitFor(std::move(shown)));
}

}  // namespace
