#pragma once
// The Account tab over the account controller. Each appearance re-reads the account; leaving the
// tab cancels that read, which then changes nothing.
#include <optional>

#include "Platform/CancelToken.h"
#include "Settings/AccountSettingsSnapshot.h"
#include "Settings/SettingsNeighbours.h"
#include "Settings/SettingsTab.h"

namespace welm {

class AccountSettingsBody;

class AccountSettingsView : public SettingsTab {
  Q_OBJECT

 public:
  explicit AccountSettingsView(SettingsNeighbours neighbours, QWidget* parent = nullptr);
  ~AccountSettingsView() override;

  AccountSettingsSnapshot snapshot();
  AccountSettingsBody* body() const { return body_; }

  void appear() override;
  void disappear() override;

 protected:
  void redraw() override;

 private:
  SettingsNeighbours n_;
  AccountSettingsBody* body_;
  std::optional<CancelToken> refresh_;
};

}  // namespace welm
