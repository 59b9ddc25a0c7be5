#include "node/state_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "node/wire.hpp"

namespace tamzo::node {

namespace {

std::unexpected<std::string> system_error(const std::string& what,
                                          const std::filesystem::path& path, int error) {
    return std::unexpected(what + " " + path.string() + ": " + std::strerror(error));
}

// Closes the descriptor on every way out.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

std::expected<void, std::string> write_all(int fd, const std::string& text,
                                           const std::filesystem::path& path) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return system_error("cannot write", path, errno);
        done += static_cast<size_t>(n);
    }
    return {};
}

}  // namespace

std::expected<Ledger, std::string> load_ledger(const std::filesystem::path& path,
                                               uint64_t min_order) {
    std::error_code error;
    const bool exists = std::filesystem::exists(path, error);
    if (error)
        return std::unexpected("cannot read " + path.string() + ": " + error.message());
    if (!exists)
        return Ledger(min_order);
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open())
        return std::unexpected("cannot open " + path.string());
    std::stringstream text;
    text << in.rdbuf();
    if (!in.good() && !in.eof())
        return std::unexpected("cannot read " + path.string());
    auto ledger = parse_ledger(text.str(), min_order);
    if (!ledger)
        return std::unexpected(path.string() + " is not a saved ledger: " + ledger.error());
    return ledger;
}

std::expected<void, std::string> save_ledger(const std::filesystem::path& path,
                                             const Ledger& ledger) {
    const std::filesystem::path temp = path.string() + ".tmp";
    const std::string text = dump_ledger(ledger);
    {
        Descriptor file{::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)};
        if (file.fd < 0)
            return system_error("cannot create", temp, errno);
        if (auto ok = write_all(file.fd, text, temp); !ok)
            return ok;
        if (::fsync(file.fd) != 0)
            return system_error("cannot sync", temp, errno);
        const int fd = file.fd;
        file.fd = -1;
        if (::close(fd) != 0)
            return system_error("cannot close", temp, errno);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0)
        return system_error("cannot rename", temp, errno);
    // The rename itself lives in the folder; sync it too so it survives a power cut.
    std::filesystem::path folder = path.parent_path();
    if (folder.empty())
        folder = ".";
    Descriptor dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (dir.fd >= 0)
        ::fsync(dir.fd);
    return {};
}

}  // namespace tamzo::node
