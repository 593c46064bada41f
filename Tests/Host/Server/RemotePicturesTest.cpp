// Pictures on the web in a displayed message: when they are fetched, how, and what of it is shown.
#include <gmock/gmock.h>

#include <boost/json.hpp>

#include "BundleLoader.h"
#include "Calls.h"
#include "Foundation/RunLoop.h"
#include "HostSettings.h"
#include "Http/HttpClient.h"
#include "Images/ImageDecoder.h"
#include "MailApplication.h"
#include "MailRoutes.h"
#include "Platform.h"
#include "ResourceProxy.h"
#include "Settings/UserDefaults.h"
#include "Support/ScriptedWebServer.h"
#include "Support/TemporaryHost.h"
#include "Text/Base64.h"
#include "Viewer/ResourceLoad.h"
#include "Viewer/WebDocument.h"

namespace qs {
namespace {

namespace json = boost::json;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::SizeIs;

// 2 x 1 pixels.
constexpr std::string_view kPng =
    "iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAIAAAB7QOjdAAAADUlEQVR4nGP4zwAE/wEHAAH/4iOeWQAAAABJRU5ErkJggg==";
constexpr std::string_view kGif = "R0lGODlhAgABAPAAAP8AAAAA/ywAAAAAAgABAAACAkQKADs=";

std::string decoded(std::string_view base64) { return dataFromBase64String(base64).value(); }

class RemotePictures : public testing::Test {
protected:
    void start(bool allowsLoopback = true) {
        proxy_.reset();
        host_.reset();
        host_ = std::make_unique<TemporaryHost>(
            TemporaryHostOptions{.preparePlatform = [allowsLoopback](Platform& platform) {
                platform.http = HttpClient::make({.userAgent = "Test", .allowsLoopback = allowsLoopback});
                platform.imageDecoder = ImageDecoder::inProcess(QS_IMAGE_DECODER);
            }});
        proxy_ = std::make_unique<ResourceProxy>();
    }
    ~RemotePictures() override {
        proxy_.reset();
        host_.reset();
    }

    std::int64_t receive(std::string_view html, MailboxKind kind = MailboxKind::Inbox,
                         std::string_view from = "News <news@shop.example>") {
        const std::string content = "From: " + std::string(from) + "\r\nTo: ada@example.org\r\nSubject: News\r\n" +
                                    "Content-Type: text/html; charset=utf-8\r\n\r\n" + std::string(html) + "\r\n";
        const auto added =
            host_->library().add(*host_->library().mailbox("ada", kind, true), content, {}, host_->loop().now());
        EXPECT_TRUE(added) << added.error().description;
        host_->settle();
        return (*added)->libraryID();
    }
    std::string picture(std::string_view path) { return "<img src=\"" + web_.url(path) + "\">"; }

    struct Shown {
        std::string html, remote;
        std::int64_t blocked = -1;
    };
    Shown show(std::int64_t id, bool withPictures) {
        HttpServerRequest request{.method = "GET",
                                  .path = "/messages/" + std::to_string(id) + "/body",
                                  .query = withPictures ? "remote=1" : "remote=0"};
        std::optional<HttpServerResponse> answer;
        EXPECT_TRUE(
            answerMailRoute(host_->application(), host_->bundles(), *proxy_, request, [&](HttpServerResponse given) {
                EXPECT_FALSE(answer) << "twice";
                answer = std::move(given);
            }));
        host_->settle();
        if (!answer) return {};
        const auto body = json::parse(answer->body).as_object();
        return {std::string(body.at("html").as_string()), std::string(body.at("remote").as_string()),
                body.at("remoteBlocked").as_int64()};
    }
    std::vector<std::string> paths() const {
        std::vector<std::string> paths;
        for (const WebRequest& request : web_.requests())
            paths.push_back(request.path);
        return paths;
    }
    void alwaysShowPicturesOf(std::int64_t id) {
        PageMemory page;
        CallContext context{host_->application(), page};
        allCalls().find("message.alwaysShowPictures")->second(context, {{"id", id}});
    }

    std::map<std::string, WebAnswer> answers_{{"/a.png", {.body = decoded(kPng)}}};
    ScriptedWebServer web_{[this](const WebRequest& request) {
        const auto found = answers_.find(request.path);
        return found == answers_.end() ? WebAnswer{.status = 404} : found->second;
    }};
    std::unique_ptr<TemporaryHost> host_;
    std::unique_ptr<ResourceProxy> proxy_;
};

TEST_F(RemotePictures, OnlyWhatIsAPictureOfTheWebIsShown) {
    start();
    const std::string png = decoded(kPng);
    const auto to = [](std::string place) { return WebAnswer{.status = 302, .headers = {{"Location", place}}}; };
    struct Case {
        const char* why;
        WebAnswer answer;
        std::string type;  // of what is shown; empty: nothing
    };
    int number = 0;
    for (const Case& c : {
             Case{"a picture", {.body = png}, "png"},
             Case{"another kind", {.body = decoded(kGif)}, "gif"},
             Case{"told to be a text", {.headers = {{"Content-Type", "text/html"}}, .body = png}, "png"},
             Case{"a text told to be a picture", {.headers = {{"Content-Type", "image/png"}}, .body = "<p>"}, ""},
             Case{"a drawing, which can hold scripts",
                  {.headers = {{"Content-Type", "image/svg+xml"}},
                  .body = "<svg xmlns='http://www.w3.org/2000/svg' width='9' height='9'/>"},
                  ""},
             Case{"a picture cut short", {.body = png.substr(0, 40)}, ""},
             Case{"the beginning of one and then something else", {.body = png.substr(0, 8) + "<script>"}, ""},
             Case{"nothing", {.body = ""}, ""},
             Case{"missing, though with a picture", {.status = 404, .body = png}, ""},
             Case{"too large", {.body = png + std::string(ResourceProxy::kMostBytesOfPicture, ' ')}, ""},
             Case{"a server that hangs up", {.hangsUp = true}, ""},
             Case{"elsewhere", to("/a.png"), "png"},
             Case{"elsewhere without an end", to("/endless"), ""},
             Case{"elsewhere on the disk", to("file:///etc/hostname"), ""},
             Case{"elsewhere with a password",
                  to("http://ada:s3cret@127.0.0.1:" + std::to_string(web_.port()) + "/a.png"), ""},
         }) {
        const std::string path = "/" + std::to_string(++number);
        answers_[path] = c.answer;
        answers_["/endless"] = to("/endless");
        const Shown shown = show(receive("<p>Hello</p>" + picture(path)), true);
        EXPECT_THAT(shown.html, HasSubstr("<p>Hello</p>")) << c.why;
        EXPECT_EQ(shown.blocked, c.type.empty() ? 1 : 0) << c.why;
        EXPECT_EQ(shown.html.find("data:image/" + c.type + ";base64,") != std::string::npos, !c.type.empty()) << c.why;
        EXPECT_THAT(shown.html, Not(HasSubstr("http"))) << c.why;
    }
    EXPECT_LE(std::ranges::count(paths(), "/endless"), ResourceProxy::kMostRedirects + 1);
}

TEST_F(RemotePictures, TheRequestTellsNothingOfThePerson) {
    start();
    answers_["/first"] = {.status = 302, .headers = {{"Location", "/a.png"}, {"Set-Cookie", "id=1; Path=/"}}};
    show(receive(picture("/first?for=ada#part")), true);
    ASSERT_THAT(paths(), ElementsAre("/first", "/a.png"));
    for (const WebRequest& request : web_.requests()) {
        EXPECT_EQ(request.method, "GET");
        for (const char* name : {"Cookie", "Authorization", "Referer", "Origin", "Accept-Language", "From"})
            EXPECT_FALSE(request.has(name)) << name;
        EXPECT_EQ(request.header("User-Agent"), "Mozilla/5.0");
    }
}

TEST_F(RemotePictures, StayAwayUntilTheyAreWantedAndAlwaysInJunk) {
    start();
    struct Case {
        const char* why;
        MailboxKind kind;
        const char* from;
        const char* remote;
    };
    alwaysShowPicturesOf(receive("a", MailboxKind::Inbox, "Ben <Ben@Example.org>"));
    alwaysShowPicturesOf(receive("a", MailboxKind::Inbox, "ben@example.org"));
    EXPECT_THAT(UserDefaults::suite("")->objectForKey(kRemotePictureSenders).array(), SizeIs(1)) << "once";
    for (const Case& c :
         {Case{"of a stranger", MailboxKind::Inbox, "news@shop.example", "ask"},
          Case{"of a sender who is listed", MailboxKind::Inbox, "B. <BEN@example.org>", "always"},
          Case{"of two, one of them listed", MailboxKind::Inbox, "ben@example.org, x@y.example", "ask"},
          Case{"a name that looks like one", MailboxKind::Inbox, "\"ben@example.org\" <x@y.example>", "ask"},
          Case{"junk of a sender who is listed", MailboxKind::Junk, "ben@example.org", "never"}}) {
        const auto id = receive(picture("/a.png") + picture("/b.png"), c.kind, c.from);
        const Shown shown = show(id, false);
        EXPECT_EQ(shown.remote, c.remote) << c.why;
        EXPECT_EQ(shown.blocked, 2) << c.why;
        EXPECT_THAT(paths(), IsEmpty()) << c.why;
        if (c.kind == MailboxKind::Junk) {
            EXPECT_EQ(show(id, true).blocked, 2) << c.why;
        }
    }
    EXPECT_THAT(paths(), IsEmpty());
    host_->restart();
    proxy_ = std::make_unique<ResourceProxy>();
    EXPECT_TRUE(showsRemotePicturesOf("ben@example.org")) << "also after a restart";
}

TEST_F(RemotePictures, NothingLeadsIntoThePersonsOwnNetworkButWhatThePersonNamed) {
    start(false);
    const std::string server = "127.0.0.1:" + std::to_string(web_.port());
    ScriptedWebServer other([](const WebRequest&) { return WebAnswer{.body = decoded(kPng)}; });
    answers_["/away"] = {.status = 302, .headers = {{"Location", other.url("/a.png")}}};
    const auto id = receive(picture("/a.png") + picture("/away"));
    EXPECT_EQ(show(id, true).blocked, 2);
    EXPECT_EQ(web_.connections(), 0);
    UserDefaults::suite("")->setObject(Array{server}, kLocalPictureServers);
    EXPECT_EQ(show(id, true).blocked, 1);
    EXPECT_THAT(paths(), testing::UnorderedElementsAre("/a.png", "/away"));
    EXPECT_EQ(other.connections(), 0) << "a redirect is a request like any other";
}

TEST_F(RemotePictures, WhatWasHadForAMessageIsNotAskedForAgain) {
    start();
    const auto id = receive(picture("/a.png") + picture("/a.png") + picture("/late.png"));
    EXPECT_EQ(show(id, true).blocked, 1);
    EXPECT_THAT(paths(), testing::UnorderedElementsAre("/a.png", "/late.png"));
    answers_["/late.png"] = {.body = decoded(kGif)};
    EXPECT_EQ(show(id, true).blocked, 0) << "what failed is tried again";
    EXPECT_EQ(show(id, true).blocked, 0);
    EXPECT_THAT(paths(), SizeIs(3));
    show(receive(picture("/a.png")), true);
    EXPECT_THAT(paths(), SizeIs(4)) << "another message is another matter";
}

TEST_F(RemotePictures, AMessageLoadsNoMoreThanItMay) {
    start();
    std::string html;
    for (std::size_t i = 0; i < ResourceProxy::kMostPictures + 20; ++i)
        html += picture("/" + std::to_string(i));
    EXPECT_EQ(show(receive(html), true).blocked, static_cast<std::int64_t>(ResourceProxy::kMostPictures + 20));
    EXPECT_THAT(paths(), SizeIs(ResourceProxy::kMostPictures));
}

// Takes requests and never answers; says how many were given up.
class SilentClient : public HttpClient {
public:
    struct Waiting : HttpTask {
        explicit Waiting(int& cancelled) : cancelled_(cancelled) {}
        void cancel() override { ++cancelled_; }
        int& cancelled_;
    };
    HttpTaskRef send(HttpRequest, HttpCompletion) override { return std::make_shared<Waiting>(cancelled); }
    int cancelled = 0;
};

TEST_F(RemotePictures, TheTextComesAfterHalfAMinuteWhateverServersDo) {
    start();
    const auto silent = std::make_shared<SilentClient>();
    const auto id = receive(picture("/a.png") + picture("/stalls"));
    EXPECT_EQ(show(id, true).blocked, 1);
    Platform::current().http = silent;
    EXPECT_EQ(show(id, true).blocked, -1) << "it waits";
    proxy_.reset();
    EXPECT_EQ(silent->cancelled, 1) << "with the proxy go its requests";
    host_->advance(60);

    proxy_ = std::make_unique<ResourceProxy>();
    std::optional<std::size_t> came;
    proxy_->load(id, std::make_shared<WebDocument>(), {"https://x.example/1", "https://x.example/2"},
                 [&](const ResourceProxy::Pictures& pictures) { came = pictures.size(); });
    host_->advance(29);
    EXPECT_FALSE(came);
    host_->advance(2);
    EXPECT_EQ(came, 0u);
    EXPECT_EQ(silent->cancelled, 3);
}

using LoadOperation = Operation<std::optional<ResourceRequest>(HostObject*, HostObject*, const ResourceRequest&,
                                                               const ResourceResponse*, HostObject*)>;

TEST_F(RemotePictures, WhoStandsInFrontOfALoadCanDropItOrSendItElsewhere) {
    start();
    answers_["/moved"] = {.status = 301, .headers = {{"Location", "/secret/late.png"}}};
    std::vector<std::string> seen;
    Class* controller = NSClassFromString("WebMessageController");
    ASSERT_NE(controller, nullptr);
    const LoadOperation test{"test_willSendRequest"};
    controller->add(test,
                    [&](HostObject& self, HostObject* view, HostObject* resource, const ResourceRequest& request,
                        const ResourceResponse* redirect, HostObject* source) -> std::optional<ResourceRequest> {
                        std::string_view path = request.absoluteString;
                        path.remove_prefix(web_.url("").size());
                        seen.push_back((redirect ? std::to_string(redirect->status) + " " : "") + std::string(path));
                        EXPECT_TRUE(source && source->isKindOf("MUIWebDocument"));
                        if (path.starts_with("/secret")) return std::nullopt;
                        if (path == "/throws") throw std::runtime_error("a fault of a plug-in");
                        if (path == "/other") return ResourceRequest{web_.url("/a.png")};
                        return test(self, view, resource, request, redirect, source);
                    });
    ASSERT_TRUE(controller->jr_swizzleMethod(resource_load_delegate::webViewResourceWillSendRequest.selector(),
                                             test.selector()));
    const Shown shown = show(receive(picture("/a.png") + picture("/other") + picture("/secret/1.png") +
                                     picture("/moved") + picture("/throws")),
                             true);
    EXPECT_EQ(shown.blocked, 3);
    EXPECT_THAT(paths(), testing::UnorderedElementsAre("/a.png", "/a.png", "/moved"));
    EXPECT_THAT(seen, testing::UnorderedElementsAre("/a.png", "/other", "/secret/1.png", "/moved", "/throws",
                                                    "301 /secret/late.png"));
}

}  // namespace
}  // namespace qs
