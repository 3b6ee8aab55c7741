/*
 * Draws the list of pending uploads, the empty state and a status line from one snapshot. apply()
 * stores the snapshot, matches the number of row widgets to it and rewrites their texts; a click
 * goes back through the stored snapshot's onRetry or onDiscard with the file name found at the
 * row's index.
 */
#include "Settings/UploadSettingsBody.h"

#include <QVBoxLayout>

#include "Design/WelmButton.h"
#include "Design/WelmText.h"

namespace welm {

UploadSettingsBody::UploadSettingsBody(QWidget* parent)
    : SettingsForm(parent),
      list_(new QWidget()),
      listLayout_(new QVBoxLayout(list_)),
      listCaptionText_(caption(QString())),
      statusText_(caption(QString())) {
  listLayout_->setContentsMargins(0, 0, 0, 0);
  listLayout_->setSpacing(10);
  addGroup();
  addRow(list_);
  listCaption_ = addRow(listCaptionText_);
  empty_ = addRow(column({secondary(QStringLiteral("올릴 녹음이 없어요.")),
                          caption(QStringLiteral("녹음한 회의는 모두 서버에 올라갔어요."))}));
  status_ = addRow(statusText_);
  // Puts the form into its empty state. It has to come last because apply() uses the row pointers
  // assigned above.
  apply({});
}

// `index` must be the row's place in rows_. It stays right for the row's life because rows are
// added and removed only at the end.
UploadSettingsBody::RowWidgets UploadSettingsBody::makeRow(std::size_t index) {
  RowWidgets widgets{};
  widgets.title = plain(QString());
  widgets.retry = button(QStringLiteral("다시 시도"));
  widgets.discard = button(QStringLiteral("삭제"));
  widgets.row = labelled(widgets.title, line({widgets.retry, widgets.discard}));
  // The row's file is looked up at click time: rows are reused for other files.
  connect(widgets.retry, &WelmButton::clicked, this, [this, index] {
    // A removed row lives on until its deferred deletion, when its index can lie past the end.
    if (index >= snapshot_.rows.size()) return;
    // Copies: the handler may redraw, which replaces the snapshot.
    const std::string fileName = snapshot_.rows[index].fileName;
    if (const auto run = snapshot_.onRetry) run(fileName);
  });
  connect(widgets.discard, &WelmButton::clicked, this, [this, index] {
    if (index >= snapshot_.rows.size()) return;
    // Copies: the handler may redraw, which replaces the snapshot.
    const std::string fileName = snapshot_.rows[index].fileName;
    if (const auto run = snapshot_.onDiscard) run(fileName);
  });
  listLayout_->addWidget(widgets.row);
  return widgets;
}

void UploadSettingsBody::apply(UploadSettingsSnapshot snapshot) {
  snapshot_ = std::move(snapshot);
  while (rows_.size() < snapshot_.rows.size()) rows_.push_back(makeRow(rows_.size()));
  // Shrinks from the end whichever file went: if B leaves A, B, C, the third widget is dropped and
  // the second gets C's title below.
  while (rows_.size() > snapshot_.rows.size()) {
    // Later: the row's own button may be the one whose click emptied the list.
    rows_.back().row->hide();
    rows_.back().row->deleteLater();
    rows_.pop_back();
  }
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    rows_[i].title->setText(snapshot_.rows[i].title);
    // Only retry depends on sign-in; discard stays available.
    rows_[i].retry->setVisible(!snapshot_.waitsForSignIn);
  }
  listCaptionText_->setText(snapshot_.waitsForSignIn ? QStringLiteral("로그인하면 자동으로 올라가요. 그때까지 이 컴퓨터에 그대로 있어요.")
                                                     : QStringLiteral("올리지 못한 녹음은 지워지지 않아요. 연결되면 자동으로 다시 올라가요."));
  const bool empty = snapshot_.rows.empty();
  list_->setVisible(!empty);
  listCaption_->setVisible(!empty);
  empty_->setVisible(empty);
  statusText_->setText(snapshot_.statusLine.value_or(QString()));
  // Visibility follows has_value(), so a present but empty line still shows its row.
  status_->setVisible(snapshot_.statusLine.has_value());
}

}  // namespace welm
