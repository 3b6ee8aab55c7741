#pragma once
// The live note: a NoteDetailBody over a NoteStore, given a new snapshot on every change the store
// publishes.
#include <QPointer>
#include <QWidget>
#include <functional>

namespace welm {

class NoteDetailBody;
class NoteStore;

class NoteDetailView : public QWidget {
  Q_OBJECT

 public:
  // The store must outlive the view or be destroyed with it; the actions are the host's.
  NoteDetailView(NoteStore& store, std::function<void()> onClose, std::function<void()> onOpenInWeb, bool embedded,
                 QWidget* parent = nullptr);

  NoteDetailBody& body() const { return *body_; }

 private:
  void republish();

  QPointer<NoteStore> store_;
  std::function<void()> onClose_;
  std::function<void()> onOpenInWeb_;
  bool embedded_;
  NoteDetailBody* body_;
};

}  // namespace welm
