/*
 * Builds the settings tabs from a table and tells each one when it comes into view and when it
 * leaves. Show, hide, tab switches and destruction all end in setAppeared(), which compares the
 * new tab with appeared_ and calls disappear() and appear() only on a real change, so the two
 * calls stay paired. The tab widget owns the tabs, and tabs_ keeps the same order so that one
 * index works for both.
 */
#include "Settings/SettingsRootView.h"

#include <QIcon>
#include <QLoggingCategory>
#include <QPainter>
#include <QPixmap>

#include <functional>

#include "Captions/RecordingCaptions.h"
#include "Design/WelmAppearance.h"
#include "Design/WelmFont.h"
#include "Design/WelmSymbol.h"
#include "Settings/AccountSettingsView.h"
#include "Settings/DetectionSettingsView.h"
#include "Settings/GeneralSettingsView.h"
#include "Settings/MeetNamesSettingsView.h"
#include "Settings/PermissionSettingsView.h"
#include "Settings/SettingsTab.h"
#include "Settings/UploadSettingsView.h"

namespace welm {

namespace {

Q_LOGGING_CATEGORY(lcSettings, "co.quorvanelab.kvz.Settings")

constexpr int kIconSize = 16;

struct TabRow {
  std::function<SettingsTab*(const SettingsNeighbours&)> build;
};

// The tabs in the order of the strip; a row may build nothing.
std::vector<TabRow> tabRows() {
  return {
      {[](const SettingsNeighbours& n) -> SettingsTab* { return new GeneralSettingsView(n); }},
      {[](const SettingsNeighbours& n) -> SettingsTab* { return new AccountSettingsView(n); }},
      {[](const SettingsNeighbours& n) -> SettingsTab* { return new DetectionSettingsView(n); }},
      {[](const SettingsNeighbours& n) -> SettingsTab* { return new MeetNamesSettingsView(n); }},
      {[](const SettingsNeighbours& n) -> SettingsTab* {
        // A null result leaves the tab out. Both checks come before the call, as calling an empty
        // std::function throws.
        if (!n.captions.supported()) return nullptr;
        if (!n.captionsTab) {
          qCWarning(lcSettings, "captions are supported but nothing supplies their tab");
          return nullptr;
        }
        return n.captionsTab();
      }},
      {[](const SettingsNeighbours& n) -> SettingsTab* { return new UploadSettingsView(n); }},
      {[](const SettingsNeighbours& n) -> SettingsTab* { return new PermissionSettingsView(n); }},
  };
}

QIcon symbolIcon(const QString& name) {
  QIcon icon;
  for (const double ratio : {1.0, 2.0}) {
    // At ratio 2 the pixmap has 32 by 32 device pixels but is still painted in 16 by 16 logical
    // units, so the drawing call is the same in both passes.
    QPixmap pixmap(QSize(kIconSize, kIconSize) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    WelmSymbol::paint(painter, QRectF(0, 0, kIconSize, kIconSize), name, WelmColor::ink().resolve());
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace

SettingsRootView::SettingsRootView(SettingsNeighbours neighbours, QWidget* parent) : QTabWidget(parent) {
  setDocumentMode(true);
  setFont(WelmFont::body());
  setIconSize(QSize(kIconSize, kIconSize));
  for (const TabRow& row : tabRows()) {
    SettingsTab* tab = row.build(neighbours);
    // Skipped rows enter neither tabs_ nor the strip, which keeps the two index-aligned.
    if (!tab) continue;
    tabs_.push_back(tab);
    addTab(tab, tab->label());
  }
  paintIcons();
  // The icons hold a resolved ink colour, so they have to be painted again when the appearance
  // changes.
  connect(&WelmAppearance::instance(), &WelmAppearance::changed, this, &SettingsRootView::paintIcons);
  // Connected after the tabs are in, so the selection of the first tab during addTab() does not
  // reach switched().
  connect(this, &QTabWidget::currentChanged, this, &SettingsRootView::switched);
}

// Runs while the child tabs still exist; the base class destroys them afterwards.
SettingsRootView::~SettingsRootView() { setAppeared(nullptr); }

SettingsTab* SettingsRootView::currentTab() const {
  const int index = currentIndex();
  return index >= 0 && index < static_cast<int>(tabs_.size()) ? tabs_[static_cast<std::size_t>(index)] : nullptr;
}

void SettingsRootView::showEvent(QShowEvent* event) {
  QTabWidget::showEvent(event);
  setAppeared(currentTab());
}

void SettingsRootView::hideEvent(QHideEvent* event) {
  QTabWidget::hideEvent(event);
  setAppeared(nullptr);
}

void SettingsRootView::switched(int) {
  SettingsTab* tab = currentTab();
  if (tab) emit currentTabChanged(tab->label());
  // A switch in a hidden window only announces the label; showEvent() lets the tab appear later.
  if (isVisible()) setAppeared(tab);
}

void SettingsRootView::setAppeared(SettingsTab* tab) {
  if (tab == appeared_) return;
  SettingsTab* previous = appeared_;
  // Stored before the calls, so a nested setAppeared() already sees the new tab.
  appeared_ = tab;
  if (previous) previous->disappear();
  if (tab) tab->appear();
}

void SettingsRootView::paintIcons() {
  for (std::size_t i = 0; i < tabs_.size(); ++i) setTabIcon(static_cast<int>(i), symbolIcon(tabs_[i]->symbol()));
}

}  // namespace welm
