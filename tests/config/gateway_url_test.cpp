#include "config/gateway_url.h"

#include <gtest/gtest.h>

#include <sstream>

#include "config/server_urls.h"
#include "platform/set_environment.h"
#include "support/captured_log.h"

namespace Tav::Testing {
namespace {

// "none", or what was parsed.
std::string ParsedUrl(std::string_view url) {
  const std::optional<WebUrl> parsed = ParseWebUrl(url);
  if (!parsed) {
    return "none";
  }
  return std::string(parsed->secure ? "https" : "http") + (parsed->loopback ? " loopback" : "");
}

TEST(GatewayUrlTest, WebUrlsAreParsedWhateverTheirCase) {
  for (const char* const url :
       {"https://gateway.example", "HTTPS://Gateway.Example/", "https://g/a@b/?c=d@e#f",
        "https://10.1.2.3:65535/x", "https://[2001:db8::1]:443/", "https://a_b-c.d1.e"}) {
    EXPECT_EQ(ParsedUrl(url), "https") << url;
  }
  for (const char* const url :
       {"http://localhost", "hTTp://LocalHost:8080/x", "http://127.0.0.1/", "http://127.255.0.9:1",
        "http://[::1]", "http://[::1]:8080/a:b@c"}) {
    EXPECT_EQ(ParsedUrl(url), "http loopback") << url;
  }
}

TEST(GatewayUrlTest, NamesThatOnlyResembleThisMachineAreOtherHosts) {
  for (const char* const url :
       {"http://localhost.evil", "http://127.0.0.1.evil", "http://localhosts", "http://xlocalhost/",
        "http://126.0.0.1", "http://[::2]/", "http://[::ffff:127.0.0.1]", "http://evil/127.0.0.1",
        "http://127-0-0-1.evil/http://localhost/", "http://evil/@127.0.0.1/"}) {
    EXPECT_EQ(ParsedUrl(url), "http") << url;
  }
}

TEST(GatewayUrlTest, OddUrlsAreNotParsed) {
  std::istringstream odd(R"(
      https https: https:/ https:// https:///host https:host https:/host https:\\host
      https://host\@evil https://:443 https://host: https://host:0 https://host:65536
      https://host:080 https://host:-1 https://host:1:2 https://user@host/
      https://user:password@host http://127.0.0.1@evil http://localhost:80@evil/
      https://host?a@evil/ https://host#@evil/ https://host? https://host%2eevil https://.host
      https://host. https://a..b https://* https://[::1 https://[] https://[::1]x https://[1]
      https://[::1%25lo] http://127.1 http://2130706433 http://0x7f.0.0.1 http://0x7f000001
      http://0177.0.0.1 http://127.0.0.256 http://127.0.0.1. http://1.2.3.4.5 file:///C:/x
      file://server/share null:// test:// ftp://host/ httpsx://host \\server\share C:\x //host/)");
  for (std::string url; odd >> url;) {
    EXPECT_EQ(ParsedUrl(url), "none") << url;
  }
  for (const char* const url :
       {"", " https://host", "https://host ", "https://ho st", "ht\ttps://host", "https://ho\nst",
        "https://host/\r\nX: y", "https://host/\x7F", "https://h\xC3\xB6st/"}) {
    EXPECT_EQ(ParsedUrl(url), "none") << url;
  }
  EXPECT_EQ(ParsedUrl(std::string_view("https://host/\0x", 15)), "none");
}

TEST(GatewayUrlTest, RecordsGoToHttpsOrToThisMachineUnlessHttpIsInForce) {
  CapturedLog log;
  const std::string longest = "https://host/" + std::string(127 - 13, 'x');
  EXPECT_TRUE(AcceptsGateway(longest, "https://before/"));
  EXPECT_TRUE(AcceptsGateway("http://[::1]:8080/", "https://before/"));
  EXPECT_TRUE(AcceptsGateway("http://host/", "HTTP://before/"));
  EXPECT_EQ(log.Find("warning"), "");
  EXPECT_FALSE(AcceptsGateway(longest + 'x', "http://before/"));
  EXPECT_FALSE(AcceptsGateway("http://host/", "https://before/"));
  EXPECT_FALSE(AcceptsGateway("http://host/", "httpx:"));
  EXPECT_FALSE(AcceptsGateway("null://", "null://"));
  EXPECT_EQ(log.Take().back(), "warning: XM: Refused gateway 'null://'");
}

TEST(GatewayUrlTest, AGatewayOfTheSettingsMustBeAccepted) {
  SetEnvironment(kGatewayUrlVariable, nullptr);
  CapturedLog log;
  const auto chosen = [](const char* setting, const char* last) {
    return ChooseGateway(setting, last, Deployment()).source;
  };
  EXPECT_EQ(chosen("https://g/", ""), UrlSource::Server);
  EXPECT_EQ(chosen("http://g/", "http://before/"), UrlSource::Server);
  EXPECT_EQ(log.Take().back(), "Using config URL http://g/");
  EXPECT_EQ(chosen("http://g/", "http://localhost/"), UrlSource::External);
  EXPECT_EQ(chosen("file:///x", "file:///x"), UrlSource::External);
  EXPECT_NE(log.Find("warning: XM: Refused gateway 'http://g/'"), "");
  EXPECT_TRUE(log.Take().back().starts_with("Using external URL https://"));
  SetEnvironment(kGatewayUrlVariable, "file:///y");
  EXPECT_EQ(chosen("file:///x", ""), UrlSource::Environment);
  EXPECT_TRUE(log.Take().empty()) << "the setting is not used";
  SetEnvironment(kGatewayUrlVariable, nullptr);
}

TEST(GatewayUrlTest, TheLogShowsNeitherPasswordsNorControlCharacters) {
  EXPECT_EQ(UrlForLog("http://host/a@b"), "http://host/a@b");
  EXPECT_EQ(UrlForLog("https://user:pass@word@host:1/a@b"), "https://***@host:1/a@b");
  for (const char* const url :
       {"user:secret@host", "https:/\t/user:secret@host", "https:\\\\user:secret@host",
        "https://\\/user:secret@host", "https:user:sec/ret@host/x://", "//user:secret@host/"}) {
    EXPECT_EQ(UrlForLog(url).find("sec"), std::string::npos) << UrlForLog(url);
  }
  EXPECT_EQ(UrlForLog("file://\n\x1B[1m\xC3\xB6"), "file://\\x0a\\x1b[1m\\xc3\\xb6");
  EXPECT_EQ(UrlForLog(std::string(5000, 'x')), std::string(200, 'x') + "...");
}

}  // namespace
}  // namespace Tav::Testing
