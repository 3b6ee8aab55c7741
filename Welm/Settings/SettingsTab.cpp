/*
 * Wraps a settings form in a scroll area and redraws the tab when a followed object signals a
 * change. follow() finds the signal by name at run time and routes it through redrawFromSignal()
 * to the subclass's redraw().
 */
#include "Settings/SettingsTab.h"

#include <QMetaMethod>
#include <QScrollArea>
#include <QVBoxLayout>

#include "Settings/SettingsForm.h"

namespace welm {

SettingsTab::SettingsTab(QString label, QString symbol, QWidget* parent)
    : QWidget(parent), label_(std::move(label)), symbol_(std::move(symbol)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
}

void SettingsTab::follow(QObject* source) {
  if (!source) return;
  const int signal = source->metaObject()->indexOfSignal("changed()");
  // An object without changed() is skipped silently and causes no redraws.
  if (signal < 0) return;
  connect(source, source->metaObject()->method(signal), this,
          metaObject()->method(metaObject()->indexOfMethod("redrawFromSignal()")));
}

void SettingsTab::redrawFromSignal() { redraw(); }

void SettingsTab::setForm(SettingsForm* form) {
  auto* scroll = new QScrollArea();
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Lets the form take the viewport's width, so wrapping texts reflow to it.
  scroll->setWidgetResizable(true);
  scroll->setWidget(form);
  layout()->addWidget(scroll);
}

}  // namespace welm
