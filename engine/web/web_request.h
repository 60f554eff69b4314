#pragma once
// Web requests: GET with download progress and HEAD with the response headers, over HTTPS through
// libcurl's multi interface, and of URLs inside the package (file:// and
// jar:file://ARCHIVE!/PATH) through the same interface.
//
// Nothing runs on a thread of its own: WebClient::Poll, called once per frame on the main thread,
// moves every transfer forward without blocking and completes the requests that finished. A
// request is an PendingOperation, so a staged routine can co_await it. The caller owns the request
// through its shared_ptr; dropping the last one cancels an unfinished transfer and frees it, and
// nothing completes into it later. Local URLs and refusals (an unsupported scheme, no network)
// complete on the next Poll, like any other request.
//
// HTTPS verifies the certificate chain and the host name; a PEM file of extra trusted
// authorities can be added (the host's --ca-file). Plain http and every other scheme fail like an
// unreachable server, and redirects are followed over HTTPS only, up to a bound.
//
// Every byte has a bound. A body kept in memory has a size cap and fails as soon as the server
// announces or sends more. A body streamed to a file is capped by its announced length and the
// free space beside the file. A transfer slower than the floor rate over the floor time fails as
// timed out, so a server that drips bytes cannot hold a request for ever.
//
// Streamed downloads resume: the file keeps what arrived, and a sidecar "<file>.validator" keeps
// the server's validator of it (a strong ETag, else Last-Modified). The next request for the same
// file asks only for the rest, with If-Range, so the server sends the whole file again when it
// has changed meanwhile.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/pending_operation.h"

namespace engine {

enum class WebMethod { Get, Head };

std::string_view ToString(WebMethod method); // "GET", "HEAD"

enum class WebResult {
    InProgress,
    Success,
    ConnectionError, // no response: unreachable, refused, TLS or certificate failure, bad URL
    TimedOut,
    ProtocolError, // a response with status 400 or above; the body is kept
    Aborted,
    TooLarge, // past the size cap, or more than the disk holds; what arrived is dropped
};

struct WebRequestOptions {
    // Limit on the whole request in seconds, connecting included; 0 takes the client's default.
    double timeoutSeconds = 0;
    // Cap in bytes on a body kept in memory (local URLs included); 0 takes the client's default.
    // With `file`, a cap on the whole file when above 0.
    int64_t maxBytes = 0;
    // Streams a GET's successful body into this file instead of memory, resuming what an earlier
    // request for the same file left (https only). Bytes() stays empty; error pages are kept in
    // memory as usual.
    std::string file;
    // Only https: file and jar URLs fail like any other scheme. For content from outside the
    // package.
    bool httpsOnly = false;
};

struct WebClientSettings {
    // PEM file of certificate authorities trusted in addition to the system's; empty for none.
    std::string caFile;
    // Seconds; 0 means no limit.
    double defaultTimeoutSeconds = 0;
    double connectTimeoutSeconds = 30;
    // A transfer that moves fewer than floorBytesPerSecond on average over floorSeconds ends
    // TimedOut (a connection that died without a word, or a server that drips, would otherwise
    // hold it for ever); floorSeconds 0 means no floor.
    long floorBytesPerSecond = 1024;
    double floorSeconds = 30;
    // Default cap on a body kept in memory.
    int64_t maxBodyBytes = 256 << 20;
    int maxRedirects = 8;
};

class WebRequest final : public PendingOperation {
public:
    ~WebRequest() override;
    WebRequest(const WebRequest&) = delete;
    WebRequest& operator=(const WebRequest&) = delete;

    bool IsDone() const override { return m_result != WebResult::InProgress; }
    // Bytes received over the announced length, 0 while the length is unknown; 1 once done.
    float Progress() const override;

    const std::string& Url() const { return m_url; }
    WebMethod Method() const { return m_method; }
    WebResult Result() const { return m_result; }
    bool Succeeded() const { return m_result == WebResult::Success; }
    // Status of the final response, 0 when none arrived. Local URLs answer 200, or 404 for a
    // missing file, archive or entry.
    long ResponseCode() const { return m_responseCode; }
    // "Failed to GET '<url>': <reason>" once failed; empty otherwise.
    const std::string& Error() const { return m_error; }

    const std::vector<uint8_t>& Bytes() const { return m_body; }
    std::string Text() const { return std::string(m_body.begin(), m_body.end()); }
    uint64_t DownloadedBytes() const { return m_received; }
    // Headers of the final response in arrival order (for local URLs: Content-Length).
    const std::vector<std::pair<std::string, std::string>>& Headers() const { return m_headers; }
    // The last header of that name, compared without case.
    std::optional<std::string> Header(std::string_view name) const;

    // Cancels an unfinished request: it ends as Aborted and its transfer is freed.
    void Abort();

    // The file that keeps a streamed download's validator.
    static std::string ValidatorFile(const std::string& file);
    // Deletes a streamed download and its validator, so the next request fetches it whole.
    static void DiscardDownload(const std::string& file);

private:
    friend class WebClient;
    struct Transfer;
    struct Core;
    WebRequest(std::shared_ptr<Core> core, WebMethod method, std::string url,
               WebRequestOptions options);

    void Fail(WebResult result, std::string_view reason, long responseCode = 0);
    void Complete(); // the local or refused kind, on Poll
    void CompleteLocalFile(const std::string& path);
    void CompleteJar(std::string_view rest);
    void FinishTransfer(int curlCode);
    void ReleaseTransfer();
    void ReceiveLocal(std::vector<uint8_t> bytes);
    bool LocalTooLarge(uint64_t size);
    int64_t MemoryCap() const;

    std::shared_ptr<Core> m_core;
    WebMethod m_method;
    std::string m_url;
    WebRequestOptions m_options;
    std::unique_ptr<Transfer> m_transfer;
    // A refusal that completes on the next Poll.
    WebResult m_deferredResult = WebResult::InProgress;
    std::string m_deferredError;

    WebResult m_result = WebResult::InProgress;
    long m_responseCode = 0;
    std::string m_error;
    std::vector<uint8_t> m_body;
    uint64_t m_received = 0;
    int64_t m_expected = -1;
    std::vector<std::pair<std::string, std::string>> m_headers;
    std::string m_statusReason;
};

// Starts requests and advances them. Requests keep the client's machinery alive, so either may
// go first; a destroyed client aborts what is still running.
class WebClient {
public:
    explicit WebClient(WebClientSettings settings = {});
    ~WebClient();
    WebClient(const WebClient&) = delete;
    WebClient& operator=(const WebClient&) = delete;

    const WebClientSettings& Settings() const;
    // Applies to requests started afterwards.
    void SetCaFile(std::string path);
    void SetDefaultTimeout(double seconds);
    void SetFloor(long bytesPerSecond, double seconds);

    // Overloads rather than default arguments: GCC frees a defaulted temporary of a call inside
    // a co_await expression wrongly.
    std::shared_ptr<WebRequest> Get(std::string url);
    std::shared_ptr<WebRequest> Get(std::string url, WebRequestOptions options);
    std::shared_ptr<WebRequest> Head(std::string url);
    std::shared_ptr<WebRequest> Head(std::string url, WebRequestOptions options);

    // Moves every transfer forward without blocking and completes the finished ones. Call once
    // per frame on the thread that started the requests.
    void Poll();
    // Requests not yet done (abandoned ones are not counted).
    size_t ActiveCount() const;

private:
    std::shared_ptr<WebRequest> Start(WebMethod method, std::string url, WebRequestOptions options);
    std::shared_ptr<WebRequest::Core> m_core;
};

} // namespace engine
