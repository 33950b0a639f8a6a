// The page that shows the plug-in's dialogs, assembled from its files
// (host/web/page/): the style and the script go inline (the page's security
// policy allows nothing else), and the host's data goes into its data block:
// the filter's dialog item table and the view to draw before the page loads.
#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "host/web/page_files.h"
#include "host/web/web_server.h"
#include "hostapi/filter_dialog_items.h"

namespace velum::host {

namespace {

std::string_view page_file(std::string_view name) {
    for (const PageFile& f : page_files())
        if (name == f.name) return f.text;
    return {};
}

// The page's own text for what the host fills in.
constexpr std::string_view kStyleLink = "<link rel=\"stylesheet\" href=\"dialog.css\">";
constexpr std::string_view kScriptLink = "<script src=\"dialog.js\"></script>";
constexpr std::string_view kNoHostData = "{\"items\": [], \"first\": null}";

// The text with its first `what` replaced (built anew: GCC 12 warns falsely
// about std::string::replace here).
std::string replaced(std::string_view text, std::string_view what, std::string_view with) {
    const size_t at = text.find(what);
    if (at == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size() - what.size() + with.size());
    out.append(text.substr(0, at)).append(with).append(text.substr(at + what.size()));
    return out;
}

const char* kind_name(ItemKind kind) {
    switch (kind) {
        case ItemKind::PushButton: return "PushButton";
        case ItemKind::CheckBox: return "CheckBox";
        case ItemKind::Label: return "Label";
        case ItemKind::ZoomLabel: return "ZoomLabel";
        case ItemKind::Popup: return "Popup";
        case ItemKind::NumberField: return "NumberField";
        case ItemKind::Picture: return "Picture";
    }
    return "";
}

const char* setting_name(ItemSetting setting) {
    switch (setting) {
        case ItemSetting::None: return "";
        case ItemSetting::ShowDistanceMap: return "ShowDistanceMap";
        case ItemSetting::IrisShape: return "IrisShape";
        case ItemSetting::DistanceLayer: return "DistanceLayer";
        case ItemSetting::Quality: return "Quality";
        case ItemSetting::OnFocusDistance: return "OnFocusDistance";
        case ItemSetting::BokehAmount: return "BokehAmount";
        case ItemSetting::Hardness: return "Hardness";
        case ItemSetting::Brightness: return "Brightness";
        case ItemSetting::DistancePrecision: return "DistancePrecision";
    }
    return "";
}

std::string items_json() {
    std::string s = "[";
    for (const DialogItem& item : kDialogItems) {
        if (s.size() > 1) s += ',';
        s += "{\"id\":" + std::to_string(item.id) + ",\"kind\":\"" + kind_name(item.kind) + "\"";
        s += ",\"label\":" + (item.label ? json_quote(item.label) : std::string("null"));
        s += ",\"setting\":\"" + std::string(setting_name(item.setting)) + "\"";
        s += ",\"minimum\":" + std::to_string(item.minimum) + ",\"maximum\":" + std::to_string(item.maximum);
        s += ",\"decimals\":" + std::to_string(item.decimals) + "}";
    }
    return s + "]";
}

std::string base64(const std::vector<uint8_t>& bytes) {
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t k = 0; k < bytes.size(); k += 3) {
        const size_t n = std::min<size_t>(3, bytes.size() - k);
        uint32_t v = uint32_t(bytes[k]) << 16;
        if (n > 1) v |= uint32_t(bytes[k + 1]) << 8;
        if (n > 2) v |= bytes[k + 2];
        out += kDigits[(v >> 18) & 63];
        out += kDigits[(v >> 12) & 63];
        out += n > 1 ? kDigits[(v >> 6) & 63] : '=';
        out += n > 2 ? kDigits[v & 63] : '=';
    }
    return out;
}

std::string first_view_json(const PublishedView& first) {
    if (!first.json) return "null";
    std::string s = "{\"state\":" + *first.json + ",\"canvases\":[";
    bool any = false;
    for (const PublishedView::CanvasCopy& c : first.canvases) {
        if (!c.rgba) continue;
        if (any) s += ',';
        any = true;
        s += "{\"serial\":" + std::to_string(c.serial) + ",\"version\":" + std::to_string(c.version) +
             ",\"width\":" + std::to_string(c.width) + ",\"height\":" + std::to_string(c.height) + ",\"rgba\":\"" +
             base64(*c.rgba) + "\"}";
    }
    return s + "]}";
}

// Inside a script element "</" could end it early; in JSON it only occurs in
// strings, where "<\/" means the same.
std::string for_script_element(std::string_view json) {
    std::string out;
    out.reserve(json.size());
    for (size_t k = 0; k < json.size(); ++k) {
        out += json[k];
        if (json[k] == '<' && k + 1 < json.size() && json[k + 1] == '/') out += '\\';
    }
    return out;
}

}  // namespace

std::string dialog_page(const PublishedView& first) {
    std::string page = replaced(page_file("dialog.html"), kStyleLink,
                                "<style>\n" + std::string(page_file("dialog.css")) + "</style>");
    page = replaced(page, kScriptLink, "<script>\n" + std::string(page_file("dialog.js")) + "</script>");
    return replaced(page, kNoHostData,
                    for_script_element("{\"items\":" + items_json() + ",\"first\":" + first_view_json(first) + "}"));
}

}  // namespace velum::host
