// Presets: named settings as short text files in the user's config folder.
#include "host/presets.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace velum::host {

namespace fs = std::filesystem;

namespace {

constexpr const char* kExtension = ".preset";
constexpr const char* kHeader = "# velumbrant preset: the options it stands for";
constexpr size_t kMaxNameBytes = 64;
constexpr std::uintmax_t kMaxPresetBytes = 64 * 1024;  // a preset is a few hundred bytes

fs::path preset_path(const std::string& name) { return fs::path(presets_folder()) / (name + kExtension); }

}  // namespace

bool preset_option(Opt o) {
    switch (o) {
        case Opt::shape: case Opt::quality: case Opt::amount: case Opt::focus: case Opt::hardness:
        case Opt::brightness: case Opt::precision: case Opt::edges: case Opt::nearEnd: return true;
        default: return false;
    }
}

std::string presets_folder() {
#if defined(_WIN32)
    if (const char* appData = std::getenv("APPDATA"); appData && *appData)
        return std::string(appData) + "\\Velumbrant\\presets";
#endif
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) return std::string(xdg) + "/velumbrant/presets";
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.config/velumbrant/presets";
    return "velumbrant-presets";
}

bool valid_preset_name(const std::string& name, std::string& error) {
    // The name becomes a file name: no folders, nothing hidden, nothing a file system could refuse.
    const bool ok = !name.empty() && name.size() <= kMaxNameBytes && name[0] != '.' &&
                    std::all_of(name.begin(), name.end(), [](char c) {
                        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                               c == '-' || c == '_' || c == '.';
                    });
    if (!ok)
        error = "a preset name is 1 to 64 letters, digits, '-', '_' or '.' (not first), not '" + name + "'";
    return ok;
}

bool save_preset(const std::string& name, const PresetValues& values, std::string& error) {
    if (!valid_preset_name(name, error)) return false;
    std::error_code ec;
    fs::create_directories(presets_folder(), ec);
    const fs::path file = preset_path(name);
    const fs::path temp = file.string() + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << kHeader << "\n";
        for (const auto& [opt, value] : values) out << option_spec(opt).name << " " << value << "\n";
        if (!out.flush()) {
            error = "cannot write the preset " + file.string();
            out.close();
            fs::remove(temp, ec);
            return false;
        }
    }
    fs::rename(temp, file, ec);
    if (ec) {
        error = "cannot write the preset " + file.string() + " (" + ec.message() + ")";
        fs::remove(temp, ec);
        return false;
    }
    return true;
}

bool load_preset(const std::string& name, PresetValues& values, std::string& error) {
    if (!valid_preset_name(name, error)) return false;
    const fs::path file = preset_path(name);
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(file, ec);
    if (ec) {
        error = "no preset named " + name + " (in " + presets_folder() + "; velumbrant presets lists them)";
        return false;
    }
    if (size > kMaxPresetBytes) {
        error = "the preset " + file.string() + " is too large to be one";
        return false;
    }
    std::ifstream in(file, std::ios::binary);
    values.clear();
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const size_t space = line.find(' ');
        const std::string option = line.substr(0, space), value = space == std::string::npos ? "" : line.substr(space + 1);
        const auto& table = option_table();
        const auto spec = std::find_if(table.begin(), table.end(), [&](const OptionSpec& s) { return option == s.name; });
        std::string why;
        if (spec == table.end() || !preset_option(spec->id)) why = "no setting " + option;
        else if (value.empty()) why = option + " has no value";
        else check_option_value(*spec, value, why);
        if (!why.empty()) {
            error = "the preset " + file.string() + ", line " + std::to_string(number) + ": " + why;
            return false;
        }
        values.emplace_back(spec->id, value);
    }
    return true;
}

std::vector<std::string> preset_names() {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(presets_folder(), ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        std::string error;
        if (p.extension() == kExtension && valid_preset_name(p.stem().string(), error)) names.push_back(p.stem().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

void apply_preset(const PresetValues& values, CommandLine& line) {
    std::vector<bool> given(kOptionCount);
    for (int k = 0; k < kOptionCount; ++k) given[k] = !line.values[k].empty();
    for (const auto& [opt, value] : values) {
        // A point to focus on given on the line replaces the preset's focus.
        if (opt == Opt::focus && line.has(Opt::focusAt)) continue;
        if (!given[static_cast<int>(opt)]) line.set(opt, value);
    }
}

std::string preset_text(const PresetValues& values) {
    std::string text;
    for (const auto& [opt, value] : values) {
        if (!text.empty()) text += ' ';
        text.append(option_spec(opt).name).append(" ").append(value);
    }
    return text;
}

}  // namespace velum::host
