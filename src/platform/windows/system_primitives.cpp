// The system's primitives on Windows (core/system_primitives.hpp), all from Windows' own CNG:
// AES-128 and SHA-256 from bcrypt.dll, and the random bytes from ProcessPrng, the generator
// behind every other random source of the system, or from BCryptGenRandom where it is missing.
// CNG runs AES on the processor's AES instructions where it has them (every x86-64 of the last
// decade), and so does Wine's bcrypt.dll, through GnuTLS: they look up no table by the key or the
// data.
#include "core/system_primitives.hpp"

// <windows.h> first, in a block of its own: it defines the types that <bcrypt.h> uses.
#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <new>

#include "core/wipe.hpp"

namespace tamzo {

namespace {

// Every CNG call counts bytes in a ULONG, 32 bits on Windows: longer inputs go in pieces.
constexpr size_t kMostBytes = 0xFFFFFFFF;

// An algorithm of CNG and the size of the objects (a key, a hash) it works in.
struct Provider {
    BCRYPT_ALG_HANDLE handle = nullptr;
    ULONG object_size = 0;
};

// Opens `algorithm`, in ECB mode for a block cipher; a null handle when the system cannot.
Provider open_provider(LPCWSTR algorithm, bool ecb) {
    Provider provider;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&provider.handle, algorithm, nullptr, 0)))
        return Provider{};
    // The mode is set by its name, the terminating null included; CNG does not change it.
    static constexpr wchar_t kEcb[] = BCRYPT_CHAIN_MODE_ECB;
    ULONG written = 0;
    const bool ready =
        (!ecb || BCRYPT_SUCCESS(BCryptSetProperty(
                     provider.handle, BCRYPT_CHAINING_MODE,
                     reinterpret_cast<PUCHAR>(const_cast<LPWSTR>(kEcb)), sizeof kEcb, 0))) &&
        BCRYPT_SUCCESS(BCryptGetProperty(provider.handle, BCRYPT_OBJECT_LENGTH,
                                         reinterpret_cast<PUCHAR>(&provider.object_size),
                                         sizeof provider.object_size, &written, 0)) &&
        written == sizeof provider.object_size;
    if (!ready) {
        BCryptCloseAlgorithmProvider(provider.handle, 0);
        return Provider{};
    }
    return provider;
}

// Each opened once for the process, by whichever thread comes first: opening a provider costs
// far more than a key or a hash does, and one handle serves every thread at once. They stay
// open until the process ends.
const Provider& aes_provider() {
    static const Provider provider = open_provider(BCRYPT_AES_ALGORITHM, true);
    return provider;
}

const Provider& sha256_provider() {
    static const Provider provider = open_provider(BCRYPT_SHA256_ALGORITHM, false);
    return provider;
}

// An object buffer of CNG's (a key schedule, a hash state), which holds secrets: wiped before
// it is freed.
struct ObjectBuffer {
    explicit ObjectBuffer(ULONG bytes) : data(new (std::nothrow) uint8_t[bytes]), size(bytes) {}
    ObjectBuffer(const ObjectBuffer&) = delete;
    ObjectBuffer& operator=(const ObjectBuffer&) = delete;
    ~ObjectBuffer() {
        if (data != nullptr)
            wipe(data, size);
        delete[] data;
    }
    uint8_t* data;
    ULONG size;
};

}  // namespace

// The key handle lives in a key object that the backend allocates, so that the schedule is in
// memory that the backend wipes when the key ends. The handle must not outlive that memory, so
// it is destroyed first.
struct Aes128Ecb::Schedule {
    explicit Schedule(ULONG object_size) : object(object_size) {}
    ObjectBuffer object;
    BCRYPT_KEY_HANDLE key = nullptr;
    AesDirection direction = AesDirection::Encrypt;
};

std::optional<Aes128Ecb> Aes128Ecb::make(std::span<const uint8_t, kBlock> key,
                                         AesDirection direction) {
    const Provider& provider = aes_provider();
    if (provider.handle == nullptr)
        return std::nullopt;
    auto* schedule = new (std::nothrow) Schedule(provider.object_size);
    if (schedule == nullptr)
        return std::nullopt;
    schedule->direction = direction;
    // CNG reads the key without changing it, though its parameter is not const.
    if (schedule->object.data == nullptr ||
        !BCRYPT_SUCCESS(BCryptGenerateSymmetricKey(
            provider.handle, &schedule->key, schedule->object.data, schedule->object.size,
            const_cast<PUCHAR>(key.data()), static_cast<ULONG>(key.size()), 0))) {
        schedule->key = nullptr;
        release(schedule);
        return std::nullopt;
    }
    return Aes128Ecb(schedule);
}

void Aes128Ecb::release(Schedule* schedule) noexcept {
    if (schedule == nullptr)
        return;
    if (schedule->key != nullptr)
        BCryptDestroyKey(schedule->key);
    delete schedule;
}

bool Aes128Ecb::run(const uint8_t* in, uint8_t* out, size_t blocks) {
    // ECB has no IV and no padding here (flags 0): every call passes whole blocks, so nothing is
    // held back between calls and no call depends on the one before. CNG encrypts in place
    // when both buffers are one.
    constexpr size_t kMostBlocks = kMostBytes / kBlock;
    const auto cipher =
        schedule_->direction == AesDirection::Encrypt ? BCryptEncrypt : BCryptDecrypt;
    while (blocks > 0) {
        const size_t piece = std::min(blocks, kMostBlocks);
        const auto bytes = static_cast<ULONG>(piece * kBlock);
        ULONG written = 0;
        if (!BCRYPT_SUCCESS(cipher(schedule_->key, const_cast<PUCHAR>(in), bytes, nullptr, nullptr,
                                   0, out, bytes, &written, 0)) ||
            written != bytes) {
            return false;
        }
        in += bytes;
        out += bytes;
        blocks -= piece;
    }
    return true;
}

std::optional<Sha256Digest> sha256(std::span<const uint8_t> bytes) {
    const Provider& provider = sha256_provider();
    if (provider.handle == nullptr)
        return std::nullopt;
    // The hash state, which holds the input's secret bytes while it runs, in a buffer of ours
    // that is wiped afterwards rather than in one that CNG frees without wiping.
    ObjectBuffer state(provider.object_size);
    BCRYPT_HASH_HANDLE hash = nullptr;
    if (state.data == nullptr ||
        !BCRYPT_SUCCESS(
            BCryptCreateHash(provider.handle, &hash, state.data, state.size, nullptr, 0, 0))) {
        return std::nullopt;
    }
    // Built in place, so that the digest of a secret leaves no copy behind on the way out.
    std::optional<Sha256Digest> digest(std::in_place);
    bool done = true;
    for (std::span<const uint8_t> rest = bytes; done && !rest.empty();) {
        const size_t piece = std::min(rest.size(), kMostBytes);
        done = BCRYPT_SUCCESS(
            BCryptHashData(hash, const_cast<PUCHAR>(rest.data()), static_cast<ULONG>(piece), 0));
        rest = rest.subspan(piece);
    }
    done = done && BCRYPT_SUCCESS(BCryptFinishHash(hash, digest->data(),
                                                   static_cast<ULONG>(digest->size()), 0));
    BCryptDestroyHash(hash);
    if (!done) {
        wipe(digest->data(), digest->size());
        digest.reset();
    }
    return digest;
}

namespace {

// ProcessPrng(data, size), which always returns TRUE; mingw-w64's headers do not declare it.
using ProcessPrngFunction = BOOL(WINAPI*)(PBYTE, SIZE_T);

// Looked up once for the process, by whichever thread comes first. The library is loaded from
// the system's folder alone, never from the program's folder where anyone could place a
// library of that name, and stays loaded until the process ends. Null where the system has no
// such function (Wine 8 among them).
ProcessPrngFunction process_prng() {
    static const ProcessPrngFunction function = []() -> ProcessPrngFunction {
        HMODULE library =
            LoadLibraryExW(L"bcryptprimitives.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (library == nullptr)
            return nullptr;
        // Through the generic function type, as a cast between two unrelated ones warns.
        return reinterpret_cast<ProcessPrngFunction>(
            reinterpret_cast<void (*)()>(GetProcAddress(library, "ProcessPrng")));
    }();
    return function;
}

}  // namespace

bool os_random_bytes(std::span<uint8_t> out) {
    if (out.empty())
        return true;
    if (const ProcessPrngFunction prng = process_prng())
        return prng(out.data(), out.size()) != FALSE;
    while (!out.empty()) {
        const size_t piece = std::min(out.size(), kMostBytes);
        if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(piece),
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
            return false;
        }
        out = out.subspan(piece);
    }
    return true;
}

}  // namespace tamzo
