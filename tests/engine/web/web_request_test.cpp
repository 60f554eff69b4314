/*
 * Drives WebClient and WebRequest end to end against real loopback servers: a shared nginx over
 * HTTPS, a TCP server that never answers, and an HTTPS server that misbehaves on purpose. Nothing
 * completes by itself: a request moves on only while Poll runs, which the tests do through Pump, a
 * hand-written frame loop or an engine system. The suite fixture owns one directory tree, two
 * certificate authorities and the servers, and these live across its tests, so files written by
 * one test stay visible to the next. Tests with file and jar URLs or reachability alone need no
 * server and stand outside the fixture.
 */
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/core/game_object.h"
#include "engine/core/routine.h"
#include "engine/files/file_util.h"
#include "engine/net/reachability.h"
#include "engine/web/web_request.h"
#include "engine/zip/zip_writer.h"
#include "tests/common/engine_fixture.h"
#include "tests/common/hostile_https_server.h"
#include "tests/common/loopback_nginx.h"
#include "tests/common/silent_tcp_server.h"
#include "tests/common/temp_dir.h"
#include "tests/common/test_ca.h"

namespace {

using engine::WebClient;
using engine::WebRequest;
using engine::WebResult;
using vantrok::test::TempDir;

// Polls like a frame loop (about 1 ms a frame) until every request is done; false when that takes
// longer than seconds.
bool Pump(WebClient& client, const std::vector<const WebRequest*>& requests, double seconds = 20,
          const std::function<void()>& eachFrame = {}) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        client.Poll();
        if (eachFrame) {
            // Runs after Poll and before the done check, so the last call sees the finished state.
            // GetReportsProgressUpToOne relies on this when it expects its last sample to be
            // exactly 1.
            eachFrame();
        }
        // Checked only after a Poll, so even an empty list costs one frame before Pump returns
        // true.
        bool done = true;
        for (const WebRequest* request : requests) {
            done = done && request->IsDone();
        }
        if (done) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

bool Contains(const std::string& text, std::string_view needle) {
    return text.find(needle) != std::string::npos;
}

// Predictable text in which a shifted or repeated block shows. 7 and 26 share no factor, so within
// a 4096-byte block each run of 26 bytes holds every letter once, and i / 4096 moves the sequence
// on by one letter per block. Index 0 gives 'a', index 1 gives 'h', and index 4096 gives 28673 %
// 26 = 21, 'v'.
std::string Pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
    }
    return bytes;
}

// One CA, one nginx over a small tree for the whole suite; a second authority that nobody trusts.
class WebRequestTest : public testing::Test {
protected:
    // The order matters: the directory has to exist before the authorities and files that go into
    // it, and the silent server before nginx, whose configuration names its port.
    static void SetUpTestSuite() {
        s_dir = new TempDir("web");
        s_silent = new vantrok::test::SilentTcpServer; // behind /stalled: answers nothing
        s_trusted = new vantrok::test::TestCertificateAuthority(s_dir->Path(), "trusted-ca");
        s_untrusted = new vantrok::test::TestCertificateAuthority(s_dir->Path(), "other-ca");
        // Only the address: a request to "localhost" is a host-name mismatch.
        vantrok::test::ServerCertificate cert = s_trusted->Issue("server", "IP:127.0.0.1");
        s_dir->Write("www/hello.txt", "hello over https\n");
        s_dir->Write("www/medium.bin", Pattern(1 << 20));
        // Created empty and then stretched to 64 MiB (67108864 bytes), which reads as zeros
        // without the test having to write them. The slow locations then need about a minute to
        // send it, so a test can act while it is still on its way.
        std::string big = *s_dir / "www/big.bin";
        s_dir->Write("www/big.bin", "");
        ASSERT_EQ(::truncate(big.c_str(), 64 << 20), 0);
        // In the format string {0} is the www directory and {1} the silent server's port; doubled
        // braces come out as single ones for nginx. The slow locations are aliases for the same
        // tree, so /slow/medium.bin is /medium.bin at a limited rate. With etag off, /slow-dated/
        // leaves Last-Modified as the only validator. The proxy timeout of 60s is longer than the
        // tests pump, so nginx does not end a stalled request first.
        s_nginx = new vantrok::test::LoopbackNginx({
            .root = *s_dir / "www",
            .certFile = cert.certFile,
            .keyFile = cert.keyFile,
            .extraConfig = fmt::format(R"(
        location /slow/ {{ alias {0}/; limit_rate 1m; }}
        location /slow-dated/ {{ alias {0}/; limit_rate 1m; etag off; }}
        location = /redirect {{ return 302 /hello.txt; }}
        location = /loop {{ return 302 /loop; }}
        location = /to-http {{ return 302 http://127.0.0.1:1/hello.txt; }}
        location = /no-location {{ return 300 "pick one"; }}
        location = /stalled {{ proxy_pass http://127.0.0.1:{1}; proxy_read_timeout 60s; }})",
                                       *s_dir / "www", s_silent->Port()),
        });
    }
    // Nginx goes first, while the directory it serves and the server it proxies to still exist.
    static void TearDownTestSuite() {
        delete s_nginx;
        delete s_untrusted;
        delete s_trusted;
        delete s_dir;
        delete s_silent;
    }

    static std::string Url(std::string_view path) { return s_nginx->Url(path); }
    // The server's certificate comes from this authority, so a client with these settings can
    // complete a handshake with s_nginx.
    static engine::WebClientSettings Trusting() { return {.caFile = s_trusted->CertFile()}; }

    // Created in SetUpTestSuite and deleted in TearDownTestSuite, not per test. A test that adds
    // files to the tree should give them names of its own.
    static TempDir* s_dir;
    static vantrok::test::TestCertificateAuthority* s_trusted;
    static vantrok::test::TestCertificateAuthority* s_untrusted;
    static vantrok::test::LoopbackNginx* s_nginx;
    static vantrok::test::SilentTcpServer* s_silent;
};

TempDir* WebRequestTest::s_dir = nullptr;
vantrok::test::TestCertificateAuthority* WebRequestTest::s_trusted = nullptr;
vantrok::test::TestCertificateAuthority* WebRequestTest::s_untrusted = nullptr;
vantrok::test::SilentTcpServer* WebRequestTest::s_silent = nullptr;
vantrok::test::LoopbackNginx* WebRequestTest::s_nginx = nullptr;

TEST_F(WebRequestTest, GetReportsProgressUpToOne) {
    WebClient client(Trusting());
    auto request = client.Get(Url("/slow/medium.bin"));
    // One sample per frame, the last of them taken on the frame that finished the request.
    std::vector<float> seen;
    ASSERT_TRUE(Pump(client, {request.get()}, 20, [&] { seen.push_back(request->Progress()); }));
    ASSERT_TRUE(request->Succeeded()) << request->Error();
    EXPECT_EQ(request->ResponseCode(), 200);
    EXPECT_EQ(request->Text(), Pattern(1 << 20));
    EXPECT_EQ(request->Progress(), 1.0f);
    EXPECT_EQ(request->Error(), "");
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 1.0f);
    // Equal neighbours count as sorted: progress may stand still for a frame but must not fall.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    // At 1 MB/s the megabyte takes about a second: progress must move in between.
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](float p) { return p > 0 && p < 1; }));
    // The handle is still held here, so the count covers transfers in flight and not requests that
    // still exist.
    EXPECT_EQ(client.ActiveCount(), 0u);
}

TEST_F(WebRequestTest, HeadReportsTheHeaders) {
    WebClient client(Trusting());
    auto head = client.Head(Url("/medium.bin"));
    ASSERT_TRUE(Pump(client, {head.get()}));
    ASSERT_TRUE(head->Succeeded()) << head->Error();
    EXPECT_EQ(head->Header("Content-Length"), std::to_string(1 << 20));
    // Header names match in any case, and a header the server did not send gives nullopt, not an
    // empty string. The length is that of the body a GET would bring, 1048576, while the body
    // itself stays empty.
    EXPECT_EQ(head->Header("content-LENGTH"), std::to_string(1 << 20));
    EXPECT_EQ(head->Header("X-Missing"), std::nullopt);
    EXPECT_TRUE(head->Bytes().empty());
}

TEST_F(WebRequestTest, HttpErrorsAndRedirects) {
    WebClient client(Trusting());
    // All five are in flight together on one client, so the outcome of one must not leak into
    // another.
    auto missing = client.Get(Url("/no/such/file.txt"));
    auto redirected = client.Get(Url("/redirect"));
    auto loop = client.Get(Url("/loop"));
    auto toHttp = client.Get(Url("/to-http"));
    auto nowhere = client.Get(Url("/no-location"));
    ASSERT_TRUE(
        Pump(client, {missing.get(), redirected.get(), loop.get(), toHttp.get(), nowhere.get()}));

    // ProtocolError means that the server answered with a status that is no success. The code, the
    // reason phrase and the body all stay readable.
    EXPECT_EQ(missing->Result(), WebResult::ProtocolError);
    EXPECT_EQ(missing->ResponseCode(), 404);
    EXPECT_EQ(missing->Error(),
              fmt::format("Failed to GET '{}': HTTP 404 Not Found", Url("/no/such/file.txt")));
    EXPECT_TRUE(Contains(missing->Text(), "404")); // the server's error page is kept

    ASSERT_TRUE(redirected->Succeeded()) << redirected->Error();
    EXPECT_EQ(redirected->Text(), "hello over https\n");

    // Unlike the 404, a redirect chain that never reaches a final answer counts as
    // ConnectionError.
    EXPECT_EQ(loop->Result(), WebResult::ConnectionError);
    EXPECT_TRUE(Contains(loop->Error(), "redirects")) << loop->Error();
    EXPECT_EQ(toHttp->Result(), WebResult::ConnectionError) << toHttp->Error();
    // A redirect that gives nowhere to go is no answer.
    EXPECT_EQ(nowhere->Result(), WebResult::ProtocolError);
    EXPECT_EQ(nowhere->ResponseCode(), 300);
    EXPECT_EQ(nowhere->Error(),
              fmt::format("Failed to GET '{}': HTTP 300 without a Location to follow",
                          Url("/no-location")));
}

// In each case the handshake has to fail before any HTTP is spoken, hence code 0 and an empty
// body. Only the CA file and the host in the URL vary.
TEST_F(WebRequestTest, CertificatesThatDoNotCheckOutAreRefused) {
    struct Case {
        const char* label;
        std::string caFile;
        std::string host;
        // A part of the error text, chosen so that the message names the culprit: the host that
        // did not match, or the CA file that could not be found.
        const char* reason;
    };
    const Case cases[] = {
        {"authority not trusted", s_untrusted->CertFile(), "127.0.0.1", "certificate"},
        {"only the system's authorities", "", "127.0.0.1", "certificate"},
        {"host name mismatch", s_trusted->CertFile(), "localhost", "localhost"},
        {"CA file missing", *s_dir / "none.pem", "127.0.0.1", "none.pem"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new client per case, so no open connection or setting carries over from the one
        // before.
        WebClient client({.caFile = c.caFile});
        auto request = client.Get(s_nginx->Url("/hello.txt", c.host));
        ASSERT_TRUE(Pump(client, {request.get()}));
        EXPECT_EQ(request->Result(), WebResult::ConnectionError);
        EXPECT_EQ(request->ResponseCode(), 0);
        EXPECT_TRUE(request->Bytes().empty());
        EXPECT_TRUE(Contains(request->Error(), c.reason)) << request->Error();
    }
    // The same client trusts the server once the setting names the right authority, and stops
    // when it no longer does: a connection left open from before must not carry the old trust.
    WebClient client({.caFile = s_untrusted->CertFile()});
    for (const std::string& caFile :
         {s_trusted->CertFile(), s_untrusted->CertFile(), std::string(), s_trusted->CertFile()}) {
        SCOPED_TRACE("CA file '" + caFile + "'");
        // The client starts with the wrong authority and is switched four times; only the first
        // and the last switch may succeed. The second would wrongly pass if the connection opened
        // under the first were used again, and the last shows that a refusal does not stick.
        client.SetCaFile(caFile);
        auto request = client.Get(Url("/hello.txt"));
        ASSERT_TRUE(Pump(client, {request.get()}));
        EXPECT_EQ(request->Succeeded(), caFile == s_trusted->CertFile()) << request->Error();
    }
}

TEST_F(WebRequestTest, OtherSchemesAndNoNetworkFailLikeAnUnreachableServer) {
    WebClient client(Trusting());
    std::vector<std::shared_ptr<WebRequest>> requests;
    // The order of requests has to match reasons below, which is read by the same index.
    for (std::string url : {fmt::format("http://127.0.0.1:{}/hello.txt", s_nginx->Port()),
                            std::string("ftp://127.0.0.1/x"), std::string("no url at all")}) {
        requests.push_back(client.Get(url));
    }
    EXPECT_FALSE(requests[0]->IsDone()); // completes on the next poll, like any request
    {
        // Only the call to Get happens while offline; the polling comes after the scope has ended.
        // The request must fail all the same, so reachability is judged when a request is made and
        // not when it is polled.
        engine::ScopedReachability offline(engine::NetworkReachability::NotReachable);
        requests.push_back(client.Get(Url("/hello.txt")));
    }
    // Kept out of requests because it is expected to succeed and has no entry in reasons.
    auto afterwards = client.Get(Url("/hello.txt"));
    std::vector<const WebRequest*> all;
    for (const auto& request : requests) {
        all.push_back(request.get());
    }
    all.push_back(afterwards.get());
    ASSERT_TRUE(Pump(client, all));

    const char* reasons[] = {"unsupported URL scheme 'http' (https, file and jar only)",
                             "unsupported URL scheme 'ftp' (https, file and jar only)", "not a URL",
                             "the network is not reachable"};
    for (size_t i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE(requests[i]->Url());
        EXPECT_EQ(requests[i]->Result(), WebResult::ConnectionError);
        EXPECT_EQ(requests[i]->ResponseCode(), 0);
        EXPECT_EQ(requests[i]->Error(),
                  fmt::format("Failed to GET '{}': {}", requests[i]->Url(), reasons[i]));
    }
    EXPECT_TRUE(afterwards->Succeeded()) << afterwards->Error(); // the network came back
}

TEST_F(WebRequestTest, ServerThatNeverAnswersTimesOut) {
    // The TCP connection is accepted but the TLS handshake gets no reply, so the request's own
    // time limit of 0.5 seconds has to end it.
    vantrok::test::SilentTcpServer silent;
    WebClient client(Trusting());
    auto request = client.Get(fmt::format("https://127.0.0.1:{}/appversion.json", silent.Port()),
                              {.timeoutSeconds = 0.5});
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(Pump(client, {request.get()}, 10));
    // The lower bound shows that the request waited and did not fail early for another reason. It
    // leaves 50 ms of slack because the clock is read only after Get has returned.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(450));
    EXPECT_EQ(request->Result(), WebResult::TimedOut);
    // One form whichever stage libcurl was in when the time ran out.
    EXPECT_TRUE(request->Error().starts_with(
        fmt::format("Failed to GET '{}': timed out (", request->Url())))
        << request->Error();
    // Exactly one connection: the client did reach the server, and did not try again after the
    // timeout.
    EXPECT_EQ(silent.Accepted(), 1);
}

// The connection is up and the request sent, then nothing comes: the stall limit ends it.
TEST_F(WebRequestTest, ATransferThatStallsTimesOut) {
    // No total time limit is set on the request, so it is floorSeconds that has to end it, well
    // within the 20 seconds Pump allows.
    WebClient client({.caFile = s_trusted->CertFile(), .floorSeconds = 1});
    auto request = client.Get(Url("/stalled"));
    ASSERT_TRUE(Pump(client, {request.get()}, 20));
    EXPECT_EQ(request->Result(), WebResult::TimedOut);
    EXPECT_TRUE(request->Error().starts_with(
        fmt::format("Failed to GET '{}': timed out (", request->Url())))
        << request->Error();
    // A slow transfer that keeps moving is not a stall.
    auto slow = client.Get(Url("/slow/medium.bin"));
    ASSERT_TRUE(Pump(client, {slow.get()}, 20));
    EXPECT_TRUE(slow->Succeeded()) << slow->Error();
}

TEST_F(WebRequestTest, AbortAbandonAndShutDownInTheMiddleOfADownload) {
    // Held by pointer so that the test can destroy the client while a request is still running.
    auto client = std::make_unique<WebClient>(Trusting());
    // Waits until some of the 64 MiB have arrived (the slow path sends 1 MB a second).
    auto waitForBytes = [&](const WebRequest& request) {
        // Bounded at 20000 frames of at least 1 ms, so a server that sends nothing fails the test
        // after some 20 seconds and does not hang it.
        for (int frame = 0; frame < 20000 && request.DownloadedBytes() == 0; ++frame) {
            client->Poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Also false when the request has already ended, because the steps that follow need a
        // transfer still in progress.
        return request.DownloadedBytes() > 0 && !request.IsDone();
    };

    auto aborted = client->Get(Url("/slow/big.bin"));
    ASSERT_TRUE(waitForBytes(*aborted));
    float before = aborted->Progress();
    EXPECT_GT(before, 0.0f);
    // A tenth of the file is 6.4 MiB, over six seconds at the limited rate, so the first bytes to
    // arrive stay far below it.
    EXPECT_LT(before, 0.1f);
    aborted->Abort();
    // There is no Poll between Abort and these checks: the result is set at once, and the bytes
    // that had arrived are dropped.
    EXPECT_EQ(aborted->Result(), WebResult::Aborted);
    EXPECT_EQ(aborted->Error(), fmt::format("Failed to GET '{}': aborted", Url("/slow/big.bin")));
    EXPECT_TRUE(aborted->Bytes().empty());

    auto abandoned = client->Get(Url("/slow/big.bin"));
    ASSERT_TRUE(waitForBytes(*abandoned));
    abandoned.reset(); // nothing may write into it from here on
    // Again without a Poll. Dropping the last handle ends the transfer, so the client must not
    // keep a request alive on its own. The aborted request no longer counts either, though its
    // handle still exists.
    EXPECT_EQ(client->ActiveCount(), 0u);

    auto outlives = client->Get(Url("/slow/big.bin"));
    ASSERT_TRUE(waitForBytes(*outlives));
    // The small file completes while the large one is still being sent, so transfers run side by
    // side and do not queue.
    auto hello = client->Get(Url("/hello.txt"));
    ASSERT_TRUE(Pump(*client, {hello.get()}));
    EXPECT_TRUE(hello->Succeeded()) << hello->Error();
    // Destroying the client settles what is still running as Aborted. The handle outlives the
    // client and can still be read.
    client.reset();
    EXPECT_EQ(outlives->Result(), WebResult::Aborted);
    EXPECT_TRUE(Contains(outlives->Error(), "shut down")) << outlives->Error();
}

// A streamed download cut short (here by its time limit) asks for the rest under the validator
// the server sent, a strong ETag or else Last-Modified; a file the server has changed meanwhile
// comes whole, and one that was already complete is not sent again.
TEST_F(WebRequestTest, StreamedDownloadsResumeUnderTheServersValidator) {
    struct Case {
        const char* label;
        const char* prefix;
        const char* validatorStart; // an ETag is quoted; a date starts with the weekday
    };
    const Case cases[] = {{"ETag", "/slow/", "\""}, {"Last-Modified", "/slow-dated/", ""}};
    // 3 MiB take about three seconds at the limited rate, so the 1.2 second limit below cuts the
    // transfer somewhere in the middle.
    const size_t size = 3 << 20;
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A name of its own for each case keeps the local files and the access log lines of the
        // two apart.
        const std::string name = fmt::format("resume-{}.bin", index++);
        s_dir->Write("www/" + name, Pattern(size));
        const std::string url = Url(std::string(c.prefix) + name);
        const std::string file = *s_dir / ("downloads/" + name);
        ASSERT_TRUE(engine::CreateDirectories(*s_dir / "downloads"));
        WebClient client(Trusting());
        // Starts or continues the download, lets the time limit cut it and returns the size of
        // what stayed on disk. It uses EXPECT because ASSERT needs a function that returns void;
        // callers assert on the size instead.
        auto interrupt = [&] {
            auto cut = client.Get(url, {.timeoutSeconds = 1.2, .file = file});
            EXPECT_TRUE(Pump(client, {cut.get()}));
            EXPECT_EQ(cut->Result(), WebResult::TimedOut) << cut->Error();
            return engine::FileSize(file).value_or(0);
        };

        // Has to lie strictly between nothing and everything, or the next request would not be a
        // resume.
        const uint64_t kept = interrupt();
        ASSERT_GT(kept, 0u);
        ASSERT_LT(kept, size);
        // The validator is kept in a file beside the download, so a later request can resume from
        // the disk alone.
        auto validator = engine::ReadFileText(WebRequest::ValidatorFile(file));
        ASSERT_TRUE(validator);
        EXPECT_TRUE(validator->starts_with(c.validatorStart)) << *validator;
        // The check above proves nothing for the date, whose expected start is empty. This one
        // does: the validator must begin with a quote for the ETag and must not for the date. A
        // weak ETag begins with W/ and would fail here too.
        EXPECT_EQ(validator->starts_with("\""), std::string(c.validatorStart) == "\"");

        auto rest = client.Get(url, {.file = file});
        ASSERT_TRUE(Pump(client, {rest.get()}));
        ASSERT_TRUE(rest->Succeeded()) << rest->Error();
        EXPECT_EQ(rest->ResponseCode(), 206);
        EXPECT_TRUE(rest->Bytes().empty());
        // Counts the part already on disk as well. If 1258291 bytes were kept, the server sends
        // the other 1887437 and the count still ends at 3145728.
        EXPECT_EQ(rest->DownloadedBytes(), size);
        EXPECT_EQ(engine::ReadFileText(file).value_or(""), Pattern(size));
        const std::string uri = std::string(c.prefix) + name;
        // The log proves what the result cannot: that the range began exactly at the kept size and
        // carried the saved validator as If-Range.
        EXPECT_TRUE(
            Contains(s_nginx->AccessLog(),
                     fmt::format("GET {} 206 range=bytes={}- if_range={}", uri, kept, *validator)))
            << s_nginx->AccessLog();

        // Complete already: the server answers that the range is past the end, and that is all.
        auto again = client.Get(url, {.file = file});
        ASSERT_TRUE(Pump(client, {again.get()}));
        EXPECT_TRUE(again->Succeeded()) << again->Error();
        EXPECT_EQ(engine::ReadFileText(file).value_or(""), Pattern(size));
        // The last byte has offset 3145727, so a range from 3145728 cannot be met and the server
        // answers 416. The request still counts as a success and the file stays as it was.
        EXPECT_TRUE(
            Contains(s_nginx->AccessLog(), fmt::format("GET {} 416 range=bytes={}-", uri, size)));

        // The server's file changes between two tries: the second gets all of the new one.
        WebRequest::DiscardDownload(file);
        // Needs the discard just before it: with the complete file still there, the request would
        // succeed at once and there would be nothing to interrupt.
        ASSERT_GT(interrupt(), 0u);
        // Longer by 4096 bytes and reversed, so old bytes left at the front would spoil the
        // comparison even if the size came out right.
        std::string changed = Pattern(size + 4096);
        std::reverse(changed.begin(), changed.end());
        // The interrupted tries have taken well over a second since the file was first written, so
        // its Last-Modified differs too, although HTTP dates count whole seconds.
        s_dir->Write("www/" + name, changed);
        auto whole = client.Get(url, {.file = file});
        ASSERT_TRUE(Pump(client, {whole.get()}));
        ASSERT_TRUE(whole->Succeeded()) << whole->Error();
        // 200 and not 206: the validator no longer matches, so If-Range makes the server ignore
        // the range and send the whole file.
        EXPECT_EQ(whole->ResponseCode(), 200);
        // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of text.
        EXPECT_TRUE(engine::ReadFileText(file).value_or("") == changed);
    }
}

// The server goes away in the middle (its process ends and the connection drops); the same file
// from the next server process is resumed where the first one stopped.
TEST_F(WebRequestTest, AStreamedDownloadResumesAfterTheConnectionDropped) {
    vantrok::test::ServerCertificate cert = s_trusted->Issue("dropping", "IP:127.0.0.1");
    const size_t size = 3 << 20;
    s_dir->Write("dropped/archive.zip", Pattern(size));
    const std::string file = *s_dir / "dropped.zip";
    // Both server processes use the same options over the same untouched file. Nginx builds its
    // ETag from modification time and size, so the validator saved from the first is still good
    // for the second.
    vantrok::test::NginxOptions options{.root = *s_dir / "dropped",
                                        .certFile = cert.certFile,
                                        .keyFile = cert.keyFile,
                                        .extraConfig = "limit_rate 1m;"};
    WebClient client(Trusting());
    auto first = std::make_unique<vantrok::test::LoopbackNginx>(options);
    auto cut = client.Get(first->Url("/archive.zip"), {.file = file});
    // Waits for at least 786432 bytes, a quarter of the file, before the server is taken away.
    for (int frame = 0; frame < 20000 && cut->DownloadedBytes() < size / 4; ++frame) {
        client.Poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(cut->IsDone()) << cut->Error();
    first.reset(); // nginx closes the connection on its way out
    ASSERT_TRUE(Pump(client, {cut.get()}));
    // A lost connection is ConnectionError, not TimedOut, and what had arrived stays on disk for
    // the next try.
    EXPECT_EQ(cut->Result(), WebResult::ConnectionError) << cut->Error();
    const uint64_t kept = engine::FileSize(file).value_or(0);
    ASSERT_GE(kept, size / 4);
    ASSERT_LT(kept, size);
    vantrok::test::LoopbackNginx second(options);
    auto rest = client.Get(second.Url("/archive.zip"), {.file = file});
    ASSERT_TRUE(Pump(client, {rest.get()}));
    ASSERT_TRUE(rest->Succeeded()) << rest->Error();
    EXPECT_EQ(rest->ResponseCode(), 206);
    EXPECT_EQ(engine::ReadFileText(file).value_or(""), Pattern(size));
    EXPECT_TRUE(
        Contains(second.AccessLog(), fmt::format("GET /archive.zip 206 range=bytes={}-", kept)))
        << second.AccessLog();
}

// Every body has a bound: the cap on memory (announced or not), the cap on a streamed file and the
// free space beside it, the floor rate against a server that drips, a connection dropped halfway;
// each fails with its cause and keeps nothing it should not.
TEST_F(WebRequestTest, HostileServersMeetTheBounds) {
    vantrok::test::ServerCertificate cert = s_trusted->Issue("hostile", "IP:127.0.0.1");
    using Kind = vantrok::test::HostileAnswer::Kind;
    // Each path gets its own misbehaviour. /vast announces 2^60 bytes, more than a disk has free,
    // so it can be refused on the announced length alone. /drip has to stay slower than the floor
    // rate set below, or its case would complete and not time out.
    vantrok::test::HostileHttpsServer hostile(
        cert.certFile, cert.keyFile,
        {{"/endless", {.kind = Kind::Endless}},
         {"/unannounced", {.kind = Kind::Bytes, .body = Pattern(100000), .announceLength = false}},
         {"/drip",
          {.kind = Kind::Drip, .body = Pattern(1000), .interval = std::chrono::milliseconds(50)}},
         {"/drop", {.kind = Kind::Drop, .body = Pattern(200000)}},
         {"/vast",
          {.kind = Kind::Bytes, .body = Pattern(1000), .claimedLength = uint64_t{1} << 60}}});
    // A real file, so the cases where only https is allowed fail because of the scheme and not
    // because the file is missing.
    const std::string local = s_dir->Write("local/record.json", Pattern(2000));
    const std::string file = *s_dir / "local/streamed.bin";

    struct Case {
        const char* label;
        std::string url;
        engine::WebRequestOptions options;
        WebResult result;
        std::string reason;
    };
    // The wording tells when a limit was noticed. An announced length is refused with its number,
    // 1048576 against 1000, while an unannounced one shows only as the bytes come in, so the
    // message can name just the limit. A case without maxBytes falls back on the client's
    // maxBodyBytes, and streaming into a file accepts https only.
    const std::vector<Case> cases = {
        {"announced past the cap",
         Url("/medium.bin"),
         {.maxBytes = 1000},
         WebResult::TooLarge,
         "the response of 1048576 bytes is larger than the limit of 1000 bytes"},
        {"unannounced past the cap",
         hostile.Url("/unannounced"),
         {.maxBytes = 1000},
         WebResult::TooLarge,
         "the response is larger than the limit of 1000 bytes"},
        {"endless, the client's default cap",
         hostile.Url("/endless"),
         {},
         WebResult::TooLarge,
         "the response is larger than the limit of 1048576 bytes"},
        {"endless into a file",
         hostile.Url("/endless"),
         {.maxBytes = 1 << 20, .file = file},
         WebResult::TooLarge,
         "the response is larger than the limit of 1048576 bytes"},
        {"a file past its cap",
         Url("/medium.bin"),
         {.maxBytes = 1000, .file = file},
         WebResult::TooLarge,
         "the download of 1048576 bytes is larger than the limit of 1000 bytes"},
        {"more than the disk holds",
         hostile.Url("/vast"),
         {.file = file},
         WebResult::TooLarge,
         "more bytes and the disk has"},
        {"a local file past the cap",
         "file://" + local,
         {.maxBytes = 1000},
         WebResult::TooLarge,
         "the file of 2000 bytes is larger than the limit of 1000 bytes"},
        {"dripping", hostile.Url("/drip"), {}, WebResult::TimedOut, "timed out ("},
        {"dropped halfway",
         hostile.Url("/drop"),
         {},
         WebResult::ConnectionError,
         "transfer closed"},
        {"file URL where https only",
         "file://" + local,
         {.httpsOnly = true},
         WebResult::ConnectionError,
         "unsupported URL scheme 'file' (https only)"},
        {"jar URL where https only",
         "jar:file://" + local + "!/a",
         {.httpsOnly = true},
         WebResult::ConnectionError,
         "unsupported URL scheme 'jar' (https only)"},
        {"http URL where https only",
         fmt::format("http://127.0.0.1:{}/x", s_nginx->Port()),
         {.httpsOnly = true},
         WebResult::ConnectionError,
         "unsupported URL scheme 'http' (https only)"},
        {"a file URL streamed",
         "file://" + local,
         {.file = file},
         WebResult::ConnectionError,
         "unsupported URL scheme 'file' (https only)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The floor of 1000 bytes a second over one second is what ends the dripping answer. The
        // cap of 1 << 20 is the 1048576 that the endless case expects in its message.
        WebClient client({.caFile = s_trusted->CertFile(),
                          .floorBytesPerSecond = 1000,
                          .floorSeconds = 1,
                          .maxBodyBytes = 1 << 20});
        auto start = std::chrono::steady_clock::now();
        auto request = client.Get(c.url, c.options);
        ASSERT_TRUE(Pump(client, {request.get()}, 30));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
        EXPECT_EQ(request->Result(), c.result) << request->Error();
        EXPECT_TRUE(Contains(request->Error(), c.reason)) << request->Error();
        EXPECT_EQ(request->Error().find('\n'), std::string::npos) << "one line";
        // A body that went past its cap must be dropped entirely; after a timeout or a dropped
        // connection, a partial body is allowed.
        EXPECT_TRUE(request->Bytes().empty() || c.result != WebResult::TooLarge);
        // All streaming cases share this path, so the check after each one also keeps a leftover
        // from passing into the next.
        EXPECT_FALSE(engine::PathExists(file)) << "nothing streamed is kept past its cap";
    }
    // The endless server was cut off near the cap, not left to fill memory or the disk.
    EXPECT_LT(hostile.BytesSent(), uint64_t{64} << 20);
}

TEST(LocalWebRequest, FileAndJarUrlsReadThroughTheSameInterface) {
    TempDir dir;
    std::string file = dir.Write("StreamingAssets/zipNum.txt", "42");
    std::string apk = dir / "base.apk";
    {
        // The archive has an ordinary entry, an empty one and a directory, so that an empty file
        // reads as a success while a directory reads as no entry. The scope closes the writer
        // before anything opens the archive.
        engine::ZipWriter writer(apk);
        ASSERT_TRUE(writer.AddBytes("assets/zipNum.txt", std::string_view("2000")));
        ASSERT_TRUE(writer.AddBytes("assets/developmode.txt", std::string_view("")));
        ASSERT_TRUE(writer.AddDirectory("assets/lua"));
        ASSERT_TRUE(writer.Commit());
    }
    dir.Write("broken.apk", "not an archive");
    // Opening a pipe for reading normally blocks until a writer comes, and none does here. The
    // request must refuse it without waiting, or the loop below would hang.
    std::string fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    struct Case {
        std::string url;
        WebResult result;
        long code;
        std::string text; // the body, or a part of the error
    };
    // Local URLs copy the codes of a server: 200 for a file or entry that was read and 404 for one
    // that does not exist. Code 0 with ConnectionError stands for a URL or a source that cannot be
    // used at all.
    const Case cases[] = {
        {"file://" + file, WebResult::Success, 200, "42"},
        {"file:///" + file, WebResult::Success, 200, "42"}, // "file:///" + an absolute path
        {"file://localhost" + file, WebResult::Success, 200, "42"},
        {"jar:file://" + apk + "!/assets/zipNum.txt", WebResult::Success, 200, "2000"},
        {"jar:file://" + apk + "!/assets/developmode.txt", WebResult::Success, 200, ""},
        {"JAR:File://" + apk + "!/assets/zipNum.txt", WebResult::Success, 200, "2000"}, // any case
        {"FILE://" + file, WebResult::Success, 200, "42"},
        {"file://" + dir / "missing.txt", WebResult::ProtocolError, 404, "no such file"},
        // Another machine's file, not a path on this one.
        {"file://host" + file, WebResult::ConnectionError, 0, "cannot name a host"},
        {"jar:file://host" + apk + "!/assets/zipNum.txt", WebResult::ConnectionError, 0,
         "cannot name a host"},
        {"file://" + fifo, WebResult::ConnectionError, 0, "not a regular file"}, // no writer
        {"jar:file://" + apk + "!/assets/missing.txt", WebResult::ProtocolError, 404,
         "no entry 'assets/missing.txt'"},
        {"jar:file://" + apk + "!/assets/lua/", WebResult::ProtocolError, 404, "no entry"},
        {"jar:file://" + dir / "missing.apk" + "!/assets/zipNum.txt", WebResult::ProtocolError, 404,
         "no such archive"},
        {"jar:file://" + dir / "broken.apk" + "!/assets/zipNum.txt", WebResult::ConnectionError, 0,
         "Failed to open archive"},
        {"jar:file://" + apk + "/assets/zipNum.txt", WebResult::ConnectionError, 0, "'!/'"},
    };
    WebClient client;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // Each URL is asked for with both methods, which must agree on result and code. Even a
        // local read is not done before the first Poll, so callers see the same order of events as
        // with a server.
        auto get = client.Get(c.url);
        auto head = client.Head(c.url);
        EXPECT_FALSE(get->IsDone());
        ASSERT_TRUE(Pump(client, {get.get(), head.get()}, 5));
        for (const WebRequest* request : {get.get(), head.get()}) {
            EXPECT_EQ(request->Result(), c.result) << request->Error();
            EXPECT_EQ(request->ResponseCode(), c.code);
            // Progress ends at 1 for failed requests too, so a progress bar does not stop short.
            EXPECT_EQ(request->Progress(), 1.0f);
        }
        if (c.result == WebResult::Success) {
            EXPECT_EQ(get->Text(), c.text);
            // HEAD reports the size of the content without returning it: "2000" gives 4, and the
            // empty entry gives 0.
            EXPECT_EQ(head->Header("Content-Length"), std::to_string(c.text.size()));
            EXPECT_TRUE(head->Bytes().empty());
        } else {
            EXPECT_TRUE(Contains(get->Error(), fmt::format("Failed to GET '{}': ", c.url)));
            EXPECT_TRUE(Contains(get->Error(), c.text)) << get->Error();
            EXPECT_TRUE(Contains(head->Error(), fmt::format("Failed to HEAD '{}': ", c.url)));
        }
    }
    // Local URLs need no network.
    engine::ScopedReachability offline(engine::NetworkReachability::NotReachable);
    // The offline scope lasts to the end of the test, so both the request and its polling happen
    // without a network.
    auto offlineGet = client.Get("file://" + file);
    ASSERT_TRUE(Pump(client, {offlineGet.get()}, 5));
    EXPECT_EQ(offlineGet->Text(), "42");
}

TEST(Reachability, ParsesTheFlagAndChangesAtRunTime) {
    using engine::NetworkReachability;
    // Reachability is state of the whole process, so this also depends on other tests having put
    // it back.
    EXPECT_EQ(engine::Reachability::Current(), NetworkReachability::ViaLocalAreaNetwork);
    for (auto value : {NetworkReachability::NotReachable, NetworkReachability::ViaMobileData,
                       NetworkReachability::ViaLocalAreaNetwork}) {
        // Every value has to survive the trip through its text form. "wifi" is accepted as well,
        // and a word that is not known gives nullopt, not a default.
        EXPECT_EQ(engine::ParseNetworkReachability(engine::ToString(value)), value);
    }
    EXPECT_EQ(engine::ParseNetworkReachability("wifi"), NetworkReachability::ViaLocalAreaNetwork);
    EXPECT_EQ(engine::ParseNetworkReachability("lte"), std::nullopt);
    {
        engine::ScopedReachability mobile(NetworkReachability::ViaMobileData);
        EXPECT_TRUE(engine::Reachability::IsReachable());
        // Changed directly inside the scope. The check after the block shows that the scope
        // restores the value from before it began and so undoes this change too.
        engine::Reachability::Set(NetworkReachability::NotReachable);
        EXPECT_FALSE(engine::Reachability::IsReachable());
    }
    EXPECT_EQ(engine::Reachability::Current(), NetworkReachability::ViaLocalAreaNetwork);
}

} // namespace

namespace routine_test {

// A component with nothing of its own; the test needs one only to start the coroutine on.
class WebHost : public engine::Behaviour {
    VANTROK_OBJECT(WebHost, engine::Behaviour)
};
VANTROK_REGISTER_TYPE(WebHost) {}

// The URLs are taken by value because the caller's temporaries are gone once the coroutine first
// suspends. The client and the log are plain pointers and have to outlive it.
engine::Routine FetchBoth(WebClient* client, std::string first, std::string second,
                          std::vector<std::string>* log) {
    std::shared_ptr<WebRequest> request = co_await client->Get(first);
    log->push_back(fmt::format("{} {}", request->ResponseCode(), request->Text()));
    // Sent only after the GET has finished, so the two log entries have a fixed order.
    auto head = co_await client->Head(second);
    log->push_back(head->Header("Content-Length").value_or("none"));
}

} // namespace routine_test

TEST_F(WebRequestTest, RoutinesAwaitRequestsPolledOncePerFrame) {
    vantrok::test::SteppedEngine fixture(1.0 / 60);
    WebClient client(Trusting());
    // The only thing that polls here: each engine step moves the requests on once. The lambda
    // refers to client, so no frame may be stepped once client is gone.
    fixture.engine.AddSystem(engine::FramePhase::Input, [&] { client.Poll(); });
    std::vector<std::string> log;
    auto* host = engine::GameObject::Create("Host")->AddComponent<routine_test::WebHost>();
    host->StartCoroutine(
        routine_test::FetchBoth(&client, Url("/hello.txt"), Url("/medium.bin"), &log));
    // Ends after the second entry or after 20000 frames, so a routine that is never resumed fails
    // the comparison below and does not hang the test.
    for (int frame = 0; frame < 20000 && log.size() < 2; ++frame) {
        fixture.engine.Step();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(log, (std::vector<std::string>{"200 hello over https\n", std::to_string(1 << 20)}));
}
