// The HTTP client of POSIX systems: libcurl, with the system's trust store.
#include "src/platform/http.hpp"

#include <curl/curl.h>

#include <exception>
#include <memory>
#include <mutex>
#include <utility>

namespace tamzo::platform {
namespace {

struct Transfer {
    std::string body;
    bool too_large = false;
    // What the callback threw: it cannot pass through curl's C frames, so it waits here until
    // curl has returned.
    std::exception_ptr thrown;
};

size_t collect_body(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    if (bytes > kMaxResponseBody - transfer.body.size()) {
        transfer.too_large = true;
        return 0;  // makes curl abort the transfer
    }
    try {
        transfer.body.append(data, bytes);
    } catch (...) {
        transfer.thrown = std::current_exception();
        return 0;
    }
    return bytes;
}

// The one place where curl's outcomes become failures.
Failure transfer_failure(CURLcode code, const char* detail, bool too_large) {
    if (too_large)
        return Failure(FailureKind::BodyTooLarge, std::to_string(kMaxResponseBody >> 20));
    std::string text = curl_easy_strerror(code);
    if (detail != nullptr && *detail != '\0')
        text += std::string(": ") + detail;
    const bool unresponsive = code == CURLE_COULDNT_CONNECT || code == CURLE_OPERATION_TIMEDOUT ||
                              code == CURLE_COULDNT_RESOLVE_HOST;
    return Failure(unresponsive ? FailureKind::Unresponsive : FailureKind::RequestFailed,
                   std::move(text));
}

void global_init_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// One exchange on `curl`, whose options are set here from scratch. A kept handle keeps its
// connection for the next exchange; any other is closed when the exchange ends.
Result<HttpAnswer> exchange(CURL* curl, const std::string& url,
                            const std::optional<std::string>& json_body, bool kept) {
    Transfer transfer;
    char detail[CURL_ERROR_SIZE] = {};
    std::unique_ptr<curl_slist, SlistDeleter> headers;

    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // The WHATWG parser has already resolved dot segments; curl must send the path unchanged.
    curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(kRequestTimeLimit.count()));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);  // signals are no way to time out threads
    if (!kept)
        curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    // Certificates are checked against the system's trust store (curl's default, kept on).
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (json_body) {
        // No "Expect: 100-continue": nodes need not know it, and waiting for it costs a second.
        headers.reset(curl_slist_append(nullptr, "Content-Type: application/json"));
        headers.reset(curl_slist_append(headers.release(), "Expect:"));
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, json_body->data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(json_body->size()));
    }

    const CURLcode code = curl_easy_perform(curl);
    // The buffers named above end with this call; a kept handle must not point at them.
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    // Memory that ran out is no fault of the node: it ends the command, not this node's turn.
    if (transfer.thrown)
        std::rethrow_exception(transfer.thrown);
    HttpAnswer answer;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
    if (code != CURLE_OK) {
        Failure failure = transfer_failure(code, detail, transfer.too_large);
        if (answer.status == 0)
            return std::unexpected(std::move(failure));
        answer.body_failure = std::move(failure);
    }
    answer.body = std::move(transfer.body);
    return answer;
}

}  // namespace

Result<HttpAnswer> http_exchange(const std::string& url,
                                 const std::optional<std::string>& json_body) {
    global_init_once();
    std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
    if (!handle)
        return fail(FailureKind::NoHttpClient);
    return exchange(handle.get(), url, json_body, false);
}

HttpConnection::HttpConnection(HttpConnection&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)) {}

HttpConnection& HttpConnection::operator=(HttpConnection&& other) noexcept {
    if (this != &other) {
        if (handle_ != nullptr)
            curl_easy_cleanup(handle_);
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

HttpConnection::~HttpConnection() {
    if (handle_ != nullptr)
        curl_easy_cleanup(handle_);
}

Result<HttpAnswer> HttpConnection::get(const std::string& url) {
    if (handle_ == nullptr) {
        global_init_once();
        handle_ = curl_easy_init();
        if (handle_ == nullptr)
            return fail(FailureKind::NoHttpClient);
    } else {
        // Back to a fresh handle's options; its open connection stays for this request.
        curl_easy_reset(handle_);
    }
    return exchange(handle_, url, std::nullopt, true);
}

}  // namespace tamzo::platform
