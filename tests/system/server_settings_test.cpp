// What an answer of the configuration server may change, and when it is requested.
#include <ctime>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>

#include "platform/set_environment.h"
#include "system/host.h"

namespace Tav::Testing {
namespace {

std::mutex settingsLogLock;
std::string settingsLog;  // the lines since the last call of TakeLog

void TAV_CALL AppendToSettingsLog(const char* line) {
  const std::lock_guard guard(settingsLogLock);
  settingsLog.append(line) += '\n';
}

constexpr char kNoServerByHttps[] = "https://127.0.0.1:1/";

class ServerSettingsTest : public HostTest {
 protected:
  ServerSettingsTest() {
    SetEnvironment("TAV_LOG_LEVEL", "NOTE");
    tav_->SetMessageSink(TavSinkPointer(AppendToSettingsLog));
    TakeLog();
  }
  ~ServerSettingsTest() override {
    tav_->Terminate();
    SetEnvironment("TAV_LOG_LEVEL", nullptr);
    tav_->SetMessageSink(nullptr);
  }

  static std::string TakeLog() {
    const std::lock_guard guard(settingsLogLock);
    return std::exchange(settingsLog, {});
  }
  static void ExpectLine(const std::string& log, const std::string& line) {
    EXPECT_NE(('\n' + log).find('\n' + line + '\n'), std::string::npos) << line << "\nin\n" << log;
  }

  // A run on another day, which sends nothing and fetches this answer.
  void Fetch(const std::string& answer) {
    const std::filesystem::path file = Folder() / "answer.json";
    std::ofstream(file, std::ios::binary) << answer;
    const std::u8string path = file.u8string();
    UseConfigurationServer("file://" + std::string(path.begin(), path.end()));
    std::ofstream(Folder() / "TsTavData", std::ios::binary)
        << R"({"Products": [], "LastClientQuery": )" << std::time(nullptr) / 86400 << ".0}";
    tav_->SetSendInterval(0xFFFFFFFF, TAV_UNIT_SECONDS);
    Initialize();
    Stop();
  }

  // A setting in the storage file as compact JSON; empty if it is missing.
  std::string Stored(const char* name) const {
    std::ifstream file(Folder() / "TavData", std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(file), {}};
    const JsonPtr root(json_loadb(text.data(), text.size(), 0, nullptr));
    const json_t* const product = json_array_get(json_object_get(root.Get(), "Products"), 0);
    return Member(JsonPtr::Share(json_object_get(product, "Settings")), name);
  }
};

TEST_F(ServerSettingsTest, OnlyAWebServerCanBecomeTheGateway) {
  UseGateway(kNoServerByHttps);
  Fetch(R"({"gateway": "file:///C:/victim"})");
  EXPECT_EQ(Stored("gateway"), "");
  Fetch(R"({"gateway": "https://kept.invalid/", "flush_time": 10})");
  EXPECT_EQ(Stored("gateway"), R"("https://kept.invalid/")");
  constexpr const char* kRefused[][2] = {
      {R"("file:///C:/victim")", "file:///C:/victim"},
      {R"("FILE://server/share/x")", "FILE://server/share/x"},
      {R"("\\\\server\\share")", R"(\\server\share)"},
      {R"("null://")", "null://"},
      {R"("http://other.invalid/")", "http://other.invalid/"},
      {R"("http://127.0.0.1@evil/")", "http://***@evil/"},
      {R"("https://user:secret@host/")", "https://***@host/"},
      {R"("https://host/\n")", R"(https://host/\x0a)"},
      {"5", "5"},
  };
  int flushTime = 10;
  for (const auto& [json, name] : kRefused) {
    TakeLog();
    ++flushTime;
    const std::string number = std::to_string(flushTime);
    Fetch(R"({"gateway": )" + std::string(json) + R"(, "flush_time": )" + number + '}');
    EXPECT_EQ(Stored("gateway"), R"("https://kept.invalid/")");
    EXPECT_EQ(Stored("flush_time"), number + ".0") << "the other settings are taken";
    ExpectLine(TakeLog(), std::string("warning: XM: Refused gateway '") + name + '\'');
  }
  UseGateway(kNoServer);  // http is in force
  Fetch(R"({"gateway": "http://other.invalid/"})");
  EXPECT_EQ(Stored("gateway"), R"("http://other.invalid/")");
}

TEST_F(ServerSettingsTest, AStoredGatewayIsCheckedBeforeItsUse) {
  UseGateway("");
  for (const std::string url : {"file:///victim", "null://", "http://other.invalid/"}) {
    PutSettings(R"({"gateway":")" + url + R"("})");
    tav_->SetSendInterval(0xFFFFFFFF, TAV_UNIT_SECONDS);
    RunOnce("Kept");
    const std::string log = TakeLog();
    ExpectLine(log, "warning: XM: Refused gateway '" + url + '\'');
    EXPECT_EQ(log.find("Using config URL"), std::string::npos);
    EXPECT_NE(log.find("Gateway URL:                    https://"), std::string::npos) << log;
  }
  PutSettings(R"({"gateway":")" + GatewayUrl() + R"("})");
  RunOnce("Sent");
  ExpectLine(TakeLog(), "Using config URL " + GatewayUrl());
  EXPECT_EQ(TimesArrived("Sent"), 1u);
  EXPECT_EQ(TimesArrived("Kept"), 3u);
}

TEST_F(ServerSettingsTest, AnotherValueReplacesTheStoredOne) {
  Fetch(R"({"gateway": "https://wrong.invalid/", "flush_time": 1048576})");
  Fetch(R"({"gateway": "https://right.invalid/", "flush_time": 1048576})");
  EXPECT_EQ(Stored("gateway"), R"("https://right.invalid/")");
  Fetch(R"({"gateway": "https://right.invalid/", "flush_time": 1048577})");
  EXPECT_EQ(Stored("flush_time"), "1048577.0");
  Fetch(R"({"gateway": "https://right.invalid/", "flush_time": "1048577"})");
  EXPECT_EQ(Stored("flush_time"), R"("1048577")");
}

TEST_F(ServerSettingsTest, NumbersOutOfRangeAreReplacedByTheNearest) {
  constexpr const char* kCases[][4] = {
      {"terminate_time", "3600", "30", ""},
      {"terminate_time", "-1", "2", ""},
      {"flush_time", "-1", "0", "Flush interval (seconds):       "},
      {"pause_time", "2147483647", "86400", "Pause interval (seconds):       "},
      {"max_record_size", "-1", "4096", "Record size (bytes):            "},
      {"max_record_size", "2147483647", "2097152", "Record size (bytes):            "},
      {"max_memory_size", "0", "64", "Max memory size (bytes):        "},
      {"max_memory_size", "2147483647", "67108864", "Max memory size (bytes):        "},
      {"max_cache_size", "0", "1", "Max cache files:                "},
      {"max_cache_size", "2147483647", "2047", "Max cache files:                "},
      {"send_threshold", "0", "1", "Send threshold (bytes):         "},
  };
  for (const auto& [name, value, used, label] : kCases) {
    TakeLog();
    PutSettings(R"({")" + std::string(name) + R"(":)" + value + ".0}");
    tav_->SetSendInterval(0xFFFFFFFF, TAV_UNIT_SECONDS);
    Initialize();
    Stop();
    const std::string log = TakeLog();
    ExpectLine(log, "warning: XM: " + std::string(name) + " is out of range: " + value +
                        ". Using " + used);
    EXPECT_NE(log.find(label + (*label == '\0' ? "" : used + std::string("\n"))), std::string::npos)
        << log;
    EXPECT_EQ(Stored(name), std::string(value) + ".0");
  }
}

TEST_F(ServerSettingsTest, AnAnswerIsReadUpTo256Kilobytes) {
  const std::string answer = R"({"flush_time": 20})";
  Fetch(answer + std::string(262144 + 1 - answer.size(), ' '));
  EXPECT_EQ(Stored("flush_time"), "");
  ExpectLine(TakeLog(), "warning: Setting file is too long. Stopped reading it");
  Fetch(answer + std::string(262144 - answer.size(), ' '));
  EXPECT_EQ(Stored("flush_time"), "20.0");
}

TEST_F(ServerSettingsTest, AnAnswerNestsAtMost64Deep) {
  const auto nested = [](size_t depth) {
    return R"({"text": "[{\"[\\", "flush_time": 20, "deep": )" + std::string(depth - 1, '[') +
           std::string(depth - 1, ']') + '}';
  };
  Fetch(nested(65));
  EXPECT_EQ(Stored("flush_time"), "");
  ExpectLine(TakeLog(), "warning: Cannot parse json data from server");
  Fetch(nested(64));
  EXPECT_EQ(Stored("flush_time"), "20.0");
}

TEST_F(ServerSettingsTest, TenThousandNamesAreInhibited) {
  std::string names = R"("Twice", "Twice")";
  for (int i = 2; i < 10002; ++i) {
    names += ", \"n" + std::to_string(i) + '"';
  }
  Fetch(R"({"inhibit": [)" + names + "]}");
  ExpectLine(TakeLog(), "warning: XM: The inhibit list has 10002 names. Using the first 10000");
  tav_->SetSendInterval(300, TAV_UNIT_SECONDS);
  Initialize();
  for (const char* const name : {"Twice", "n2", "n9999", "n10000", "n10001", "Other"}) {
    tav_->LogEvent(tav_->NewEvent(name));
  }
  Stop();
  for (const char* const name : {"Twice", "n2", "n9999"}) {
    EXPECT_EQ(TimesArrived(name), 0u) << name;
  }
  for (const char* const name : {"n10000", "n10001", "Other"}) {
    EXPECT_EQ(TimesArrived(name), 1u) << name;
  }
}

TEST_F(ServerSettingsTest, AnOptedOutRunRequestsNoSettings) {
  UseConfigurationServer(GatewayUrl() + "configserver/");
  tav_->OptOut();
  RunOnce("Ignored");
  EXPECT_EQ(GatewayCount("configuration_requests"), 0);
  EXPECT_EQ(GatewayCount("requests"), 1) << "the opt-out";
  RunOnce("Reported");
  EXPECT_TRUE(Eventually([] { return GatewayCount("configuration_requests") == 1; }))
      << "the opted-out run left no stamp";
}

}  // namespace
}  // namespace Tav::Testing
