#pragma once
// Owns the settings window: built on the first show, hidden (not destroyed) on close, so it keeps
// the tab it showed last. Main thread; the neighbours must outlive it.
#include <QObject>
#include <QPointer>

#include "Settings/SettingsNeighbours.h"

namespace welm {

class SettingsRootView;

class SettingsWindowController : public QObject {
  Q_OBJECT

 public:
  explicit SettingsWindowController(SettingsNeighbours neighbours, QObject* parent = nullptr);
  ~SettingsWindowController() override;

  // Shows the window, or raises and activates the one already shown.
  void show();

  // The window once built.
  SettingsRootView* window() const { return window_; }

 private:
  SettingsNeighbours neighbours_;
  QPointer<SettingsRootView> window_;
};

}  // namespace welm
