// The account file: AES-128 in ECB mode over the record's JSON text, written, read back and
// checked a chunk at a time.
#include "src/store/appdata_file.hpp"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <optional>
#include <utility>

#include "core/secret.hpp"
#include "core/text.hpp"
#include "src/base/files.hpp"
#include "src/base/wipe.hpp"

namespace tamzo {

namespace {

constexpr size_t kBlock = 16;
// A file is encrypted, written, read back and decrypted in pieces of this many bytes, so that
// neither its text nor its bytes are ever whole in memory on the way.
constexpr size_t kChunk = 4096 * kBlock;

// Only the first 16 bytes of the password count; a shorter one is filled up with zero bytes.
class AesKey {
  public:
    explicit AesKey(std::string_view password) {
        for (size_t i = 0; i < kBlock && i < password.size(); ++i) {
            bytes_[i] = static_cast<unsigned char>(password[i]);
        }
    }
    ~AesKey() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }
    AesKey(const AesKey&) = delete;
    AesKey& operator=(const AesKey&) = delete;
    [[nodiscard]] const unsigned char* data() const { return bytes_.data(); }

  private:
    std::array<unsigned char, kBlock> bytes_{};
};

// Every block on its own (ECB), so a text may pass in pieces of whole blocks; no padding of
// OpenSSL's, the input is whole blocks already.
class EcbCipher {
  public:
    EcbCipher(std::string_view password, bool encrypt)
        : ctx_(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free) {
        AesKey key(password);
        ok_ = ctx_ != nullptr &&
              EVP_CipherInit_ex(ctx_.get(), EVP_aes_128_ecb(), nullptr, key.data(), nullptr,
                                encrypt ? 1 : 0) == 1 &&
              EVP_CIPHER_CTX_set_padding(ctx_.get(), 0) == 1;
    }

    // `size` bytes, whole blocks, from `in` to `out`, which may be `in` itself.
    [[nodiscard]] bool run(const char* in, size_t size, char* out) {
        for (size_t done = 0; ok_ && done < size; done += kChunk) {
            const size_t piece = std::min(kChunk, size - done);
            int written = 0;
            ok_ = EVP_CipherUpdate(ctx_.get(), reinterpret_cast<unsigned char*>(out + done),
                                   &written, reinterpret_cast<const unsigned char*>(in + done),
                                   static_cast<int>(piece)) == 1 &&
                  static_cast<size_t>(written) == piece;
        }
        return ok_;
    }

  private:
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx_;
    bool ok_ = false;
};

Failure cipher_failure() {
    return Failure::other("the AES cipher failed");
}

// The decrypted text of a file, or WrongPassword, or the failure of a corrupt length: a wrong
// key turns the blocks into noise, which is almost never UTF-8.
StoreResult<Secret> decrypt_text(std::string_view file, std::string_view password) {
    if (file.size() % kBlock != 0) {
        return std::unexpected(Failure::custom(
            FailureKind::InvalidData, "corrupt account file: its length is not a multiple of 16"));
    }
    Secret plain;
    plain.resize(file.size());
    EcbCipher cipher(password, false);
    if (!cipher.run(file.data(), file.size(), plain.data()))
        return std::unexpected(cipher_failure());
    if (!is_valid_utf8(plain.view()))
        return std::unexpected(StoreProblem::WrongPassword);
    return plain;
}

// The file form of a text handed over in pieces: encrypted a chunk at a time and passed on to
// `put`. Each chunk of text is wiped once it is encrypted; its buffer never grows, so no copy
// of a key is left behind in freed memory.
class EncryptingWriter final : public RecordText {
  public:
    EncryptingWriter(std::string_view password, const ContentPut& put)
        : cipher_(password, true), put_(put) {
        text_.reserve(kChunk);
        file_.resize(kChunk);
    }
    EncryptingWriter(const EncryptingWriter&) = delete;
    EncryptingWriter& operator=(const EncryptingWriter&) = delete;
    ~EncryptingWriter() { wipe(text_); }

    void append(std::string_view piece) override {
        length_ += piece.size();
        while (!piece.empty()) {
            const size_t take = std::min(piece.size(), kChunk - text_.size());
            text_.append(piece.substr(0, take));
            piece.remove_prefix(take);
            if (text_.size() == kChunk)
                flush();
        }
    }
    // Appends a piece that is itself a secret, and wipes it.
    void append_wiped(std::string piece) override {
        append(piece);
        wipe(piece);
    }

    // Fills the last block up with zero bytes and passes it on; the length of the text.
    [[nodiscard]] Result<size_t> finish() {
        text_.resize((text_.size() + kBlock - 1) / kBlock * kBlock, '\0');
        flush();
        if (failure_)
            return std::unexpected(*failure_);
        return length_;
    }

  private:
    // After a failure the rest of the text is only wiped: finish() reports the failure.
    void flush() {
        if (!failure_) {
            if (!cipher_.run(text_.data(), text_.size(), file_.data())) {
                failure_ = cipher_failure();
            } else if (auto put = put_(std::string_view(file_.data(), text_.size())); !put) {
                failure_ = put.error();
            }
        }
        OPENSSL_cleanse(text_.data(), text_.size());
        text_.clear();
    }

    EcbCipher cipher_;
    const ContentPut& put_;
    std::string text_;
    std::string file_;
    size_t length_ = 0;
    std::optional<Failure> failure_;
};

Result<size_t> write_encrypted(const AppData& data, const Appended& appended,
                               std::string_view password, const ContentPut& put) {
    EncryptingWriter out(password, put);
    if (auto written = write_record(out, data, appended); !written)
        return std::unexpected(written.error());
    return out.finish();
}

// An account file read a chunk at a time and decrypted, in two passes: the first finds where
// the text ends and its zero padding begins, the second hands the text to the record's reader.
// So the file is read as loading reads it, and never whole in memory.
class DecryptedFile final : public TextPieces {
  public:
    DecryptedFile(int fd, std::string_view password) : fd_(fd), decrypt_(password, false) {
        chunk_.reserve(kChunk);
    }
    DecryptedFile(const DecryptedFile&) = delete;
    DecryptedFile& operator=(const DecryptedFile&) = delete;
    ~DecryptedFile() override { wipe(chunk_); }

    // The first pass: whether there is a text as loading takes it, the file's bytes without the
    // zero bytes at its end. Loading refuses a file cut inside a block, a zero byte within the
    // text (which the JSON reader would take for the end of it) and a byte order mark before it
    // (which the JSON reader would skip); so does this.
    [[nodiscard]] bool find_text() {
        size_t offset = 0;
        size_t first_zero = std::string::npos;
        while (next_chunk()) {
            if (offset == 0 && std::string_view(chunk_).starts_with("\xEF\xBB\xBF"))
                return false;
            if (size_t zero = chunk_.find('\0'); zero != std::string::npos)
                first_zero = std::min(first_zero, offset + zero);
            if (size_t last = chunk_.find_last_not_of('\0'); last != std::string::npos)
                text_left_ = offset + last + 1;
            offset += chunk_.size();
        }
        if (failure_ || first_zero < text_left_)
            return false;
        if (::lseek(fd_, 0, SEEK_SET) != 0) {
            failure_ = Failure::from_errno(errno);
            return false;
        }
        ended_ = false;
        return true;
    }

    // The second pass: the text, a chunk at a time.
    [[nodiscard]] std::string_view next() override {
        if (text_left_ == 0 || !next_chunk())
            return {};
        const std::string_view piece = std::string_view(chunk_).substr(0, text_left_);
        text_left_ -= piece.size();
        return piece;
    }

    [[nodiscard]] const std::optional<Failure>& failure() const { return failure_; }

  private:
    // Reads and decrypts the next chunk; false at the end of the file, after a failure, or
    // when the file ends inside a block.
    bool next_chunk() {
        if (failure_ || ended_)
            return false;
        chunk_.resize(kChunk);
        size_t got = 0;
        while (got < kChunk) {
            const ssize_t n = ::read(fd_, chunk_.data() + got, kChunk - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                failure_ = Failure::from_errno(errno);
                break;
            }
            if (n == 0) {
                ended_ = true;
                break;
            }
            got += static_cast<size_t>(n);
        }
        if (!failure_ && got % kBlock != 0)
            failure_ = Failure::other("the file ends inside a block");
        chunk_.resize(failure_ ? 0 : got);
        if (!decrypt_.run(chunk_.data(), chunk_.size(), chunk_.data()))
            failure_ = cipher_failure();
        return !failure_ && !chunk_.empty();
    }

    int fd_;
    EcbCipher decrypt_;
    std::string chunk_;
    size_t text_left_ = 0;
    bool ended_ = false;
    std::optional<Failure> failure_;
};

// Whether the file at `path` opens with `password`, as loading reads it, to a record with the
// digest `expected`.
Status reads_back_as(const std::string& path, std::string_view password,
                     const RecordDigest& expected) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(Failure::from_errno(errno));
    std::unique_ptr<const int, void (*)(const int*)> closer(&fd, [](const int* f) { ::close(*f); });
    DecryptedFile file(fd, password);
    RecordDigest read;
    const bool same = file.find_text() && read_record(file, read) && read == expected;
    if (file.failure())
        return std::unexpected(*file.failure());
    if (!same)
        return std::unexpected(Failure::other("the account file did not read back as written"));
    return {};
}

}  // namespace

Result<std::string> encrypt_appdata(const AppData& data, std::string_view password) {
    std::string file;
    auto put = [&](std::string_view piece) -> Status {
        file.append(piece);
        return {};
    };
    auto written = write_encrypted(data, Appended{}, password, put);
    if (!written)
        return std::unexpected(written.error());
    return file;
}

StoreResult<AppData> decrypt_appdata(std::string_view file, std::string_view password) {
    auto plain = decrypt_text(file, password);
    if (!plain)
        return std::unexpected(plain.error());
    std::string_view text(plain->view());
    while (text.ends_with('\0'))
        text.remove_suffix(1);
    return appdata_from_json(text);
}

bool decrypts_to_text(std::string_view file, std::string_view password) {
    return decrypt_text(file, password).has_value();
}

Status file_holds_record(const std::string& path, std::string_view password, const AppData& data,
                         std::span<const WalletKeys> more) {
    return reads_back_as(path, password, digest_of(data, appended_to(data, more)));
}

Status save_appdata_file(const FolderLock& /*held*/, const std::string& path, const AppData& data,
                         std::span<const WalletKeys> more, std::string_view password,
                         unsigned mode) {
    const Appended appended = appended_to(data, more);
    auto write = [&](const ContentPut& put) -> Status {
        auto written = write_encrypted(data, appended, password, put);
        if (!written)
            return std::unexpected(written.error());
        return {};
    };
    // The new file replaces the old one only once it is known to open, with the same password,
    // to exactly this record: a torn or wrongly encrypted file never takes a good one's place.
    auto reopens = [&](const std::string& temp_path) -> Status {
        return reads_back_as(temp_path, password, digest_of(data, appended));
    };
    return replace_file_atomically(path, write, mode, reopens);
}

}  // namespace tamzo
