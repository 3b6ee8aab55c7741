#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "API/APIClient.h"
#include "API/AppConfig.h"
#include "KVZCore/Notes/NoteExport.h"
#include "KVZCore/Wire/JsonCodec.h"
#include "Notes/NoteDetailBody.h"
#include "Notes/NoteDetailView.h"
#include "Notes/NoteLabel.h"
#include "Notes/NoteRouter.h"
#include "Notes/NoteStore.h"
#include "Notes/NoteWindow.h"
#include "Notes/NotesListBody.h"
#include "Notes/NotesListRow.h"
#include "Notes/NotesListStore.h"
#include "Notes/NotesListView.h"
#include "Notes/NoteTextField.h"
#include "Platform/TimerSleeper.h"
#include "NoteWindowsSupport.h"
#include "NotesTestSupport.h"
#include "StandinServer.h"

namespace welm::test {
namespace {

using kvz::NoteViewState;
namespace routes = standin::routes;

// Members are destroyed in reverse order, so router, declared last, goes before the client it was
// given and before opened, which its URL callback writes to.
class NoteRouterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.start());
    client = std::make_unique<APIClient>(QUrl(QString::fromStdString(server.baseUrl())),
                                         QString::fromStdString(server.model().issueToken()));
    // The recording times lie 86400 s apart, which makes n2 the newest note and the one the list
    // selects first.
    putNote(server, "n1", "주간 회의", 1700000000.0);
    putNote(server, "n2", "디자인 리뷰", 1700086400.0);
    router = makeRouter();
  }
  void TearDown() override {
    // The router goes first; the event loop and the detached tasks then finish while the client
    // and the server still exist.
    router.reset();
    settle();
    drainDetachedTasks();
    client.reset();
    server.stop();
  }
  std::unique_ptr<NoteRouter> makeRouter() {
    // Every router uses the same Welm.conf in dir, so a later one finds what an earlier one
    // stored. URLs land in opened and no browser starts.
    return std::make_unique<NoteRouter>(*client, UserDefaults(dir.filePath(QStringLiteral("Welm.conf"))),
                                        std::make_shared<TimerSleeper>(),
                                        [this](const QUrl& url) { opened.push_back(url); });
  }
  std::size_t count(const char* route) const { return server.requests(route).size(); }
  // True once the store holds this note and its transcript is no longer on the way. Waiting for
  // both keeps a late transcript request from disturbing counts read afterwards.
  static bool loaded(NoteStore& store, const std::string& id) {
    const auto* state = std::get_if<NoteViewState::Loaded>(&store.state().value);
    return state != nullptr && state->note.id == id && !store.transcriptLoading();
  }
  bool noteLoaded(const std::string& id) {
    return eventually([&] { return loaded(router->noteStore(), id); });
  }
  // Counts parentless windows that exist but are not shown, which is what closing would leave
  // behind if it hid a window without deleting it.
  static int hiddenTopLevels() {
    int n = 0;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (!widget->isVisible() && widget->parent() == nullptr && widget->windowType() == Qt::Window) ++n;
    }
    return n;
  }

  AppearanceGuard appearance;
  QTemporaryDir dir;
  standin::StandinServer server;
  std::unique_ptr<APIClient> client;
  std::vector<QUrl> opened;
  std::unique_ptr<NoteRouter> router;
};

TEST_F(NoteRouterTest, NoteRequestsReuseTheWindowAndLoadOnlyNewNotes) {
  router->open("n1");
  ASSERT_TRUE(noteLoaded("n1"));
  // QPointer turns null when the window is deleted, which the check after close() relies on.
  QPointer<NoteWindow> window = router->noteWindow();
  ASSERT_TRUE(window);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->windowTitle(), QStringLiteral("회의록"));
  // The id is trimmed before it is compared, so this is the note already shown and no request
  // follows.
  router->open(" n1 ");
  settle();
  EXPECT_EQ(router->noteWindow(), window);
  EXPECT_EQ(count(routes::kNote), 1u);
  EXPECT_EQ(count(routes::kTranscript), 1u);

  router->open("n2");
  ASSERT_TRUE(noteLoaded("n2"));
  EXPECT_EQ(router->noteWindow(), window);
  EXPECT_EQ(count(routes::kNote), 2u);

  window->close();
  settle();
  EXPECT_FALSE(window);  // a closed window is deleted
  EXPECT_FALSE(router->plan().noteId.has_value());
  // The store outlives the window and still holds n2, so the note is there with no wait and the
  // count stays at 2. Going back to n1 costs a third request.
  router->open("n2");
  ASSERT_TRUE(router->noteWindow());
  EXPECT_TRUE(loaded(router->noteStore(), "n2"));
  settle();
  EXPECT_EQ(count(routes::kNote), 2u);
  router->open("n1");
  ASSERT_TRUE(noteLoaded("n1"));
  EXPECT_EQ(count(routes::kNote), 3u);
}

TEST_F(NoteRouterTest, BlankIdsCreateNothingAndOnlyRaiseOpenWindows) {
  int changes = 0;
  QObject::connect(router.get(), &NoteRouter::changed, [&] { ++changes; });
  // U+3000 is the ideographic space, which has to count as blank just like the ASCII one.
  for (const char* blank : {"", "   ", "\u3000"}) router->open(blank);
  EXPECT_EQ(changes, 3);  // every request publishes
  EXPECT_FALSE(router->noteWindow());
  EXPECT_FALSE(router->listWindow());
  router->allNotes();
  NoteWindow* list = router->listWindow();
  ASSERT_NE(list, nullptr);
  // The list's first load selects its newest note and loads it beside the list.
  ASSERT_TRUE(eventually([&] { return loaded(router->listStore().detail(), "n2"); }));
  const auto notes = count(routes::kNote);
  // Hidden first, so that isVisible() below proves the blank request brought the list back.
  list->hide();
  router->open("\u3000");
  EXPECT_FALSE(router->noteWindow());
  EXPECT_TRUE(list->isVisible());
  settle();
  EXPECT_EQ(count(routes::kNote), notes);
}

TEST_F(NoteRouterTest, TheListLoadsOncePerRouterAndRowsSelectOnce) {
  router->allNotes();
  ASSERT_TRUE(eventually([&] {
    return std::holds_alternative<kvz::NotesListState::Results>(router->listStore().state().value);
  }));
  QPointer<NoteWindow> list = router->listWindow();
  ASSERT_TRUE(list);
  EXPECT_EQ(list->windowTitle(), QStringLiteral("회의록 전체"));
  auto& body = static_cast<NotesListView*>(list->content())->body();
  QCoreApplication::processEvents();
  NotesListRow* second = nullptr;
  for (auto* row : shown<NotesListRow>(body, QStringLiteral("noteRow"))) {
    if (row->noteId() == "n1") second = row;
  }
  ASSERT_NE(second, nullptr);
  // The automatic load of n2 has to be over before the count is taken, or its request could pass
  // for one caused by the click.
  ASSERT_TRUE(eventually([&] { return loaded(router->listStore().detail(), "n2"); }));
  const auto notesBefore = count(routes::kNote);
  clickAt(second);
  EXPECT_EQ(router->plan().listSelection, std::optional<std::string>("n1"));
  ASSERT_TRUE(eventually([&] { return loaded(router->listStore().detail(), "n1"); }));
  QCoreApplication::processEvents();
  EXPECT_TRUE(second->isSelected());
  EXPECT_EQ(labelText(body.detail(), QStringLiteral("noteTitle")), QStringLiteral("주간 회의"));
  // Clicking the selected row again must add nothing: notesBefore + 1 covers both clicks.
  clickAt(second);
  settle();
  EXPECT_EQ(count(routes::kNote), notesBefore + 1);

  list->close();
  settle();
  EXPECT_FALSE(list);
  EXPECT_FALSE(router->plan().showsList);
  // The list store survives its window, so reopening finds the results and the selection n1
  // without a second list request.
  router->allNotes();
  settle();
  EXPECT_EQ(count(routes::kNotes), 1u);
  EXPECT_EQ(router->listStore().selection(), std::optional<std::string>("n1"));
}

// 전체 보기 on a list that shows a failure asks again, whether the window was closed since or is
// still open; a list that loaded is not asked again (above).
TEST_F(NoteRouterTest, AllNotesOnAFailedListLoadsItAgain) {
  const auto failed = [this] {
    return std::holds_alternative<kvz::NotesListState::Failed>(router->listStore().state().value);
  };
  const auto results = [this] {
    return std::holds_alternative<kvz::NotesListState::Results>(router->listStore().state().value);
  };
  struct Case {
    const char* what;
    standin::StandinReply failure;
    bool closeFirst;
  };
  const Case cases[] = {
      {"token revoked, window closed and reopened", standin::StandinReply::answer(401, R"({"error":"token revoked"})"),
       true},
      {"HTML 502, window still open", standin::StandinReply::answer(502, "<html>Bad Gateway</html>", "text/html"),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh router for each case starts with a list that has not loaded, and the cleared log
    // starts the count at zero.
    router = makeRouter();
    server.clearLog();
    server.scriptAlways(routes::kNotes, c.failure);
    router->allNotes();
    ASSERT_TRUE(eventually(failed));
    if (c.closeFirst) {
      router->listWindow()->close();
      settle();
      ASSERT_FALSE(router->listWindow());
    }
    // Without scripts the server answers from its model, so the next request succeeds. One failed
    // and one good request make the 2 expected below.
    server.clearScripts();
    router->allNotes();
    ASSERT_TRUE(eventually(results));
    EXPECT_EQ(count(routes::kNotes), 2u);
    ASSERT_TRUE(router->listWindow());
    EXPECT_TRUE(router->listWindow()->isVisible());
  }
}

TEST_F(NoteRouterTest, TypingInTheSearchSendsOneSearchAfterThePause) {
  router->allNotes();
  ASSERT_TRUE(eventually([&] { return count(routes::kNotes) == 1; }));
  auto& body = static_cast<NotesListView*>(router->listWindow()->content())->body();
  NoteTextField* field = body.searchField();
  field->setFocus();
  typeText(field, QStringLiteral("디자인"));
  EXPECT_EQ(field->text(), QStringLiteral("디자인"));
  EXPECT_EQ(count(routes::kSearchNotes), 0u);
  ASSERT_TRUE(eventually([&] { return count(routes::kSearchNotes) == 1; }));
  // Gives further searches time to show up; one for each typed syllable would bring the count to
  // three.
  settle(80);
  EXPECT_EQ(count(routes::kSearchNotes), 1u);
  EXPECT_EQ(server.requests(routes::kSearchNotes).front().query.find("q")->second, "디자인");
  EXPECT_EQ(field->text(), QStringLiteral("디자인"));
}

TEST_F(NoteRouterTest, ClicksReachTheStoreAndTheBackend) {
  router->open("n1");
  ASSERT_TRUE(noteLoaded("n1"));
  auto& body = static_cast<NoteDetailView*>(router->noteWindow()->content())->body();
  QCoreApplication::processEvents();

  // The seed's first item: tick or untick it and the PATCH carries the opposite.
  auto rows = shown<QWidget>(body, QStringLiteral("actionItemRow"));
  ASSERT_FALSE(rows.isEmpty());
  // The value is copied out before the click, because the store flips the tick without waiting for
  // the server.
  const auto* state = std::get_if<NoteViewState::Loaded>(&router->noteStore().state().value);
  const bool wasChecked = kvz::NoteExport::orderedActionItems(state->note).front().checked;
  // Two pixels from the right edge at half height: the row has to take the click over its full
  // width.
  clickAt(rows.front(), QPoint(rows.front()->width() - 2, rows.front()->height() / 2));
  ASSERT_TRUE(eventually([&] { return count(routes::kActionItem) == 1; }));
  EXPECT_EQ(kvz::Json::parse(server.requests(routes::kActionItem).front().body),
            (kvz::Json{{"checked", !wasChecked}}));

  clickAt(one(body, QStringLiteral("copyMarkdownButton")));
  const QString markdown = QGuiApplication::clipboard()->text();
  EXPECT_TRUE(markdown.contains(QStringLiteral("주간 회의")));
  clickAt(one(body, QStringLiteral("copyTextButton")));
  const QString text = QGuiApplication::clipboard()->text();
  EXPECT_TRUE(text.contains(QStringLiteral("주간 회의")));
  EXPECT_NE(markdown, text);

  clickAt(one(body, QStringLiteral("openInWebButton")));
  // The URL arrives through the callback set in makeRouter(). Comparing the whole vector also
  // shows that one click opens one page.
  EXPECT_EQ(opened, std::vector<QUrl>{AppConfig::consoleURL()});

  // The script serves a single reply, so reload() fails and the retry button's request gets the
  // note from the model.
  server.script(routes::kNote, standin::StandinReply::answer(500, R"({"error":"boom"})"));
  router->noteStore().reload();
  ASSERT_TRUE(eventually([&] { return std::holds_alternative<NoteViewState::Failed>(router->noteStore().state().value); }));
  QCoreApplication::processEvents();
  const auto before = count(routes::kNote);
  clickAt(one(body, QStringLiteral("retryButton")));
  ASSERT_TRUE(noteLoaded("n1"));
  EXPECT_EQ(count(routes::kNote), before + 1);
}

TEST_F(NoteRouterTest, ASpeakerRowOpensTheEditorAndReturnSavesTheName) {
  kvz::Json note = *server.model().note("n1");
  // The stored name has two spaces on either side, and the editor is expected to show it trimmed.
  note["speakers"] = kvz::Json::array({kvz::Json{{"label", "2A"}, {"displayName", "  김하늘  "}}});
  server.model().putNote(note, kvz::Json{{"segments", kvz::Json::array({kvz::Json{{"start", 0.5}, {"end", 2.0}, {"text", "네"}, {"speaker", "2A"}}})}});
  router->open("n1");
  ASSERT_TRUE(noteLoaded("n1"));
  auto& body = static_cast<NoteDetailView*>(router->noteWindow()->content())->body();
  QCoreApplication::processEvents();
  auto rows = shown<QWidget>(body, QStringLiteral("speakerRow"));
  ASSERT_EQ(rows.size(), 1);
  clickAt(rows.front());
  QCoreApplication::processEvents();
  QLineEdit* field = body.renameField();
  ASSERT_TRUE(field->isVisibleTo(&body));
  EXPECT_EQ(field->text(), QStringLiteral("김하늘"));
  field->setFocus();
  field->selectAll();
  field->clear();
  typeText(field, QStringLiteral("박서연"));
  EXPECT_EQ(router->noteStore().renameDraft(), "박서연");
  QTest::keyClick(field, Qt::Key_Return);
  ASSERT_TRUE(eventually([&] { return count(routes::kSpeakers) == 1; }));
  EXPECT_NE(server.requests(routes::kSpeakers).front().body.find("박서연"), std::string::npos);
}

// Names pasted past the 80-character limit are cut between characters, say so under the field and
// reach the backend as whole characters.
TEST_F(NoteRouterTest, ANamePastedPastTheLimitIsSavedAsWholeCharacters) {
  const auto times = [](int count, const QString& piece) { return piece.repeated(count); };
  // One character to a reader, but a surrogate pair of two UTF-16 units in a QString. With 79
  // letters before it the name has 80 characters and 81 units, so a cut by units would split the
  // pair.
  const QString smile = QString::fromUtf8("\U0001F642");
  // Four emoji held together by three zero-width joiners: 11 units, one character. 78 letters, the
  // family and x make 80 characters in 90 units, and y is cut.
  const QString family = QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
  const QString acute = QString::fromUtf8("e\u0301\u0301");
  struct Case {
    const char* what;
    QString pasted;
    QString saved;
  };
  // Each pasted name has 81 characters, one too many, so each loses its last one and brings up the
  // hint.
  const Case cases[] = {
      {"79 letters, an emoji, a letter", times(79, "a") + smile + "b", times(79, "a") + smile},
      {"78 letters, a joined family, two letters", times(78, "a") + family + "xy", times(78, "a") + family + "x"},
      {"81 Hangul syllables", times(81, QStringLiteral("가")), times(80, QStringLiteral("가"))},
      {"combining marks on the 80th letter", times(79, "a") + acute + "b", times(79, "a") + acute},
  };
  kvz::Json note = *server.model().note("n1");
  note["speakers"] = kvz::Json::array({kvz::Json{{"label", "2A"}, {"displayName", "김하늘"}}});
  server.model().putNote(note, kvz::Json{{"segments", kvz::Json::array({kvz::Json{{"start", 0.5}, {"end", 2.0}, {"text", "네"}, {"speaker", "2A"}}})}});
  router->open("n1");
  ASSERT_TRUE(noteLoaded("n1"));
  auto& body = static_cast<NoteDetailView*>(router->noteWindow()->content())->body();
  auto* hint = body.findChild<NoteLabel*>(QStringLiteral("renameLimitHint"));
  ASSERT_NE(hint, nullptr);
  // The log is not cleared between cases, so the number of requests to expect grows by one each
  // time.
  std::size_t saves = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    router->noteStore().setRenameTarget("2A");
    QCoreApplication::processEvents();
    QLineEdit* field = body.renameField();
    ASSERT_TRUE(field->isVisibleTo(&body));
    EXPECT_FALSE(hint->isVisibleTo(&body));
    field->setFocus();
    field->selectAll();
    QGuiApplication::clipboard()->setText(c.pasted);
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(field->text(), c.saved);
    // cursorPosition() and size() both count UTF-16 units, so the first case ends at 81, not 80.
    EXPECT_EQ(field->cursorPosition(), c.saved.size());
    EXPECT_TRUE(hint->isVisibleTo(&body));
    EXPECT_EQ(hint->text(), QStringLiteral("이름은 80자까지 쓸 수 있어요."));
    // Typing on, with room again, hides the hint.
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_FALSE(hint->isVisibleTo(&body));
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);  // undo the backspace
    EXPECT_EQ(field->text(), c.saved);
    QTest::keyClick(field, Qt::Key_Return);
    ++saves;
    ASSERT_TRUE(eventually([&] { return count(routes::kSpeakers) == saves; }));
    // The target clears when the save is over; the next case then opens the editor afresh, with
    // the hint hidden.
    ASSERT_TRUE(eventually([&] { return !router->noteStore().renameTarget().has_value(); }));
    // Read from the server's model, so this is the name as stored and not just as displayed.
    const kvz::Json saved = *server.model().note("n1");
    ASSERT_EQ(saved["speakers"].size(), 1u);
    const std::string stored = saved["speakers"][0]["displayName"].get<std::string>();
    EXPECT_EQ(QString::fromStdString(stored), c.saved);
    // Qt writes '?' for half a surrogate pair when it converts to UTF-8. None of the names
    // contains one, so finding it would mean a split character.
    EXPECT_EQ(stored.find('?'), std::string::npos);
  }

  // How the cut looks, in both appearances.
  router->noteStore().setRenameTarget("2A");
  QCoreApplication::processEvents();
  body.renameField()->setFocus();
  body.renameField()->selectAll();
  QGuiApplication::clipboard()->setText(times(90, QStringLiteral("김")));
  QTest::keyClick(body.renameField(), Qt::Key_V, Qt::ControlModifier);
  ASSERT_TRUE(hint->isVisibleTo(&body));
  QWidget* section = one(body, QStringLiteral("speakersSection"));
  ASSERT_NE(section, nullptr);
  picture(*section, false, QStringLiteral("rename-limit-hint"));
  picture(*section, true, QStringLiteral("rename-limit-hint"));
}

TEST_F(NoteRouterTest, FieldsKeepFocusAndCursorWhileTheStoresRepublish) {
  router->open("n1");
  ASSERT_TRUE(noteLoaded("n1"));
  auto& body = static_cast<NoteDetailView*>(router->noteWindow()->content())->body();
  router->noteStore().setRenameTarget("2A");
  QLineEdit* field = body.renameField();
  router->noteWindow()->activateWindow();
  field->setFocus();
  typeText(field, QStringLiteral("박서"));
  // QLineEdit::setText() moves the cursor to the end, so a cursor in the middle reveals a field
  // that was written again, even with the same text.
  field->setCursorPosition(1);
  router->noteStore().setRenameDraft("박서");
  router->noteStore().copyText();  // a notice
  router->noteStore().reload();    // a transcript arriving
  ASSERT_TRUE(eventually([&] { return count(routes::kNote) == 2 && !router->noteStore().transcriptLoading(); }));
  EXPECT_EQ(body.renameField(), field);
  EXPECT_EQ(field->text(), QStringLiteral("박서"));
  EXPECT_EQ(field->cursorPosition(), 1);
  // focusWidget() names the window's focused child even while the window is not active, so the
  // check does not depend on the window manager.
  EXPECT_EQ(field->window()->focusWidget(), field);
}

TEST_F(NoteRouterTest, AFrameIsCentredFirstAndRestoredAfterARestart) {
  router->open("n1");
  NoteWindow* window = router->noteWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->size(), QSize(520, 640));
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  // Centred before it is shown, when the frame's margins are not known yet: off by them at most.
  EXPECT_LE((window->geometry().center() - area.center()).manhattanLength(), 4);
  EXPECT_EQ(window->minimumSize(), QSize(420, 380));
  router->allNotes();
  EXPECT_EQ(router->listWindow()->size(), QSize(860, 620));

  // Unequal offsets and a size other than the default, so that a swapped or ignored value shows.
  // 600 by 500 stays above the minimum of 420 by 380.
  window->move(area.topLeft() + QPoint(37, 41));
  window->resize(600, 500);
  QCoreApplication::processEvents();
  const QRect frame = window->geometry();
  window->close();
  // With the first router gone, the next one can learn the frame only from Welm.conf.
  router.reset();
  settle();

  router = makeRouter();
  router->open("n1");
  ASSERT_NE(router->noteWindow(), nullptr);
  EXPECT_EQ(router->noteWindow()->geometry(), frame);
}

TEST_F(NoteRouterTest, OpenCloseRoundsLeaveNoHiddenWindows) {
  // The result is compared with this start value and not with zero, as the application may own
  // other hidden windows.
  const int before = hiddenTopLevels();
  for (int round = 0; round < 20; ++round) {
    router->open(round % 2 == 0 ? "n1" : "n2");
    router->allNotes();
    router->noteWindow()->close();
    router->listWindow()->close();
    // Carries out the deletions that closing put off, so the next round starts with new windows.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  settle();
  EXPECT_EQ(hiddenTopLevels(), before);
}

}  // namespace
}  // namespace welm::test
