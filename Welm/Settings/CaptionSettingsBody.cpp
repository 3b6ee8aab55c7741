/*
 * Builds the caption settings form and keeps it in step with its snapshot. State flows in through
 * apply, which sets the switch, refills the picker when needed and picks which widgets of the
 * model row show. User actions flow out through the handlers stored in the snapshot. The picker's
 * entries are mirrored in a list of identifiers, and the two must keep the same order because a
 * picked index is looked up in that list.
 */
#include "Settings/CaptionSettingsBody.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>
#include <string_view>

#include "Design/WelmButton.h"
#include "Design/WelmFont.h"
#include "Design/WelmText.h"
#include "KVZCore/Captions/CaptionCopy.h"
#include "KVZCore/Captions/CaptionLocale.h"

namespace welm {

namespace {

namespace Copy = kvz::CaptionCopy;

constexpr int kStackSpacing = 6;
constexpr int kProgressSpacing = 8;
// The bar counts in whole steps, so a fraction of 0.375 becomes 375.
constexpr int kProgressSteps = 1000;

// A string_view need not end in a null character, so its size is passed along.
QString text(std::string_view value) { return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())); }

// The stretch at the end takes the spare width and keeps the bar and its label together at the
// left.
QWidget* makeProgressLine(QProgressBar* bar, WelmText* label) {
  auto* box = new QWidget();
  auto* layout = new QHBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(kProgressSpacing);
  layout->addWidget(bar, 0, Qt::AlignVCenter);
  layout->addWidget(label, 0, Qt::AlignVCenter);
  layout->addStretch(1);
  return box;
}

}  // namespace

// The progress line is built from the bar and its label, so the header must keep declaring those
// two before it: members are initialised in declaration order.
CaptionSettingsBody::CaptionSettingsBody(QWidget* parent)
    : SettingsForm(parent),
      enabled_(toggle(text(Copy::enableTitle))),
      picker_(new QComboBox()),
      progress_(new QProgressBar()),
      progressText_(new WelmText(QString(), WelmFont::settingsCaption(), WelmColor::inkSecondary())),
      progressLine_(makeProgressLine(progress_, progressText_)),
      neededText_(new WelmText(text(Copy::modelNeeded), WelmFont::body(), WelmColor::amber())),
      download_(button(text(Copy::downloadModel))),
      ready_(secondary(text(Copy::modelReady))),
      failure_(caption(QString(), WelmColor::amber())),
      unsupported_(caption(QString(), WelmColor::amber())) {
  picker_->setObjectName(QStringLiteral("captionLocalePicker"));
  picker_->setFont(WelmFont::body());
  picker_->setMaximumWidth(kPickerMaxWidth);
  picker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  // The picker has no label of its own: the row's title names it for assistive technology.
  picker_->setAccessibleName(text(Copy::languageTitle));
  progress_->setRange(0, kProgressSteps);
  progress_->setTextVisible(false);
  progress_->setFixedSize(kProgressWidth, 6);

  addGroup();
  addRow(enabled_);
  addRow(caption(text(Copy::enableHelp)));
  addGroup();
  addRow(text(Copy::languageTitle), column({picker_, caption(text(Copy::languageHelp))}, kStackSpacing));
  // All the model states share this one row; apply decides which of them are visible.
  addRow(QStringLiteral("언어 모델"),
         column({progressLine_, neededText_, download_, ready_, unsupported_, failure_}, kStackSpacing));
  addGroup();
  addRow(caption(text(Copy::footnote)));

  // Handlers run from a copy, since the redraw they cause replaces the snapshot.
  connect(enabled_, &QCheckBox::clicked, this, [this](bool on) {
    if (const auto run = snapshot_.onEnabled) run(on);
  });
  connect(picker_, &QComboBox::activated, this, &CaptionSettingsBody::picked);
  connect(download_, &WelmButton::clicked, this, [this] {
    if (const auto run = snapshot_.onDownload) run();
  });
  // An empty snapshot settles which widgets show before the first real one arrives.
  apply({});
}

void CaptionSettingsBody::apply(CaptionSettingsSnapshot snapshot) {
  snapshot_ = std::move(snapshot);
  {
    const QSignalBlocker blocked(enabled_);
    enabled_->setChecked(snapshot_.enabled);
  }
  applyPicker();

  const bool downloading = snapshot_.downloadFraction.has_value();
  if (downloading) {
    // NaN would pass through the clamp unchanged, and rounding it gives no usable integer, so a
    // fraction that is not finite counts as 0.
    const double fraction = std::isfinite(*snapshot_.downloadFraction) ? *snapshot_.downloadFraction : 0;
    const QSignalBlocker blocked(progress_);
    progress_->setValue(static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * kProgressSteps)));
    progressText_->setText(QString::fromStdString(Copy::downloading(fraction)));
  }
  progressLine_->setVisible(downloading);
  // The states rank in this order: downloading, unsupported, then needed or ready. With a fraction
  // of 0.4 and an unsupported message both set, the progress line shows and the message stays
  // hidden until the download ends.
  const bool unsupported = !downloading && snapshot_.unsupported.has_value();
  neededText_->setVisible(!downloading && !unsupported && snapshot_.needsDownload);
  download_->setVisible(!downloading && !unsupported && snapshot_.needsDownload);
  ready_->setVisible(!downloading && !unsupported && !snapshot_.needsDownload);
  unsupported_->setText(QString::fromStdString(snapshot_.unsupported.value_or(std::string())));
  unsupported_->setVisible(unsupported);
  failure_->setText(QString::fromStdString(snapshot_.failure.value_or(std::string())));
  // A failed start of the same language says the same sentence once.
  failure_->setVisible(snapshot_.failure.has_value() && !(unsupported && snapshot_.failure == snapshot_.unsupported));
}

// Signals stay blocked throughout, because clearing, filling and selecting would each report a
// changed index.
void CaptionSettingsBody::applyPicker() {
  const QSignalBlocker blocked(picker_);
  std::vector<std::string> entries = kvz::CaptionLocale::ordered(snapshot_.supported);
  // The entries are refilled only when the list itself changed, so an open popup stays put.
  if (entries != entries_) {
    // The list and the picker are replaced together, which keeps the index that picked receives
    // valid for both.
    entries_ = std::move(entries);
    picker_->clear();
    for (const std::string& identifier : entries_) {
      picker_->addItem(QString::fromStdString(kvz::CaptionLocale::label(identifier)),
                       QString::fromStdString(identifier));
    }
  }
  // A chosen locale the list lacks selects nothing: no entry shows and nothing is written.
  picker_->setCurrentIndex(picker_->findData(QString::fromStdString(snapshot_.localeIdentifier)));
}

void CaptionSettingsBody::picked(int index) {
  // Guards the lookup below against an index outside the list.
  if (index < 0 || index >= static_cast<int>(entries_.size())) return;
  // A copy, since the handler can cause a redraw that replaces the list while the identifier is
  // still in use.
  const std::string identifier = entries_[static_cast<std::size_t>(index)];
  // The picker also reports a choice of the entry already selected; that changes nothing, so the
  // handler is not run.
  if (identifier == snapshot_.localeIdentifier) return;
  if (const auto run = snapshot_.onLocale) run(identifier);
}

}  // namespace welm
