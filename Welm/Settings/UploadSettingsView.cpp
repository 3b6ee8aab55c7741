#include "Settings/UploadSettingsView.h"

#include "KVZCore/Menu/MenuStage.h"
#include "Settings/UploadRowTitle.h"
#include "Settings/UploadSettingsBody.h"
#include "Upload/UploadQueue.h"

namespace welm {

UploadSettingsView::UploadSettingsView(SettingsNeighbours neighbours, QLocale locale, QTimeZone zone, QWidget* parent)
    : SettingsTab(QStringLiteral("업로드"), QStringLiteral("arrow.up.circle"), parent),
      n_(std::move(neighbours)),
      locale_(std::move(locale)),
      zone_(std::move(zone)),
      body_(new UploadSettingsBody()) {
  setForm(body_);
  connect(&n_.uploads, &UploadQueue::itemsChanged, this, &UploadSettingsView::redraw);
  follow(n_.hub);
  redraw();
}

UploadSettingsSnapshot UploadSettingsView::snapshot() {
  UploadSettingsSnapshot s;
  for (const kvz::PendingUploadManifest& item : n_.uploads.items()) {
    s.rows.push_back({item.fileName, uploadRowTitle(item.createdAt, item.durationMin, locale_, zone_)});
  }
  if (n_.menuModel) {
    const kvz::MenuModel model = n_.menuModel();
    if (model.stage == kvz::MenuStage::uploading) {
      if (const auto& text = model.statusDetail ? model.statusDetail : model.statusTitle) {
        s.statusLine = QString::fromStdString(*text);
      }
    }
  }
  UploadQueue* uploads = &n_.uploads;
  s.onRetry = [uploads](const std::string& fileName) { uploads->kick(fileName); };
  s.onDiscard = [uploads](const std::string& fileName) { uploads->discard(fileName); };
  return s;
}

void UploadSettingsView::appear() { n_.uploads.refresh(); }

void UploadSettingsView::redraw() { body_->apply(snapshot()); }

}  // namespace welm
