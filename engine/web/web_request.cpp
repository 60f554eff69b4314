/*
 * Turns HTTPS transfers and reads of file and jar URLs into finished WebRequest objects, all
 * driven from WebClient::Poll. Start either hands a Transfer to libcurl's multi handle or leaves
 * the request in the pending list. Poll then completes the pending ones and runs libcurl, whose
 * callbacks write headers and body straight into the request. FinishTransfer copies what it needs
 * out of the Transfer, frees it, and only then sets the result. Core holds the multi handle, the
 * settings and both lists; the client and its requests share ownership of it, so a request can
 * still detach its transfer after the client is gone.
 */
#include "engine/web/web_request.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <limits>

#include <curl/curl.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/ssl.h>
#include <unistd.h>

#include "engine/files/file_util.h"
#include "engine/net/reachability.h"
#include "engine/zip/zip_reader.h"

namespace engine {

namespace {

// A body reserves at most this much up front, whatever length the server announces.
constexpr int64_t kMaxReserve = 64 << 20;
// An error page that comes instead of a streamed download stays in memory up to this size.
constexpr int64_t kMaxErrorPage = 1 << 20;
// A streamed download leaves this much of the disk free.
constexpr int64_t kFreeSpaceMargin = 4 << 20;
// Stands for "no cap" so that limits can be compared without a special case. Adding anything
// positive to it overflows, which BeginFile has to guard against.
constexpr int64_t kNoLimit = std::numeric_limits<int64_t>::max();

// The whole text must be one non-negative decimal number: "12x", "-5", an empty string and a value
// beyond int64_t all give nullopt, so a malformed header is never read as a shorter number.
std::optional<int64_t> ParseCount(std::string_view text) {
    int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0) {
        return std::nullopt;
    }
    return value;
}

// "bytes FIRST-LAST/TOTAL" (TOTAL may be "*") or "bytes */TOTAL": FIRST (or -1 for the second
// form) and TOTAL (or -1 when unknown); nullopt when the header is not of that form.
std::optional<std::pair<int64_t, int64_t>> ParseContentRange(std::string_view text) {
    if (!text.starts_with("bytes ")) {
        return std::nullopt;
    }
    text.remove_prefix(6);
    size_t slash = text.find('/');
    if (slash == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view range = text.substr(0, slash);
    std::string_view totalText = text.substr(slash + 1);
    int64_t total = -1;
    if (totalText != "*") {
        auto parsed = ParseCount(totalText);
        if (!parsed) {
            return std::nullopt;
        }
        total = *parsed;
    }
    if (range == "*") {
        return std::pair<int64_t, int64_t>{-1, total};
    }
    size_t dash = range.find('-');
    // Without a dash there is no FIRST to parse, and both that case and a bad number end as
    // nullopt below.
    auto first = dash == std::string_view::npos ? std::nullopt : ParseCount(range.substr(0, dash));
    if (!first) {
        return std::nullopt;
    }
    return std::pair<int64_t, int64_t>{*first, total};
}

// The lambda takes unsigned char because tolower is undefined for negative values, which bytes
// above 127 would be where char is signed.
std::string Lower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// Line endings are stripped only at the back, since libcurl passes header lines with their CRLF.
// The result is a view into the argument and must not outlive it.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

// The path of what follows "file:": "file:///a" and the four-slash "file:////a" both name "/a",
// and so does "file://localhost/a". nullopt when the URL names another host ("file://host/a"),
// whose files this machine does not have.
std::optional<std::string> LocalPath(std::string_view rest) {
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        if (rest.starts_with("localhost/")) {
            // Removes "localhost" but leaves its slash, so the path stays absolute.
            rest.remove_prefix(9);
        } else if (!rest.starts_with("/")) {
            return std::nullopt;
        }
    }
    // Collapses leading slashes to one: "////a" lost two above, and "//a" becomes "/a" here.
    // Nothing is percent-decoded, so "%20" in a URL stays those three characters in the path.
    while (rest.starts_with("//")) {
        rest.remove_prefix(1);
    }
    return std::string(rest);
}

void EnsureCurlInitialized() {
    // A function-local static is initialised once, even when several threads get here together, so
    // later clients skip the global setup.
    static const bool initialized = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        return true;
    }();
    (void)initialized;
}

} // namespace

std::string_view ToString(WebMethod method) {
    return method == WebMethod::Head ? "HEAD" : "GET";
}

namespace {

// Connections kept open for reuse, and the trust they were checked with. libcurl reuses a
// connection whatever authorities a later request would trust, so each CA setting gets its own
// pool; a pool lives until its last transfer is freed.
struct ConnectionPool {
    ConnectionPool() : share(curl_share_init()) {
        // Only the connection cache is shared. No lock callbacks are installed, so a pool may be
        // used from one thread only.
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    }
    ~ConnectionPool() { curl_share_cleanup(share); }
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    CURLSH* share;
};

} // namespace

// The state the client shares with its requests. Everything here is used on the polling thread.
struct WebRequest::Core {
    Core() {
        EnsureCurlInitialized();
        multi = curl_multi_init();
    }
    // Each request holds a reference to Core, so this runs only after the client and its last
    // request let go, when no transfer is still attached.
    ~Core() { curl_multi_cleanup(multi); }
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    CURLM* multi = nullptr;
    // SetCaFile replaces this pool; running transfers keep the old one alive through their own
    // reference.
    std::shared_ptr<ConnectionPool> pool = std::make_shared<ConnectionPool>();
    WebClientSettings settings;
    // The raw pointers stay valid because ReleaseTransfer erases the entry, and the request's
    // destructor calls it.
    std::vector<WebRequest*> transfers;             // running over the network
    // Weak, so that waiting for the next Poll does not keep a request alive that its caller has
    // dropped.
    std::vector<std::weak_ptr<WebRequest>> pending; // complete on the next Poll
};

// One libcurl transfer. Freed before the request it writes into, so its callbacks never see a
// dead request.
struct WebRequest::Transfer {
    explicit Transfer(WebRequest* owner) : request(owner), easy(curl_easy_init()) {
        // FinishTransfer takes an empty buffer to mean that libcurl left no detail and falls back
        // on the generic text for the code.
        errorBuffer[0] = '\0';
    }
    ~Transfer() {
        // The handle goes first: it still refers to the header list, the error buffer and the
        // shared pool. The pool reference is a member, so it is released only after this body has
        // run.
        curl_easy_cleanup(easy);
        curl_slist_free_all(headers);
        if (fd >= 0) {
            ::close(fd);
        }
    }
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // Ends the transfer from a callback; FinishTransfer reports this instead of libcurl's code.
    void Refuse(WebResult result, std::string reason) {
        // The first reason wins, so a later refusal cannot hide the original cause.
        if (!failure) {
            failure = std::pair{result, std::move(reason)};
        }
    }

    long Status() const {
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        return status;
    }

    // Decides between disk and memory. A 206 counts only if this transfer asked for a range; other
    // answers, such as a 404 page, go to memory even when a file was requested.
    bool StreamsToFile(long status) const {
        return request->m_method == WebMethod::Get && !request->m_options.file.empty() &&
               (status == 200 || (status == 206 && resumeFrom > 0));
    }

    // The headers of the final response are in: chooses where the body goes and its limit.
    bool BeginBody() {
        // Set before anything can fail, so that FinishTransfer does not begin the body a second
        // time for a transfer refused here.
        bodyStarted = true;
        WebRequest& owner = *request;
        // Stays -1 when the server announces no length; then the check below passes and OnWrite
        // enforces the limit as the bytes arrive.
        curl_off_t length = -1;
        curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (StreamsToFile(Status())) {
            return BeginFile(length);
        }
        owner.m_expected = length;
        limit = owner.MemoryCap();
        // Fails on the announced length alone, before any of the body is stored.
        if (length > limit) {
            Refuse(WebResult::TooLarge,
                   fmt::format("the response of {} bytes is larger than the limit of {} bytes",
                               length, limit));
            return false;
        }
        if (length > 0) {
            owner.m_body.reserve(static_cast<size_t>(std::min<int64_t>(length, kMaxReserve)));
        }
        return true;
    }

    // Opens the file for the body, either at the start (200) or behind the bytes already kept
    // (206). Returning false makes OnWrite end the transfer, with the cause already stored through
    // Refuse.
    bool BeginFile(int64_t length) {
        WebRequest& owner = *request;
        const std::string& file = owner.m_options.file;
        int64_t offset = 0;
        int64_t total = length;
        if (Status() == 206) {
            auto header = owner.Header("Content-Range");
            auto range = header ? ParseContentRange(*header) : std::nullopt;
            // The new bytes can only be appended if they start exactly where the kept ones end.
            // Otherwise the file and its validator are dropped, so that the next request fetches
            // everything instead of repeating the mismatch.
            if (!range || range->first != static_cast<int64_t>(resumeFrom)) {
                DiscardDownload(file);
                Refuse(WebResult::ConnectionError,
                       fmt::format("the server resumed at another offset than {} ('{}')",
                                   resumeFrom, header.value_or("")));
                return false;
            }
            offset = range->first;
            // Total is the size of the whole file, not of this response. With 1000 bytes kept,
            // "bytes 1000-4999/5000" gives 5000; with "*" as the total and a Content-Length of
            // 4000 it is 1000 + 4000 = 5000; with neither it is -1.
            total = range->second >= 0 ? range->second : length >= 0 ? offset + length : -1;
        } else {
            // A whole body replaces what a changed file left; without a validator from the
            // server there is nothing to resume against later.
            (void)RemoveAll(ValidatorFile(file));
        }
        // Checked before the file is touched: what an earlier try kept stays for a later one.
        std::error_code code;
        std::filesystem::space_info space = std::filesystem::space(ParentPath(file), code);
        // When the free space cannot be read, the download goes ahead without a disk limit rather
        // than failing. The clamp to 0 covers a disk that has less left than the margin.
        const int64_t free =
            code ? kNoLimit
                 : std::max<int64_t>(0, static_cast<int64_t>(space.available) - kFreeSpaceMargin);
        const int64_t cap = owner.m_options.maxBytes > 0 ? owner.m_options.maxBytes : kNoLimit;
        // An unknown total (-1) passes here and is held to the cap through limit below.
        if (total > cap) {
            DiscardDownload(file);
            Refuse(WebResult::TooLarge,
                   fmt::format("the download of {} bytes is larger than the limit of {} bytes",
                               total, cap));
            return false;
        }
        // Only the missing part needs room: a total of 5000 with 1000 kept needs 4000. The kept
        // file is not deleted in this case, unlike for the cap, because space may be freed later.
        if (total >= 0 && total - offset > free) {
            Refuse(WebResult::TooLarge,
                   fmt::format("the download needs {} more bytes and the disk has {} free beside "
                               "'{}'",
                               total - offset, free, file));
            return false;
        }
        // Truncates only when starting from zero; a resumed file must keep its content.
        fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (offset == 0 ? O_TRUNC : 0),
                    0644);
        // Cuts the file back to the agreed offset in case it grew since Start measured it, then
        // moves to the end, because the file is opened at position 0 and writing there would
        // overwrite the kept bytes.
        if (fd < 0 || (offset > 0 && (::ftruncate(fd, offset) != 0 ||
                                      ::lseek(fd, 0, SEEK_END) != static_cast<off_t>(offset)))) {
            Refuse(WebResult::ConnectionError,
                   fmt::format("cannot write '{}': {}", file, std::strerror(errno)));
            return false;
        }
        // A resumed file keeps the validator it already has. For a new one it is written before
        // the body, so that a download cut off midway can be resumed. A weak ETag ("W/...") does
        // not promise identical bytes, so Last-Modified is used instead.
        if (offset == 0) {
            std::string validator;
            if (auto etag = owner.Header("ETag"); etag && !etag->starts_with("W/")) {
                validator = *etag;
            } else if (auto modified = owner.Header("Last-Modified")) {
                validator = *modified;
            }
            if (!validator.empty()) {
                (void)WriteFileAtomic(ValidatorFile(file), validator, Durability::Fast);
            }
        }
        // Counts the kept bytes as received, so that progress and limit both refer to the whole
        // file.
        owner.m_received = static_cast<uint64_t>(offset);
        owner.m_expected = total;

        // A known total is the exact bound. Otherwise the bound is the smaller of the cap and
        // offset plus free space; the comparison is written as a subtraction because offset + free
        // overflows when free is kNoLimit and offset is above 0.
        limit =
            total >= 0 ? total : std::min(cap, free > kNoLimit - offset ? kNoLimit : offset + free);
        return true;
    }

    // Called by libcurl for each piece of the body, from within curl_multi_perform. The first
    // piece triggers BeginBody, since only then is it known that these headers belong to the final
    // response.
    static size_t OnWrite(char* data, size_t size, size_t count, void* self) {
        auto* transfer = static_cast<Transfer*>(self);
        WebRequest& request = *transfer->request;
        size_t bytes = size * count;
        // Returning less than bytes makes libcurl end the transfer with a write error.
        if (!transfer->bodyStarted && !transfer->BeginBody()) {
            return 0;
        }
        // Checked before storing, so neither the file nor the memory body ever exceeds limit.
        if (request.m_received + bytes > static_cast<uint64_t>(transfer->limit)) {
            // A file that got more than its bound cannot be trusted as a base for resuming, so it
            // goes together with its validator.
            if (transfer->fd >= 0) {
                DiscardDownload(request.m_options.file);
            }
            transfer->Refuse(
                WebResult::TooLarge,
                request.m_expected >= 0 && transfer->fd >= 0
                    ? fmt::format("the server sent more than the {} bytes it announced",
                                  request.m_expected)
                    : fmt::format("the response is larger than the limit of {} bytes",
                                  transfer->limit));
            return 0;
        }
        if (transfer->fd >= 0) {
            // A single write may take only part of the data, so the loop continues from done; an
            // interrupted call is repeated. On a real error the bytes written so far stay on disk
            // for a later resume.
            for (size_t done = 0; done < bytes;) {
                ssize_t wrote = ::write(transfer->fd, data + done, bytes - done);
                if (wrote < 0 && errno == EINTR) {
                    continue;
                }
                if (wrote <= 0) {
                    transfer->Refuse(WebResult::ConnectionError,
                                     fmt::format("cannot write '{}': {}", request.m_options.file,
                                                 std::strerror(errno)));
                    return 0;
                }
                done += static_cast<size_t>(wrote);
            }
        } else {
            request.m_body.insert(request.m_body.end(), data, data + bytes);
        }
        request.m_received += bytes;
        return bytes;
    }

    // Collects status line and headers into the request, one line per call.
    static size_t OnHeader(char* data, size_t size, size_t count, void* self) {
        WebRequest& request = *static_cast<Transfer*>(self)->request;
        size_t bytes = size * count;
        std::string_view line = Trim(std::string_view(data, bytes));
        if (line.starts_with("HTTP/")) {
            // A new response (after a redirect or a 100 Continue): only the last one counts.
            request.m_headers.clear();
            request.m_statusReason.clear();
            size_t code = line.find(' ');
            // The reason phrase follows the second space: in "HTTP/1.1 404 Not Found" the spaces
            // are at 8 and 12, which leaves "Not Found". A status line without a phrase leaves the
            // reason empty, and FinishTransfer then reports the number alone.
            size_t reason = code == std::string_view::npos ? code : line.find(' ', code + 1);
            if (reason != std::string_view::npos) {
                request.m_statusReason = std::string(Trim(line.substr(reason + 1)));
            }
        } else if (size_t colon = line.find(':'); colon != std::string_view::npos) {
            // Splits at the first colon, so values may contain colons themselves. The blank line
            // that ends the headers has none and is skipped.
            request.m_headers.emplace_back(std::string(Trim(line.substr(0, colon))),
                                           std::string(Trim(line.substr(colon + 1))));
        }
        // libcurl treats any other count as an error and ends the transfer.
        return bytes;
    }

    // Adds the extra authorities to the store that libcurl filled with the system's.
    static CURLcode OnSslContext(CURL*, void* sslContext, void* self) {
        auto* transfer = static_cast<Transfer*>(self);
        if (SSL_CTX_load_verify_locations(static_cast<SSL_CTX*>(sslContext),
                                          transfer->caFile.c_str(), nullptr) != 1) {
            // Remembered separately so that FinishTransfer can name the CA file instead of passing
            // on a general TLS error.
            transfer->caFailed = true;
            return CURLE_SSL_CACERT_BADFILE;
        }
        return CURLE_OK;
    }

    WebRequest* request;
    std::shared_ptr<ConnectionPool> pool; // outlives easy, which the destructor frees first
    CURL* easy;
    curl_slist* headers = nullptr;
    char errorBuffer[CURL_ERROR_SIZE];
    // A copy, so a later SetCaFile does not change what a running transfer loads or reports.
    std::string caFile;
    bool caFailed = false;
    std::optional<std::pair<WebResult, std::string>> failure;
    bool bodyStarted = false;
    uint64_t resumeFrom = 0;  // bytes of the file asked to be kept
    int fd = -1;              // the file a streamed body goes to
    int64_t limit = kNoLimit; // on m_received
};

WebRequest::WebRequest(std::shared_ptr<Core> core, WebMethod method, std::string url,
                       WebRequestOptions options)
    : m_core(std::move(core)), m_method(method), m_url(std::move(url)), m_options(options) {}

WebRequest::~WebRequest() {
    ReleaseTransfer();
}

float WebRequest::Progress() const {
    if (IsDone()) {
        return 1.0f;
    }
    // Covers both an unknown length (-1) and an announced length of 0, which would divide by zero.
    // A resumed download starts above 0: 1000 kept bytes of 5000 give 0.2.
    if (m_expected <= 0) {
        return 0.0f;
    }
    return std::min(1.0f, static_cast<float>(static_cast<double>(m_received) /
                                             static_cast<double>(m_expected)));
}

std::optional<std::string> WebRequest::Header(std::string_view name) const {
    std::string wanted = Lower(name);
    // Searches backwards so that the last of several headers with the same name is returned.
    for (auto it = m_headers.rbegin(); it != m_headers.rend(); ++it) {
        if (Lower(it->first) == wanted) {
            return it->second;
        }
    }
    return std::nullopt;
}

// Also works for a request still waiting in pending: Complete sees that it is done and leaves it
// alone.
void WebRequest::Abort() {
    if (IsDone()) {
        return;
    }
    ReleaseTransfer();
    Fail(WebResult::Aborted, "aborted");
}

void WebRequest::Fail(WebResult result, std::string_view reason, long responseCode) {
    m_result = result;
    m_responseCode = responseCode;
    m_error = fmt::format("Failed to {} '{}': {}", ToString(m_method), m_url, reason);
    // Swapping with an empty vector gives the memory back, which clear() would not. Other failures
    // keep the body, so an error page stays readable.
    if (result == WebResult::Aborted || result == WebResult::TooLarge) {
        std::vector<uint8_t>().swap(m_body);
    }
}

std::string WebRequest::ValidatorFile(const std::string& file) {
    return file + ".validator";
}

void WebRequest::DiscardDownload(const std::string& file) {
    (void)RemoveAll(ValidatorFile(file));
    (void)RemoveAll(file);
}

// With a file set, only an error page can end up in memory, so maxBytes, which then bounds the
// file, is ignored: a client default of 256 MiB gives 1 MiB. Without a file, maxBytes replaces the
// client's default, even when it is larger.
int64_t WebRequest::MemoryCap() const {
    int64_t cap = m_core->settings.maxBodyBytes > 0 ? m_core->settings.maxBodyBytes : kNoLimit;
    if (!m_options.file.empty()) {
        return std::min(cap, kMaxErrorPage);
    }
    return m_options.maxBytes > 0 ? m_options.maxBytes : cap;
}

bool WebRequest::LocalTooLarge(uint64_t size) {
    const int64_t cap = MemoryCap();
    // HEAD loads no content, so it may report the size of a file beyond the cap.
    if (m_method == WebMethod::Get && size > static_cast<uint64_t>(cap)) {
        Fail(WebResult::TooLarge,
             fmt::format("the file of {} bytes is larger than the limit of {} bytes", size, cap));
        return true;
    }
    return false;
}

void WebRequest::ReleaseTransfer() {
    if (!m_transfer) {
        return;
    }
    // The handle must leave the multi handle before Transfer's destructor frees it. Calling this
    // again is harmless, as m_transfer is then empty.
    curl_multi_remove_handle(m_core->multi, m_transfer->easy);
    std::erase(m_core->transfers, this);
    m_transfer.reset();
}

void WebRequest::ReceiveLocal(std::vector<uint8_t> bytes) {
    // Sizes are taken before the move below empties bytes. HEAD keeps the length and drops the
    // content.
    m_headers = {{"Content-Length", std::to_string(bytes.size())}};
    m_received = bytes.size();
    m_expected = static_cast<int64_t>(bytes.size());
    if (m_method == WebMethod::Get) {
        m_body = std::move(bytes);
    }
    m_responseCode = 200;
    m_result = WebResult::Success;
}

// Ends a request that never went to libcurl, at the Poll after Start, so callers see local URLs
// and refusals finish the same way as network requests.
void WebRequest::Complete() {
    // An aborted request may still be listed in pending; its result must not be overwritten.
    if (IsDone()) {
        return;
    }
    if (m_deferredResult != WebResult::InProgress) {
        Fail(m_deferredResult, m_deferredError);
        return;
    }
    // Start let only these two schemes through, in any case.
    std::string_view url = m_url;
    if (Lower(url.substr(0, 4)) == "jar:") {
        CompleteJar(url.substr(4));
    } else {
        std::optional<std::string> path = LocalPath(url.substr(std::string_view("file:").size()));
        if (!path) {
            Fail(WebResult::ConnectionError, "a file URL cannot name a host other than localhost");
            return;
        }
        CompleteLocalFile(*path);
    }
}

void WebRequest::CompleteLocalFile(const std::string& path) {
    // A pipe or a device would block the frame loop, or never end.
    if (PathExists(path) && !IsRegularFile(path) && !IsDirectory(path)) {
        Fail(WebResult::ConnectionError, fmt::format("'{}' is not a regular file", path));
        return;
    }
    if (m_method == WebMethod::Head) {
        // If the size cannot be had, HEAD goes on to the read below, which tells a missing file
        // (404) from one that cannot be read.
        if (std::optional<uint64_t> size = FileSize(path)) {
            m_headers = {{"Content-Length", std::to_string(*size)}};
            m_responseCode = 200;
            m_result = WebResult::Success;
            return;
        }
    }
    // Checked before reading, so that a file over the cap is never loaded.
    if (std::optional<uint64_t> size = FileSize(path); size && LocalTooLarge(*size)) {
        return;
    }
    auto bytes = ReadFileBytes(path);
    if (!bytes) {
        bool missing = !PathExists(path);
        Fail(missing ? WebResult::ProtocolError : WebResult::ConnectionError,
             missing ? fmt::format("no such file '{}'", path) : bytes.error(), missing ? 404 : 0);
        return;
    }
    ReceiveLocal(std::move(*bytes));
}

void WebRequest::CompleteJar(std::string_view rest) {
    if (Lower(rest.substr(0, 5)) != "file:") {
        Fail(WebResult::ConnectionError, "a jar URL must name its archive with file://");
        return;
    }
    rest.remove_prefix(std::string_view("file:").size());
    // The first "!/" separates the two, so an archive whose own path contains "!/" cannot be
    // named.
    size_t bang = rest.find("!/");
    if (bang == std::string_view::npos) {
        Fail(WebResult::ConnectionError, "no '!/' between the archive and the entry");
        return;
    }
    std::optional<std::string> archivePath = LocalPath(rest.substr(0, bang));
    if (!archivePath) {
        Fail(WebResult::ConnectionError, "a file URL cannot name a host other than localhost");
        return;
    }
    const std::string& archive = *archivePath;
    std::string entryName(rest.substr(bang + 2));
    if (!IsRegularFile(archive)) {
        Fail(WebResult::ProtocolError, fmt::format("no such archive '{}'", archive), 404);
        return;
    }
    auto opened = ZipReader::Open(archive);
    if (!opened) {
        Fail(WebResult::ConnectionError, opened.error());
        return;
    }
    std::unique_ptr<ZipReader> reader = *std::move(opened);
    const ZipEntry* entry = reader->Find(entryName);
    if (!entry || entry->isDirectory) {
        Fail(WebResult::ProtocolError,
             fmt::format("no entry '{}' in archive '{}'", entryName, archive), 404);
        return;
    }
    if (m_method == WebMethod::Head) {
        m_headers = {{"Content-Length", std::to_string(entry->size)}};
        m_responseCode = 200;
        m_result = WebResult::Success;
        return;
    }
    // Uses the size listed for the entry, so an oversized one is refused before it is unpacked.
    if (LocalTooLarge(entry->size)) {
        return;
    }
    auto bytes = reader->Read(*entry);
    if (!bytes) {
        Fail(WebResult::ConnectionError, bytes.error());
        return;
    }
    ReceiveLocal(std::move(*bytes));
}

// Translates libcurl's outcome into the request's result. The order of checks matters: a refusal
// from a callback comes first, because libcurl itself would only report a write error for it.
void WebRequest::FinishTransfer(int curlCode) {
    auto code = static_cast<CURLcode>(curlCode);
    Transfer& transfer = *m_transfer;
    const long status = transfer.Status();
    std::string detail = transfer.errorBuffer[0] ? transfer.errorBuffer : curl_easy_strerror(code);
    // An empty body still creates (or empties) a streamed file.
    if (code == CURLE_OK && !transfer.bodyStarted && transfer.StreamsToFile(status) &&
        !transfer.BeginBody()) {
        code = CURLE_WRITE_ERROR;
    }
    // ReleaseTransfer destroys the Transfer, so everything needed afterwards is copied or moved
    // out here; the reference is dangling after that call.
    bool caFailed = transfer.caFailed;
    std::string caFile = transfer.caFile;
    std::optional<std::pair<WebResult, std::string>> failure = std::move(transfer.failure);
    const uint64_t resumeFrom = transfer.resumeFrom;
    // Also closes the streamed file, so it is closed by the time the request counts as done.
    ReleaseTransfer();

    if (failure) {
        Fail(failure->first, failure->second, status);
        return;
    }
    // Asked for the rest of a file that the server has whole: it was complete already.
    if (code == CURLE_OK && status == 416 && resumeFrom > 0) {
        auto header = Header("Content-Range");
        auto range = header ? ParseContentRange(*header) : std::nullopt;
        if (range && range->second == static_cast<int64_t>(resumeFrom)) {
            std::vector<uint8_t>().swap(m_body);
            m_received = resumeFrom;
            m_expected = static_cast<int64_t>(resumeFrom);
            m_responseCode = 206;
            m_result = WebResult::Success;
            return;
        }
        DiscardDownload(m_options.file);
    }

    if (code == CURLE_OK) {
        if (status >= 400) {
            Fail(WebResult::ProtocolError,
                 m_statusReason.empty() ? fmt::format("HTTP {}", status)
                                        : fmt::format("HTTP {} {}", status, m_statusReason),
                 status);
            return;
        }
        // Redirects are followed; one that is still the answer had nowhere to go.
        if (status >= 300) {
            Fail(WebResult::ProtocolError,
                 fmt::format("HTTP {} without a Location to follow", status), status);
            return;
        }
        m_responseCode = status;
        m_result = WebResult::Success;
        return;
    }
    if (caFailed) {
        Fail(WebResult::ConnectionError, fmt::format("cannot load the CA file '{}'", caFile));
    } else if (code == CURLE_OPERATION_TIMEDOUT) {
        // libcurl words a timeout after the stage it hit ("SSL connection timeout"); callers
        // and logs get one recognisable form whatever the stage.
        Fail(WebResult::TimedOut, fmt::format("timed out ({})", detail));
    } else {
        Fail(WebResult::ConnectionError, detail);
    }
    // Fail reset the code to 0; this restores the status of a response that had begun before the
    // transfer broke off.
    m_responseCode = status;
}

// ---------------------------------------------------------------------------------------------

WebClient::WebClient(WebClientSettings settings) : m_core(std::make_shared<WebRequest::Core>()) {
    m_core->settings = std::move(settings);
}

WebClient::~WebClient() {
    // Requests may outlive the client; what is still running ends here, not later.
    std::vector<WebRequest*> running = m_core->transfers;
    // Walks a copy, because ReleaseTransfer erases each request from the original list.
    for (WebRequest* request : running) {
        request->ReleaseTransfer();
        request->Fail(WebResult::Aborted, "the web client was shut down");
    }
    for (const auto& weak : m_core->pending) {
        // Pending requests own no transfer, so failing them is enough; the ones already aborted
        // keep their result.
        if (auto request = weak.lock(); request && !request->IsDone()) {
            request->Fail(WebResult::Aborted, "the web client was shut down");
        }
    }
    m_core->pending.clear();
}

const WebClientSettings& WebClient::Settings() const {
    return m_core->settings;
}

void WebClient::SetCaFile(std::string path) {
    // A new pool only for a real change; setting the same path again keeps the open connections.
    if (path != m_core->settings.caFile) {
        m_core->pool = std::make_shared<ConnectionPool>();
    }
    m_core->settings.caFile = std::move(path);
}

void WebClient::SetDefaultTimeout(double seconds) {
    m_core->settings.defaultTimeoutSeconds = seconds;
}

void WebClient::SetFloor(long bytesPerSecond, double seconds) {
    m_core->settings.floorBytesPerSecond = bytesPerSecond;
    m_core->settings.floorSeconds = seconds;
}

std::shared_ptr<WebRequest> WebClient::Get(std::string url) {
    return Start(WebMethod::Get, std::move(url), {});
}

std::shared_ptr<WebRequest> WebClient::Head(std::string url) {
    return Start(WebMethod::Head, std::move(url), {});
}

std::shared_ptr<WebRequest> WebClient::Get(std::string url, WebRequestOptions options) {
    return Start(WebMethod::Get, std::move(url), options);
}

std::shared_ptr<WebRequest> WebClient::Head(std::string url, WebRequestOptions options) {
    return Start(WebMethod::Head, std::move(url), options);
}

// Returns a request in every case: a refusal is recorded through defer and shows up at the next
// Poll, so callers need not check for null.
std::shared_ptr<WebRequest> WebClient::Start(WebMethod method, std::string url,
                                             WebRequestOptions options) {
    std::shared_ptr<WebRequest> request(new WebRequest(m_core, method, std::move(url), options));
    // Stores the outcome without setting m_result, so the request stays unfinished until Complete
    // turns it into a failure.
    auto defer = [&](WebResult result, std::string reason) {
        request->m_deferredResult = result;
        request->m_deferredError = std::move(reason);
        m_core->pending.push_back(request);
        return request;
    };

    std::string_view view = request->m_url;
    size_t colon = view.find(':');
    std::string scheme = colon == std::string_view::npos ? "" : Lower(view.substr(0, colon));
    // Asking for a file implies https, so the local branch below never sees a request with a file
    // to stream into.
    const bool httpsOnly = options.httpsOnly || !options.file.empty();
    if (httpsOnly && scheme != "https") {
        return defer(WebResult::ConnectionError,
                     scheme.empty()
                         ? std::string("not a URL")
                         : fmt::format("unsupported URL scheme '{}' (https only)", scheme));
    }
    if (scheme == "file" || scheme == "jar") {
        m_core->pending.push_back(request);
        return request;
    }
    if (scheme != "https") {
        return defer(
            WebResult::ConnectionError,
            scheme.empty()
                ? std::string("not a URL")
                : fmt::format("unsupported URL scheme '{}' (https, file and jar only)", scheme));
    }
    if (!Reachability::IsReachable()) {
        return defer(WebResult::ConnectionError, "the network is not reachable");
    }

    const WebClientSettings& settings = m_core->settings;
    // Stays owned by this function until libcurl has accepted the handle; each earlier return
    // frees it and leaves the request with only its deferred error.
    auto transfer = std::make_unique<WebRequest::Transfer>(request.get());
    CURL* easy = transfer->easy;
    if (!easy) {
        return defer(WebResult::ConnectionError, "cannot start a transfer");
    }
    // The request's own timeout wins over the client's default. If both are 0, no overall timeout
    // is set and only the connect timeout and the floor apply.
    double timeout =
        options.timeoutSeconds > 0 ? options.timeoutSeconds : settings.defaultTimeoutSeconds;
    transfer->pool = m_core->pool;
    curl_easy_setopt(easy, CURLOPT_SHARE, transfer->pool->share);
    curl_easy_setopt(easy, CURLOPT_URL, request->m_url.c_str());
    // Lets Poll find the request again from the handle in a completion message.
    curl_easy_setopt(easy, CURLOPT_PRIVATE, request.get());
    // Keeps libcurl from using signals for its timeouts, which would affect the whole process.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(settings.maxRedirects));
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->errorBuffer);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &WebRequest::Transfer::OnWrite);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &WebRequest::Transfer::OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "vantrok/0.1");
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(settings.connectTimeoutSeconds * 1000));
    if (timeout > 0) {
        // libcurl takes 0 as "no timeout", so a tiny value is raised to 1 ms: 0.0004 s would
        // otherwise be cut to 0.
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, std::max(1L, static_cast<long>(timeout * 1000)));
    }
    if (settings.floorSeconds > 0) {
        // A value of 0 would switch the floor off, so both numbers are at least 1; a floorSeconds
        // of 0.4 rounds to 0 and becomes 1.
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, std::max(1L, settings.floorBytesPerSecond));
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME,
                         std::max(1L, std::lround(settings.floorSeconds)));
    }
    if (method == WebMethod::Head) {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (!options.file.empty()) {
        // What an earlier request left is kept if the server still has the same file.
        std::optional<uint64_t> kept = FileSize(options.file);
        auto validator = ReadFileText(WebRequest::ValidatorFile(options.file));
        // Resuming needs both kept bytes and a validator to prove that they belong to the same
        // content. A validator with a line break inside is refused, as it would add lines to the
        // request's headers.
        if (kept && *kept > 0 && validator && !Trim(*validator).empty() &&
            Trim(*validator).find_first_of("\r\n") == std::string_view::npos) {
            transfer->resumeFrom = *kept;
            // With 1000 bytes kept this asks for "1000-", everything from offset 1000 on. If the
            // validator no longer matches, the server answers 200 with the whole body and
            // BeginFile truncates the file.
            curl_easy_setopt(easy, CURLOPT_RANGE, fmt::format("{}-", *kept).c_str());
            // libcurl does not copy the list, so the Transfer holds it until its handle is freed.
            transfer->headers =
                curl_slist_append(nullptr, fmt::format("If-Range: {}", Trim(*validator)).c_str());
            curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headers);
        }
    }
    if (!settings.caFile.empty()) {
        transfer->caFile = settings.caFile;
        // A cached store would keep the extra authorities past a change of the setting.
        curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L);
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &WebRequest::Transfer::OnSslContext);
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, transfer.get());
    }
    if (CURLMcode added = curl_multi_add_handle(m_core->multi, easy); added != CURLM_OK) {
        return defer(WebResult::ConnectionError, curl_multi_strerror(added));
    }
    // From here the request owns the transfer and Core lists it; ReleaseTransfer undoes both
    // together.
    request->m_transfer = std::move(transfer);
    m_core->transfers.push_back(request.get());
    return request;
}

void WebClient::Poll() {
    std::vector<std::weak_ptr<WebRequest>> pending;
    // Takes the list out first, so each entry gets exactly one completion and requests started
    // later wait for the next Poll.
    pending.swap(m_core->pending);
    for (const auto& weak : pending) {
        // The lock keeps the request alive while it completes; one that its caller has dropped is
        // passed over.
        if (auto request = weak.lock()) {
            request->Complete();
        }
    }

    int running = 0;
    // The header, body and TLS callbacks run inside this call, on this thread.
    curl_multi_perform(m_core->multi, &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(m_core->multi, &left)) {
        if (message->msg != CURLMSG_DONE) {
            continue;
        }
        WebRequest* request = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &request);
        // Acts only if the request still owns this very handle.
        if (request && request->m_transfer && request->m_transfer->easy == message->easy_handle) {
            // The result is passed by value because FinishTransfer removes the handle, after which
            // the message may no longer be read.
            request->FinishTransfer(message->data.result);
        }
    }
}

size_t WebClient::ActiveCount() const {
    size_t count = m_core->transfers.size();
    for (const auto& weak : m_core->pending) {
        // An aborted request stays in pending until the next Poll, so it has to be filtered out
        // here; transfers needs no such check, as ReleaseTransfer removes finished ones at once.
        if (auto request = weak.lock(); request && !request->IsDone()) {
            ++count;
        }
    }
    return count;
}

} // namespace engine
