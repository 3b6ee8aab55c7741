/*
 * Feeds the upload tab: it turns the account state, the pending uploads and the menu model into a
 * snapshot and hands that to the body widget. Queue signals, appearances and confirmed deletes end
 * in redraw(), which builds the snapshot anew, so no row is patched in place. Signed in, the rows
 * come from the queue; signed out, from waiting_, a copy that readWaiting() must renew before a
 * redraw can show a change on disk.
 */
#include "Settings/UploadSettingsView.h"

#include <QPointer>

#include "Auth/AuthController.h"
#include "KVZCore/Menu/MenuStage.h"
#include "Settings/UploadDiscardPrompt.h"
#include "Settings/UploadRowTitle.h"
#include "Settings/UploadSettingsBody.h"
#include "Upload/UploadQueue.h"
#include "Upload/UploadStore.h"

namespace welm {

UploadSettingsView::UploadSettingsView(SettingsNeighbours neighbours, QLocale locale, QTimeZone zone, QWidget* parent)
    : SettingsTab(QStringLiteral("업로드"), QStringLiteral("arrow.up.circle"), parent),
      n_(std::move(neighbours)),
      signedIn_(n_.auth.state().isSignedIn()),
      locale_(std::move(locale)),
      zone_(std::move(zone)),
      body_(new UploadSettingsBody()) {
  setForm(body_);
  connect(&n_.uploads, &UploadQueue::itemsChanged, this, &UploadSettingsView::redraw);
  connect(&n_.uploads, &UploadQueue::discarded, this, [this] {
    readWaiting();
    redraw();
  });
  follow(n_.hub);
  readWaiting();
  redraw();
}

UploadSettingsSnapshot UploadSettingsView::snapshot() {
  UploadSettingsSnapshot s;
  s.waitsForSignIn = !n_.auth.state().isSignedIn();
  for (const kvz::PendingUploadManifest& item : s.waitsForSignIn ? waiting_ : n_.uploads.items()) {
    s.rows.push_back({item.fileName, uploadRowTitle(item.createdAt, item.durationMin, locale_, zone_)});
  }
  if (n_.menuModel) {
    const kvz::MenuModel model = n_.menuModel();
    if (model.stage == kvz::MenuStage::uploading) {
      // The detail wins over the title; with neither, the status line stays unset.
      if (const auto& text = model.statusDetail ? model.statusDetail : model.statusTitle) {
        s.statusLine = QString::fromStdString(*text);
      }
    }
  }
  // The retry needs only the queue, so it captures that pointer alone; the queue must outlive
  // whoever keeps the snapshot.
  UploadQueue* uploads = &n_.uploads;
  s.onRetry = [uploads](const std::string& fileName) { uploads->kick(fileName); };
  QPointer<UploadSettingsView> self(this);
  s.onDiscard = [self](const std::string& fileName) {
    if (self) self->discard(fileName);
  };
  return s;
}

void UploadSettingsView::discard(const std::string& fileName) {
  // The upload in progress cannot be deleted: nothing to ask.
  if (n_.uploads.uploadingFile() == fileName) return;
  QString recording;
  for (const UploadSettingsSnapshot::Row& row : snapshot().rows) {
    if (row.fileName == fileName) recording = row.title;
  }
  if (recording.isEmpty()) return;  // gone meanwhile
  const QPointer<UploadSettingsView> self(this);
  // The view can be gone by the time the question is answered, so self is tested before the lines
  // below use its members.
  if (!UploadDiscardPrompt::ask(window(), recording) || !self) return;
  if (n_.discardUpload) {
    n_.discardUpload(fileName);
  } else {
    n_.uploads.discard(fileName);
  }
  readWaiting();
  redraw();
}

void UploadSettingsView::readWaiting() {
  waiting_ = n_.auth.state().isSignedIn() ? std::vector<kvz::PendingUploadManifest>{} : UploadStore::pending();
}

void UploadSettingsView::appear() {
  n_.uploads.refresh();
  readWaiting();
  redraw();
}

void UploadSettingsView::redraw() {
  // A sign-in or sign-out changes which list the tab shows.
  if (const bool signedIn = n_.auth.state().isSignedIn(); signedIn != signedIn_) {
    // Stored before refresh(): the redraw that sets off then finds no change. Otherwise it would
    // take this branch again and refresh once more, without end.
    signedIn_ = signedIn;
    readWaiting();
    n_.uploads.refresh();  // republishes, which draws again
  }
  body_->apply(snapshot());
}

}  // namespace welm
