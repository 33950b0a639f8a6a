// The settings file: its text header checked and written, the handle's bytes
// behind it, always through a temporary file.
#include "host/settings_file.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace velum::host {

namespace {

constexpr std::string_view kSettingsMagic = "velumbrant-settings 1";
// The header is a few short lines.
constexpr long long kMaxHeaderBytes = 4096;

// A body damaged in place must be caught before the plug-in sees it (FNV-1a).
long long checksum_of(std::span<const uint8_t> bytes) {
    uint32_t h = 2166136261u;
    for (uint8_t b : bytes) h = (h ^ b) * 16777619u;
    return static_cast<long long>(h);
}

// The next line of text at `at` (without its newline); false at the end.
bool next_line(std::string_view text, size_t& at, std::string_view& line) {
    if (at >= text.size()) return false;
    const size_t end = text.find('\n', at);
    if (end == std::string_view::npos) {
        line = text.substr(at);
        at = text.size();
    } else {
        line = text.substr(at, end - at);
        at = end + 1;
    }
    return true;
}

struct Header {
    long long moduleSize = -2, moduleMtime = 0, handleSize = -1, checksum = -1;
};

// The header lines up to the empty line; `at` is then where the body starts.
bool read_header(std::string_view text, size_t& at, Header& h) {
    std::string_view line;
    if (!next_line(text, at, line) || line != kSettingsMagic) return false;
    while (next_line(text, at, line)) {
        if (line.empty()) return true;
        std::istringstream fields{std::string(line)};
        std::string key;
        long long value = 0;
        if (!(fields >> key >> value)) return false;
        if (key == "module-size") h.moduleSize = value;
        else if (key == "module-mtime") h.moduleMtime = value;
        else if (key == "handle-size") h.handleSize = value;
        else if (key == "handle-checksum") h.checksum = value;
    }
    return false;  // no empty line: no body
}

}  // namespace

ModuleIdentity identity_of(const std::string& modulePath) {
    namespace fs = std::filesystem;
    std::error_code ec;
    ModuleIdentity id;
    id.size = static_cast<long long>(fs::file_size(modulePath, ec));
    if (ec) id.size = -1;
    auto t = fs::last_write_time(modulePath, ec);
    if (!ec) id.mtime = static_cast<long long>(t.time_since_epoch().count());
    return id;
}

SettingsRead parse_settings(std::string_view contents, const ModuleIdentity& module,
                            std::vector<uint8_t>& bytes) {
    bytes.clear();
    size_t at = 0;
    Header h;
    if (!read_header(contents, at, h)) return SettingsRead::damaged;
    // The declared size must be the body that is there, and a sane one, before
    // anything is allocated for it.
    const size_t body = contents.size() - at;
    if (h.handleSize < 0 || h.handleSize > kMaxStoredHandleBytes || static_cast<size_t>(h.handleSize) != body)
        return SettingsRead::damaged;
    const auto* first = reinterpret_cast<const uint8_t*>(contents.data() + at);
    const std::span<const uint8_t> handle(first, body);
    if (h.checksum != checksum_of(handle)) return SettingsRead::damaged;
    if (h.moduleSize != module.size || h.moduleMtime != module.mtime) return SettingsRead::otherBuild;
    bytes.assign(handle.begin(), handle.end());
    return SettingsRead::ok;
}

SettingsRead read_settings_file(const std::string& file, const ModuleIdentity& module,
                                std::vector<uint8_t>& bytes, std::string& notice) {
    namespace fs = std::filesystem;
    notice.clear();
    bytes.clear();
    std::ifstream in(file, std::ios::binary);
    if (!in) return SettingsRead::missing;
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    SettingsRead got = SettingsRead::damaged;
    if (!ec && size <= static_cast<uintmax_t>(kMaxStoredHandleBytes + kMaxHeaderBytes)) {
        std::string contents(static_cast<size_t>(size), '\0');
        in.read(contents.data(), static_cast<std::streamsize>(contents.size()));
        if (in.gcount() == static_cast<std::streamsize>(contents.size()) &&
            in.peek() == std::char_traits<char>::eof())
            got = parse_settings(contents, module, bytes);
    }
    if (got == SettingsRead::damaged)
        notice = "the settings file " + file + " is damaged; starting with fresh settings";
    else if (got == SettingsRead::otherBuild)
        notice = "the stored settings were made by another build of the plug-in; starting with fresh settings";
    return got;
}

std::string settings_text(const ModuleIdentity& module, std::span<const uint8_t> bytes) {
    std::ostringstream out;
    out << kSettingsMagic << "\n"
        << "module-size " << module.size << "\n"
        << "module-mtime " << module.mtime << "\n"
        << "handle-size " << bytes.size() << "\n"
        << "handle-checksum " << checksum_of(bytes) << "\n\n";
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return out.str();
}

bool write_settings_file(const std::string& file, const ModuleIdentity& module,
                         std::span<const uint8_t> bytes, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path target(file);
    if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
    const std::string temp = file + ".tmp" + std::to_string(getpid());
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        const std::string text = settings_text(module, bytes);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.close();
        if (!out) {
            fs::remove(temp, ec);
            error = "cannot write the settings file " + file;
            return false;
        }
    }
    fs::rename(temp, file, ec);
    if (ec) {
        fs::remove(temp, ec);
        error = "cannot write the settings file " + file;
        return false;
    }
    return true;
}

}  // namespace velum::host
