// The account file: AES-128 in ECB mode over the record's JSON text, written, read back and
// checked a chunk at a time.
#include "src/store/appdata_file.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <utility>

#include "core/secret.hpp"
#include "core/system_primitives.hpp"
#include "core/text.hpp"
#include "core/wipe.hpp"
#include "src/base/files.hpp"
#include "src/store/record_scanner.hpp"

namespace tamzo {

namespace {

constexpr size_t kBlock = Aes128Ecb::kBlock;
// A file is encrypted, written, read back and decrypted in pieces of this many bytes, so that
// neither its text nor its bytes are ever whole in memory on the way.
constexpr size_t kChunk = 4096 * kBlock;

// Only the first 16 bytes of the password count; a shorter one is filled up with zero bytes.
class AesKey {
  public:
    explicit AesKey(std::string_view password) {
        for (size_t i = 0; i < kBlock && i < password.size(); ++i) {
            bytes_[i] = static_cast<uint8_t>(password[i]);
        }
    }
    ~AesKey() { wipe(bytes_.data(), bytes_.size()); }
    AesKey(const AesKey&) = delete;
    AesKey& operator=(const AesKey&) = delete;
    [[nodiscard]] std::span<const uint8_t, kBlock> bytes() const { return bytes_; }

  private:
    std::array<uint8_t, kBlock> bytes_{};
};

// Every block on its own (ECB), so a text may pass in pieces of whole blocks. The key is set up
// once, for every piece of the file.
class EcbCipher {
  public:
    EcbCipher(std::string_view password, AesDirection direction)
        : aes_(Aes128Ecb::make(AesKey(password).bytes(), direction)) {}

    // `size` bytes, whole blocks, from `in` to `out`, which may be `in` itself.
    [[nodiscard]] bool run(const char* in, size_t size, char* out) {
        return aes_ && aes_->run(reinterpret_cast<const uint8_t*>(in),
                                 reinterpret_cast<uint8_t*>(out), size / kBlock);
    }

  private:
    std::optional<Aes128Ecb> aes_;
};

Failure cipher_failure() {
    return Failure(FailureKind::CipherFailed);
}

// The file form of a text handed over in pieces: encrypted a chunk at a time and passed on to
// `put`. Each chunk of text is wiped once it is encrypted; its buffer never grows, so no copy
// of a key is left behind in freed memory.
class EncryptingWriter final : public RecordText {
  public:
    EncryptingWriter(std::string_view password, const ContentPut& put)
        : cipher_(password, AesDirection::Encrypt), put_(put) {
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
        wipe(text_.data(), text_.size());
        text_.clear();
    }

    EcbCipher cipher_;
    const ContentPut& put_;
    std::string text_;
    std::string file_;
    size_t length_ = 0;
    std::optional<Failure> failure_;
};

class FileCiphertext final : public Ciphertext {
  public:
    FileCiphertext(platform::InputFile& file, size_t size) : file_(file), size_(size) {}
    [[nodiscard]] size_t size() const override { return size_; }
    [[nodiscard]] Result<size_t> read(char* out, size_t room) override {
        return file_.read(std::span<char>(out, room));
    }
    [[nodiscard]] Status rewind() override { return file_.rewind(); }

  private:
    platform::InputFile& file_;
    size_t size_;
};

// An account file decrypted a chunk at a time, never whole in memory. The first pass hands out
// every byte, the zero padding too, and learns on the way what loading needs to know of the
// whole: whether it is UTF-8, where the text ends and its padding begins, where its first zero
// byte and a byte order mark stand. Every pass after it, from rewind(), ends where the text ends.
class DecryptedText final : public TextPieces {
  public:
    DecryptedText(Ciphertext& source, std::string_view password)
        : source_(source), decrypt_(password, AesDirection::Decrypt) {
        chunk_.reserve(kChunk);
    }
    DecryptedText(const DecryptedText&) = delete;
    DecryptedText& operator=(const DecryptedText&) = delete;
    ~DecryptedText() override { wipe(chunk_); }

    [[nodiscard]] std::string_view next() override {
        if (!next_chunk())
            return {};
        if (!first_pass_done_)
            return learn(chunk_);
        const std::string_view piece = std::string_view(chunk_).substr(0, text_left_);
        text_left_ -= piece.size();
        return piece;
    }

    void rewind() override {
        finish_first_pass();
        if (auto back = source_.rewind(); !back && !failure_)
            failure_ = back.error();
        ended_ = false;
        text_left_ = text_end_;
    }

    // Reads what the first pass has not read yet.
    void finish_first_pass() {
        while (!first_pass_done_ && !next().empty()) {
        }
        first_pass_done_ = true;
    }

    // Known once the first pass is done.
    [[nodiscard]] bool is_utf8() const { return utf8_.valid(); }
    [[nodiscard]] TextFacts facts() const {
        TextFacts facts;
        if (first_zero_ < text_end_)
            facts.first_nul = first_zero_;
        facts.byte_order_mark = byte_order_mark_;
        return facts;
    }
    [[nodiscard]] const std::optional<Failure>& failure() const { return failure_; }

  private:
    std::string_view learn(std::string_view piece) {
        if (offset_ == 0)
            byte_order_mark_ = piece.starts_with("\xEF\xBB\xBF");
        utf8_.add(piece);
        if (size_t zero = piece.find('\0'); zero != std::string_view::npos)
            first_zero_ = std::min(first_zero_, offset_ + zero);
        if (size_t last = piece.find_last_not_of('\0'); last != std::string_view::npos)
            text_end_ = offset_ + last + 1;
        offset_ += piece.size();
        return piece;
    }

    // Reads and decrypts the next chunk; false at the end of the file, after a failure, or
    // when the file ends inside a block.
    bool next_chunk() {
        if (failure_ || ended_ || (first_pass_done_ && text_left_ == 0)) {
            first_pass_done_ = first_pass_done_ || ended_ || failure_;
            return false;
        }
        chunk_.resize(kChunk);
        size_t got = 0;
        while (got < kChunk) {
            auto n = source_.read(chunk_.data() + got, kChunk - got);
            if (!n) {
                failure_ = n.error();
                break;
            }
            if (*n == 0) {
                ended_ = true;
                break;
            }
            got += *n;
        }
        if (!failure_ && got % kBlock != 0)
            failure_ = Failure(FailureKind::AccountEndsInBlock);
        chunk_.resize(failure_ ? 0 : got);
        if (!decrypt_.run(chunk_.data(), chunk_.size(), chunk_.data()))
            failure_ = cipher_failure();
        if (failure_ || chunk_.empty()) {
            first_pass_done_ = true;
            return false;
        }
        return true;
    }

    Ciphertext& source_;
    EcbCipher decrypt_;
    std::string chunk_;
    bool ended_ = false;
    bool first_pass_done_ = false;
    size_t offset_ = 0;
    Utf8Check utf8_;
    size_t first_zero_ = std::string::npos;
    size_t text_end_ = 0;
    bool byte_order_mark_ = false;
    size_t text_left_ = 0;
    std::optional<Failure> failure_;
};

// The record in an account file, read into `sink`: the common form in the first pass over the
// file, any other form in the passes after it. When the file could not be read, text.failure()
// says why.
Status read_into(DecryptedText& text, RecordSink& sink) {
    const bool scanned = scan_record(text, sink, true);
    text.finish_first_pass();
    if (text.failure())
        return std::unexpected(*text.failure());
    // A wrong key turns the blocks into noise, which is almost never UTF-8.
    if (!text.is_utf8())
        return fail(FailureKind::WrongPassword);
    if (scanned)
        return {};
    auto read = read_record_in_full(text, text.facts(), sink);
    if (text.failure())
        return std::unexpected(*text.failure());
    if (!read)
        return std::unexpected(read.error());
    return {};
}

// The size of an open file, as far as this process can hold it.
Result<size_t> size_of(const platform::InputFile& file) {
    return file.size().transform([](uint64_t size) { return static_cast<size_t>(size); });
}

}  // namespace

Result<size_t> write_encrypted(const AppData& data, const Appended& appended,
                               std::string_view password, const ContentPut& put) {
    EncryptingWriter out(password, put);
    if (auto written = write_record(out, data, appended); !written)
        return std::unexpected(written.error());
    return out.finish();
}

Result<AppData> read_appdata(Ciphertext& source, std::string_view password) {
    if (source.size() % kBlock != 0)
        return fail(FailureKind::BadAccountLength);
    DecryptedText text(source, password);
    AppData data;
    RecordInto into(data, source.size());
    auto read = read_into(text, into);
    // A file that cannot be read is no account, as far as loading can tell.
    if (text.failure())
        return fail(FailureKind::NoAccount);
    if (!read)
        return std::unexpected(read.error());
    return data;
}

bool ciphertext_decrypts_to_text(Ciphertext& source, std::string_view password) {
    if (source.size() % kBlock != 0)
        return false;
    DecryptedText text(source, password);
    text.finish_first_pass();
    return !text.failure() && text.is_utf8();
}

Status reads_back_as(const std::string& path, std::string_view password,
                     const RecordDigest& expected) {
    auto opened = platform::InputFile::open(path);
    if (!opened)
        return std::unexpected(std::move(opened.error()));
    auto size = size_of(*opened);
    if (!size)
        return std::unexpected(std::move(size.error()));
    FileCiphertext file(*opened, *size);
    DecryptedText text(file, password);
    RecordDigest read;
    const bool same = *size % kBlock == 0 && read_into(text, read) && read == expected;
    if (text.failure())
        return std::unexpected(*text.failure());
    if (!same)
        return fail(FailureKind::AccountNotReadBack);
    return {};
}

bool decrypt_block(const char* in, char* out, std::string_view password) {
    EcbCipher cipher(password, AesDirection::Decrypt);
    return cipher.run(in, kBlock, out);
}

Result<AppData> read_appdata_file(platform::InputFile& opened, std::string_view password) {
    auto size = size_of(opened);
    if (!size)
        return fail(FailureKind::NoAccount);
    FileCiphertext file(opened, *size);
    if (auto back = file.rewind(); !back)
        return fail(FailureKind::NoAccount);
    return read_appdata(file, password);
}

bool file_decrypts_to_text(platform::InputFile& opened, std::string_view password) {
    auto size = size_of(opened);
    if (!size)
        return false;
    FileCiphertext file(opened, *size);
    return file.rewind() && ciphertext_decrypts_to_text(file, password);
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
