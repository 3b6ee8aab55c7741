/*
 * Checks the parser for URI references, which splits a text into optional parts or refuses it as a
 * whole, and the separate decoder for percent escapes. Parsing leaves escapes as written, so
 * decoding is a step of its own.
 */
#include <gtest/gtest.h>

#include "KVZCore/Text/UriReference.h"

using kvz::UriReference;

namespace {

TEST(UriReference, SplitsIntoItsParts) {
  // The query starts at the first "?" and may contain another; the fragment may hold "/" and "?"
  // as well.
  const auto uri = UriReference::parse("https://me:pw@h.example:8443/a/b%20c?x=1&y=?#frag/?");
  ASSERT_TRUE(uri.has_value());
  EXPECT_EQ(uri->scheme, "https");
  ASSERT_TRUE(uri->authority.has_value());
  EXPECT_EQ(uri->authority->userInfo, "me:pw");
  EXPECT_EQ(uri->authority->host, "h.example");
  EXPECT_EQ(uri->authority->port, "8443");
  EXPECT_EQ(uri->path, "/a/b%20c");
  EXPECT_EQ(uri->query, "x=1&y=?");
  EXPECT_EQ(uri->fragment, "frag/?");

  // A colon after a slash belongs to the path and does not end a scheme.
  const auto relative = UriReference::parse("a/b:c");
  ASSERT_TRUE(relative.has_value());
  EXPECT_FALSE(relative->scheme.has_value());
  EXPECT_FALSE(relative->authority.has_value());
  EXPECT_EQ(relative->path, "a/b:c");
}

TEST(UriReference, RefusesWhatTheGrammarDoesNot) {
  // "1a:b" fails both ways: a scheme must start with a letter, and a relative path may not have a
  // colon in its first segment.
  const std::pair<const char*, bool> cases[] = {
      {"", true},
      {"mailto:a@b.example", true},
      {"http://[::1]:80/", true},
      {"http://h.example:/", true},                   // empty port is allowed
      {"https://h.example/\xed\x95\x9c", true},       // non-ASCII as in IRIs
      {"http://h example/", false},
      {"http://h.example:8o/", false},
      {"http://[::1/", false},
      {"http://a@b@c/", false},
      {"1a:b", false},
      {"a/b%2", false},
      {"a/b%g0", false},
      {"a/b c", false},
      {"a#b#c", false},
      {"a/<b>", false},
  };
  for (const auto& [text, ok] : cases) {
    EXPECT_EQ(UriReference::parse(text).has_value(), ok) << text;
  }
}

TEST(UriReference, PercentDecoding) {
  // Hex digits of either case are accepted, and the last three escapes form the UTF-8 bytes of one
  // character.
  EXPECT_EQ(UriReference::percentDecoded("a%2Fb%20%e2%82%ac"), "a/b \xe2\x82\xac");
  EXPECT_FALSE(UriReference::percentDecoded("%4").has_value());
  EXPECT_FALSE(UriReference::percentDecoded("%zz").has_value());
}

}  // namespace
