#include "Foundation/Log.h"

#include <gmock/gmock.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "Support/VirtualClockTest.h"

namespace qs {
namespace {

using testing::AllOf;
using testing::Each;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::MatchesRegex;
using testing::Not;
using testing::SizeIs;

namespace fs = std::filesystem;
constexpr TimeInterval kDay = 86'400;

std::string logged(std::string_view message) {
    LogCapture capture;
    logInfo(message);
    return capture.messages().at(0);
}

TEST(Log, ALineTellsItsPlaceLevelAndTime) {
    auto loop = RunLoop::make(RunLoop::Clock::Virtual, {1'700'000'000});
    LogCapture capture;
    loop->advance(5);
    logWarning("careful");
    ASSERT_THAT(capture.lines(), SizeIs(1));
    const LogLine line = capture.lines()[0];
    EXPECT_EQ(line.message, "careful");
    EXPECT_EQ(line.level, LogLevel::Warning);
    EXPECT_EQ(line.file, "LogTest.cpp");
    EXPECT_THAT(line.function, HasSubstr("ALineTellsItsPlaceLevelAndTime"));
    EXPECT_THAT(line.function, Not(HasSubstr(" ")));
    EXPECT_GT(line.line, 0U);
    EXPECT_EQ(line.time, Date{1'700'000'005});
}

TEST(Log, SecretsAreFoundByTheirForm) {
    struct Case {
        const char* before;
        const char* after;
    };
    for (const Case& c : {
             Case{"Authorization: Bearer abc.def-ghi", "Authorization: Bearer •••"},
             Case{"authorization: Basic dXNlcjpwYXNz rest", "authorization: Basic •••"},
             Case{"{\"Authorization\": \"Basic dXNlcjpwYXNz\"}", "{\"Authorization\": \"•••\"}"},
             Case{"sent bearer 0123456789abcdef, refused", "sent bearer •••, refused"},
             Case{"user=ann&password=pa55&x=1", "user=ann&password=•••&x=1"},
             Case{"Password: hunter2 was refused", "Password: ••• was refused"},
             Case{"{\"access_token\":\"ab\\\"cd\",\"expires_in\":3600}",
                  "{\"access_token\":\"•••\",\"expires_in\":3600}"},
             Case{"{'refresh_token' : 'x y z'}", "{'refresh_token' : '•••'}"},
             Case{"code=4/P7q7W91&grant_type=authorization_code", "code=•••&grant_type=authorization_code"},
             Case{"GET /redirect?state=1&code=xyz HTTP/1.1", "GET /redirect?state=1&code=••• HTTP/1.1"},
             Case{"fetching https://a.example/p?q=ann@b.example now", "fetching https://a.example/p?••• now"},
             Case{"<https://a.example/#access_token=abc>", "<https://a.example/#•••>"},
             Case{"https://ann:geheim@a.example/p?q=1 and ftp://ann:geheim@b.example/",
                  "https://ann:•••@a.example/p?••• and ftp://ann:•••@b.example/"},
             Case{"https://a.example/r?u=https://b.example/?t=1", "https://a.example/r?•••"},
         })
        EXPECT_EQ(logged(c.before), c.after) << c.before;
}

TEST(Log, WhatIsNoSecretStays) {
    for (const char* text :
         {"The server answered with error code=5", "bearer of news", "a token: lost", "https://a.example:8080/p/q.html",
          "https://a.example/manual#chapter-2", "Please enter your password", "the password", "password=", "",
          "12:30 and 10://", "Grüße, 世界 🎉"})
        EXPECT_EQ(logged(text), text);
}

TEST(Log, KnownSecretsAreMaskedAlsoWhenEncoded) {
    DDLog::maskSecret("horse battery/staple");
    DDLog::maskSecret("horse battery/staple-and-more");
    DDLog::maskSecret("tiny");
    EXPECT_EQ(logged("said horse battery/staple, tiny"), "said •••, tiny");
    EXPECT_EQ(logged("x=horse%20battery%2Fstaple"), "x=•••");
    EXPECT_EQ(logged("horse battery/staple-and-more"), "•••") << "the longer one as a whole";
}

TEST(Log, DataCannotForgeLinesOrSteerATerminal) {
    struct Case {
        std::string before;
        const char* after;
    };
    for (const Case& c :
         {Case{"a\nERROR forged\r\n", "a\\nERROR forged\\r\\n"}, Case{"\x1b[31mred\x7f", "\\x1b[31mred\\x7f"},
          Case{std::string("nul\0!", 5), "nul\\x00!"},
          Case{"next\xC2\x85line\xE2\x80\xA8sep", "next\\x85line\\u2028sep"},
          Case{"turn\xE2\x80\xAE"
               "cod",
               "turn\\u202ecod"},
          Case{"latin \xE9 cut \xE2\x82", "latin \\xe9 cut \\xe2\\x82"},
          Case{"overlong \xC0\xAF surrogate \xED\xA0\x80", "overlong \\xc0\\xaf surrogate \\xed\\xa0\\x80"}})
        EXPECT_EQ(logged(c.before), c.after);
    const std::string cut = logged(std::string(100'000, 'x'));
    EXPECT_LT(cut.size(), 17'000U);
    EXPECT_THAT(cut, HasSubstr("bytes more)"));
}

TEST(Log, ALoggerThatFailsOrLogsHurtsNobody) {
    struct Failing : DDLogger {
        void log(const LogLine&) override {
            logError("from within");
            throw std::runtime_error("no disk");
        }
    };
    auto failing = std::make_shared<Failing>();
    DDLog::addLogger(failing);
    LogCapture capture;
    logInfo("one");
    logInfo("two");
    DDLog::removeLogger(failing);
    EXPECT_THAT(capture.messages(), ElementsAre("one", "two"));
}

TEST(Log, AddingALoggerTwiceDoublesNothing) {
    DDLog::removeAllLoggers();
    DDLog::addLogger(DDTTYLogger::sharedInstance());
    DDLog::addLogger(DDTTYLogger::sharedInstance());
    DDLog::addLogger(DDASLLogger::sharedInstance());
    EXPECT_THAT(DDLog::allLoggers(), ElementsAre(DDTTYLogger::sharedInstance(), DDASLLogger::sharedInstance()));
    testing::internal::CaptureStderr();
    logError("for the terminal");
    EXPECT_THAT(testing::internal::GetCapturedStderr(),
                AllOf(HasSubstr(" error LogTest.cpp:"), HasSubstr(" for the terminal\n")));
    DDLog::removeAllLoggers();
}

TEST(Log, LinesOfManyThreadsArriveWhole) {
    LogCapture capture;
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([] {
                for (int i = 0; i < 100; ++i) {
                    DDLog::maskSecret("secret number " + std::to_string(i));
                    logInfo("a line that stays whole");
                }
            });
    }
    EXPECT_THAT(capture.messages(), AllOf(SizeIs(400), Each("a line that stays whole")));
}

class LogFileTest : public VirtualClockTest {
protected:
    LogFileTest() {
        std::string name = (fs::temp_directory_path() / "log-test-XXXXXX").string();
        root_ = ::mkdtemp(name.data());
        restart();
    }
    ~LogFileTest() override {
        DDLog::removeLogger(logger_);
        fs::remove_all(root_);
    }
    void restart() {
        DDLog::removeLogger(logger_);
        logger_ = DDFileLogger::make(folder(), "Quillstead");
        logger_->setRollingFrequency(7 * kDay);
        logger_->setMaximumNumberOfLogFiles(4);
        DDLog::addLogger(logger_);
    }
    fs::path folder() const { return root_ / "state" / "logs"; }
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        if (fs::exists(folder()))
            for (const auto& entry : fs::directory_iterator(folder()))
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string currentText() const {
        std::ostringstream text;
        text << std::ifstream(logger_->currentLogFilePath()).rdbuf();
        return text.str();
    }
    static mode_t modeOf(const fs::path& path) {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
    }

    fs::path root_;
    std::shared_ptr<DDFileLogger> logger_;
};

TEST_F(LogFileTest, LinesGoToAPrivateFileThatIsMadeWithTheFirst) {
    const fs::path current = logger_->currentLogFilePath();
    EXPECT_FALSE(fs::exists(current));
    EXPECT_EQ(current, folder() / "Quillstead-2023-11-14T22-13-20Z.log");
    loop_->advance(60);
    logError("first");
    logInfo("second");
    EXPECT_EQ(logger_->currentLogFilePath(), current);
    EXPECT_THAT(currentText(), MatchesRegex("2023-11-1. ..:14:20.000.......* error LogTest.cpp:[0-9]+ [^ ]+ first\n"
                                            "2023-11-1. .*info LogTest.cpp:[0-9]+ [^ ]+ second\n"));
    EXPECT_EQ(modeOf(current), 0600U);
    EXPECT_EQ(modeOf(folder()), 0700U);
}

TEST_F(LogFileTest, AFileIsRolledAtSevenDaysAlsoAcrossARestart) {
    logInfo("first week");
    loop_->advance(6 * kDay);
    restart();
    logInfo("still the first week");
    EXPECT_THAT(currentText(), AllOf(HasSubstr("first week"), HasSubstr("still the first week")));
    loop_->advance(kDay);
    logInfo("second week");
    EXPECT_THAT(currentText(), AllOf(HasSubstr("second week"), Not(HasSubstr("first week"))));
    EXPECT_THAT(files(), ElementsAre("Quillstead-2023-11-14T22-13-20Z.log", "Quillstead-2023-11-21T22-13-20Z.log"));
}

TEST_F(LogFileTest, OnlyTheYoungestFilesAreKeptAndForeignOnesAreLeftAlone) {
    fs::create_directories(folder());
    for (const char* foreign :
         {"Quillstead-notes.log", "Other-2001-01-01T00-00-00Z.log", "Quillstead-2001-01-01T00-00-00Z.log.bak"})
        std::ofstream(folder() / foreign) << "mine";
    for (int week = 0; week < 6; ++week) {
        logInfo("week " + std::to_string(week));
        loop_->advance(7 * kDay);
    }
    EXPECT_THAT(files(), ElementsAre("Other-2001-01-01T00-00-00Z.log", "Quillstead-2001-01-01T00-00-00Z.log.bak",
                                     "Quillstead-2023-11-28T22-13-20Z.log", "Quillstead-2023-12-05T22-13-20Z.log",
                                     "Quillstead-2023-12-12T22-13-20Z.log", "Quillstead-2023-12-19T22-13-20Z.log",
                                     "Quillstead-notes.log"));
    logger_->setMaximumNumberOfLogFiles(1);
    EXPECT_THAT(files(), SizeIs(4));
}

TEST_F(LogFileTest, ARemovedFileIsBegunAnew) {
    logInfo("before");
    fs::remove_all(folder());
    logInfo("after");
    EXPECT_THAT(currentText(), AllOf(HasSubstr("after"), Not(HasSubstr("before"))));
}

TEST_F(LogFileTest, AFolderThatCannotBeMadeIsToldOnceAndTriedAgain) {
    std::ofstream(root_ / "state") << "in the way";
    testing::internal::CaptureStderr();
    logInfo("lost");
    logInfo("lost too");
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_THAT(told, MatchesRegex("The log file fails: [^\n]+\n"));
    fs::remove(root_ / "state");
    logInfo("kept");
    EXPECT_THAT(currentText(), HasSubstr("kept"));
}

TEST_F(LogFileTest, AFileFromAWrongClockIsNotContinuedForYears) {
    fs::create_directories(folder());
    std::ofstream(folder() / "Quillstead-2031-01-01T00-00-00Z.log") << "when the clock was wrong\n";
    restart();
    logInfo("today");
    EXPECT_THAT(currentText(), AllOf(HasSubstr("today"), Not(HasSubstr("wrong"))));
}

}  // namespace
}  // namespace qs
