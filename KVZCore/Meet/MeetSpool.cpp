/*
 * Folds spool lines into calls in one pass: each line is trimmed, parsed to a limited depth,
 * checked for version, type and id, then handed to the apply function for its type, which finds or
 * creates the call in CallTable. A call's lines may come in any order; later ones overwrite the
 * fields they carry, while selectorsBroken only ever turns true. One NameCleaner serves the whole
 * parse, and names are compared in NFC form but stored as cleaned.
 */
#include "KVZCore/Meet/MeetSpool.h"

#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "KVZCore/Text/SpaceTrim.h"
#include "KVZCore/Text/Text.h"
#include "KVZCore/Text/Utf8.h"

namespace kvz {

namespace {

// Nothing the parser reads lies deeper than the members of a timeline element (depth 3). Deeper
// values are checked for syntax but never stored, so a hostile line nested a million levels deep
// costs neither memory nor stack.
constexpr int kDeepestKeptLevel = 3;

std::optional<Json> parseObjectLine(std::string_view line) {
  if (!MeetSpool::isWholeText(line)) return std::nullopt;
  // In {"speakerTimeline":[{"name":"Bo"}]} the line's object is at depth 0, the array at 1, its
  // element at 2 and the name at 3, the last level kept.
  const auto keepShallow = [](int depth, Json::parse_event_t, Json&) { return depth <= kDeepestKeptLevel; };
  Json value = Json::parse(line.begin(), line.end(), keepShallow, /*allow_exceptions=*/false);
  // With exceptions off, a syntax error comes back as a discarded value.
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  return value;
}

// The pointer leads into the object and is valid only while that object lives unchanged.
const Json* member(const Json& object, const char* key) {
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

std::optional<std::string> stringMember(const Json& object, const char* key) {
  const Json* value = member(object, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::string_view trimmedLine(std::string_view line) {
  constexpr std::string_view blanks = " \t\n\r\v\f";
  const auto first = line.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  const auto last = line.find_last_not_of(blanks);
  return line.substr(first, last - first + 1);
}

// A cleaned name and its NFC form, for comparisons under canonical equivalence.
struct CleanName {
  std::string name;
  std::string canonical;
};

// Names repeat on every interval of a call and in every call of a day, and ICU's grapheme and
// normalisation work is the bulk of a read; one parse remembers what it cleaned.
class NameCleaner {
 public:
  // Rejected names are remembered too, as an empty optional. The returned reference survives later
  // insertions, since an unordered_map does not move its elements when it rehashes.
  const std::optional<CleanName>& clean(const std::string& raw) {
    const auto found = cache_.find(raw);
    if (found != cache_.end()) return found->second;
    std::optional<CleanName> out;
    if (auto name = MeetSpool::cleanName(raw)) {
      // The NFC form has to be made before the name is moved from.
      std::string canonical = text::nfc(*name);
      out = CleanName{std::move(*name), std::move(canonical)};
    }
    return cache_.emplace(raw, std::move(out)).first->second;
  }

 private:
  std::unordered_map<std::string, std::optional<CleanName>> cache_;
};

// Keeps calls in order of first appearance, with an index from id to position. Positions are
// stored instead of pointers because the vector moves its elements as it grows; for the same
// reason a returned call is valid only until the next one is created.
class CallTable {
 public:
  MeetCall* find(const std::string& id) {
    const auto found = index_.find(id);
    return found == index_.end() ? nullptr : &calls_[found->second];
  }

  MeetCall& findOrCreate(const std::string& id, double start) {
    if (MeetCall* call = find(id)) return *call;
    index_.emplace(id, calls_.size());
    MeetCall call;
    call.callId = id;
    call.startedAtMs = start;
    calls_.push_back(std::move(call));
    return calls_.back();
  }

  // Empties the table while the index still holds the old positions, so this has to be the last
  // call on it.
  std::vector<MeetCall> take() { return std::move(calls_); }

 private:
  std::vector<MeetCall> calls_;
  std::unordered_map<std::string, std::size_t> index_;
};

void applyCallStart(CallTable& table, const std::string& id, const Json& line) {
  const auto start = MeetSpool::number(member(line, "startedAtMs"));
  if (!start) return;
  MeetCall& call = table.findOrCreate(id, *start);
  // An earlier "health" or "call_end" line may have created the call with a provisional start,
  // which the real one replaces here.
  call.startedAtMs = *start;
  call.meetingCode = stringMember(line, "meetingCode");
}

void applyHealth(CallTable& table, const std::string& id, const Json& line) {
  // The line's time serves only as the start of a call not seen before, with 0 when it is absent;
  // a known call keeps its start.
  MeetCall& call = table.findOrCreate(id, MeetSpool::number(member(line, "atMs")).value_or(0));
  if (stringMember(line, "status") == "selectors_broken") call.selectorsBroken = true;
}

// `self` is the NFC form of the user's own name, when the line gave one.
std::vector<std::string> cleanedParticipants(const Json& line, const std::optional<std::string>& self,
                                             NameCleaner& cleaner) {
  std::vector<std::string> out;
  const Json* list = member(line, "participants");
  if (list == nullptr || !list->is_array()) return out;
  std::unordered_set<std::string> seen;  // NFC forms
  for (const Json& element : *list) {
    if (!element.is_string()) continue;
    const auto& name = cleaner.clean(element.get_ref<const std::string&>());
    if (!name || (self && name->canonical == *self)) continue;
    // Two spellings that are canonically equivalent count as one participant, and the first
    // spelling is the one kept.
    if (!seen.insert(name->canonical).second) continue;
    out.push_back(name->name);
  }
  return out;
}

std::vector<MeetSpeakingInterval> cleanedTimeline(const Json& line, const std::optional<std::string>& self,
                                                  NameCleaner& cleaner) {
  std::vector<MeetSpeakingInterval> out;
  const Json* list = member(line, "speakerTimeline");
  if (list == nullptr || !list->is_array()) return out;
  for (const Json& element : *list) {
    if (!element.is_object()) continue;
    const Json* rawName = member(element, "name");
    if (rawName == nullptr || !rawName->is_string()) continue;
    const auto& name = cleaner.clean(rawName->get_ref<const std::string&>());
    const auto start = MeetSpool::number(member(element, "startMs"));
    const auto end = MeetSpool::number(member(element, "endMs"));
    // The strict comparison drops intervals of zero length as well as inverted ones. Unlike
    // participants, a speaker may appear here many times.
    if (!name || !start || !end || !(*start < *end) || (self && name->canonical == *self)) continue;
    out.push_back({name->name, *start, *end});
  }
  return out;
}

void applyCallEnd(CallTable& table, const std::string& id, const Json& line, NameCleaner& cleaner) {
  const auto end = MeetSpool::number(member(line, "endedAtMs"));
  if (!end) return;
  // A call first seen at its end starts and ends at the same moment, so it overlaps no recording
  // until a "call_start" line supplies the real start.
  MeetCall& call = table.findOrCreate(id, *end);
  call.endedAtMs = *end;
  // Each accepted end line replaces the name, participants and timeline as a whole, so nothing
  // from an earlier end line lingers when this one leaves a field out.
  call.selfName.reset();
  if (const auto self = stringMember(line, "selfName")) call.selfName = text::trimmedSpacesAndTabs(*self);
  if (stringMember(line, "speakingSignal") == "broken") call.selectorsBroken = true;
  const std::optional<std::string> self = call.selfName ? std::optional(text::nfc(*call.selfName)) : std::nullopt;
  call.participants = cleanedParticipants(line, self, cleaner);
  call.speakerTimeline = cleanedTimeline(line, self, cleaner);
}

}  // namespace

bool MeetSpool::isWholeText(std::string_view bytes) {
  return bytes.find('\0') == std::string_view::npos && text::isValidUtf8(bytes);
}

std::vector<MeetCall> MeetSpool::parse(const std::vector<std::string>& texts) {
  std::vector<std::string_view> lines;
  for (const std::string& text : texts) {
    std::string_view rest(text);
    for (;;) {
      const auto feed = rest.find('\n');
      // The views point into the caller's texts, which outlive the parse. Without a further line
      // feed, substr takes the whole rest; a text ending in one yields a final empty line, which
      // parseLines skips.
      lines.push_back(rest.substr(0, feed));
      if (feed == std::string_view::npos) break;
      rest.remove_prefix(feed + 1);
    }
  }
  return parseLines(lines);
}

std::vector<MeetCall> MeetSpool::parseLines(const std::vector<std::string_view>& lines) {
  CallTable table;
  NameCleaner cleaner;
  // Declared outside the loop because line may view this buffer until the end of its iteration.
  std::string unicodeTrimmed;
  for (const std::string_view raw : lines) {
    std::string_view line = trimmedLine(raw);
    // JSON itself is ASCII-delimited; other Unicode white space at either end is rare, so only
    // then is the full white-space set applied.
    if (!line.empty() && (static_cast<unsigned char>(line.front()) >= 0x80 ||
                          static_cast<unsigned char>(line.back()) >= 0x80)) {
      unicodeTrimmed = text::trimmed(line);
      line = unicodeTrimmed;
    }
    if (line.empty()) continue;
    const auto object = parseObjectLine(line);
    if (!object) continue;
    const Json* version = member(*object, "v");
    // Compared as a double, so 1 and 1.0 both pass, while the string "1" does not.
    if (version == nullptr || !version->is_number() || version->get<double>() != spoolVersion) continue;
    const auto type = stringMember(*object, "type");
    const auto id = stringMember(*object, "callId");
    if (!type || !id || id->empty()) continue;
    if (*type == "call_start") {
      applyCallStart(table, *id, *object);
    } else if (*type == "health") {
      applyHealth(table, *id, *object);
    } else if (*type == "call_end") {
      // A line of another type matches no branch and creates no call.
      applyCallEnd(table, *id, *object, cleaner);
    }
  }
  return table.take();
}

std::optional<double> MeetSpool::number(const Json* value) {
  if (value == nullptr || !value->is_number()) return std::nullopt;
  const double number = value->get<double>();
  if (!std::isfinite(number)) return std::nullopt;
  return number;
}

std::optional<std::string> MeetSpool::cleanName(std::string_view name) {
  std::string flattened(name);
  for (char& c : flattened) {
    if (c == '\n' || c == '\t') c = ' ';
  }
  std::string cleaned = text::trimmedSpacesAndTabs(flattened);
  // The length is counted after trimming and in graphemes, not bytes: a name of two Hangul
  // syllables takes 6 bytes in NFC but counts as 2 and is kept, while " A " counts as 1 and is
  // rejected.
  const std::size_t length = text::graphemeCount(cleaned);
  if (length < minNameLength || length > maxNameLength) return std::nullopt;
  return cleaned;
}

}  // namespace kvz
