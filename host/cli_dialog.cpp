// render and preview: the command line's options become a user's actions on
// the filter's dialog (popups by their entries' names, fields by typing, a
// Shift+Click for --focus-at), then OK or Preview; several images make a batch.
#include "host/cli_dialog.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "host/command_options.h"
#include "host/commands.h"
#include "host/dialog_manager.h"
#include "host/document_files.h"
#include "host/edge_options.h"
#include "host/filter_session.h"
#include "host/host_profiles.h"
#include "host/image_io.h"
#include "host/last_run.h"
#include "host/presets.h"
#include "host/streamed_save.h"
#include "host/suite_registry.h"
#include "hostapi/filter_dialog_items.h"
#include "hostapi/velumbrant_host_settings.h"

namespace velum::host {

namespace {

int usage_error(const std::string& message) {
    std::fprintf(stderr, "velumbrant: %s\n(see velumbrant --help)\n", message.c_str());
    return 2;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "velumbrant: %s\n", message.c_str());
    return 1;
}

void warn(const std::string& message) { std::fprintf(stderr, "velumbrant: warning: %s\n", message.c_str()); }

// Seconds since it was made, for --stats.
class StageTimer {
public:
    double seconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(); }

private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// One render or preview, as the command line and a preset ask for it.
struct Options {
    bool preview = false;
    CommandLine given;  // the dialog's values among them
    std::string image, output, dialogPicture, plugins, settings, profile, savePreset;
    std::vector<std::string> distances;
    bool last = false, overwrite = false, example = false, stats = false;
    EdgeOptions edges;
    SaveOptions save;
};

// What the dialog holds when OK is pressed, as its items show it.
struct DialogValues {
    std::string shape, amount, focus, hardness, brightness, precision, quality, layer;
};

// The popups' names in messages.
const char* popup_name(int32 item) {
    switch (item) {
        case kItemDistanceLayer: return "distance layer";
        case kItemIrisShape: return "iris shape";
        case kItemQuality: return "quality";
        default: return "popup";
    }
}

// What the chosen host cannot do: play the dialog without a dialog manager,
// give layers without a document description.
bool check_profile(const Options& o, const char* cmd, std::string& error) {
    if (o.profile.empty()) return true;
    const HostProfile* profile = find_host_profile(o.profile);
    const CommandLine& g = o.given;
    // Without the dialog manager nothing here can play the dialog.
    const bool dialogOptions = std::any_of(option_table().begin(), option_table().end(),
                                           [&g](const OptionSpec& s) { return s.item != 0 && g.has(s.id); });
    if (!profile->dialogManager && (dialogOptions || o.preview)) {
        error = std::string("the ") + profile->name +
                " host has no dialog manager: the filter runs with its recorded settings, so " + cmd +
                (o.preview ? " cannot show a preview" : " takes no dialog options");
        return false;
    }
    if (!o.distances.empty() && profile->documentInfo == DocumentInfoForm::none) {
        error = std::string("the ") + profile->name + " host gives no document layers: --distance cannot be used";
        return false;
    }
    return true;
}

// The command line, with a preset under the options given, into one run's options.
bool resolve_options(const CommandLine& line, Options& o, std::string& error) {
    o.preview = line.command == Command::preview;
    o.given = line;
    if (line.has(Opt::preset)) {
        PresetValues values;
        if (!load_preset(line.value(Opt::preset), values, error)) return false;
        apply_preset(values, o.given);
    }
    const CommandLine& g = o.given;
    auto text = [&g](Opt opt) { return g.has(opt) ? g.value(opt) : std::string(); };
    o.output = text(Opt::output);
    o.dialogPicture = text(Opt::dialogPicture);
    o.plugins = text(Opt::plugins);
    o.settings = text(Opt::settings);
    o.profile = text(Opt::hostProfile);
    o.savePreset = text(Opt::savePreset);
    o.distances = g.all(Opt::distance);
    o.last = g.has(Opt::last);
    o.overwrite = g.has(Opt::overwrite);
    o.stats = g.has(Opt::stats);
    o.edges = edge_options(g);
    if (g.has(Opt::outputQuality) && !parse_output_quality(g.value(Opt::outputQuality), o.save, error)) return false;
    if (!o.savePreset.empty() && !valid_preset_name(o.savePreset, error)) return false;
    const char* cmd = command_name(line.command);
    if (line.positional.empty() || (o.preview && line.positional.size() != 1)) {
        error = std::string(cmd) + (o.preview ? " needs exactly one IMAGE" : " needs an IMAGE");
        return false;
    }
    if (o.output.empty()) {
        error = std::string(cmd) + " needs -o OUT";
        return false;
    }
    if (g.has(Opt::focus) && g.has(Opt::focusAt)) {
        error = "--focus and --focus-at cannot be used together";
        return false;
    }
    return check_profile(o, cmd, error);
}

// The bundled example: beside the plug-in folder, in "example".
bool example_options(Options& o, std::string& error) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(default_plugin_dir()).parent_path() / "example";
    o.image = (dir / "scene.png").string();
    o.distances = {(dir / "scene_depth.png").string()};
    o.output = "velumbrant-example.png";
    o.example = true;
    std::ifstream focusFile(dir / "focus.txt");
    std::string line;
    if (std::getline(focusFile, line) && !line.empty()) o.given.set(Opt::focus, line);
    std::error_code ec;
    if (!fs::exists(o.image, ec) || !o.given.has(Opt::focus)) {
        error = "the bundled example is not in " + dir.string() + " (build the project first)";
        return false;
    }
    return true;
}

// The distance file the chosen layer was made from (layers are named after their files).
std::string layer_file(const std::vector<std::string>& distances, const std::string& layer) {
    for (const std::string& d : distances)
        if (d != kEmbeddedDistance && std::filesystem::path(d).stem().string() == layer) return d;
    return {};
}

DialogValues dialog_values(Dialog& d) {
    auto field = [&d](int32 id) {
        const Item* item = d.item(id);
        return item ? item->shown_text() : std::string("?");
    };
    auto popup = [&d](int32 id) {
        const Item* item = d.item(id);
        const Entry* e = item && item->list ? item->list->active() : nullptr;
        return e ? e->text : std::string("none");
    };
    return {popup(kItemIrisShape),  field(kItemBokehAmount), field(kItemOnFocus),  field(kItemHardness),
            field(kItemBrightness), field(kItemPrecision),   popup(kItemQuality), popup(kItemDistanceLayer)};
}

// One line that says what was rendered, so that no earlier run's value goes unseen.
void print_settings_line(const DialogValues& v, FilterSession& session, const std::string& layerFile) {
    std::string distance = v.layer;
    if (!layerFile.empty()) distance += " (" + std::filesystem::absolute(layerFile).string() + ")";
    std::fprintf(stderr,
                 "velumbrant: settings: shape %s, amount %s, focus %s, hardness %s, brightness %s, precision %s, "
                 "quality %s, %s, distance %s, threads %d\n",
                 v.shape.c_str(), v.amount.c_str(), v.focus.c_str(), v.hardness.c_str(), v.brightness.c_str(),
                 v.precision.c_str(), v.quality.c_str(), edge_settings_text(session).c_str(), distance.c_str(),
                 render_threads());
}

// The settings a render used, as a preset keeps them.
PresetValues preset_of(const DialogValues& v, FilterSession& session) {
    return {{Opt::shape, v.shape},         {Opt::quality, quality_word(v.quality)}, {Opt::amount, v.amount},
            {Opt::focus, v.focus},         {Opt::hardness, v.hardness},             {Opt::brightness, v.brightness},
            {Opt::precision, v.precision}, {Opt::edges, edges_word(session)},      {Opt::nearEnd, near_end_word(session)}};
}

Image to_image(const Canvas& c) {
    Image img;
    img.allocate(c.width, c.height, 3, 8);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            for (int k = 0; k < 3; ++k)
                img.samples8[(size_t(y) * c.width + x) * 3 + k] = c.rgba[(size_t(y) * c.width + x) * 4 + k];
    return img;
}

// Types a value into a field and notes when the field brought it to its limit.
UserAction type_value(int32 item, const char* option, const std::string& text) {
    return UserAction::step([item, option, text](DialogManager& m, Dialog&, std::string&) {
        m.insert_next({UserAction::type(item, text), UserAction::step([=](DialogManager&, Dialog& d, std::string&) {
                           const Item* field = d.item(item);
                           double typed = 0;
                           parse_decimal(text, typed);
                           if (field && (typed < field->minValue - 1e-6 || typed > field->maxValue + 1e-6))
                               std::fprintf(stderr, "velumbrant: note: %s %s was brought to the field's limit, %s\n",
                                            option, text.c_str(), field->shown_text().c_str());
                           return true;
                       })});
        return true;
    });
}

// Chooses a popup entry by its text, with a message naming the choices when
// the dialog does not offer it.
UserAction choose_entry(int32 item, const std::string& text, const char* what) {
    return UserAction::step([=](DialogManager& m, Dialog& d, std::string& error) {
        const Item* popup = d.item(item);
        if (!popup || !popup->list) {
            error = std::string("the dialog has no ") + what + " popup";
            return false;
        }
        std::string names;
        for (const auto& e : popup->list->entries) {
            if (e->text == text) {
                m.insert_next({UserAction::choose(item, text)});
                return true;
            }
            names += (names.empty() ? "\"" : ", \"") + e->text + "\"";
        }
        error = std::string("unknown ") + what + " \"" + text + "\" (the dialog offers " +
                (names.empty() ? std::string("none") : names) + ")";
        return false;
    });
}

// Zooms to 100%, scrolls the picture to image point (vx, vy) of the filtered
// area, and Shift+Clicks it.
UserAction pick_focus_at(int vx, int vy, int areaW, int areaH) {
    return UserAction::step([=](DialogManager& m, Dialog& d, std::string& error) {
        const Item* picture = d.item(kItemPicture);
        const Item* zoom = d.item(kItemZoomLabel);
        if (!picture || !zoom) {
            error = "the dialog has no picture to click on";
            return false;
        }
        const int PW = picture->bounds.right - picture->bounds.left;
        const int PH = picture->bounds.bottom - picture->bounds.top;
        std::vector<UserAction> steps;
        if (zoom->text != "100%") steps.push_back(UserAction::click(kItemZoomLabel));
        steps.push_back(UserAction::step([=](DialogManager& m2, Dialog& d2, std::string& err) {
            if (d2.item(kItemZoomLabel)->text != "100%") {
                err = "the picture could not be zoomed to 100% for --focus-at";
                return false;
            }
            // Scroll: first to the far top-left (the view stops at its edges), then
            // by the amount that brings the point into the middle of the window.
            std::vector<UserAction> scroll;
            int px = vx, py = vy;
            auto scroll_axis = [&](int area, int window, int v, bool horizontal, int& p) {
                if (area <= window) {
                    p = v + (window - area) / 2;  // a smaller view is shown centred
                    return;
                }
                const int step = window - 1;
                for (int moved = 0; moved < area; moved += step)
                    scroll.push_back(horizontal ? UserAction::drag(kItemPicture, {0, 0}, {step, 0})
                                                : UserAction::drag(kItemPicture, {0, 0}, {0, step}));
                const int offset = std::clamp(v - window / 2, 0, area - window);
                for (int left = offset; left > 0; left -= std::min(left, step)) {
                    const int d = std::min(left, step);
                    scroll.push_back(horizontal ? UserAction::drag(kItemPicture, {d, 0}, {0, 0})
                                                : UserAction::drag(kItemPicture, {0, d}, {0, 0}));
                }
                p = v - offset;
            };
            scroll_axis(areaW, PW, vx, true, px);
            scroll_axis(areaH, PH, vy, false, py);
            scroll.push_back(UserAction::shift_click(kItemPicture, {px, py}));
            m2.insert_next(std::move(scroll));
            return true;
        }));
        m.insert_next(std::move(steps));
        return true;
    });
}

// Before the work: a long render must not be lost to a mistyped folder, nor
// may a written picture replace one of the files it is made from (a render
// replaces its IMAGE only when asked to, as an editor saves in place).
int check_outputs(const Options& o) {
    namespace fs = std::filesystem;
    std::string error;
    for (const std::string* path : {&o.output, &o.dialogPicture}) {
        if (path->empty()) continue;
        if (!writable_extension(*path)) return usage_error("cannot write " + *path + ": use " + writable_extensions_text());
        if (!output_folder_exists(*path, error)) return fail(error + "; nothing written");
    }
    if (!o.preview && !o.overwrite && !o.example && same_file(o.output, o.image))
        return usage_error("the output " + o.output + " is the input image " + o.image + "; give --overwrite to replace it");
    std::vector<std::string> sources = o.distances;
    if (o.preview) sources.push_back(o.image);
    for (const std::string* path : {&o.output, &o.dialogPicture})
        for (const std::string& source : sources)
            if (!path->empty() && same_file(*path, source))
                return usage_error("the output " + *path + " would replace the input " + source);
    std::error_code ec;
    if (!o.dialogPicture.empty() && fs::weakly_canonical(o.output, ec) == fs::weakly_canonical(o.dialogPicture, ec))
        return usage_error("-o and --dialog name the same file");
    return 0;
}

// The plug-in reads its thread cap and stage timings from the environment.
void set_run_environment(const Options& o) {
    note_unused_quality(o.save, o.output);
    if (o.given.has(Opt::threads)) set_environment(published::kThreadsVariable, o.given.value(Opt::threads));
    if (o.stats) set_environment(published::kStatsVariable, "1");
}

void print_stage(const Options& o, const char* name, const StageTimer& timer) {
    if (o.stats) std::fprintf(stderr, "velumbrant %s: %.3f s\n", name, timer.seconds());
}

// The document, its filtered area, the layer to choose and the point to focus on.
struct Inputs {
    OpenedDocument opened;
    VRect area{};
    std::string layer;
    long at[2] = {0, 0};
};

int open_inputs(const Options& o, Inputs& in) {
    std::string error;
    const StageTimer timer;
    if (!open_document(o.image, o.distances, in.opened, error)) return fail(error);
    print_notes(in.opened);
    print_stage(o, "load files", timer);
    Document& doc = in.opened.doc;
    if (o.given.has(Opt::select) && !select_area(o.given.value(Opt::select), doc, error)) return fail(error);
    in.area = doc.filter_rect();
    in.layer = o.given.has(Opt::layer) ? o.given.value(Opt::layer)
                                       : (doc.layers.empty() ? std::string() : doc.layers.front().name);
    if (!o.given.has(Opt::focusAt)) return 0;
    const std::string& text = o.given.value(Opt::focusAt);
    parse_whole_numbers(text, 2, in.at);
    const long x = in.at[0], y = in.at[1];
    if (in.layer.empty() || in.layer == "none") return fail("--focus-at needs a distance layer (--distance, --layer)");
    if (x < 0 || y < 0 || x >= doc.width || y >= doc.height) return fail("--focus-at " + text + " lies outside the image");
    if (x < in.area.left || y < in.area.top || x >= in.area.right || y >= in.area.bottom)
        return fail("--focus-at " + text + " lies outside the filtered area");
    if (x == in.area.left || y == in.area.top)
        return fail("--focus-at " + text +
                    ": the picture does not pick the first row or column of the filtered area; use --focus");
    return 0;
}

// What the script takes from the dialog while it is up.
struct Capture {
    std::optional<Canvas> picture, whole;
    std::optional<DialogValues> rendered;
    std::string pickedFocus;
};

// The user's actions, in the order a person goes through the dialog: every
// option that sets an item, then Preview or OK.
std::vector<UserAction> dialog_script(const Options& o, const Inputs& in, Capture& cap) {
    std::vector<UserAction> script = item_actions(o.given, in.layer);
    if (o.given.has(Opt::focusAt)) {
        script.push_back(pick_focus_at(int(in.at[0] - in.area.left), int(in.at[1] - in.area.top),
                                       in.area.right - in.area.left, in.area.bottom - in.area.top));
        script.push_back(UserAction::step([&cap](DialogManager&, Dialog& d, std::string&) {
            cap.pickedFocus = d.item(kItemOnFocus)->shown_text();
            return true;
        }));
    }
    if (o.preview) {
        script.push_back(UserAction::click(kItemPreview));
        script.push_back(UserAction::step([&cap](DialogManager& m, Dialog& d, std::string&) {
            m.paint_dirty(d);
            cap.picture = d.canvas.crop(d.item(kItemPicture)->bounds);
            cap.whole = d.canvas;
            return true;
        }));
        script.push_back(UserAction::click(kItemCancel));
    } else {
        script.push_back(UserAction::step([&cap](DialogManager&, Dialog& d, std::string&) {
            cap.rendered = dialog_values(d);
            return true;
        }));
        script.push_back(UserAction::click(kItemOK));
    }
    return script;
}

std::string settings_file_of(const Options& o) { return o.settings.empty() ? default_settings_file() : o.settings; }
std::string plugin_dir_of(const Options& o) { return o.plugins.empty() ? default_plugin_dir() : o.plugins; }

// Loads the module and plays the script on its dialog; a render's file is
// written behind it where it can be.
int play_dialog(const Options& o, Inputs& in, FilterSession& session, std::vector<UserAction> script,
                StreamedSave& stream, RunResult& r) {
    std::string error;
    const HostProfile* profile = o.profile.empty() ? nullptr : find_host_profile(o.profile);
    if (profile) session.set_profile(*profile);
    if (!session.load(plugin_dir_of(o), error)) return fail(error);
    register_dialog_suites(suites());
    // Without the dialog manager the filter renders with its recorded settings.
    if (o.last || (profile && !profile->dialogManager)) load_settings_noting(session, settings_file_of(o));
    if (!apply_edge_options(session, o.edges, error)) return fail(error + "; nothing written");
    DialogManager& dm = dialog_manager();
    dm.reset();
    dm.set_script(std::move(script));
    if (!o.preview) stream.start(session, in.opened, o.output);
    r = session.run(true);
    if (!dm.failures().empty()) {
        stream.cancel();
        session.unload();
        return fail(dm.failures().front() + "; nothing written");
    }
    return 0;
}

int finish_preview(const Options& o, FilterSession& session, const RunResult& r, const Capture& cap) {
    std::string error;
    session.unload();
    if (session.abort_requested()) return fail("cancelled; nothing written");
    if (!cap.picture) return fail("the dialog did not open (" + r.message + "); nothing written");
    if (!session.alerts().empty()) {
        name_damaged_shape_files(session.alerts(), plugin_dir_of(o));
        return fail("the preview did not render (see the filter's message above); nothing written");
    }
    if (!cap.pickedFocus.empty()) std::fprintf(stderr, "velumbrant: On-Focus Distance %s\n", cap.pickedFocus.c_str());
    if (!save_image(o.output, to_image(*cap.picture), error)) return fail(error);
    if (!o.dialogPicture.empty() && !save_image(o.dialogPicture, to_image(*cap.whole), error)) return fail(error);
    return 0;
}

// After OK: the settings kept for the next run, the message of a run that did
// not finish, or the settings line and the file.
int finish_render(const Options& o, Inputs& in, FilterSession& session, const RunResult& r, const Capture& cap,
                  StreamedSave& stream) {
    std::string error;
    if (r.outcome != RunOutcome::done) stream.cancel();
    const std::string settings = settings_file_of(o);
    if (r.outcome == RunOutcome::done) {
        if (!session.save_settings(settings, error)) warn(error);
        if (!record_distance_file(settings, layer_file(o.distances, in.layer), error)) warn(error);
    }
    session.unload();
    switch (r.outcome) {
        case RunOutcome::done: break;
        case RunOutcome::cancelled:
            // Ctrl+C: the plug-in ends the stopped render as cancelled, without a message.
            if (session.abort_requested() || r.result != userCanceledErr) return fail("cancelled; nothing written");
            if (const std::string why = negative_selection_reason(in.opened.doc); !why.empty())
                return fail(why + "; nothing written");
            name_damaged_shape_files(messages_of(r, session), plugin_dir_of(o));
            return fail("the filter did not complete (see its message above); nothing written");
        case RunOutcome::refused: return fail("the filter refused the image: " + r.message);
        case RunOutcome::failed:
            name_damaged_shape_files(messages_of(r, session), plugin_dir_of(o));
            return fail(r.message);
    }
    if (!cap.pickedFocus.empty()) std::fprintf(stderr, "velumbrant: On-Focus Distance %s\n", cap.pickedFocus.c_str());
    if (cap.rendered) print_settings_line(*cap.rendered, session, layer_file(o.distances, cap.rendered->layer));
    // What is left of the write behind the render, or the whole save.
    const StageTimer timer;
    if (!stream.finish() && !save_document(in.opened, o.output, o.save, error)) return fail(error);
    print_stage(o, "write", timer);
    if (cap.rendered && !o.savePreset.empty()) {
        if (save_preset(o.savePreset, preset_of(*cap.rendered, session), error))
            std::fprintf(stderr, "velumbrant: kept these settings as the preset %s\n", o.savePreset.c_str());
        else
            warn(error);
    }
    if (o.example)
        std::fprintf(stderr, "velumbrant: rendered the bundled example %s into %s\n", o.image.c_str(),
                     std::filesystem::absolute(o.output).string().c_str());
    else
        std::fprintf(stderr, "velumbrant: wrote %s\n", std::filesystem::absolute(o.output).string().c_str());
    return 0;
}

// One image: render (OK) or preview.
int render_one(const Options& o) {
    if (const int status = check_outputs(o)) return status;
    set_run_environment(o);
    Inputs in;
    if (const int status = open_inputs(o, in)) return status;
    Capture cap;
    std::vector<UserAction> script = dialog_script(o, in, cap);
    FilterSession session(in.opened.doc);
    // Ends before the session and the document it reads.
    StreamedSave stream;
    RunResult r;
    if (const int status = play_dialog(o, in, session, std::move(script), stream, r)) return status;
    return o.preview ? finish_preview(o, session, r, cap) : finish_render(o, in, session, r, cap, stream);
}

// -o names a folder: it ends in a separator or is one.
bool names_folder(const std::string& output) {
    std::error_code ec;
    return !output.empty() && (output.back() == '/' || output.back() == '\\' || std::filesystem::is_directory(output, ec));
}

// Each image's output in the folder: its own name, or its stem with .png where
// its format cannot be written.
std::string batch_output(const std::string& folder, const std::string& image) {
    namespace fs = std::filesystem;
    const fs::path name = fs::path(image).filename();
    return (fs::path(folder) / (writable_extension(name.string()) ? name : fs::path(name).replace_extension(".png")))
        .string();
}

// Many images, one after another, each with its own distance files: a bad
// file is named at the end and does not stop the others.
int render_batch(const Options& base, const std::vector<std::string>& images) {
    std::string error;
    const std::string folder = base.output;
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) return fail("the output folder " + folder + " does not exist; nothing written");
    std::vector<std::string> outputs;
    for (const std::string& image : images) {
        outputs.push_back(batch_output(folder, image));
        for (size_t k = 0; k + 1 < outputs.size(); ++k)
            if (outputs[k] == outputs.back())
                return usage_error(images[k] + " and " + image + " would both be written to " + outputs.back());
    }
    std::vector<std::string> failed;
    for (size_t i = 0; i < images.size(); ++i) {
        Options o = base;
        o.image = images[i];
        o.output = outputs[i];
        o.distances = expand_distance_patterns(base.distances, images[i]);
        std::fprintf(stderr, "velumbrant: [%zu/%zu] %s -> %s\n", i + 1, images.size(), images[i].c_str(), o.output.c_str());
        if (render_one(o) != 0) failed.push_back(images[i]);
    }
    if (failed.empty()) {
        std::fprintf(stderr, "velumbrant: rendered %zu images into %s\n", images.size(), folder.c_str());
        return 0;
    }
    std::string names;
    for (const std::string& f : failed) names += (names.empty() ? "" : ", ") + f;
    return fail(std::to_string(failed.size()) + " of " + std::to_string(images.size()) +
                " images failed (see above): " + names);
}

bool no_arguments(const CommandLine& line) {
    return line.positional.empty() &&
           std::all_of(line.values.begin(), line.values.end(), [](const auto& v) { return v.empty(); });
}

}  // namespace

std::vector<UserAction> item_actions(const CommandLine& given, const std::string& layer) {
    std::vector<UserAction> actions;
    for (const OptionSpec& spec : option_table()) {
        if (spec.item == 0 || spec.id == Opt::focusAt) continue;
        if (spec.id == Opt::layer) {
            if (!layer.empty()) actions.push_back(choose_entry(spec.item, layer, popup_name(spec.item)));
        } else if (given.has(spec.id)) {
            const std::string& value = given.value(spec.id);
            if (spec.kind == ValueKind::number)
                actions.push_back(type_value(spec.item, spec.name, value));
            else
                actions.push_back(choose_entry(spec.item, spec.id == Opt::quality ? quality_entry(value) : value,
                                               popup_name(spec.item)));
        }
    }
    return actions;
}

int run_dialog_command(const CommandLine& line) {
    Options o;
    std::string error;
    if (line.command == Command::render && no_arguments(line)) {
        o.given = line;
        if (!example_options(o, error)) return fail(error);
        return render_one(o);
    }
    if (!resolve_options(line, o, error)) return usage_error(error);
    if (line.positional.size() > 1 && !names_folder(o.output))
        return usage_error("several IMAGEs are written into a folder: give -o DIR/, not " + o.output);
    if (!o.preview && names_folder(o.output)) return render_batch(o, line.positional);
    o.image = line.positional[0];
    o.distances = expand_distance_patterns(o.distances, o.image);
    return render_one(o);
}

}  // namespace velum::host
