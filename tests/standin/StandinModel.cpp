/*
 * Answers the backend's routes from in-memory maps, each result being a status with a JSON or XML
 * body or a redirect target. handle() takes the one mutex for the whole request and picks a
 * handler by route string; sign-in and storage routes come before the bearer token check, the
 * others after it. Private methods assume the lock is held, while the public accessors lock for
 * themselves. A recording passes through createRecording, storagePut, completeRecording and then
 * repeated recordingStatus calls, the last of which stores a note and transcript for the note
 * routes to serve.
 */
#include "StandinModel.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include "StandinRoutes.h"

namespace welm::standin {

namespace {

using Json = kvz::Json;

StandinModel::Answer json(int status, const Json& value) { return {status, value.dump(), {}}; }

// The message key is left out when there is no text, so error(404, "not_found") gives just
// {"error":"not_found"}.
StandinModel::Answer error(int status, const std::string& code, const std::string& message = {}) {
  Json body{{"error", code}};
  if (!message.empty()) body["message"] = message;
  return json(status, body);
}

// Writes the high four bits first, so byte 0x2f becomes "2f" and the result is twice as long as
// the input.
std::string hex(const unsigned char* bytes, std::size_t size) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 0xf]);
  }
  return out;
}

// The argument counts bytes, not characters: randomHex(16) returns 32 hex digits.
std::string randomHex(std::size_t bytes) {
  std::vector<unsigned char> buffer(bytes);
  if (RAND_bytes(buffer.data(), static_cast<int>(buffer.size())) != 1) {
    // Test tokens only need to be distinct within one run.
    static std::uint64_t fallback = 0;
    // The counter is raised before it is copied, so successive fallbacks differ. The min keeps the
    // copy inside a buffer shorter than the counter's 8 bytes.
    std::memcpy(buffer.data(), &++fallback, std::min(bytes, sizeof fallback));
  }
  return hex(buffer.data(), buffer.size());
}

// Used for bodies held in memory; a streamed upload brings its own hash in the request. The result
// has 64 hex digits.
std::string sha256Hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  return hex(digest, length);
}

// Passing false turns parse exceptions off, so malformed text comes back as a discarded value. An
// empty body, an array or a bare number also yields nothing, which lets handlers answer 400 after
// one test.
std::optional<Json> parseObject(const std::string& body) {
  Json value = Json::parse(body, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  return value;
}

// A parameter that is present but empty returns an empty string, not nullopt, so callers can tell
// it from a missing one.
std::optional<std::string> queryValue(const StandinRequest& request, const std::string& name) {
  const auto found = request.query.find(name);
  if (found == request.query.end()) return std::nullopt;
  return found->second;
}

// strchr also finds the terminating zero of the alphabet, so a zero character must be ruled out
// first. Matching is case-sensitive: ABCD2345 passes, abcd2345 does not, and neither does a code
// containing I, O, 0 or 1.
bool isPairingCode(const std::string& code) {
  return code.size() == 8 && std::all_of(code.begin(), code.end(), [](char c) {
           return c != '\0' && std::strchr(StandinModel::kPairingAlphabet, c) != nullptr;
         });
}

// The note must hold id and title, because operator[] on a const object cannot supply a missing
// key. The timestamps are optional, so a note from putNote() may lack them.
Json summaryOf(const Json& note) {
  Json row{{"id", note["id"]}, {"title", note["title"]}, {"mine", true}, {"visibility", "private"}};
  if (note.contains("createdAt")) row["createdAt"] = note["createdAt"];
  if (note.contains("updatedAt")) row["updatedAt"] = note["updatedAt"];
  return row;
}

// Content is fixed apart from the arguments, so item ids repeat across notes and have meaning only
// within one note. The speaker labels, sample texts and start times match the first two segments
// of makeTranscript(); change them together. Without a recording the recordingId key is absent
// rather than null.
Json makeNote(const std::string& id, const std::string& title, const std::optional<std::string>& recordingId,
              double createdAt) {
  Json note{{"id", id},
            {"title", title},
            {"summary", "## 요약\n- 일정과 담당자를 정했어요.\n- 다음 회의는 금요일이에요."},
            {"presets", Json::array({Json{{"type", "basic"}, {"generated", true}, {"markdown", "- 기본 요약"}}})},
            {"actionItems", Json::array({
                                Json{{"id", "item-1"}, {"text", "디자인 시안 공유"}, {"checked", false},
                                     {"orderIndex", 0}, {"ownerSpeakerLabel", "1A"}},
                                Json{{"id", "item-2"}, {"text", "예산 검토"}, {"checked", false}, {"orderIndex", 1}},
                            })},
            {"transcriptHidden", false},
            {"createdAt", createdAt},
            {"updatedAt", createdAt},
            {"speakers", Json::array()},
            {"speakerSamples", Json::array({Json{{"label", "1A"}, {"text", "안녕하세요, 시작할게요."}, {"start", 0.5}},
                                            Json{{"label", "2A"}, {"text", "네, 좋아요."}, {"start", 3.0}}})},
            {"nameSuggestions", Json::array({"민지", "Alex"})},
            {"ownerUserId", "standin-user-0001"},
            {"canEdit", true}};
  if (recordingId) note["recordingId"] = *recordingId;
  return note;
}

// The text field is the three segment texts joined by single spaces, so an edit to a segment needs
// the same edit there.
Json makeTranscript() {
  const Json segments = Json::array({
      Json{{"start", 0.5}, {"end", 2.75}, {"text", "안녕하세요, 시작할게요."}, {"speaker", "1A"}},
      Json{{"start", 3.0}, {"end", 4.0}, {"text", "네, 좋아요."}, {"speaker", "2A"}},
      Json{{"start", 4.5}, {"end", 8.25}, {"text", "일정부터 볼까요?"}, {"speaker", "1A"}},
  });
  return Json{{"text", "안녕하세요, 시작할게요. 네, 좋아요. 일정부터 볼까요?"}, {"segments", segments}};
}

}  // namespace

// Recording::stage is an index into this list, so its order is the order clients see. The list is
// a function-local static, so the returned reference stays valid.
const std::vector<std::string>& StandinModel::stages() {
  static const std::vector<std::string> all{"transcribing", "correcting", "summarizing"};
  return all;
}

// No lock is needed, since no other thread can hold the object yet. A note needs its entry in
// noteOrder_, notes_ and transcripts_ alike, because listNotes() looks up every ordered id with
// at().
StandinModel::StandinModel() {
  const Json seed = makeNote("note-seed", "Kickoff with the design team", std::nullopt, 1700000000.0);
  noteOrder_.push_back("note-seed");
  notes_["note-seed"] = seed;
  transcripts_["note-seed"] = makeTranscript();
}

// The caller must hold mutex_. Locking here would deadlock the sign-in handlers, which already run
// under the lock in handle(); issueToken() is the locking form.
std::string StandinModel::newToken() {
  std::string token = "standin-" + randomHex(16);
  tokens_.insert(token);
  return token;
}

std::string StandinModel::issueToken() {
  const std::lock_guard lock(mutex_);
  return newToken();
}

void StandinModel::addToken(const std::string& token) {
  const std::lock_guard lock(mutex_);
  tokens_.insert(token);
}

// Later requests with an old token get 401. Recordings, notes and pending Google states stay, so a
// client that pairs again finds its data as before.
void StandinModel::revokeTokens() {
  const std::lock_guard lock(mutex_);
  tokens_.clear();
}

StandinModel::Account StandinModel::account() const {
  const std::lock_guard lock(mutex_);
  return account_;
}

void StandinModel::setAccount(const Account& account) {
  const std::lock_guard lock(mutex_);
  account_ = account;
}

// Returns a copy, so the caller can inspect it after the lock is released while requests on other
// threads go on changing the stored recording.
std::optional<StandinModel::Recording> StandinModel::recording(const std::string& id) const {
  const std::lock_guard lock(mutex_);
  const auto found = recordings_.find(id);
  if (found == recordings_.end()) return std::nullopt;
  return found->second;
}

// Ids come in the map's string order, not creation order: "rec-10" precedes "rec-2".
std::vector<std::string> StandinModel::recordingIds() const {
  const std::lock_guard lock(mutex_);
  std::vector<std::string> ids;
  for (const auto& [id, recording] : recordings_) ids.push_back(id);
  return ids;
}

std::optional<kvz::Json> StandinModel::note(const std::string& id) const {
  const std::lock_guard lock(mutex_);
  const auto found = notes_.find(id);
  if (found == notes_.end()) return std::nullopt;
  return found->second;
}

// at("id") throws on a note without an id before anything is changed. Storing an existing id again
// replaces note and transcript but keeps its place in the list, as only a new id is appended to
// noteOrder_.
void StandinModel::putNote(const kvz::Json& note, const kvz::Json& transcript) {
  const std::lock_guard lock(mutex_);
  const std::string id = note.at("id").get<std::string>();
  if (notes_.count(id) == 0) noteOrder_.push_back(id);
  notes_[id] = note;
  transcripts_[id] = transcript;
}

std::vector<kvz::Json> StandinModel::cleanupRequests() const {
  const std::lock_guard lock(mutex_);
  return cleanupRequests_;
}

// Trailing slashes are cut because uploadUrlFor() appends "/storage/" itself. A base made only of
// slashes ends up empty and so selects the server's own address. Addresses already handed out do
// not change.
void StandinModel::setStorageBase(const std::string& base) {
  const std::lock_guard lock(mutex_);
  storageBase_ = base;
  while (!storageBase_.empty() && storageBase_.back() == '/') storageBase_.pop_back();
}

// The caller must hold mutex_. The prefix match is case-sensitive and the rest must equal a stored
// token exactly. compare() clips its range to a shorter header, so a value such as "Bear" is
// simply unequal and does not throw.
bool StandinModel::authorized(const StandinRequest& request) const {
  const auto header = request.header("authorization");
  static const std::string prefix = "Bearer ";
  if (!header || header->compare(0, prefix.size(), prefix) != 0) return false;
  return tokens_.count(header->substr(prefix.size())) > 0;
}

StandinModel::Answer StandinModel::handle(const StandinRequest& request, const std::string& baseUrl) {
  const std::lock_guard lock(mutex_);
  const std::string& route = request.route;
  const Params& p = request.params;
  // These five routes run without a bearer token: the sign-in ones exist to hand one out, and a
  // storage PUT is checked by the signature in its address.
  if (route == routes::kDevicePair) return devicePair(request);
  if (route == routes::kGoogleStart) return googleStart(baseUrl);
  if (route == routes::kGoogleAuthorize) return googleAuthorize(request);
  if (route == routes::kAppleAuthorize) return appleAuthorize(request);
  if (route == routes::kStoragePut) return storagePut(p.at(0), request);

  // Anything below needs a valid token, so an unknown route answers 401 to a signed-out client and
  // 404 only to a signed-in one.
  if (!authorized(request)) return error(401, "unauthorized", "로그인이 필요해요.");
  if (route == routes::kMe) return json(200, meView());
  if (route == routes::kCreateRecording) return createRecording(request, baseUrl);
  if (route == routes::kUploadUrl) return uploadUrl(p.at(0), baseUrl);
  if (route == routes::kCompleteRecording) return completeRecording(p.at(0), request);
  if (route == routes::kRecordingStatus) return recordingStatus(p.at(0));
  if (route == routes::kNotes) return listNotes(std::nullopt);
  // A missing q becomes an empty string, which is found in every title, so such a search returns
  // the full list just as kNotes does.
  if (route == routes::kSearchNotes) return listNotes(queryValue(request, "q").value_or(""));
  if (route == routes::kNote) return noteDetail(p.at(0));
  if (route == routes::kTranscript) return transcript(p.at(0));
  if (route == routes::kActionItem) return actionItem(p.at(0), p.at(1), request);
  if (route == routes::kSpeakers) return speakers(p.at(0), request);
  if (route == routes::kLiveCleanup) return liveCleanup(request);
  return error(404, "not_found");
}

// Remaining minutes stop at zero while the used minutes do not: with a quota of 300 and 320 used,
// the view shows 320 used and 0 remaining.
kvz::Json StandinModel::meView() const {
  return Json{{"userId", account_.userId},
              {"email", account_.email},
              {"authState", "signed_in"},
              {"subscriptionStatus", "free"},
              {"freeMinuteQuota", account_.freeMinuteQuota},
              {"freeMinutesUsed", account_.freeMinutesUsed},
              {"remainingMinutes", std::max(0.0, account_.freeMinuteQuota - account_.freeMinutesUsed)},
              {"starterAvailable", true}};
}

// Codes are checked for form only and not remembered, so one code can pair repeatedly. Each
// success adds a token and leaves the earlier ones valid. A missing or non-string code is
// bad_request; a string of the wrong form is pairing_code_invalid.
StandinModel::Answer StandinModel::devicePair(const StandinRequest& request) {
  const auto body = parseObject(request.body);
  if (!body || !body->contains("code") || !(*body)["code"].is_string()) return error(400, "bad_request");
  if (!isPairingCode((*body)["code"].get<std::string>())) {
    return error(400, "pairing_code_invalid", "코드를 확인해 주세요.");
  }
  return json(200, Json{{"token", newToken()}, {"userId", account_.userId}});
}

StandinModel::Answer StandinModel::googleStart(const std::string& baseUrl) {
  const std::string state = randomHex(8);
  // Only the key matters: googleAuthorize() tests whether the state is present and does not read
  // the value.
  googleStates_[state] = std::string();
  // Holds pending sign-ins to 1000 by dropping the state that sorts first.
  if (googleStates_.size() > 1000) googleStates_.erase(googleStates_.begin());
  return json(200, Json{{"authorizeUrl", baseUrl + "/standin/google/authorize?state=" + state},
                        {"state", state},
                        {"callbackScheme", "kvz"}});
}

// Stands in for the provider's consent page and the backend's callback: it sends the browser
// straight back to the application with a fresh token.
StandinModel::Answer StandinModel::googleAuthorize(const StandinRequest& request) {
  const auto state = queryValue(request, "state");
  if (!state || googleStates_.count(*state) == 0) {
    return {302, {}, "kvz://auth/google?error=bad_oauth_state&state=" + state.value_or("")};
  }
  // Makes the state single-use: opening the same address again is answered with bad_oauth_state.
  // The local copy in state is still good for the redirect below.
  googleStates_.erase(*state);
  return {302, {}, "kvz://auth/google?state=" + *state + "&token=" + newToken()};
}

// Stands in for Apple's authorization page and the backend's Apple callback at once: a well-formed
// request goes straight back to the application with a fresh token and the state it brought.
StandinModel::Answer StandinModel::appleAuthorize(const StandinRequest& request) {
  const auto state = queryValue(request, "state");
  // An absent parameter is nullopt and compares unequal to any literal, so the first three need no
  // presence test. client_id and redirect_uri need only be present. The state goes unescaped into
  // the redirect address, hence the limit to letters, digits, '-' and '_'. The cast is needed
  // because isalnum is undefined for negative char values.
  const bool wellFormed = queryValue(request, "response_type") == "code id_token" &&
                          queryValue(request, "response_mode") == "form_post" &&
                          queryValue(request, "scope") == "email" && queryValue(request, "client_id") &&
                          queryValue(request, "redirect_uri") && state && !state->empty() &&
                          std::all_of(state->begin(), state->end(), [](char c) {
                            return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
                          });
  if (!wellFormed) return {302, {}, "kvz://cb?error=auth_failed"};
  return {302, {}, "kvz://cb?state=" + *state + "&token=" + newToken()};
}

// Each call replaces the stored signature, so a new address makes the previous one for that
// recording fail with 403. The recording must therefore be passed by reference and its change
// kept.
std::string StandinModel::uploadUrlFor(Recording& recording, const std::string& baseUrl) {
  recording.signature = randomHex(16);
  const std::string& base = storageBase_.empty() ? baseUrl : storageBase_;
  return base + "/storage/" + recording.uploadKey + "?X-Standin-Signature=" + recording.signature +
         "&X-Standin-Expires=3600";
}

StandinModel::Answer StandinModel::createRecording(const StandinRequest& request, const std::string& baseUrl) {
  const auto body = parseObject(request.body);
  if (!body || !(*body).contains("source") || !(*body).contains("meetingType")) return error(400, "bad_request");
  // Entries are not removed while the model lives, so this bounds the map's growth.
  if (recordings_.size() >= 10000) return error(507, "storage_full");
  Recording recording;
  // finishRecording() cuts the first four characters to get the number, so the "rec-" prefix must
  // keep its length or both must change.
  recording.id = "rec-" + std::to_string(++counter_);
  recording.uploadKey = recording.id + ".m4a";
  recording.createBody = *body;
  // Must come before the copy into recordings_: it writes the signature into the local recording.
  // Stored earlier, the entry would have an empty signature and the client's PUT would be refused.
  const std::string url = uploadUrlFor(recording, baseUrl);
  recordings_[recording.id] = recording;
  return json(200, Json{{"recordingId", recording.id}, {"uploadUrl", url}});
}

StandinModel::Answer StandinModel::uploadUrl(const std::string& id, const std::string& baseUrl) {
  const auto found = recordings_.find(id);
  if (found == recordings_.end()) return error(404, "recording_not_found");
  return json(200, Json{{"uploadUrl", uploadUrlFor(found->second, baseUrl)}});
}

StandinModel::Answer StandinModel::storagePut(const std::string& key, const StandinRequest& request) {
  // The map is keyed by recording id, not upload key, so the entry is found by a scan.
  for (auto& [id, recording] : recordings_) {
    if (recording.uploadKey != key) continue;
    // A missing signature parameter is nullopt, which is unequal to any string, so it is refused
    // like a wrong one.
    if (queryValue(request, "X-Standin-Signature") != recording.signature) {
      return {403, "<Error><Code>SignatureDoesNotMatch</Code></Error>", {}};
    }
    // A streamed upload leaves body empty, so its size and hash must come from the request's own
    // fields. A repeated PUT overwrites both values.
    recording.uploadedBytes = request.bodyStreamed ? request.bodySize : request.body.size();
    recording.uploadSha256 = request.bodyStreamed ? request.bodySha256 : sha256Hex(request.body);
    return {200, {}, {}};
  }
  return {404, "<Error><Code>NoSuchKey</Code></Error>", {}};
}

StandinModel::Answer StandinModel::completeRecording(const std::string& id, const StandinRequest& request) {
  const auto found = recordings_.find(id);
  if (found == recordings_.end()) return error(404, "recording_not_found");
  const auto body = parseObject(request.body);
  if (!body || !body->contains("durationMin") || !(*body)["durationMin"].is_number()) {
    return error(400, "bad_request");
  }
  Recording& recording = found->second;
  // The byte count is the only sign of an upload, so a PUT with an empty body still counts as
  // missing.
  if (recording.uploadedBytes == 0) return error(409, "upload_missing", "파일이 아직 올라오지 않았어요.");
  // Only the first completion starts processing and charges minutes. A repeat just reports the
  // current status: sending durationMin 12.5 twice adds 12.5 once.
  if (recording.status == "uploading") {
    recording.status = "processing";
    recording.stage = 0;
    recording.completeBody = *body;
    account_.freeMinutesUsed += (*body)["durationMin"].get<double>();
  }
  return json(200, Json{{"status", recording.status}});
}

// Turns "rec-3" into "note-3" with the title "Standin meeting 3". counter_ is at least 1 once a
// recording exists, so the note is dated after the seed note. status and noteId are set together,
// which lets the status view report the note as soon as it says done.
void StandinModel::finishRecording(Recording& recording) {
  const std::string noteId = "note-" + recording.id.substr(4);
  const Json note = makeNote(noteId, "Standin meeting " + recording.id.substr(4), recording.id, 1700000000.0 + counter_);
  if (notes_.count(noteId) == 0) noteOrder_.push_back(noteId);
  notes_[noteId] = note;
  transcripts_[noteId] = makeTranscript();
  recording.status = "done";
  recording.noteId = noteId;
}

// Each poll after completion reports the current stage and then moves one stage on.
kvz::Json StandinModel::recordingStatusView(Recording& recording) {
  // The status is copied before the stage moves, so an answer shows the state before this poll.
  // The first three polls report processing with transcribing, correcting and summarizing; the
  // third also stores the note, and the fourth reports done with its noteId.
  Json view{{"status", recording.status}};
  if (recording.status == "processing") {
    view["stage"] = stages().at(static_cast<std::size_t>(recording.stage));
    // Finishing in the same step keeps stage a valid index for as long as the status is
    // processing, which the at() above relies on.
    if (++recording.stage >= static_cast<int>(stages().size())) finishRecording(recording);
  } else if (recording.noteId) {
    view["noteId"] = *recording.noteId;
  }
  return view;
}

StandinModel::Answer StandinModel::recordingStatus(const std::string& id) {
  const auto found = recordings_.find(id);
  if (found == recordings_.end()) return error(404, "recording_not_found");
  return json(200, recordingStatusView(found->second));
}

StandinModel::Answer StandinModel::listNotes(std::optional<std::string> query) const {
  Json rows = Json::array();
  // Walks the order backwards, so the note added last comes first.
  for (auto it = noteOrder_.rbegin(); it != noteOrder_.rend(); ++it) {
    const Json& note = notes_.at(*it);
    if (query) {
      const std::string title = note["title"].get<std::string>();
      const std::string summary = note.value("summary", std::string());
      // A plain, case-sensitive substring test on title or summary: "design" finds the seed note,
      // "kickoff" does not.
      if (title.find(*query) == std::string::npos && summary.find(*query) == std::string::npos) continue;
    }
    rows.push_back(summaryOf(note));
  }
  return json(200, rows);
}

StandinModel::Answer StandinModel::noteDetail(const std::string& id) const {
  const auto found = notes_.find(id);
  if (found == notes_.end()) return error(404, "note_not_found");
  return json(200, found->second);
}

// Every place that stores a note also stores a transcript under the same id, so a missing
// transcript means a missing note and shares its error code.
StandinModel::Answer StandinModel::transcript(const std::string& id) const {
  const auto found = transcripts_.find(id);
  if (found == transcripts_.end()) return error(404, "note_not_found");
  return json(200, found->second);
}

StandinModel::Answer StandinModel::actionItem(const std::string& id, const std::string& itemId,
                                              const StandinRequest& request) {
  const auto found = notes_.find(id);
  if (found == notes_.end()) return error(404, "note_not_found");
  const auto body = parseObject(request.body);
  if (!body || !body->contains("checked") || !(*body)["checked"].is_boolean()) return error(400, "bad_request");
  // Items are taken by reference, so the change lands in the stored note. A note lacking this key
  // gets a null value here, which iterates as empty and leads to the 404 below.
  for (Json& item : found->second["actionItems"]) {
    if (item["id"] == itemId) {
      item["checked"] = (*body)["checked"];
      return json(200, item);
    }
  }
  return error(404, "action_item_not_found");
}

StandinModel::Answer StandinModel::speakers(const std::string& id, const StandinRequest& request) {
  const auto found = notes_.find(id);
  if (found == notes_.end()) return error(404, "note_not_found");
  const auto body = parseObject(request.body);
  if (!body || !body->contains("speakers") || !(*body)["speakers"].is_object()) return error(400, "bad_request");
  // Built in full before the note is touched, so one name that is not a string leaves the old
  // speakers in place. The new list replaces the old one entirely: {"1A":"Alex"} becomes one entry
  // with label 1A and displayName Alex, and an empty object clears the list.
  Json list = Json::array();
  for (const auto& [label, name] : (*body)["speakers"].items()) {
    if (!name.is_string()) return error(400, "bad_request");
    list.push_back(Json{{"label", label}, {"displayName", name}});
  }
  found->second["speakers"] = list;
  return json(200, found->second);
}

StandinModel::Answer StandinModel::liveCleanup(const StandinRequest& request) {
  const auto body = parseObject(request.body);
  if (!body || !body->contains("lines") || !(*body)["lines"].is_array() || !body->contains("sessionId")) {
    return error(400, "bad_request");
  }
  // The body's shape as the backend checks it.
  const auto badLine = [](const Json& line) {
    // Returns true for a line to refuse. The speaker must be "me" or "far"; startSec may be absent
    // but must be a number when sent.
    if (!line.is_object() || !line.contains("speaker")) return true;
    const Json& speaker = line["speaker"];
    if (!speaker.is_string() || (speaker != "me" && speaker != "far")) return true;
    return line.contains("startSec") && !line["startSec"].is_number();
  };
  // previousSummary may be left out, but when sent it must be a non-empty string.
  const bool badSummary = body->contains("previousSummary") &&
                          (!(*body)["previousSummary"].is_string() || (*body)["previousSummary"] == "");
  if (!body->contains("seq") || !(*body)["seq"].is_number_integer() || !body->contains("locale") ||
      !(*body)["locale"].is_string() || badSummary ||
      std::any_of((*body)["lines"].begin(), (*body)["lines"].end(), badLine)) {
    return error(400, "bad_request");
  }
  // Keeps the first 1000 requests for cleanupRequests(); later ones are still answered. This runs
  // before the text check in the loop below, so a request refused there is recorded too.
  if (cleanupRequests_.size() < 1000) cleanupRequests_.push_back(*body);
  Json paragraphs = Json::array();
  std::string joined;
  for (const Json& line : (*body)["lines"]) {
    if (!line.is_object() || !line.contains("text") || !line["text"].is_string()) return error(400, "bad_request");
    const std::string text = line["text"].get<std::string>();
    paragraphs.push_back(Json{{"speaker", line.value("speaker", std::string("me"))}, {"text", text}});
    // Separates texts with one space and puts none before the first.
    joined += (joined.empty() ? "" : " ") + text;
  }
  std::string summary = body->value("previousSummary", std::string());
  // The summary grows by one line per call: previous summary "A" with lines "b" and "c" gives "A",
  // a newline, then "b c". Without a previous summary there is no leading newline.
  summary += (summary.empty() ? "" : "\n") + joined;
  // The usage figures are byte lengths, not real token counts: the example above reports 3 in and
  // 5 out, and a Hangul syllable counts as 3 in UTF-8.
  return json(200, Json{{"paragraphs", paragraphs},
                        {"summary", summary},
                        {"model", "standin"},
                        {"usage", Json{{"inputTokens", static_cast<std::int64_t>(joined.size())},
                                       {"outputTokens", static_cast<std::int64_t>(summary.size())}}}});
}

}  // namespace welm::standin
