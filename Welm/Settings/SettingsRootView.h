#pragma once
// The settings window's content: the tab strip over the tab views, built once from one ordered
// table; the captions tab only when captions are supported. Tracks which tab appears: the shown
// tab of a visible window appears, switching away, hiding or closing makes it disappear.
#include <QTabWidget>

#include <vector>

#include "Settings/SettingsNeighbours.h"

namespace welm {

class SettingsTab;

class SettingsRootView : public QTabWidget {
  Q_OBJECT

 public:
  static constexpr int kWidth = 620;
  static constexpr int kHeight = 380;

  explicit SettingsRootView(SettingsNeighbours neighbours, QWidget* parent = nullptr);
  ~SettingsRootView() override;

  const std::vector<SettingsTab*>& tabs() const { return tabs_; }
  SettingsTab* currentTab() const;

 signals:
  // The shown tab changed; the window takes its label as its title.
  void currentTabChanged(const QString& label);

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void switched(int index);
  void setAppeared(SettingsTab* tab);
  void paintIcons();

  std::vector<SettingsTab*> tabs_;
  SettingsTab* appeared_ = nullptr;
};

}  // namespace welm
