// The hub's message rules: new arguments from fields, screen messages, the token file, OSC ranges.
#include "hub_protocol.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "address_range.h"
#include "hub_link.h"
#include "hub_token.h"
#include "support/files.h"

namespace {

using Args = std::vector<std::string>;

// Fields are written by name onto positions: top, bottom, clock, freq. A position before the
// highest one given that has no word yet gets its default, so a lone freq of 440 on no arguments
// yields VGA-TV, NEDERLAND~0, + and 440. Nothing is added after it: clock and top on {"A"} end at
// three words.
TEST(HubArguments, FieldsReplaceTheirPositionsAndFillTheOnesBefore) {
  struct Case {
    Args before;
    const char* fields;
    Args after;
  };
  // A space inside a text becomes ~, so that the text stays one word of the command line: STUDIO 2
  // is stored as STUDIO~2.
  const Case cases[] = {
      {{}, R"({"top":"STUDIO 2"})", {"STUDIO~2"}},
      {{}, R"({"freq":"440"})", {"VGA-TV", "NEDERLAND~0", "+", "440"}},
      {{"A", "B", "-"}, R"({"bottom":"CAMERA B"})", {"A", "CAMERA~B", "-"}},
      {{"A"}, R"({"clock":"-","top":"X"})", {"X", "NEDERLAND~0", "-"}},
      {{"", "B"}, R"({"freq":"440"})", {"VGA-TV", "B", "+", "440"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields);
    Args args = c.before;
    std::string error;
    ASSERT_TRUE(replaceArguments(nlohmann::json::parse(c.fields), &args, &error)) << error;
    EXPECT_EQ(args, c.after);
  }
}

// The list starts with one word, so a refusal that came after a default had been filled in or a
// word replaced would show as a difference from {"A"}.
TEST(HubArguments, BadFieldsChangeNothing) {
  // A space is fine in top but not in freq. The raw string hands the parser a backslash and a t,
  // which JSON turns into a real tab, so the last case tests a control character in the text and
  // not broken JSON.
  for (const char* fields : {R"({})", R"({"colour":"red"})", R"({"top":7})", R"({"top":""})",
                             R"({"freq":"4 40"})", R"({"top":"tab\there"})"}) {
    SCOPED_TRACE(fields);
    Args args = {"A"};
    std::string error;
    EXPECT_FALSE(replaceArguments(nlohmann::json::parse(fields), &args, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(args, Args{"A"});
  }
}

// Only a part of each error is compared, enough to tell which rule refused the message. Several
// cases sit just past a limit: five args where four may stand, key code 256 where 255 is the
// highest. 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold, and 1e300 is
// a valid JSON number that is still refused as a time.
TEST(HubScreenMessages, EachFaultIsNamed) {
  const std::pair<const char*, const char*> cases[] = {
      {"{\"type\":", "not a JSON message"},
      {"[1]", "a JSON object with a \"type\""},
      {R"({"type":"hello","screen":"all"})", "\"screen\" is a name"},
      {R"({"type":"hello","screen":"a","kind":"phone"})", "page, window or render"},
      {R"({"type":"hello","screen":"a","args":["1","2","3","4","5"]})", "at most 4 words"},
      {R"({"type":"key","code":256})", "0 to 255"},
      {R"({"type":"ack","id":-1})", "\"id\" is a whole number"},
      {R"({"type":"picture","id":1,"pixels":"AAAA","colours":[]})", "640 x 480"},
      {R"({"type":"tick"})", "unknown message type 'tick'"},
      {R"({"type":"time"})", "\"t0\" is the screen's clock in whole microseconds"},
      {R"({"type":"time","t0":1.5})", "whole microseconds"},
      {R"({"type":"time","t0":9007199254740993})", "whole microseconds"},
      {R"({"type":"clock","synced":1})", "\"synced\" is true or false"},
      {R"({"type":"clock","synced":true,"stale":false,"offsetMs":"5","rttMs":0,"errorMs":0})",
       "\"offsetMs\" is a number of milliseconds"},
      {R"({"type":"clock","synced":true,"stale":false,"offsetMs":1,"rttMs":1e300,"errorMs":0})",
       "\"rttMs\" is a number of milliseconds"},
      {"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]",
       "not a JSON message"},
  };
  for (const auto& [text, words] : cases) {
    SCOPED_TRACE(text);
    ScreenMessage message;
    std::string error;
    EXPECT_FALSE(parseScreenMessage(text, &message, &error));
    EXPECT_NE(error.find(words), std::string::npos) << error;
  }
  // A hello without a "kind" counts as a page, and its args arrive as sent, with the ~ still in
  // place.
  ScreenMessage message;
  std::string error;
  ASSERT_TRUE(parseScreenMessage(R"({"type":"hello","screen":"lobby-1","args":["A~B","-"]})",
                                 &message, &error))
      << error;
  EXPECT_EQ(message.screenKind, "page");
  EXPECT_EQ(message.args, (Args{"A~B", "-"}));
}

// The steps build on each other: the first call makes the file, the second must find it and give
// the same token, and the last must refuse it once its mode has been widened.
TEST(HubToken, MadeForTheOwnerAloneAndReadBack) {
  ScratchDir dir("miranox-hub-test");
  const std::string path = dir.path("config/miranox/hub-token");
  std::string token, again, error;
  bool created = false;
  ASSERT_TRUE(loadOrCreateToken(path, &token, &created, &error)) << error;
  EXPECT_TRUE(created);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // `created` is still true from the first call, so the check after this one holds only if the
  // function sets it to false itself.
  ASSERT_TRUE(loadOrCreateToken(path, &again, &created, &error)) << error;
  EXPECT_FALSE(created);
  EXPECT_EQ(again, token);
  EXPECT_TRUE(tokenMatches(token, again));
  // Dropping the first character and adding one at the end keeps the length, so the comparison has
  // to fail on the characters and not on the size.
  EXPECT_FALSE(tokenMatches(token.substr(1) + "0", token));
  EXPECT_FALSE(tokenMatches("", ""));
  // A token others can read is no secret.
  ::chmod(path.c_str(), 0644);
  EXPECT_FALSE(loadOrCreateToken(path, &again, &created, &error));
  EXPECT_NE(error.find("chmod 600"), std::string::npos) << error;
}

}  // namespace

namespace {

TEST(HubAddressRanges, OnlyTheRangesGivenMaySendOsc) {
  struct Case {
    const char* range;
    const char* address;
    bool inside;
  };
  const Case cases[] = {
      {"127.0.0.0/8", "127.0.0.1", true},
      {"127.0.0.0/8", "127.255.3.4", true},
      {"127.0.0.0/8", "128.0.0.1", false},
      {"10.1.0.0/16", "10.1.200.7", true},
      {"10.1.0.0/16", "10.2.0.1", false},
      {"192.168.1.20", "192.168.1.20", true},
      {"192.168.1.20", "192.168.1.21", false},
      {"127.0.0.0/8", "::ffff:127.0.0.1", true},  // IPv4 over an IPv6 socket
      {"::1/128", "::1", true},
      {"::1/128", "127.0.0.1", false},
      {"fd00::/8", "fd12:3456::1", true},
      {"fd00::/8", "fe80::1", false},
      {"0.0.0.0/0", "203.0.113.9", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.range) + " " + c.address);
    AddressRange range;
    ASSERT_TRUE(parseAddressRange(c.range, &range));
    EXPECT_EQ(inAddressRange(boost::asio::ip::make_address(c.address), range), c.inside);
  }
  // The prefix may not exceed the address's own bits, 32 for IPv4 and 128 for IPv6, and has to be
  // digits to the end, so 8x is refused. Short addresses and host names are no ranges either.
  for (const char* bad : {"", "10.0.0.0/33", "::/129", "10.0.0/8", "10.0.0.0/-1", "10.0.0.0/x",
                          "10.0.0.0/8x", "host.example/8"}) {
    SCOPED_TRACE(bad);
    AddressRange range;
    EXPECT_FALSE(parseAddressRange(bad, &range));
  }
}

}  // namespace

// The hub's options may stand before or after the other words and are taken out of the list, so
// only TOP remains for the screen's own arguments.
TEST(HubLinkOptions, TheHubsAddressAndItsCertificates) {
  struct Taken {
    std::vector<std::string> words;
    std::string host, port, caFile;
    bool secure;
  };
  // The scheme alone decides `secure`. The path after the port is dropped, and an IPv6 host loses
  // its brackets: [::1]:8640 gives host ::1 and port 8640.
  const Taken taken[] = {
      {{"--hub", "ws://127.0.0.1:8640", "--screen", "wall", "TOP"}, "127.0.0.1", "8640", "", false},
      {{"TOP", "--hub", "wss://hub.example:443/x", "--hub-ca", "site.pem", "--screen", "w"},
       "hub.example",
       "443",
       "site.pem",
       true},
      {{"--hub", "wss://[::1]:8640", "--screen", "w", "TOP"}, "::1", "8640", "", true},
  };
  for (const Taken& c : taken) {
    SCOPED_TRACE(c.words[1]);
    std::vector<std::string> words = c.words;
    HubLinkOptions options;
    std::string error;
    EXPECT_TRUE(takeHubOptions(&words, &options, &error)) << error;
    EXPECT_EQ(words, std::vector<std::string>{"TOP"});
    EXPECT_EQ(options.host, c.host);
    EXPECT_EQ(options.port, c.port);
    EXPECT_EQ(options.caFile, c.caFile);
    EXPECT_EQ(options.secure, c.secure);
  }

  // Whole messages are compared here, so a change of wording has to be made in both places. A port
  // is required even with wss, and --hub-ca is refused with ws.
  const std::pair<std::vector<std::string>, std::string> refused[] = {
      {{"--hub", "ws://127.0.0.1:8640", "--hub-ca", "site.pem", "--screen", "w"},
       "--hub-ca is for a hub at wss://"},
      {{"--hub", "https://127.0.0.1:8640", "--screen", "w"},
       "bad --hub 'https://127.0.0.1:8640': give ws://HOST:PORT or wss://HOST:PORT"},
      {{"--hub", "wss://127.0.0.1", "--screen", "w"},
       "bad --hub 'wss://127.0.0.1': give ws://HOST:PORT or wss://HOST:PORT"},
      {{"--hub", "wss://127.0.0.1:84x0", "--screen", "w"},
       "bad --hub 'wss://127.0.0.1:84x0': the port is a number"},
      {{"--screen", "w", "--hub-ca"}, "option '--hub-ca' needs a value"},
  };
  for (const auto& [words, message] : refused) {
    // The function edits the list it is given, so it gets a copy of the constant case.
    std::vector<std::string> given = words;
    HubLinkOptions options;
    std::string error;
    EXPECT_FALSE(takeHubOptions(&given, &options, &error));
    EXPECT_EQ(error, message);
  }
}
