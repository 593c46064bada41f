// Token requests and the services' way of speaking HTTP, against a web server that records.
#include <gmock/gmock.h>

#include <future>

#include "External/AFOAuth2Manager/AFOAuth2Manager.h"
#include "Foundation/Assertion.h"
#include "PluginTest.h"
#include "Reachability/NetworkState.h"
#include "Services/Reachability.h"
#include "Support/ScriptedWebServer.h"

namespace qs {
namespace {

using ::testing::ElementsAre;
using ::testing::Eq;
using ::testing::HasSubstr;
using ::testing::Optional;

class OAuthTest : public PluginTest {
protected:
    void SetUp() override {
        startHost();
        Platform::current().http = HttpClient::make({.userAgent = "Test", .certificates = {}});
    }
    AFOAuth2Manager manager() { return {server_.url("/"), "client", "s:cret"}; }

    // What came of it, in order.
    std::vector<std::string> ask(std::string answer, int status = 200, std::string refreshToken = "old") {
        answer_ = {.status = status, .body = std::move(answer)};
        std::vector<std::string> ends;
        auto oauth = manager();
        oauth.authenticateUsingOAuthWithRefreshToken(
            "token", refreshToken,
            [&](const AFOAuthCredential& credential) {
                credential_ = credential;
                ends.push_back("success " + credential.accessToken().value_or("(none)") + " " +
                               credential.tokenType().value_or("(none)") + " " +
                               credential.refreshToken().value_or("(none)"));
            },
            [&](const std::optional<Error>& error) {
                error_ = error;
                ends.push_back("failure " + (error ? error->description : "(null)"));
            });
        host_->settle();
        return ends;
    }

    WebAnswer answer_;
    std::shared_future<void> mayAnswer_;  // once there is one, answers wait for it
    ScriptedWebServer server_{[this](const WebRequest&) {
        if (mayAnswer_.valid()) mayAnswer_.wait();
        return answer_;
    }};
    std::optional<AFOAuthCredential> credential_;
    std::optional<Error> error_;
};

TEST_F(OAuthTest, EachGrantIsAskedForInItsForm) {
    answer_ = {.body = "{}"};
    auto oauth = manager();
    EXPECT_EQ(oauth.serviceProviderIdentifier(), "127.0.0.1");
    oauth.authenticateUsingOAuthWithPassword("token", "ada", "p&w", "a b", nullptr, nullptr);
    host_->settle();
    oauth.authenticateUsingOAuthWithScope("/other/token?x=1", std::nullopt, nullptr, nullptr);
    host_->settle();
    oauth.setUseHTTPBasicAuthentication(false);
    oauth.authenticateUsingOAuthWithCode("token", "c0de", "quillstead://box-redirect", nullptr, nullptr);
    host_->settle();
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].path, "/token");
    EXPECT_EQ(requests[0].form(),
              (std::map<std::string, std::string>{
                  {"grant_type", "password"}, {"username", "ada"}, {"password", "p&w"}, {"scope", "a b"}}));
    EXPECT_EQ(requests[0].header("Accept"), "application/json");
    EXPECT_EQ(requests[0].header("Authorization"), "Basic Y2xpZW50OnM6Y3JldA==");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(requests[1].path + "?" + requests[1].query, "/other/token?x=1");
    EXPECT_EQ(requests[1].form(), (std::map<std::string, std::string>{{"grant_type", "client_credentials"}}));
    EXPECT_FALSE(requests[2].has("Authorization"));
    EXPECT_EQ(requests[2].form(), (std::map<std::string, std::string>{{"grant_type", "authorization_code"},
                                                                      {"code", "c0de"},
                                                                      {"redirect_uri", "quillstead://box-redirect"},
                                                                      {"client_id", "client"},
                                                                      {"client_secret", "s:cret"}}));
}

TEST_F(OAuthTest, AnswersBecomeCredentials) {
    EXPECT_THAT(ask(R"({"access_token": "a", "token_type": "Bearer", "refresh_token": "new", "expires_in": 60.5})"),
                ElementsAre("success a Bearer new"));
    EXPECT_EQ(credential_->expiration(), RunLoop::main().now() + 60.5);
    for (const char* forever : {R"({"access_token": "a", "token_type": "mac", "refresh_token": null})",
                                R"({"access_token": "a", "token_type": "mac", "expires_in": null})"}) {
        EXPECT_THAT(ask(forever), ElementsAre("success a mac old")) << forever;
        EXPECT_FALSE(credential_->isExpired());
        EXPECT_GT(credential_->expiration().value() - RunLoop::main().now(), 1e9);
    }
}

TEST_F(OAuthTest, ErrorsAreReportedAsToldAndSuccessAfterThem) {
    EXPECT_THAT(ask(R"({"error": "invalid_grant", "error_uri": "https://why.example"})"),
                ElementsAre(HasSubstr("failure The provided authorization grant"), "success (none) (none) old"));
    EXPECT_EQ(error_->domain, "com.alamofire.networking.oauth2.error");
    EXPECT_EQ(error_->code, -1);
    EXPECT_EQ(error_->userInfo["NSLocalizedRecoverySuggestion"], Value("https://why.example"));
    EXPECT_THAT(ask(R"({"error": "x", "error_description": "In words", "access_token": "a"})"),
                ElementsAre("failure In words", "success a (none) old"));
    EXPECT_THAT(ask(R"({"error": "something_else"})"), ElementsAre("failure ", "success (none) (none) old"));
    EXPECT_THAT(ask(R"({"error": null})"), ElementsAre("failure (null)", "success (none) (none) old"));
    EXPECT_THAT(ask("null"), ElementsAre("failure (null)"));
    EXPECT_THAT(ask("<html>"), ElementsAre(HasSubstr("no JSON")));
    EXPECT_THAT(ask(R"({"error": "invalid_grant"})", 400), ElementsAre(HasSubstr("status 400")));
    EXPECT_EQ(error_->userInfo[AFNetworkingOperationFailingURLResponseDataErrorKey],
              Value(Data{R"({"error": "invalid_grant"})"}));
    Platform::current().network = NetworkState::fixed(false);
    answer_ = {.hangsUp = true};
    std::optional<Error> told;
    manager().authenticateUsingOAuthWithScope("token", std::nullopt, nullptr,
                                              [&](const std::optional<Error>& error) { told = error; });
    host_->settle();
    EXPECT_EQ(told.value().domain, kHttpErrorDomain) << "a machine reaches itself without a network";
}

TEST_F(OAuthTest, EqualRefreshesAtOnceAreOneAndLaterOnesAreNot) {
    answer_ = {.body = R"({"access_token": "a", "token_type": "Bearer", "refresh_token": "next"})"};
    std::vector<std::string> ends;
    const auto refresh = [&](const char* name, const char* token) {
        return manager().authenticateUsingOAuthWithRefreshToken(
            "token", token, [&ends, name](const AFOAuthCredential&) { ends.push_back(name); },
            [&ends, name](const std::optional<Error>& error) {
                ends.push_back(std::string(name) + " " + std::to_string(error.value().code));
            });
    };
    std::promise<void> release;
    mayAnswer_ = release.get_future().share();
    refresh("first", "single use");
    refresh("given up", "single use")->cancel();
    refresh("third", "single use");
    refresh("another", "of another account");
    release.set_value();
    host_->settle();
    EXPECT_THAT(ends, ::testing::UnorderedElementsAre("first", "given up -999", "third", "another"));
    EXPECT_EQ(server_.requests().size(), 2u);
    refresh("later", "single use");
    host_->settle();
    EXPECT_EQ(server_.requests().size(), 3u);
}

TEST_F(OAuthTest, EqualRequestsOfTwoClientsAreTwo) {
    answer_ = {.body = R"({"access_token": "a"})"};
    for (const char* client : {"one", "two", "one"})
        AFOAuth2Manager(server_.url("/"), client, "s").authenticateUsingOAuthWithScope("t", "mail", nullptr, nullptr);
    host_->settle();
    std::vector<std::string> asked;
    for (const WebRequest& request : server_.requests())
        asked.push_back(request.header("Authorization"));
    EXPECT_THAT(asked, ::testing::UnorderedElementsAre("Basic b25lOnM=", "Basic dHdvOnM="));
}

// Answers with what the test says, without any network.
class PretendedHttp : public HttpClient {
public:
    Result<HttpResponse> answer;
    int requests = 0;
    HttpTaskRef send(HttpRequest, HttpCompletion completion) override {
        ++requests;
        RunLoop::main().post([completion = std::move(completion), answer = answer] { completion(answer); });
        return nullptr;
    }
};

TEST_F(OAuthTest, BeingOfflineIsNoRefusalOfATokenRequest) {
    const auto http = std::make_shared<PretendedHttp>();
    const auto network = NetworkState::fixed(true);
    Platform::current().http = http;
    Platform::current().network = network;
    std::vector<std::string> ends;
    const auto refresh = [&] {
        AFOAuth2Manager("https://login.example", "c", "s")
            .authenticateUsingOAuthWithRefreshToken(
                "token", "old",
                [&](const AFOAuthCredential& credential) { ends.push_back(credential.accessToken().value_or("")); },
                [&](const std::optional<Error>& error) { ends.push_back(std::to_string(error.value().code)); });
        host_->settle();
    };
    http->answer = failure(kHttpErrorDomain, static_cast<int>(HttpError::CannotConnect), "The server is down.");
    refresh();
    EXPECT_THAT(ends, ElementsAre("-1004")) << "with a network the other side is to blame";

    for (const NetworkState::Facts& away :
         {NetworkState::Facts{}, {.isReachable = true, .isInterventionRequired = true}}) {
        ends.clear();
        network->set(away);
        http->answer = failure(kHttpErrorDomain, static_cast<int>(HttpError::SecureConnectionFailed), "Portal.");
        http->requests = 0;
        refresh();
        host_->advance(3600);
        EXPECT_THAT(ends, ::testing::IsEmpty());
        EXPECT_EQ(http->requests, 1);
        http->answer = HttpResponse{.status = 200, .body = R"({"access_token": "fresh"})"};
        network->set({.isReachable = true});
        host_->settle();
        EXPECT_THAT(ends, ElementsAre("fresh"));
    }
}

TEST_F(OAuthTest, FaultsOfTheCallerAreAssertions) {
    EXPECT_THROW(AFOAuth2Manager(std::nullopt, "c", "s"), AssertionFailure);
    EXPECT_THROW(AFOAuth2Manager("https://a.example", "c", std::nullopt), AssertionFailure);
    AFOAuth2Manager oauth("https://a.example", "c", "");
    oauth.setSecret(std::nullopt);
    EXPECT_EQ(oauth.secret(), "");
    EXPECT_THROW(oauth.authenticateUsingOAuthWithCode("t", "c", std::nullopt, nullptr, nullptr), AssertionFailure);
    EXPECT_THROW(oauth.authenticateUsingOAuthWithRefreshToken("t", std::nullopt, nullptr, nullptr), AssertionFailure);
    EXPECT_THAT(log_.messages(LogLevel::Error).back(), HasSubstr("Invalid parameter not satisfying: refreshToken"));
}

TEST_F(OAuthTest, ABearerTokenGoesIntoTheHeaderAndOthersDoNot) {
    AFHTTPRequestSerializer serializer;
    serializer.setAuthorizationHeaderFieldWithCredential(AFOAuthCredential::credentialWithOAuthToken("t", "mac"));
    EXPECT_EQ(serializer.valueForHTTPHeaderField("Authorization"), std::nullopt);
    serializer.setAuthorizationHeaderFieldWithCredential(AFOAuthCredential::credentialWithOAuthToken("t", "bearer"));
    EXPECT_THAT(serializer.valueForHTTPHeaderField("Authorization"), Optional(Eq("Bearer t")));
    serializer.setAuthorizationHeaderFieldWithCredential(AFOAuthCredential::credentialWithOAuthToken("u", "mac"));
    EXPECT_THAT(serializer.valueForHTTPHeaderField("Authorization"), Optional(Eq("Bearer t")));
}

TEST_F(OAuthTest, ParametersGoWhereTheMethodWantsThem) {
    AFHTTPSessionManager session(server_.url("/api/v1"));
    session.responseSerializer().removesKeysWithNullValues = true;
    answer_ = {.body = R"({"a": null, "b": [1]})"};
    Value got;
    const auto keep = [&](const Value& answer, const HttpResponse&) { got = answer; };
    session.GET("things", Dictionary{{"q", "a b&c"}, {"list", Array{1, true}}, {"map", Dictionary{{"k", "v"}}}}, keep,
                nullptr);
    host_->settle();
    EXPECT_EQ(got, Value(Dictionary{{"b", Array{1}}}));
    session.requestSerializer().form = AFHTTPRequestSerializer::Form::Json;
    session.PUT("/root", Dictionary{{"k", "v"}}, nullptr, nullptr);
    host_->settle();
    session.POST("part",
                 {{.name = "json", .content = "{}"},
                  {.name = "file", .fileName = "a\"\r\nb.txt", .mimeType = "text/plain", .content = "text"}},
                 nullptr, nullptr);
    host_->settle();
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].path, "/api/v1/things");
    EXPECT_EQ(requests[0].query, "list%5B%5D=1&list%5B%5D=1&map%5Bk%5D=v&q=a%20b%26c");
    EXPECT_EQ(requests[1].path + requests[1].body, R"(/root{"k":"v"})");
    const std::string type = requests[2].header("Content-Type");
    const std::string boundary = type.substr(type.find("boundary=") + 9);
    EXPECT_EQ(requests[2].body, "--" + boundary + "\r\nContent-Disposition: form-data; name=\"json\"\r\n\r\n{}\r\n--" +
                                    boundary +
                                    "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a%22%0D%0Ab.txt\""
                                    "\r\nContent-Type: text/plain\r\n\r\ntext\r\n--" +
                                    boundary + "--\r\n");
}

TEST_F(OAuthTest, TheNetworkIsAskedAndTellsOfChanges) {
    const auto network = NetworkState::fixed(false);
    Platform::current().network = network;
    const auto internet = Reachability::reachabilityForInternetConnection();
    EXPECT_FALSE(internet->isReachable());
    EXPECT_TRUE(Reachability::reachabilityWithHostName("localhost")->isReachable());
    std::vector<NetworkStatus> told;
    internet->setReachabilityBlock([&](Reachability& now) { told.push_back(now.currentReachabilityStatus()); });
    network->set({.isReachable = true});
    internet->startNotifier();
    network->set({.isReachable = true, .isInterventionRequired = true});
    EXPECT_TRUE(internet->isInterventionRequired());
    network->set({});
    EXPECT_THAT(told, ElementsAre(NetworkStatus::ReachableViaWiFi, NetworkStatus::NotReachable));
}

}  // namespace
}  // namespace qs
