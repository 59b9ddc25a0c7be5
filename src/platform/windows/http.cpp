// The HTTP client of Windows: WinHTTP, with the system's certificate store and the user's proxy
// settings. WinHTTP runs in its asynchronous mode: a synchronous call cannot be cut short from
// another thread, and Wine ignores some of WinHTTP's own time limits, so the calling thread keeps
// the one deadline of the whole request itself and closes the request when it passes.
#include "src/platform/http.hpp"

// <windows.h> first, in a block of its own: it defines the types that <winhttp.h> uses.
#include <windows.h>

#include <winhttp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "src/platform/windows/http_within.hpp"
#include "src/platform/windows/system_error.hpp"

namespace tamzo::platform {
namespace {

using Clock = std::chrono::steady_clock;

// ---- The one place where WinHTTP's outcomes become failures.

// "A connection with the server could not be established (os error 12029)", without the full
// stop, as the HTTP client's descriptions read on other systems.
std::string describe(DWORD code) {
    // WinHTTP's own codes are described in winhttp.dll's message table, not in the system's.
    const HMODULE module = code >= WINHTTP_ERROR_BASE && code < WINHTTP_ERROR_BASE + 1000
                               ? GetModuleHandleW(L"winhttp.dll")
                               : nullptr;
    std::string text = system_message(code, module);
    while (!text.empty() && (text.back() == '.' || text.back() == ' '))
        text.pop_back();
    if (text.empty())
        return "WinHTTP error " + std::to_string(code);
    return text + " (os error " + std::to_string(code) + ")";
}

Failure winhttp_failure(DWORD code) {
    const bool unresponsive = code == ERROR_WINHTTP_CANNOT_CONNECT ||
                              code == ERROR_WINHTTP_NAME_NOT_RESOLVED ||
                              code == ERROR_WINHTTP_TIMEOUT;
    return Failure(unresponsive ? FailureKind::Unresponsive : FailureKind::RequestFailed,
                   describe(code));
}

Failure too_large() {
    return Failure(FailureKind::BodyTooLarge, std::to_string(kMaxResponseBody >> 20));
}

// ---- The URL, taken apart as WinHTTP wants it.

int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string percent_decoded(std::string_view text) {
    std::string decoded;
    for (size_t i = 0; i < text.size(); ++i) {
        const int high = text[i] == '%' && i + 2 < text.size() ? hex_digit(text[i + 1]) : -1;
        const int low = high >= 0 ? hex_digit(text[i + 2]) : -1;
        if (low >= 0) {
            decoded.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        } else {
            decoded.push_back(text[i]);
        }
    }
    return decoded;
}

std::string base64_of(std::string_view bytes) {
    static constexpr std::string_view kDigits =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t count = std::min<size_t>(3, bytes.size() - i);
        uint32_t group = 0;
        for (size_t j = 0; j < 3; ++j)
            group = group << 8 | (j < count ? static_cast<uint8_t>(bytes[i + j]) : 0u);
        for (size_t j = 0; j < 4; ++j)
            text.push_back(j <= count ? kDigits[group >> (18 - 6 * j) & 63] : '=');
    }
    return text;
}

struct Target {
    bool secure = false;
    std::wstring host;
    INTERNET_PORT port = 0;
    std::wstring object;   // the path and the query, as the request line carries them
    std::wstring headers;  // the credentials of the URL's userinfo, if it has any
};

// `url` is serialised by the WHATWG rules, so its parts are where those rules put them: no '#'
// but the fragment's, no '@' in the authority but the userinfo's last, an IPv6 host in brackets
// and no port where it is the scheme's own. WinHttpCrackUrl is not used: it would take the
// parts by its own older rules.
Result<Target> target_of(std::string_view url) {
    Target target;
    std::string_view rest;
    if (url.starts_with("http://")) {
        rest = url.substr(7);
        target.port = INTERNET_DEFAULT_HTTP_PORT;
    } else if (url.starts_with("https://")) {
        rest = url.substr(8);
        target.secure = true;
        target.port = INTERNET_DEFAULT_HTTPS_PORT;
    } else {
        return std::unexpected(winhttp_failure(ERROR_WINHTTP_UNRECOGNIZED_SCHEME));
    }
    rest = rest.substr(0, rest.find('#'));  // the fragment stays with the client
    const size_t object_at = std::min(rest.find('/'), rest.find('?'));
    std::string_view authority = rest.substr(0, object_at);
    std::string object(object_at == rest.npos ? "/" : rest.substr(object_at));
    if (object.front() == '?')
        object.insert(0, "/");

    if (const size_t at = authority.rfind('@'); at != authority.npos) {
        // libcurl sends a URL's userinfo as Basic credentials at the first request; so does this.
        const std::string_view userinfo = authority.substr(0, at);
        const size_t colon = userinfo.find(':');
        std::string credentials = percent_decoded(userinfo.substr(0, colon)) + ":";
        if (colon != userinfo.npos)
            credentials += percent_decoded(userinfo.substr(colon + 1));
        target.headers = to_wide("Authorization: Basic " + base64_of(credentials) + "\r\n");
        authority = authority.substr(at + 1);
    }

    // An IPv6 address keeps its brackets: WinHTTP writes the Host header from the name it is
    // given, and without them Wine wrote "Host: ::1:8080".
    std::string_view host = authority;
    std::string_view port;
    if (authority.starts_with('[')) {
        const size_t close = authority.find(']');
        if (close == authority.npos)
            return std::unexpected(winhttp_failure(ERROR_WINHTTP_INVALID_URL));
        host = authority.substr(0, close + 1);
        port = authority.substr(close + 1);
    } else if (const size_t colon = authority.rfind(':'); colon != authority.npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon);
    }
    if (host.empty() || (!port.empty() && port.front() != ':'))
        return std::unexpected(winhttp_failure(ERROR_WINHTTP_INVALID_URL));
    if (port.size() > 1) {
        unsigned number = 0;
        for (const char c : port.substr(1)) {
            if (c < '0' || c > '9' || (number = number * 10 + unsigned(c - '0')) > 65535)
                return std::unexpected(winhttp_failure(ERROR_WINHTTP_INVALID_URL));
        }
        target.port = static_cast<INTERNET_PORT>(number);
    }
    target.host = to_wide(host);
    target.object = to_wide(object);
    return target;
}

// ---- One request, in WinHTTP's asynchronous mode.

struct HandleCloser {
    void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// The end of one operation (sending, receiving the headers, asking what has arrived, reading),
// as WinHTTP's callback reports it.
struct Completion {
    DWORD status = 0;  // the callback's WINHTTP_CALLBACK_STATUS_...
    DWORD bytes = 0;   // available or read
    DWORD error = 0;   // for WINHTTP_CALLBACK_STATUS_REQUEST_ERROR
};

// What the calling thread and WinHTTP's callback share for one request. The calling thread
// starts one operation at a time and waits for its completion; the callback only records it,
// and never calls WinHTTP, so that no thread but the caller's touches the request handle, which
// the caller may close at any moment. WinHTTP may still call back, and write into `buffer`,
// after WinHttpCloseHandle has returned: the object belongs to both until each is done with it,
// the caller when it has closed the handle, WinHTTP when it reports the handle closing.
class Pending {
  public:
    Pending(std::wstring headers, std::string body)
        : request_headers(std::move(headers)), request_body(std::move(body)) {}
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;

    // The second owner, taken for WinHTTP before its callback is set.
    void share() noexcept { owners_.fetch_add(1, std::memory_order_relaxed); }
    // Each owner's last word; the last one frees the object.
    void release() noexcept {
        if (owners_.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

    // Before each operation starts: its completion may come before the call that starts it
    // returns.
    void expect() noexcept {
        AcquireSRWLockExclusive(&lock_);
        completed_ = false;
        ReleaseSRWLockExclusive(&lock_);
    }

    void complete(const Completion& completion) noexcept {
        AcquireSRWLockExclusive(&lock_);
        completion_ = completion;
        completed_ = true;
        WakeAllConditionVariable(&changed_);
        ReleaseSRWLockExclusive(&lock_);
    }

    // The completion of the operation under way, or nothing when the deadline passed first.
    std::optional<Completion> wait(Clock::time_point deadline) noexcept {
        AcquireSRWLockExclusive(&lock_);
        for (auto now = Clock::now(); !completed_ && now < deadline; now = Clock::now()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
            SleepConditionVariableSRW(
                &changed_, &lock_, static_cast<DWORD>(std::min<int64_t>(left.count(), 1000000)), 0);
        }
        std::optional<Completion> got;
        if (completed_)
            got = completion_;
        ReleaseSRWLockExclusive(&lock_);
        return got;
    }

    // WinHTTP may read the request's headers and body until the send has completed, and writes
    // the response into the buffer until a read has completed or the handle is closed.
    const std::wstring request_headers;
    const std::string request_body;
    std::array<char, size_t{64} << 10> buffer{};

  private:
    ~Pending() = default;  // by release() alone

    std::atomic<int> owners_{1};
    SRWLOCK lock_ = SRWLOCK_INIT;
    CONDITION_VARIABLE changed_ = CONDITION_VARIABLE_INIT;
    bool completed_ = false;
    Completion completion_;
};

// Runs on WinHTTP's threads, or on the caller's inside the call that started the operation.
void CALLBACK on_request_status(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info,
                                DWORD length) noexcept {
    auto* pending = reinterpret_cast<Pending*>(context);
    if (pending == nullptr)
        return;
    switch (status) {
        case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
        case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
        case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
            pending->complete({status, length, ERROR_SUCCESS});
            break;
        case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
            pending->complete({status, *static_cast<const DWORD*>(info), ERROR_SUCCESS});
            break;
        case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
            pending->complete({status, 0, static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError});
            break;
        case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
            pending->release();  // WinHTTP's last call for this handle
            break;
        default:
            break;
    }
}

constexpr DWORD kNotifications =
    WINHTTP_CALLBACK_FLAG_SENDREQUEST_COMPLETE | WINHTTP_CALLBACK_FLAG_HEADERS_AVAILABLE |
    WINHTTP_CALLBACK_FLAG_DATA_AVAILABLE | WINHTTP_CALLBACK_FLAG_READ_COMPLETE |
    WINHTTP_CALLBACK_FLAG_REQUEST_ERROR | WINHTTP_CALLBACK_FLAG_HANDLES;

// The request handle and the caller's share of its Pending. Closing the handle ends the request
// in whatever state it is, also when the caller leaves by an exception.
class Request {
  public:
    explicit Request(Pending* pending) : pending_(pending) {}
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;
    ~Request() {
        if (handle != nullptr)
            WinHttpCloseHandle(handle);
        pending_->release();
    }

    HINTERNET handle = nullptr;

  private:
    Pending* pending_;
};

// Starts one operation by `start`, then waits for its completion until `deadline`: the bytes it
// reports, or why it failed.
template <class Start>
Result<DWORD> run(Pending& pending, Clock::time_point deadline, Start start) {
    // Checked before each operation too: one that WinHTTP completes inside the call that starts
    // it (with data it holds already) never waits, so a body that keeps arriving in small pieces
    // would otherwise run past the deadline for as long as it comes.
    if (Clock::now() >= deadline)
        return std::unexpected(winhttp_failure(ERROR_WINHTTP_TIMEOUT));
    pending.expect();
    if (!start())
        return std::unexpected(winhttp_failure(GetLastError()));
    const std::optional<Completion> done = pending.wait(deadline);
    if (!done)
        return std::unexpected(winhttp_failure(ERROR_WINHTTP_TIMEOUT));
    if (done->status == WINHTTP_CALLBACK_STATUS_REQUEST_ERROR)
        return std::unexpected(winhttp_failure(done->error));
    return done->bytes;
}

// Options that make WinHTTP behave as libcurl does on the other systems. A request that is not
// `kept` leaves no connection behind: Wine pools connections for the whole process, not for each
// session, so a fresh session alone would not keep connections apart.
bool configure(HINTERNET request, Clock::time_point deadline, bool kept) {
    // A redirect is an answer like any other; cookies would be carried from one request of a
    // kept connection to the next; and a node that asks for credentials gets none of the user's
    // Windows logon.
    DWORD disabled =
        WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_AUTHENTICATION;
    if (!kept)
        disabled |= WINHTTP_DISABLE_KEEP_ALIVE;
    DWORD logon = WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH;
    // WinHTTP's own limits are no longer than the deadline (the name lookup's has none by
    // default); the deadline is what counts, as Wine ignores some of them.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    const int limit = static_cast<int>(std::clamp<int64_t>(left.count(), 1, 0x7FFFFFFF));
    return WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &disabled, sizeof disabled) &&
           WinHttpSetOption(request, WINHTTP_OPTION_AUTOLOGON_POLICY, &logon, sizeof logon) &&
           WinHttpSetTimeouts(request, limit, limit, limit, limit);
}

bool has_header(HINTERNET request, DWORD query) {
    DWORD size = 0;
    return WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX,
                               WINHTTP_NO_OUTPUT_BUFFER, &size, WINHTTP_NO_HEADER_INDEX) ||
           GetLastError() == ERROR_INSUFFICIENT_BUFFER;
}

// Whether a body that WinHTTP says is complete is shorter than its Content-Length: Wine ends it
// quietly when the server closes the connection early, where libcurl reports a failure.
bool cut_short(HINTERNET request, long status, size_t bytes) {
    if (status < 200 || status == 204 || status == 304 ||
        has_header(request, WINHTTP_QUERY_TRANSFER_ENCODING))
        return false;  // no body, or one whose length the chunks give
    // Read as text: Wine has no WINHTTP_QUERY_FLAG_NUMBER64, and a DWORD may be too short.
    std::array<wchar_t, 32> text{};
    DWORD size = sizeof text - sizeof text[0];
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX,
                             text.data(), &size, WINHTTP_NO_HEADER_INDEX))
        return false;
    uint64_t length = 0;
    for (const wchar_t* c = text.data(); *c >= L'0' && *c <= L'9'; ++c) {
        if (length > (UINT64_MAX - 9) / 10)
            return true;  // more than any body taken in
        length = length * 10 + static_cast<uint64_t>(*c - L'0');
    }
    return bytes < length;
}

// One exchange on `connect`. On a `kept` one, the connection stays in WinHTTP's pool if the
// server keeps it alive, for the session's next request.
Result<HttpAnswer> exchange(HINTERNET connect, const Target& target,
                            const std::optional<std::string>& json_body, Clock::time_point deadline,
                            bool kept) {
    // No "Expect: 100-continue": WinHTTP sends none, and nodes need not know it.
    std::wstring headers = target.headers;
    if (json_body)
        headers += L"Content-Type: application/json\r\n";
    auto* pending = new Pending(std::move(headers), json_body.value_or(std::string()));
    Request request(pending);
    // The path and query go as they are: the WHATWG serialisation has already escaped them, and
    // escaping them again would change what a node is asked.
    const DWORD flags = (target.secure ? WINHTTP_FLAG_SECURE : 0) | WINHTTP_FLAG_ESCAPE_DISABLE |
                        WINHTTP_FLAG_ESCAPE_DISABLE_QUERY;
    request.handle =
        WinHttpOpenRequest(connect, json_body ? L"POST" : L"GET", target.object.c_str(), nullptr,
                           WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags);
    if (request.handle == nullptr || !configure(request.handle, deadline, kept))
        return std::unexpected(winhttp_failure(GetLastError()));
    DWORD_PTR context = reinterpret_cast<DWORD_PTR>(pending);
    if (!WinHttpSetOption(request.handle, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context))
        return std::unexpected(winhttp_failure(GetLastError()));
    pending->share();
    if (WinHttpSetStatusCallback(request.handle, on_request_status, kNotifications, 0) ==
        WINHTTP_INVALID_STATUS_CALLBACK) {
        const DWORD error = GetLastError();
        pending->release();  // no callback will say the handle is closing
        return std::unexpected(winhttp_failure(error));
    }

    const std::wstring& header_text = pending->request_headers;
    const std::string& body = pending->request_body;
    if (body.size() > MAXDWORD)  // more than one WinHttpSendRequest can take
        return std::unexpected(winhttp_failure(ERROR_INVALID_PARAMETER));
    const Result<DWORD> sent = run(*pending, deadline, [&] {
        return WinHttpSendRequest(
            request.handle,
            header_text.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : header_text.c_str(),
            static_cast<DWORD>(header_text.size()),
            body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(body.data()),
            static_cast<DWORD>(body.size()), static_cast<DWORD>(body.size()), context);
    });
    if (!sent)
        return std::unexpected(sent.error());
    const Result<DWORD> received =
        run(*pending, deadline, [&] { return WinHttpReceiveResponse(request.handle, nullptr); });
    if (!received)
        return std::unexpected(received.error());

    HttpAnswer answer;
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!WinHttpQueryHeaders(request.handle, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
        return std::unexpected(winhttp_failure(GetLastError()));
    answer.status = static_cast<long>(status);
    for (;;) {
        // What has arrived, then that much: Wine's WinHttpReadData, asked for more, waits on the
        // calling thread until it has it all, past any deadline. Asking what has arrived is what
        // waits, in the background.
        const Result<DWORD> available = run(
            *pending, deadline, [&] { return WinHttpQueryDataAvailable(request.handle, nullptr); });
        if (!available) {
            answer.body_failure = available.error();
            break;
        }
        const DWORD wanted = std::min(*available, static_cast<DWORD>(pending->buffer.size()));
        const Result<DWORD> read = wanted == 0 ? Result<DWORD>(0) : run(*pending, deadline, [&] {
            return WinHttpReadData(request.handle, pending->buffer.data(), wanted, nullptr);
        });
        if (!read) {
            answer.body_failure = read.error();
            break;
        }
        if (*read == 0) {
            if (cut_short(request.handle, answer.status, answer.body.size()))
                answer.body_failure = winhttp_failure(ERROR_WINHTTP_CONNECTION_ERROR);
            break;
        }
        if (*read > kMaxResponseBody - answer.body.size()) {
            answer.body_failure = too_large();
            break;
        }
        // Memory that runs out is no fault of the node: the exception ends the command, after
        // `request` has closed the handle and so ended the request.
        answer.body.append(pending->buffer.data(), *read);
    }
    return answer;
}

// WinHTTP's proxy for each URL is the one the user's proxy settings give (automatic detection,
// a configuration script, or a named proxy with its exceptions); Windows before 8.1 knows only
// WinHTTP's own setting, which "netsh winhttp" makes.
HINTERNET open_session() {
    HINTERNET session =
        WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                    WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
    if (session == nullptr && GetLastError() == ERROR_INVALID_PARAMETER)
        session = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                              WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
    return session;
}

// The session and the connection of an HttpConnection: the server they were made for, whose
// requests go over the connection that WinHTTP keeps alive in the session.
struct KeptConnection {
    Handle session;
    Handle connect;
    std::wstring host;
    INTERNET_PORT port = 0;
};

}  // namespace

Result<HttpAnswer> http_exchange_within(const std::string& url,
                                        const std::optional<std::string>& json_body,
                                        std::chrono::milliseconds time_limit) {
    const Clock::time_point deadline = Clock::now() + time_limit;
    const Result<Target> target = target_of(url);
    if (!target)
        return std::unexpected(target.error());
    const Handle session(open_session());
    if (!session)
        return fail(FailureKind::NoHttpClient);
    const Handle connect(WinHttpConnect(session.get(), target->host.c_str(), target->port, 0));
    if (!connect)
        return std::unexpected(winhttp_failure(GetLastError()));
    return exchange(connect.get(), *target, json_body, deadline, false);
}

Result<HttpAnswer> http_exchange(const std::string& url,
                                 const std::optional<std::string>& json_body) {
    return http_exchange_within(url, json_body, kRequestTimeLimit);
}

HttpConnection::HttpConnection(HttpConnection&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)) {}

HttpConnection& HttpConnection::operator=(HttpConnection&& other) noexcept {
    if (this != &other) {
        delete static_cast<KeptConnection*>(handle_);
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

HttpConnection::~HttpConnection() {
    delete static_cast<KeptConnection*>(handle_);
}

Result<HttpAnswer> HttpConnection::get(const std::string& url) {
    const Clock::time_point deadline = Clock::now() + kRequestTimeLimit;
    const Result<Target> target = target_of(url);
    if (!target)
        return std::unexpected(target.error());
    if (handle_ == nullptr) {
        auto made = std::make_unique<KeptConnection>();
        made->session.reset(open_session());
        if (!made->session)
            return fail(FailureKind::NoHttpClient);
        handle_ = made.release();
    }
    auto& kept = *static_cast<KeptConnection*>(handle_);
    if (!kept.connect || kept.host != target->host || kept.port != target->port) {
        // The error is read before the old handle's closing can overwrite it.
        HINTERNET connect =
            WinHttpConnect(kept.session.get(), target->host.c_str(), target->port, 0);
        const DWORD error = GetLastError();
        kept.connect.reset(connect);
        if (!kept.connect)
            return std::unexpected(winhttp_failure(error));
        kept.host = target->host;
        kept.port = target->port;
    }
    return exchange(kept.connect.get(), *target, std::nullopt, deadline, true);
}

}  // namespace tamzo::platform
