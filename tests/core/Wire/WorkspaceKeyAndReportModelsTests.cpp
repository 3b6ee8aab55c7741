/*
 * Checks the wire models for workspaces, API keys, weekly reports, sign-in replies and summary
 * templates, mostly against stored JSON fixtures. Decoding tests read a fixture and look at its
 * fields, then spoil one key at a time and expect the exact key path of the failure from
 * expectFailures. Encoding is checked by round trip and by the path at which a non-finite number
 * is refused, equality by changing single fields of a copy. fixture reads its file anew on each
 * call, so a test can edit the result without affecting another. The last test stands apart and
 * covers only how a template's text is measured.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "KVZCore/Wire/AnonAuthResponse.h"
#include "KVZCore/Wire/ApiKey.h"
#include "KVZCore/Wire/MemberActivity.h"
#include "KVZCore/Wire/NoteContext.h"
#include "KVZCore/Wire/PairingCode.h"
#include "KVZCore/Wire/RecurringIssue.h"
#include "KVZCore/Wire/RegenerateResult.h"
#include "KVZCore/Wire/RotatedApiKey.h"
#include "KVZCore/Wire/SocialAuthResponse.h"
#include "KVZCore/Wire/SummaryTemplate.h"
#include "KVZCore/Wire/WeeklyReport.h"
#include "WireTestSupport.h"
#include "KVZCore/Wire/Workspace.h"
#include "KVZCore/Wire/WorkspaceInvite.h"
#include "KVZCore/Wire/WorkspaceMember.h"

using kvz::ApiKey;
using kvz::Json;
using kvz::WeeklyReport;
using kvz::Workspace;
using kvz::WorkspaceMember;
using kvz::wire::decode;
using kvz::wire::decodeBytes;
using kvz::wire::encode;
using wiretest::failingPath;
using wiretest::fixture;
using wiretest::kDecoded;

namespace {

// json owns its text because many rows are built from dump(), whose temporary string would be gone
// by the time a plain pointer was read.
struct FailureCase {
  std::string json;
  std::string path;  // kDecoded when the value must decode
};

// T appears in no argument, so each call has to name the model. The trace matters because a
// failure is reported at the line in this helper, which does not tell which row was at fault.
template <class T>
void expectFailures(std::initializer_list<FailureCase> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(failingPath<T>(c.json), c.path);
  }
}

// A fixture with one key replaced (or removed, for a missing value).
Json with(Json value, const std::string& key, std::optional<Json> replacement) {
  // std::nullopt removes the key, while Json() is a value, null, and gets stored. Callers rely on
  // the difference to test missing and null separately. value is a copy, so the caller's fixture
  // stays as it was, and only a top-level key can be reached.
  if (replacement) {
    value[key] = *replacement;
  } else {
    value.erase(key);
  }
  return value;
}

TEST(WorkspaceModels, DecodeTheirReplies) {
  const auto workspace = decode<Workspace>(fixture("workspace.json"));
  EXPECT_EQ(workspace.name, "제품팀");
  EXPECT_EQ(workspace.seatLimit, 10);
  EXPECT_EQ(workspace.monthlyMinuteQuota, 6000.0);
  EXPECT_EQ(workspace.minutesRemaining, 4765.5);
  EXPECT_FALSE(workspace.readOnly);
  EXPECT_EQ(workspace.identityKey(), "ws_2P8");

  const auto members = decode<std::vector<WorkspaceMember>>(fixture("workspace-members.json"));
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[0].email, "minji@example.invalid");
  EXPECT_FALSE(members[1].email.has_value());
  EXPECT_FALSE(members[2].email.has_value());
  EXPECT_EQ(members[2].identityKey(), "user_03ZZ1");

  const auto invite = decode<kvz::WorkspaceInvite>(fixture("workspace-invite.json"));
  EXPECT_EQ(invite.token, "invtok_41aa");
  EXPECT_EQ(invite.expiresAt, 1767830400.0);
}

TEST(WorkspaceModels, RequiredFieldsKeepTheirForms) {
  const Json workspace = fixture("workspace.json");
  // A null billingStatus fails just as a missing key would. seatLimit is an integer field, so 10.0
  // passes and 10.5 does not, whereas minutesUsed takes either form of number. The unknown key
  // archived is ignored.
  expectFailures<Workspace>({
      {with(workspace, "minutesRemaining", std::nullopt).dump(), "minutesRemaining"},
      {with(workspace, "billingStatus", Json()).dump(), "billingStatus"},
      {with(workspace, "seatLimit", 10.5).dump(), "seatLimit"},
      {with(workspace, "seatsUsed", "4").dump(), "seatsUsed"},
      {with(workspace, "readOnly", 0).dump(), "readOnly"},
      {with(workspace, "minutesUsed", 1234).dump(), kDecoded},  // an integer is a number of minutes too
      {with(workspace, "seatLimit", 10.0).dump(), kDecoded},
      {with(workspace, "archived", true).dump(), kDecoded},
  });
  expectFailures<WorkspaceMember>({
      {R"({"userId":"u","role":"member","state":"active","email":7})", "email"},
      {R"({"userId":"u","role":"member"})", "state"},
      {R"({"email":"a@example.invalid","role":"member","state":"active"})", "userId"},
  });
  // Unlike a member's email, which may be absent, an invite's email is required, so null fails.
  expectFailures<kvz::WorkspaceInvite>({
      {R"({"id":"i","email":null,"role":"member","token":"t","expiresAt":1})", "email"},
      {R"({"id":"i","email":"e","role":"member","token":"t","expiresAt":"tomorrow"})", "expiresAt"},
  });
}

TEST(ApiKeyModels, OptionalTimesAndKeyMayBeMissingButScopesMayNot) {
  const auto full = decode<ApiKey>(fixture("api-key.json"));
  // The vectors compare element by element, so this checks the order of the scopes as well.
  EXPECT_EQ(full.scopes, (std::vector<std::string>{"recordings:write", "notes:read"}));
  EXPECT_EQ(full.lastUsedAt, 1765000000.25);
  EXPECT_EQ(full.key, "kvz_live_3fa9c1d0e2b7");

  const auto minimal = decode<ApiKey>(fixture("api-key-minimal.json"));
  // scopes has to be present but may be empty; the table below shows that leaving it out or making
  // it null is an error.
  EXPECT_TRUE(minimal.scopes.empty());
  EXPECT_FALSE(minimal.lastUsedAt || minimal.revokedAt || minimal.expiresAt || minimal.key);
  EXPECT_EQ(minimal.identityKey(), "key_2");

  const Json key = fixture("api-key-minimal.json");
  // A null revokedAt reads as absent, but expiresAt given as "never" fails, because an optional
  // time that is present must be a number. A bad element is reported with its index, so the 1 in
  // ["a", 1] gives "scopes[1]".
  expectFailures<ApiKey>({
      {with(key, "scopes", std::nullopt).dump(), "scopes"},
      {with(key, "scopes", Json()).dump(), "scopes"},
      {with(key, "scopes", Json::parse(R"(["a", 1])")).dump(), "scopes[1]"},
      {with(key, "scopes", "a").dump(), "scopes"},
      {with(key, "revokedAt", Json()).dump(), kDecoded},
      {with(key, "expiresAt", "never").dump(), "expiresAt"},
  });

  // The inner call takes createdAt out of a copy of previous, and the outer call puts that copy
  // back. The failure inside the nested key is then reported with the outer name in front.
  expectFailures<kvz::RotatedApiKey>({
      {fixture("rotated-api-key.json").dump(), kDecoded},
      {with(fixture("rotated-api-key.json"), "previous",
            with(fixture("rotated-api-key.json")["previous"], "createdAt", std::nullopt))
           .dump(),
       "previous.createdAt"},
      {with(fixture("rotated-api-key.json"), "key", Json()).dump(), "key"},
  });
  const auto rotated = decode<kvz::RotatedApiKey>(fixture("rotated-api-key.json"));
  // The new key is a model that has an optional key member of its own, hence key.key.
  EXPECT_EQ(rotated.key.key, "kvz_live_c41e77a0");
  EXPECT_EQ(rotated.previous.revokedAt, 1765200000.0);
}

TEST(WeeklyReportModels, OneBadRowFailsTheWholeReport) {
  const auto report = decode<WeeklyReport>(fixture("weekly-report.json"));
  ASSERT_EQ(report.members.size(), 2u);
  EXPECT_EQ(report.members[0].identityKey(), "user_01HZX4");
  EXPECT_FALSE(report.members[1].email.has_value());
  ASSERT_EQ(report.recurringIssues.size(), 1u);
  // A recurring issue is identified by its text, a member row by its user id.
  EXPECT_EQ(report.recurringIssues[0].identityKey(), "배포 일정");
  EXPECT_EQ(report.minutesRecorded, 312.5);

  // The helper above reaches only top-level keys, so these nested edits are made by hand. Each
  // spoiled report gets its own parse, which leaves one fault in each and makes the expected path
  // unambiguous.
  Json noUserId = fixture("weekly-report.json");
  noUserId["members"][1].erase("userId");
  Json fractionalCount = fixture("weekly-report.json");
  fractionalCount["recurringIssues"][0]["openCount"] = 1.5;
  // An empty members array is a valid report, but an empty object in its place is not, and a
  // missing array is not read as an empty one.
  expectFailures<WeeklyReport>({
      {noUserId.dump(), "members[1].userId"},
      {fractionalCount.dump(), "recurringIssues[0].openCount"},
      {with(fixture("weekly-report.json"), "members", Json::array()).dump(), kDecoded},
      {with(fixture("weekly-report.json"), "recurringIssues", std::nullopt).dump(), "recurringIssues"},
      {with(fixture("weekly-report.json"), "members", Json::object()).dump(), "members"},
  });
}

TEST(SignInAndNoteModels, DecodeTheirReplies) {
  const auto anon = decode<kvz::AnonAuthResponse>(fixture("anon-auth.json"));
  EXPECT_EQ(anon.freeMinuteQuota, 30.0);
  EXPECT_FALSE(anon.deduped);

  const auto social = decode<kvz::SocialAuthResponse>(fixture("social-auth.json"));
  EXPECT_EQ(social.merged, "anon_7HQ2");

  const auto code = decode<kvz::PairingCode>(fixture("pairing-code.json"));
  EXPECT_EQ(code.code, "K7QX2M9P");
  EXPECT_EQ(code.expiresAt, 1767225600.5);

  const auto regenerated = decode<kvz::RegenerateResult>(fixture("regenerate-result.json"));
  EXPECT_EQ(regenerated.keptCheckedItems, 3);

  // merged holds an id as text, not a flag, so true is refused. It is also required, so a reply
  // without it fails at the same path.
  expectFailures<kvz::SocialAuthResponse>({
      {R"({"token":"t","userId":"u","merged":true})", "merged"},
      {R"({"token":"t","userId":"u"})", "merged"},
  });
  expectFailures<kvz::AnonAuthResponse>({
      {R"({"token":"t","userId":"u","freeMinuteQuota":30,"deduped":"false"})", "deduped"},
      {R"({"token":"t","userId":"u","freeMinuteQuota":null,"deduped":true})", "freeMinuteQuota"},
  });
  // Zero is accepted as a count; -1.5 fails because it is not integral.
  expectFailures<kvz::NoteContext>({
      {R"({"text":"","regenerationsLeft":0})", kDecoded},
      {R"({"text":"t","regenerationsLeft":-1.5})", "regenerationsLeft"},
  });
  expectFailures<kvz::SummaryTemplate>({{R"({"text":""})", kDecoded}, {R"({"text":null})", "text"}});
  expectFailures<kvz::PairingCode>({{R"({"code":"K7QX2M9P"})", "expiresAt"}});
}

// Every field travels under its own name: a decoded fixture encodes back to the fixture.
TEST(WorkspaceKeyAndReportModels, EncodeBackToTheKeysTheyWereReadFrom) {
  // The model is compared as JSON values, not as text, so key order and spacing in the fixture do
  // not matter. The name goes into the trace because a mismatch is reported from inside this
  // lambda.
  const auto roundTrip = [](auto decoded, const char* name) {
    SCOPED_TRACE(name);
    EXPECT_EQ(encode(decoded), fixture(name));
  };
  roundTrip(decode<kvz::AnonAuthResponse>(fixture("anon-auth.json")), "anon-auth.json");
  roundTrip(decode<kvz::SocialAuthResponse>(fixture("social-auth.json")), "social-auth.json");
  roundTrip(decode<kvz::PairingCode>(fixture("pairing-code.json")), "pairing-code.json");
  roundTrip(decode<kvz::NoteContext>(fixture("note-context.json")), "note-context.json");
  roundTrip(decode<kvz::RegenerateResult>(fixture("regenerate-result.json")), "regenerate-result.json");
  roundTrip(decode<Workspace>(fixture("workspace.json")), "workspace.json");
  roundTrip(decode<kvz::WorkspaceInvite>(fixture("workspace-invite.json")), "workspace-invite.json");
  roundTrip(decode<ApiKey>(fixture("api-key.json")), "api-key.json");
  roundTrip(decode<ApiKey>(fixture("api-key-minimal.json")), "api-key-minimal.json");
  roundTrip(decode<kvz::RotatedApiKey>(fixture("rotated-api-key.json")), "rotated-api-key.json");
  roundTrip(decode<WeeklyReport>(fixture("weekly-report.json")), "weekly-report.json");
}

TEST(WorkspaceKeyAndReportModels, AbsentOptionalsAndUnknownKeysAreNotWritten) {
  const auto members = decode<std::vector<WorkspaceMember>>(fixture("workspace-members.json"));
  // The expected text has no email key at all: an absent optional is left out, not written as
  // null.
  EXPECT_EQ(encode(members[2]), Json::parse(R"({"userId":"user_03ZZ1","role":"member","state":"invited"})"));

  // The null email is read as absent and rank is unknown to the model, so neither comes back. Such
  // input therefore cannot round-trip exactly, and a fixture used in the test above must not
  // contain it.
  const auto activity = decodeBytes<kvz::MemberActivity>(
      R"({"userId":"u","email":null,"meetings":1,"tasksAssigned":2,"tasksCompleted":0,"rank":3})");
  EXPECT_EQ(encode(activity), Json::parse(R"({"userId":"u","meetings":1,"tasksAssigned":2,"tasksCompleted":0})"));
}

TEST(WorkspaceKeyAndReportModels, EncodingRefusesNonFiniteNumbersByKeyPath) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Returns the key path of the encoding error. kDecoded is borrowed here to mean that nothing was
  // thrown, so an encode that wrongly succeeds shows up as a mismatch.
  const auto encodeError = [](const auto& value) -> std::string {
    try {
      (void)encode(value);
      return kDecoded;
    } catch (const kvz::JsonEncodeError& e) {
      return e.keyPath();
    }
  };
  auto rotated = decode<kvz::RotatedApiKey>(fixture("rotated-api-key.json"));
  // Starting from a valid fixture leaves the infinity as the only fault, so the path can come from
  // nothing else.
  rotated.previous.revokedAt = inf;
  EXPECT_EQ(encodeError(rotated), "previous.revokedAt");

  auto report = decode<WeeklyReport>(fixture("weekly-report.json"));
  // The path carries the row's index, in the same form that decoding errors use.
  report.recurringIssues[0].lastSeenAt = nan;
  EXPECT_EQ(encodeError(report), "recurringIssues[0].lastSeenAt");

  auto workspace = decode<Workspace>(fixture("workspace.json"));
  workspace.minutesUsed = -inf;
  EXPECT_EQ(encodeError(workspace), "minutesUsed");
}

TEST(WorkspaceKeyAndReportModels, EqualityComparesEveryFieldInOrder) {
  const auto workspace = decode<Workspace>(fixture("workspace.json"));
  auto other = workspace;
  EXPECT_EQ(workspace, other);
  // The other fields stay equal, so the inequality rests on minutesRemaining alone.
  other.minutesRemaining += 0.5;
  EXPECT_NE(workspace, other);

  // Minutes compare as numbers, not as bits: the two zeros differ in their sign bit yet are equal,
  // and a NaN is unequal even to the same object. A bytewise comparison would get both the wrong
  // way round.
  auto zero = workspace;
  zero.minutesUsed = 0.0;
  auto negativeZero = workspace;
  negativeZero.minutesUsed = -0.0;
  EXPECT_EQ(zero, negativeZero);
  auto notANumber = workspace;
  notANumber.minutesUsed = std::numeric_limits<double>::quiet_NaN();
  EXPECT_NE(notANumber, notANumber);

  // Texts compare by canonical equivalence: composed and decomposed Hangul are the same name.
  auto decomposed = workspace;
  // Eight jamo stand for three syllables: U+110C U+1166 make 제, U+1111 U+116E U+11B7 make 품, and
  // U+1110 U+1175 U+11B7 make 팀. The check needs the fixture's name to be 제품팀, as the first test
  // asserts.
  decomposed.name = "\u110C\u1166\u1111\u116E\u11B7\u1110\u1175\u11B7";  // 제품팀 in jamo
  EXPECT_EQ(workspace, decomposed);

  const auto key = decode<ApiKey>(fixture("api-key.json"));
  auto reordered = key;
  // Scopes compare as a list, not as a set: the same two entries in another order make a different
  // key.
  std::swap(reordered.scopes[0], reordered.scopes[1]);
  EXPECT_NE(key, reordered);
  auto withoutSecret = key;
  withoutSecret.key.reset();
  EXPECT_NE(key, withoutSecret);

  const auto report = decode<WeeklyReport>(fixture("weekly-report.json"));
  auto changedRow = report;
  // This row had no email before, so the change goes from none to a value, two levels below the
  // report being compared.
  changedRow.members[1].email = "seojun@example.invalid";
  EXPECT_NE(report, changedRow);
  // Two separate decodes are equal, so the comparison follows the rows' contents and not the
  // objects that hold them.
  EXPECT_EQ(report, decode<WeeklyReport>(fixture("weekly-report.json")));

  kvz::NoteContext context{"a", 1};
  context.regenerationsLeft = 0;  // mutable in place
  // Braces do not group macro arguments, so without the extra parentheses the comma inside them
  // would split the expression in two.
  EXPECT_NE(context, (kvz::NoteContext{"a", 1}));
  EXPECT_EQ((kvz::RegenerateResult{"n", "t", 1, 2}), (kvz::RegenerateResult{"n", "t", 1, 2}));
  EXPECT_NE((kvz::RegenerateResult{"n", "t", 1, 2}), (kvz::RegenerateResult{"n", "t", 1, 3}));
  EXPECT_EQ((kvz::SummaryTemplate{"x"}), (kvz::SummaryTemplate{"x"}));
}

}  // namespace

namespace {

// A CR LF pair counts as one, white space at both ends is dropped, and what remains is counted in
// UTF-16 code units. For "\r\n  x  \r\n" only the x is left, giving 1. For "a\r\r\nb" the second
// CR pairs with the LF and the first stays, giving 4.
TEST(SummaryTemplate, MeasuresTrimmedUtf16LengthWithCrLfAsOne) {
  struct Case {
    std::string text;
    std::int64_t length;
  };
  // Text is not composed before it is counted, so canonically equal texts can measure differently:
  // 한 is one unit as a syllable but three as jamo.
  const Case cases[] = {
      {"", 0},
      {"  \n \r\n\t ", 0},
      {"a\r\nb", 3},
      {"a\rb", 3},               // a lone CR stays
      {"a\n\rb", 4},             // LF CR is no CR LF
      {"a\r\r\nb", 4},
      {"\r\n  x  \r\n", 1},
      {"\U0001F600", 2},         // outside the Basic Multilingual Plane: two code units
      {"\uD55C\uAE00", 2},       // 한글
      {"\u1112\u1161\u11AB", 3}, // 한 as jamo: three code units, one character
      {"\u00A0a\u3000", 1},      // no-break and ideographic spaces trim too
      {"\u200Ba", 2},            // a zero-width space is no white space
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(kvz::SummaryTemplate::measuredLength(c.text), c.length);
  }
  // Pins the limit, so changing the constant means changing this line as well.
  EXPECT_EQ(kvz::SummaryTemplate::maxLength, 3000);
}

}  // namespace
