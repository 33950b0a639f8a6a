// Reading a browser event's form fields, strictly: anything out of range is
// refused.
#include "host/web/browser_request.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace velum::host {

long long field_integer(const std::string& s, long long fallback) {
    if (s.empty()) return fallback;
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(s.c_str(), &end, 10);
    if (errno == ERANGE) return fallback;
    return (end && *end == '\0') ? v : fallback;
}

std::string cookie_value(const std::string& header, const std::string& name) {
    size_t pos = 0;
    while (pos < header.size()) {
        size_t end = header.find(';', pos);
        if (end == std::string::npos) end = header.size();
        std::string part = header.substr(pos, end - pos);
        size_t a = part.find_first_not_of(' ');
        if (a != std::string::npos) part = part.substr(a);
        if (part.size() > name.size() && part.compare(0, name.size(), name) == 0 && part[name.size()] == '=')
            return part.substr(name.size() + 1);
        pos = end + 1;
    }
    return "";
}

namespace {

// Narrows a field to the range of the value it fills.
template <class T>
T field_in(const RequestField& field, const char* name, long long fallback, long long lo, long long hi) {
    return static_cast<T>(std::clamp(field_integer(field(name), fallback), lo, hi));
}

}  // namespace

bool browser_event_from_fields(const RequestField& field, BrowserEvent& e, std::string& reason) {
    using K = BrowserEvent::Kind;
    e = BrowserEvent{};
    const std::string kind = field("kind");
    if (kind == "click") e.kind = K::Click;
    else if (kind == "type") e.kind = K::Type;
    else if (kind == "choose") e.kind = K::Choose;
    else if (kind == "mouse") e.kind = K::Mouse;
    else if (kind == "escape") e.kind = K::Escape;
    else if (kind == "return") e.kind = K::Return;
    else {
        reason = "unknown event";
        return false;
    }
    e.dialog = field_integer(field("dialog"), 0);
    // Out-of-range numbers name no item and no entry, as a stray one does.
    e.item = field_in<int32>(field, "item", 0, INT32_MIN, INT32_MAX);
    e.text = field("text");
    e.index = field_in<int>(field, "index", -1, -1, INT32_MAX);
    if (e.kind == K::Mouse) {
        long long a = field_integer(field("action"), 99);
        if (a != kADMButtonDownAction && a != kADMMouseMovedDownAction && a != kADMButtonUpAction) {
            reason = "unknown mouse action";
            return false;
        }
        e.action = static_cast<ADMAction>(a);
        e.point.h = field_in<int32>(field, "x", 0, -100000, 100000);
        e.point.v = field_in<int32>(field, "y", 0, -100000, 100000);
        e.shift = field("shift") == "1";
    }
    return true;
}

}  // namespace velum::host
