#pragma once
// One tab of the settings window: its label and symbol, a scrolling form, and what it does each
// time it appears (becomes the shown tab of a visible window) and disappears. Main thread.
#include <QString>
#include <QWidget>

namespace welm {

class SettingsForm;

class SettingsTab : public QWidget {
  Q_OBJECT

 public:
  SettingsTab(QString label, QString symbol, QWidget* parent = nullptr);

  const QString& label() const { return label_; }
  const QString& symbol() const { return symbol_; }

  virtual void appear() {}
  virtual void disappear() {}

 protected:
  // Redraws the tab on every changed() of `source` (any QObject with that signal; none is fine).
  void follow(QObject* source);
  // Builds a new snapshot from the controllers and shows it.
  virtual void redraw() {}

  // Puts `form` in the tab's scrolling area; called once by the subclass.
  void setForm(SettingsForm* form);

 private slots:
  void redrawFromSignal();

 private:
  QString label_;
  QString symbol_;
};

}  // namespace welm
