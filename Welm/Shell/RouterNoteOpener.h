#pragma once
// The note windows as the hub reaches them: every request goes to the note router.
#include <memory>

#include "Shell/NoteOpener.h"

namespace welm {

class APIClient;
class NoteRouter;

class RouterNoteOpener final : public NoteOpener {
  Q_OBJECT

 public:
  // `api` must outlive this object.
  explicit RouterNoteOpener(APIClient& api, QObject* parent = nullptr);
  ~RouterNoteOpener() override;

  void open(const kvz::NoteOpenRequest& request) override;
  NoteRouter& router() const { return *router_; }

 private:
  std::unique_ptr<NoteRouter> router_;
};

}  // namespace welm
