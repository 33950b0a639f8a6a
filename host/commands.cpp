// The velumbrant program's commands: the word after the program name picks one,
// the table of options reads the rest; repeat, shapes and presets live here.
#include "host/commands.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <map>
#include <new>
#include <thread>
#include <vector>

#include "host/cli_dialog.h"
#include "host/command_options.h"
#include "host/document_files.h"
#include "host/edge_options.h"
#include "host/filter_session.h"
#include "host/host_profiles.h"
#include "host/last_run.h"
#include "host/presets.h"
#include "host/shape_list.h"
#include "host/streamed_save.h"
#include "host/web/dialog_command.h"
#include "hostapi/velumbrant_host_settings.h"

#if VELUM_WITH_VIPS
// A macro and not a constant, because kUsageNotes pastes it between string literals, which only
// works before compilation proper. Which text applies depends on whether the build includes
// libvips.
#define VELUM_WRITABLE_TEXT ".png, .tif, .tiff, .jpg, .jpeg, .webp, .heic or .heif"
#else
#define VELUM_WRITABLE_TEXT ".png, .tif, .tiff, .jpg or .jpeg"
#endif

#ifndef VELUM_DEFAULT_PLUGIN_DIR
// Used when the build defines no folder. It is a relative path, so it is looked up from the folder
// the program is started in.
#define VELUM_DEFAULT_PLUGIN_DIR "plugin"
#endif

namespace velum::host {

namespace {

// The prose of --help after the commands and options.
constexpr const char* kUsageNotes =
    "IMAGE is a JPEG, PNG, TIFF, WebP, HEIF/HEIC or PPM/PGM file with 8 or 16 bits\n"
    "per channel, grey or RGB (a grey image is rendered as RGB and written back as\n"
    "grey), turned upright by its EXIF orientation. OUT's format follows its\n"
    "extension:\n"
    "  " VELUM_WRITABLE_TEXT ";\n"
    "it keeps the image's colour profile and EXIF, XMP and IPTC data, with\n"
    "orientation 1.\n"
    "Each --distance adds a distance layer (layers are numbered from 2 in the\n"
    "plug-in's list; 1 is the image itself); --distance embedded takes the depth map\n"
    "inside the photo (a HEIC portrait's depth image, or the depth image a phone\n"
    "keeps in a JPEG's XMP data) as the layer \"embedded\", which is also used by\n"
    "itself when no --distance is given. In a distance layer white (255) is\n"
    "nearest, black (0) farthest, unless --near-end black turns it round.\n"
    "A value outside a field's limits is brought to the limit, as the editor's\n"
    "fields do (a note says so); values are rounded to the field's decimal places.\n"
    "Options not given keep the filter's defaults (with --last: the last successful\n"
    "run's values; with --preset: the preset's). A render prints the settings it\n"
    "rendered with on one line, and at the end the file it wrote.\n"
    "\n"
    "Iris shapes and Quality: a shape keeps its colour (Tinted06) and its bright rim\n"
    "only where the Quality keeps the shades of its picture, which depends on the\n"
    "disc's size in pixels:\n"
    "  high          every shade at every size: tint and rim always\n"
    "  auto-quality  every shade below 10 pixels; nearly every shade from 10 to 49\n"
    "                (tint and rim kept); from 50 as normal\n"
    "  normal        the brightest quarter of the shades full, the darkest off: the\n"
    "                bundled shapes lose their rim and part of their tint\n"
    "  low           a flat cut-out: neither tint nor rim\n"
    "  auto-speed    (the default) as high below 10 pixels, as normal from 10 to 49,\n"
    "                as low from 50: large discs are flat, so Tinted06 renders as 06\n"
    "For tinted or rimmed large discs give --quality high (or auto-quality below 50\n"
    "pixels).\n"
    "\n"
    "Every run honours VELUMBRANT_THREADS=N (render with at most N threads) and\n"
    "VELUMBRANT_STATS=1 (stage timings on stderr); a VELUMBRANT_THREADS that is not a\n"
    "whole number from 1 to 256 is refused. Presets are kept in the user's config\n"
    "folder (velumbrant/presets).\n"
    "\n"
    "Ctrl+C during a run asks the filter to stop; nothing is written then.\n"
    "Exit status: 0 done, 1 failed or cancelled, 2 bad command line.\n";

void print_usage() {
    // The whole text is put together before anything is printed, as the part about dialog may have
    // to be swapped below.
    std::string text = "Usage:\n" + commands_help();
#if !defined(VELUM_HAVE_WEB_DIALOG)
    // This build shows no dialog in a browser: its usage lines say so instead.
    const size_t from = text.find("  velumbrant dialog "), to = text.find("  velumbrant repeat ");
    // Replaces the dialog command's usage line together with its description, which is everything
    // up to the repeat usage line. This holds only while kCommands lists repeat right after
    // dialog. If either marker is not found, the text stays as it was.
    if (from != std::string::npos && to != std::string::npos) text.replace(from, to - from, kDialogCommandUsage);
#endif
    text += "\nOptions:\n" + options_help() + "\n" + kUsageNotes;
    // Help that was asked for goes to stdout, so it can be piped; errors and notes go to stderr.
    std::fputs(text.c_str(), stdout);
}

// For what the user can put right on the command line. It returns the exit status 2, so a caller
// can report and leave in one statement.
int usage_error(const std::string& message) {
    std::fprintf(stderr, "velumbrant: %s\n(see velumbrant --help)\n", message.c_str());
    return 2;
}

// For a run that went wrong although the command line was well formed: exit status 1, without the
// pointer to --help.
int fail(const std::string& message) {
    std::fprintf(stderr, "velumbrant: %s\n", message.c_str());
    return 1;
}

// repeat's checks of its files before anything is read.
int check_repeat_files(const CommandLine& a, SaveOptions& saveOptions) {
    // Gives 0 to go on, or the exit status after the message has been printed. The cheap checks
    // stand here so that a wrong output name shows up before a large image is loaded and rendered.
    if (a.positional.size() != 1) return usage_error("repeat needs exactly one IMAGE");
    if (!a.has(Opt::output)) return usage_error("repeat needs -o OUT");
    const std::string& output = a.value(Opt::output);
    const std::string& image = a.positional[0];
    if (!writable_extension(output)) return usage_error("cannot write " + output + ": use " + writable_extensions_text());
    std::string error;
    // The parser has already checked the number; this call is needed to store it in saveOptions.
    if (a.has(Opt::outputQuality) && !parse_output_quality(a.value(Opt::outputQuality), saveOptions, error))
        return usage_error(error);
    note_unused_quality(saveOptions, output);
    // A missing folder is status 1 and not 2: the words are well formed, only the disk does not
    // match them.
    if (!output_folder_exists(output, error)) return fail(error + "; nothing written");
    // Compares the files and not the names, so "a.png" and "./a.png" are recognised as one.
    if (!a.has(Opt::overwrite) && same_file(output, image))
        return usage_error("the output " + output + " is the input image " + image + "; give --overwrite to replace it");
    for (const std::string& source : a.all(Opt::distance))
        if (same_file(output, source)) return usage_error("the output " + output + " would replace the input " + source);
    return 0;
}

// Why a run did not finish, in the user's terms.
int run_failure(const RunResult& r, FilterSession& session, const Document& doc) {
    // Turns the outcome into a message and an exit status. Cancelled covers several causes, which
    // are told apart in order: the user's stop, a selection the filter will not take, and last a
    // message that leaves the cause open.
    switch (r.outcome) {
        case RunOutcome::done: return 0;
        case RunOutcome::cancelled:
            // Ctrl+C: the plug-in ends the stopped render as cancelled.
            if (session.abort_requested() || r.result != userCanceledErr) return fail("cancelled; nothing written");
            // Reached when the filter reports userCanceledErr although nobody asked it to stop. A
            // selection that starts left of or above the image is a known cause, and the user
            // could not guess it from a plain "cancelled".
            if (const std::string why = negative_selection_reason(doc); !why.empty())
                return fail(why + "; nothing written");
            return fail("the filter did not complete (cancelled or failed; see its message above)");
        case RunOutcome::refused: return fail("the filter refused the image: " + r.message);
        case RunOutcome::failed: return fail(r.message);
    }
    // Every outcome returns above; a value outside them counts as a failure.
    return 1;
}

// The settings line, the file, and the distance file the next repeat needs.
int write_repeat(const CommandLine& a, const OpenedDocument& opened, const std::vector<std::string>& distances,
                 const std::string& settingsText, const SaveOptions& saveOptions, const std::string& settings,
                 StreamedSave& stream) {
    std::string error;
    const std::string file = first_distance_file(distances);
    // "none" without a layer, else the first layer's name, followed by the file's absolute path
    // when it came from one, so the line still makes sense when read from another folder.
    const std::string distance = opened.doc.layers.empty() ? std::string("none")
                                 : opened.doc.layers.front().name +
                                       (file.empty() ? "" : " (" + std::filesystem::absolute(file).string() + ")");
    std::fprintf(stderr, "velumbrant: settings: %s, distance %s, threads %d\n", settingsText.c_str(), distance.c_str(),
                 render_threads());
    const std::string& output = a.value(Opt::output);
    // When finish() gives true the output already exists, and the && skips the save; otherwise
    // save_document writes the file as a whole. Only if that fails too is the run a failure.
    if (!stream.finish() && !save_document(opened, output, saveOptions, error)) return fail(error);
    // Leaves the name that recorded_distance_file gives the next repeat, which refuses to run
    // without a distance file when one is recorded. By now the image is written, so a failure here
    // is a warning and the exit status stays 0.
    if (!distances.empty() && !record_distance_file(settings, file, error))
        std::fprintf(stderr, "velumbrant: warning: %s\n", error.c_str());
    std::fprintf(stderr, "velumbrant: wrote %s\n", std::filesystem::absolute(output).string().c_str());
    return 0;
}

// The order of the steps matters: names are checked before files are opened, the document is
// complete before the session uses it, the profile is set before the plug-in is loaded, and the
// stored settings are in place before the run.
int command_repeat(const CommandLine& a) {
    SaveOptions saveOptions;
    // Any status other than 0 ends the command; its message is already out.
    if (const int status = check_repeat_files(a, saveOptions)) return status;
    const std::vector<std::string> distances = expand_distance_patterns(a.all(Opt::distance), a.positional[0]);
    // The limit travels through the environment, where both the plug-in and render_threads() find
    // it, so it has to be set before the plug-in is loaded and run.
    if (a.has(Opt::threads)) set_environment(published::kThreadsVariable, a.value(Opt::threads));

    std::string error;
    OpenedDocument opened;
    if (!open_document(a.positional[0], distances, opened, error)) return fail(error);
    print_notes(opened);
    // Comes after the document is open, since the selection is tested against the image's size.
    if (a.has(Opt::select) && !select_area(a.value(Opt::select), opened.doc, error)) return fail(error);

    // Works on opened.doc, so opened is declared first and thereby destroyed after the session.
    FilterSession session(opened.doc);
    // The pointer is used without a test because the parser let through only names from the list
    // of host profiles.
    const HostProfile& profile = a.has(Opt::hostProfile) ? *find_host_profile(a.value(Opt::hostProfile)) : editor_profile();
    // Such a host has no way to tell the filter about layers, so a distance file would go
    // unnoticed; it is refused instead.
    if (!distances.empty() && profile.documentInfo == DocumentInfoForm::none)
        return usage_error(std::string("the ") + profile.name + " host gives no document layers: --distance cannot be used");
    if (profile.alphaPlane) pass_alpha_as_plane(opened);
    session.set_profile(profile);
    const std::string pluginDir = a.has(Opt::plugins) ? a.value(Opt::plugins) : default_plugin_dir();
    if (!session.load(pluginDir, error)) return fail(error);
    const std::string settings = a.has(Opt::settings) ? a.value(Opt::settings) : default_settings_file();
    // Without the distance file the last run's layer came from, the filter would blur evenly.
    const std::string lastDistance = recorded_distance_file(settings);
    // Asks for the file the last run used instead of rendering without it. A host without document
    // information is exempt: it was refused --distance above, so the demand could not be met.
    if (distances.empty() && !lastDistance.empty() && profile.documentInfo != DocumentInfoForm::none)
        return usage_error("the last run took its distance layer from the distance file " + lastDistance +
                           "; give it (or another distance file) with --distance");
    // Goes before the test for a data handle below, which looks at what this call has restored.
    load_settings_noting(session, settings);
    // A host that keeps no data slot leaves the last settings to the plug-in's own file.
    if (profile.keepsDataSlot && !session.has_data_handle())
        return fail("no settings stored by an earlier successful run of the filter; run it with its dialog first");

    // Ends before the session and the document it reads.
    StreamedSave stream;
    // Started before the run so that output can be written while the filter is still rendering;
    // write_repeat asks finish() whether that worked out.
    stream.start(session, opened, a.value(Opt::output));
    // false runs the filter without its dialog, on the stored settings.
    const RunResult r = session.run(false);
    // Taken while the plug-in is still loaded, as is the saving of the settings below; unload()
    // comes after both.
    const std::string settingsText = recorded_settings_text(session, pluginDir);
    // Only a warning: the rendered image is worth keeping even if the next repeat cannot start
    // from these settings.
    if (!session.save_settings(settings, error)) std::fprintf(stderr, "velumbrant: warning: %s\n", error.c_str());
    session.unload();
    if (r.outcome != RunOutcome::done) {
        // The stream is called off before the failure is reported, as several of the messages
        // promise that nothing was written.
        stream.cancel();
        // Adds the names of broken shape files when the filter complained of a shape without
        // naming one, and prints them ahead of the general message.
        name_damaged_shape_files(messages_of(r, session), pluginDir);
        return run_failure(r, session, opened.doc);
    }
    return write_repeat(a, opened, distances, settingsText, saveOptions, settings, stream);
}

// The shapes of the plug-in folder, what each is and the disc sizes it was drawn for.
int command_shapes(const CommandLine& a) {
    if (!a.positional.empty()) return usage_error("shapes takes no file names");
    const std::string pluginDir = a.has(Opt::plugins) ? a.value(Opt::plugins) : default_plugin_dir();
    std::vector<ShapeFolder> shapes;
    std::string error;
    if (!list_shapes(pluginDir, shapes, error)) return fail(error);
    // Counts the shapes printed, not the folders found: folders without sizes are passed over, so
    // a list that is not empty can still print nothing.
    int listed = 0;
    for (const ShapeFolder& shape : shapes) {
        if (shape.sizes.empty()) continue;
        // The heading waits for the first shape that is really listed, so a folder without usable
        // shapes gives only the error and no heading over an empty list. The increment sits in the
        // test, which therefore holds once.
        if (listed++ == 0)
            std::printf("Iris shapes: what each is, then the disc sizes in pixels it was drawn for\n"
                        "(a render takes the smallest at least as large as its disc and scales it down):\n");
        std::printf("%s (%s):", shape.name.c_str(), describe_shape(shape).c_str());
        for (int s : shape.sizes) std::printf(" %d", s);
        std::printf("\n");
    }
    if (listed == 0) return fail("no iris shapes in " + (std::filesystem::path(pluginDir) / "pattern").string());
    std::printf("Tint and rim show only where the Quality keeps a shape's shades: with --quality\n"
                "high always; auto-speed, the default, makes discs of 50 pixels and more flat\n"
                "cut-outs and takes the rim off from 10 pixels (see velumbrant --help).\n");
    return 0;
}

// Having no presets is a normal state and ends with 0, unlike shapes, where an empty list means
// that the plug-in folder is wrong or incomplete.
int command_presets(const CommandLine& a) {
    if (!a.positional.empty()) return usage_error("presets takes no file names");
    const std::vector<std::string> names = preset_names();
    if (names.empty()) {
        std::printf("No presets in %s (render ... --save-preset NAME keeps one).\n", presets_folder().c_str());
        return 0;
    }
    std::printf("Presets in %s:\n", presets_folder().c_str());
    for (const std::string& name : names) {
        PresetValues values;
        std::string error;
        // A preset that cannot be read gets a line with the reason and the list goes on; the exit
        // status stays 0.
        if (load_preset(name, values, error)) std::printf("%s: %s\n", name.c_str(), preset_text(values).c_str());
        else std::printf("%s: (damaged: %s)\n", name.c_str(), error.c_str());
    }
    return 0;
}

}  // namespace

std::string default_plugin_dir() { return VELUM_DEFAULT_PLUGIN_DIR; }

// Replaces a value that is already set (the 1 given to setenv). It changes the environment of the
// whole process, which other threads may not read at the same moment, so call it before a render
// starts.
void set_environment(const char* name, const std::string& value) {
#if defined(_WIN32)
    _putenv_s(name, value.c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
}

// Serves the --threads option and the environment variable alike; what is the name the message
// begins with. "8x" is refused for what follows the number, and a number too large for long comes
// back as the largest one and fails the limit of 256. error is left alone on success.
bool valid_thread_count(const char* what, const std::string& text, std::string& error) {
    char* end = nullptr;
    const long n = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || n < 1 || n > 256) {
        error = std::string(what) + " wants a whole number from 1 to 256, not '" + text + "'";
        return false;
    }
    return true;
}

// Gives an empty text when this is not the cause: no selection, no distance layer, or a start at
// 0,0 or beyond. With a layer and "--select -5,0,100,100", left is -5 and the text names "-5,0".
// It explains a run that has failed and does not prevent one.
std::string negative_selection_reason(const Document& doc) {
    if (!doc.selection || doc.layers.empty() || (doc.selection->left >= 0 && doc.selection->top >= 0)) return {};
    return "the selection starts at " + std::to_string(doc.selection->left) + "," + std::to_string(doc.selection->top) +
           ", left of or above the image, which the filter refuses with a distance layer; start --select at 0,0 "
           "or inside the image";
}

int render_threads() {
    // atoi does no checking of its own; run_command has already refused a value that is not a
    // whole number from 1 to 256, and a --threads value passed the same test before it was put
    // here.
    if (const char* env = std::getenv(published::kThreadsVariable); env && *env) return std::atoi(env);
    // hardware_concurrency() may give 0 when the number of cores is unknown; the clamp makes that
    // 1 and also keeps to the upper limit that --threads has.
    return std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 256);
}

// Decides for the parser whether a word can be a value. "--focus" and "-o" are options; "-5",
// "-.5" and "-20,0,100,100" are not, so negative numbers need no quoting. The length is tested
// first, which makes a lone "-" an ordinary word and keeps word[1] within the text.
bool is_option_word(const std::string& word) {
    return word.size() > 1 && word[0] == '-' && !std::isdigit(static_cast<unsigned char>(word[1])) && word[1] != '.';
}

bool same_file(const std::string& a, const std::string& b) {
    // equivalent() sees through links and other spellings of one file; a path
    // that does not exist yet names no file that could be lost.
    std::error_code ec;
    // The form with an error code does not throw when a file is missing; such an error counts as
    // "not the same".
    return std::filesystem::equivalent(a, b, ec) && !ec;
}

// Stores the quality only when it is valid, so on failure options keeps the value it had.
bool parse_output_quality(const std::string& text, SaveOptions& options, std::string& error) {
    char* end = nullptr;
    const long q = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || q < 1 || q > 100) {
        error = "--output-quality wants a whole number from 1 to 100, not '" + text + "'";
        return false;
    }
    options.quality = static_cast<int>(q);
    return true;
}

// Only a quality above 0 counts as asked for; parse_output_quality never stores less than 1. This
// is a note and not an error, so one set of options can serve outputs of different formats.
void note_unused_quality(const SaveOptions& options, const std::string& output) {
    if (options.quality > 0 && !quality_applies(output))
        std::fprintf(stderr, "velumbrant: note: --output-quality has no effect on %s (a lossless format)\n",
                     output.c_str());
}

// The alerts come first and the run's own message last. The result is a copy, so it does not
// depend on the session afterwards.
std::vector<std::string> messages_of(const RunResult& r, const FilterSession& session) {
    std::vector<std::string> messages = session.alerts();
    if (!r.message.empty()) messages.push_back(r.message);
    return messages;
}

void print_notes(const OpenedDocument& opened) {
    for (const std::string& note : opened.notes) std::fprintf(stderr, "velumbrant: note: %s\n", note.c_str());
}

// The first variable that is set and not empty wins; an empty one counts as not set. With only
// HOME=/home/u the result is /home/u/.config/velumbrant/settings.bin. kDefaultSettingsText
// describes the same order for the help.
std::string default_settings_file() {
    if (const char* env = std::getenv("VELUMBRANT_SETTINGS"); env && *env) return env;
#if defined(_WIN32)
    // Windows keeps a user's program settings under the roaming application data.
    if (const char* appData = std::getenv("APPDATA"); appData && *appData)
        return std::string(appData) + "\\Velumbrant\\settings.bin";
#endif
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        return std::string(xdg) + "/velumbrant/settings.bin";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.config/velumbrant/settings.bin";
    // Without any of the variables the file lies in the working folder, so a repeat finds it only
    // when started from the same place.
    return "velumbrant-settings.bin";
}

namespace {

int run_command(int argc, char** argv) {
    if (argc < 2) return usage_error("no command given");
    const std::string word = argv[1];
    // Looks for --help among all words before anything is checked, so "velumbrant render --help"
    // works without an image and even a mistyped command can be followed by it. "-h" and "help"
    // count only as the first word, as a file could be called help.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || (i == 1 && (word == "-h" || word == "help"))) {
            print_usage();
            return 0;
        }
    // Has no value until find_command succeeds, so the failure has to return before any use.
    Command command;
    if (!find_command(word, command)) return usage_error("unknown command '" + word + "'");
    std::string error;
    // A mistyped cap would otherwise be ignored and every core used.
    if (const char* env = std::getenv(published::kThreadsVariable);
        env && *env && !valid_thread_count(published::kThreadsVariable, env, error))
        return usage_error(error);
    // Gets the raw words instead of a parsed CommandLine, so it has to branch off before the
    // parser below.
    if (command == Command::dialog) return command_dialog(argc, argv);
    CommandLine line;
    // Starts at 2, after the program's name and the command word.
    if (!parse_command_line(command, argc, argv, 2, line, error)) return usage_error(error);
    switch (command) {
        case Command::render:
        case Command::preview: return run_dialog_command(line);
        case Command::repeat: return command_repeat(line);
        case Command::shapes: return command_shapes(line);
        case Command::presets: return command_presets(line);
        // Already dealt with above; the case is here so that the switch names every Command.
        case Command::dialog: break;
    }
    return usage_error("unknown command '" + word + "'");
}

}  // namespace

// Reads the same form as parse_whole_numbers with a count of 4, but hands back a rectangle given
// by its edges. r is written only on success.
bool parse_selection(const std::string& text, VRect& r) {
    long v[4];
    const char* p = text.c_str();
    for (int k = 0; k < 4; ++k) {
        char* end = nullptr;
        v[k] = std::strtol(p, &end, 10);
        // The limit also protects the sums below: a start and a size of at most 2000000 each add
        // up to at most 4000000, well within an int32.
        if (end == p || v[k] < -2000000 || v[k] > 2000000) return false;
        p = end;
        if (k < 3) {
            if (*p != ',') return false;
            ++p;
        }
    }
    if (*p || v[2] <= 0 || v[3] <= 0) return false;
    // Y goes before X here, and the far edges are start plus size: "10,20,300,200" becomes 20, 10,
    // 220, 310, that is top, left, bottom, right. The far edges are exclusive, so right minus left
    // is the width again.
    r = VRect{static_cast<int32>(v[1]), static_cast<int32>(v[0]), static_cast<int32>(v[1] + v[3]),
              static_cast<int32>(v[0] + v[2])};
    return true;
}

bool select_area(const std::string& text, Document& doc, std::string& error) {
    VRect selection{};
    if (!parse_selection(text, selection)) {
        error = "--select wants X,Y,W,H with W and H above 0, not '" + text + "'";
        return false;
    }
    // Has to be stored before filter_rect() is asked, as the area it gives is the one tested next.
    // It stays in the document even when that test fails, so a caller must give up on false.
    doc.selection = selection;
    const VRect f = doc.filter_rect();
    // No height or no width left means that the selection and the image do not overlap. One that
    // only partly leaves the image passes.
    if (f.bottom <= f.top || f.right <= f.left) {
        error = "the selection lies outside the image";
        return false;
    }
    return true;
}

// What load_settings has to say is printed as a note and the caller goes on; whether usable
// settings are there must be asked of the session.
void load_settings_noting(FilterSession& session, const std::string& file) {
    std::string notice;
    session.load_settings(file, notice);
    if (!notice.empty()) std::fprintf(stderr, "velumbrant: note: %s\n", notice.c_str());
}

// Turns the --distance values into the names for one image. For the image "/p/a.jpg",
// "{stem}_d.png" becomes "/p/a_d.png". The result has as many entries as distances, in the same
// order.
std::vector<std::string> expand_distance_patterns(const std::vector<std::string>& distances, const std::string& image) {
    namespace fs = std::filesystem;
    static constexpr std::string_view kStem = "{stem}";
    std::vector<std::string> out;
    for (const std::string& d : distances) {
        const size_t at = d.find(kStem);
        // Names without the pattern, "embedded" among them, go through unchanged, so a relative
        // one is still taken from the working folder and not from the image's.
        if (at == std::string::npos) {
            out.push_back(d);
            continue;
        }
        std::string name = d;
        // stem() takes off the last extension only: "a.b.jpg" gives "a.b".
        const std::string stem = fs::path(image).stem().string();
        // The search goes on behind the inserted text. Otherwise an image whose own name contains
        // "{stem}" would be replaced again and again without end.
        for (size_t k = name.find(kStem); k != std::string::npos; k = name.find(kStem, k + stem.size()))
            name.replace(k, kStem.size(), stem);
        // A pattern names each image's own file: beside the image unless it says where.
        const fs::path p(name);
        // For an image given without a folder the parent path is empty, and the name stays
        // relative to the working folder.
        out.push_back(p.is_absolute() ? name : (fs::path(image).parent_path() / p).string());
    }
    return out;
}

void name_damaged_shape_files(const std::vector<std::string>& messages, const std::string& pluginDir) {
    // True when at least one of the messages contains the text; upper and lower case count as
    // different, hence the three spellings of the extension below.
    const auto has = [&messages](const char* text) {
        return std::any_of(messages.begin(), messages.end(),
                           [text](const std::string& m) { return m.find(text) != std::string::npos; });
    };
    // Nothing to add when the filter said nothing of a shape, or named the file itself.
    if (!has("Iris Shape") || has(".tif") || has(".TIF") || has(".Tif")) return;
    std::vector<ShapeFolder> shapes;
    std::string error;
    // Says nothing about a folder that cannot be listed: this is an addition to a message the user
    // gets anyway, and a second error would only distract.
    if (!list_shapes(pluginDir, shapes, error)) return;
    constexpr int kNamed = 3;  // enough to act on; a whole damaged folder would bury the message
    // Goes on counting after the third file, so the last line can tell how many are left: with 5
    // damaged files, 3 are named and "2 more" follows.
    int damaged = 0;
    for (const ShapeFolder& shape : shapes)
        for (const std::string& why : unreadable_shape_files(shape.folder))
            if (++damaged <= kNamed)
                std::fprintf(stderr, "velumbrant: the iris shape %s has a damaged file: %s\n", shape.name.c_str(),
                             why.c_str());
    if (damaged > kNamed) std::fprintf(stderr, "velumbrant: and %d more damaged shape files\n", damaged - kNamed);
}

int run_command_line(int argc, char** argv) {
    // The host's own copies of a large image (the document, the rectangles it
    // hands over, the file to write) can exhaust memory: a message, not a crash.
    try {
        return run_command(argc, argv);
    } catch (const std::bad_alloc&) {
        // Sends out what the command had already printed, so that it comes before the message
        // where both streams go to one place.
        std::fflush(stdout);
        std::fputs("velumbrant: not enough memory for this image; nothing written\n", stderr);  // allocates nothing
        return 1;
    }
}

}  // namespace velum::host
