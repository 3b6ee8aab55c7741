#pragma once
// The texts a user can read in a widget tree, and the words that would be untrue on Linux: names
// of the other system, its programs, its menu bar, its settings paths and links and its status
// codes.
#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QStringList>
#include <QTabBar>
#include <QWidget>

#include "Design/WelmButton.h"
#include "Design/WelmText.h"

namespace welm::test {

inline const QStringList kUntrueWords = {QStringLiteral("맥"),          QStringLiteral("Mac"),
                                         QStringLiteral("macOS"),       QStringLiteral("Finder"),
                                         QStringLiteral("시스템 설정 >"), QStringLiteral("응용 프로그램 폴더"),
                                         QStringLiteral("OSStatus"),    QStringLiteral("메뉴바"),
                                         QStringLiteral("x-apple")};

// Korean words that merely contain a syllable of the list: "문맥" (context), "맥락" (context),
// "맥박" (pulse). They are removed before the check.
inline const QStringList kOwnWords = {QStringLiteral("문맥"), QStringLiteral("맥락"), QStringLiteral("맥박")};

// The untrue words in `text`; empty when it is true here.
inline QStringList untrueWordsIn(QString text) {
  for (const QString& own : kOwnWords) text.remove(own);
  QStringList found;
  for (const QString& word : kUntrueWords) {
    if (text.contains(word, Qt::CaseSensitive)) found << word;
  }
  return found;
}

// Every text the tree shows or reads out: labels, buttons, tabs, choices, fields, titles, tips
// and accessible names, hidden widgets included (they show in another state).
inline QStringList visibleTexts(const QWidget& root) {
  QStringList texts;
  QList<const QWidget*> widgets{&root};
  for (const QWidget* child : root.findChildren<const QWidget*>()) widgets << child;
  for (const QWidget* w : widgets) {
    texts << w->windowTitle() << w->toolTip() << w->accessibleName() << w->accessibleDescription();
    if (const auto* text = qobject_cast<const WelmText*>(w)) texts << text->text();
    if (const auto* button = qobject_cast<const WelmButton*>(w)) texts << button->label().title;
    if (const auto* label = qobject_cast<const QLabel*>(w)) texts << label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(w)) texts << button->text();
    if (const auto* field = qobject_cast<const QLineEdit*>(w)) texts << field->text() << field->placeholderText();
    if (const auto* tabs = qobject_cast<const QTabBar*>(w)) {
      for (int i = 0; i < tabs->count(); ++i) texts << tabs->tabText(i) << tabs->tabToolTip(i);
    }
    if (const auto* box = qobject_cast<const QComboBox*>(w)) {
      for (int i = 0; i < box->count(); ++i) texts << box->itemText(i);
    }
  }
  texts.removeAll(QString());
  return texts;
}

}  // namespace welm::test
