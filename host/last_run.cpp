// The last run's distance file, kept as one line beside the settings file.
#include "host/last_run.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "host/document_files.h"

namespace velum::host {

namespace {
constexpr const char* kDistanceKey = "distance-file ";
}

std::string last_run_file(const std::string& settingsFile) { return settingsFile + ".last-run"; }

bool record_distance_file(const std::string& settingsFile, const std::string& distanceFile, std::string& error) {
    namespace fs = std::filesystem;
    const std::string file = last_run_file(settingsFile);
    std::error_code ec;
    if (distanceFile.empty()) {
        fs::remove(file, ec);
        return true;
    }
    const fs::path absolute = fs::absolute(distanceFile, ec);
    // Written beside and renamed, as the settings file is, so a cut record never remains.
    const std::string temp = file + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << kDistanceKey << (ec ? distanceFile : absolute.string()) << "\n";
        if (!out.flush()) {
            error = "cannot write " + temp;
            fs::remove(temp, ec);
            return false;
        }
    }
    fs::rename(temp, file, ec);
    if (ec) {
        error = "cannot write " + file + " (" + ec.message() + ")";
        fs::remove(temp, ec);
        return false;
    }
    return true;
}

std::string first_distance_file(const std::vector<std::string>& distances) {
    for (const std::string& d : distances)
        if (d != kEmbeddedDistance) return d;
    return {};
}

std::string recorded_distance_file(const std::string& settingsFile) {
    std::ifstream in(last_run_file(settingsFile), std::ios::binary);
    std::string line;
    const std::string key = kDistanceKey;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return line.substr(key.size());
    return {};
}

}  // namespace velum::host
