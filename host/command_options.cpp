// The one table of the command line's options and the parser and help text
// made from it.
#include "host/command_options.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "host/commands.h"
#include "host/host_profiles.h"
#include "hostapi/filter_dialog_items.h"

namespace velum::host {

namespace {

// Each command owns one bit, so a row's commands field is an OR of these. parse_command_line
// refuses an option whose mask lacks the running command's bit, and commands_help leaves it out of
// that command's usage line, so both follow from the one field. The bits come from the order of
// Command: render is 1 and preview 2, which makes kDialogRuns 3.
constexpr unsigned kRender = command_bit(Command::render);
constexpr unsigned kPreview = command_bit(Command::preview);
constexpr unsigned kRepeat = command_bit(Command::repeat);
constexpr unsigned kDialog = command_bit(Command::dialog);
constexpr unsigned kShapes = command_bit(Command::shapes);
constexpr unsigned kDialogRuns = kRender | kPreview;  // the commands that play the dialog

// A row reads: id, name, alias, kind, value name, dialog item, commands, repeats, help. The order
// of the rows is the order of the --help text; lookups search by id and do not depend on it.
// CommandLine::values is indexed by the Opt value itself and sized from Opt::output, so a new
// enumerator has to go before output. The --host-profile text ends in a colon because options_help
// lists the profiles right under it.
const std::vector<OptionSpec> kOptions = {
    {Opt::distance, "--distance", nullptr, ValueKind::text, "DEPTH", 0, kDialogRuns | kRepeat | kDialog, true,
     "a distance layer from a grey image of the image's size, named after the file; \"embedded\" takes the depth "
     "map inside the photo; {stem} stands for the image's name without its extension (a relative name with "
     "{stem} is taken in the image's folder), so that a batch finds each image's own file"},
    {Opt::layer, "--layer", nullptr, ValueKind::text, "NAME", kItemDistanceLayer, kDialogRuns | kDialog, false,
     "the Distance Layer: a --distance file's name without its extension, \"embedded\", \"Background\" (the "
     "image) or \"none\"; default: the first distance layer, else the dialog's own choice"},
    {Opt::shape, "--shape", nullptr, ValueKind::text, "NAME", kItemIrisShape, kDialogRuns | kDialog, false,
     "Iris Shape, a folder of the plug-in's pattern folder (velumbrant shapes lists them)"},
    {Opt::quality, "--quality", nullptr, ValueKind::choice, "Q", kItemQuality, kDialogRuns | kDialog, false,
     "the filter's Quality"},
    {Opt::amount, "--amount", nullptr, ValueKind::number, "A", kItemBokehAmount, kDialogRuns | kDialog, false,
     "Bokeh Amount"},
    {Opt::focus, "--focus", nullptr, ValueKind::number, "F", kItemOnFocus, kDialogRuns | kDialog, false,
     "On-Focus Distance, on the distance layer's scale"},
    {Opt::hardness, "--hardness", nullptr, ValueKind::number, "H", kItemHardness, kDialogRuns | kDialog, false,
     "Hardness"},
    {Opt::brightness, "--brightness", nullptr, ValueKind::number, "B", kItemBrightness, kDialogRuns | kDialog,
     false, "Brightness"},
    {Opt::precision, "--precision", nullptr, ValueKind::number, "P", kItemPrecision, kDialogRuns | kDialog, false,
     "Distance Precision"},
    {Opt::focusAt, "--focus-at", nullptr, ValueKind::point, "X,Y", kItemPicture, kDialogRuns, false,
     "On-Focus Distance = the distance under image pixel X,Y, as a Shift+Click on the picture (needs a distance "
     "layer; not the first row or column of the filtered area)"},
    {Opt::edges, "--edges", nullptr, ValueKind::choice, "E", 0, kDialogRuns | kDialog, false,
     "depth (the filter's default): the distance steps are composited from far to near, so a sharp subject hides "
     "the blurred background behind it; classic: the light of every step adds, as in settings stored by an "
     "earlier version (a bright background veils the subject in front of it)"},
    {Opt::nearEnd, "--near-end", nullptr, ValueKind::choice, "N", 0, kDialogRuns | kDialog, false,
     "which end of the distance layer is near: white (255, the default, as in most depth maps) or black (0)"},
    {Opt::preset, "--preset", nullptr, ValueKind::text, "NAME", 0, kDialogRuns | kDialog, false,
     "start from the settings kept under NAME (velumbrant presets lists them); options given as well win"},
    {Opt::savePreset, "--save-preset", nullptr, ValueKind::text, "NAME", 0, kRender, false,
     "after a successful render, keep the settings it rendered with under NAME (letters, digits, '-', '_' and "
     "'.', up to 64)"},
    {Opt::select, "--select", nullptr, ValueKind::rect, "X,Y,W,H", 0, kDialogRuns | kRepeat | kDialog, false,
     "filter only the rectangle at column X, row Y of width W and height H (X and Y may be negative; with a "
     "distance layer the filter refuses a selection that starts left of or above the image)"},
    {Opt::last, "--last", nullptr, ValueKind::none, nullptr, 0, kDialogRuns, false,
     "start from the last successful run's settings instead of the filter's defaults"},
    {Opt::reset, "--reset", nullptr, ValueKind::none, nullptr, 0, kDialogRuns, false,
     "start from the filter's defaults (the default)"},
    {Opt::overwrite, "--overwrite", nullptr, ValueKind::none, nullptr, 0, kDialogRuns | kRepeat, false,
     "let OUT be IMAGE (replaced once the run is done)"},
    {Opt::threads, "--threads", nullptr, ValueKind::threads, "N", 0, kDialogRuns | kRepeat, false,
     "render with at most N threads (default: every core; the same as VELUMBRANT_THREADS=N, which the editor's "
     "plug-in honours too)"},
    {Opt::stats, "--stats", nullptr, ValueKind::none, nullptr, 0, kDialogRuns, false,
     "print the time of each stage (load files, scan shapes, distance steps, passes, output, write) and the "
     "thread count on stderr"},
    {Opt::outputQuality, "--output-quality", nullptr, ValueKind::percent, "Q", 0, kDialogRuns | kRepeat, false,
     "the JPEG, WebP or HEIF encoder's quality for OUT, 1 to 100 (default 95 for JPEG, 90 for WebP and HEIF)"},
    {Opt::hostProfile, "--host-profile", nullptr, ValueKind::choice, "P", 0, kDialogRuns | kRepeat | kDialog, false,
     "run the filter as that host of the interface builds its record:"},
    {Opt::plugins, "--plugins", nullptr, ValueKind::text, "DIR", 0,
     kDialogRuns | kRepeat | kDialog | kShapes, false, "folder that holds the plug-in module"},
    {Opt::settings, "--settings", nullptr, ValueKind::text, "FILE", 0, kDialogRuns | kRepeat | kDialog, false,
     "where the plug-in's settings are kept between runs"},
    {Opt::dialogPicture, "--dialog", nullptr, ValueKind::text, "DIALOG.png", 0, kPreview, false,
     "also write a picture of the whole dialog"},
    {Opt::noOpen, "--no-open", nullptr, ValueKind::none, nullptr, 0, kDialog, false,
     "only print the dialog's address; do not open a browser"},
    {Opt::output, "--output", "-o", ValueKind::text, "OUT", 0, kDialogRuns | kRepeat | kDialog, false,
     "the file to write; for a batch a folder (ending in / or one that exists)"},
};

// Adjacent literals join into one string, so the Windows step drops out on other platforms. The
// order repeats the lookup in default_settings_file(), and a change there needs the same change
// here. That function's last resort, a file in the working folder when none of the variables is
// set, is not mentioned in this text.
constexpr const char* kDefaultSettingsText =
    "$VELUMBRANT_SETTINGS, "
#if defined(_WIN32)
    "else %APPDATA%\\Velumbrant\\settings.bin, "
#endif
    "else $XDG_CONFIG_HOME/velumbrant/settings.bin, else ~/.config/velumbrant/settings.bin";

// One row for each command: find_command matches the name, and commands_help builds the usage line
// and the paragraph under it from the rest.
struct CommandSpec {
    Command command;
    const char* name;
    const char* operands;  // before the options in the usage line
    // Only puts "-o OUT" at the end of the usage line. The parser does not insist on it; a command
    // that cannot do without checks for itself, as check_repeat_files does.
    bool needsOutput;
    const char* about;
};

// The order is that of the help text, and one part of it matters: in a build without the web
// dialog, print_usage cuts out everything from the dialog usage line up to the repeat usage line,
// so dialog has to stay directly before repeat. An empty operands string adds nothing to the usage
// line.
constexpr CommandSpec kCommands[] = {
    {Command::render, "render", "IMAGE...", true,
     "Runs the filter with its dialog: every option is done on the dialog as a user would (popups by their "
     "entries' names, fields by typing the value, --focus-at as a Shift+Click on the picture at that image point, "
     "zooming to 100% and scrolling there first), then OK renders the whole image. Several IMAGEs with -o DIR/ "
     "render one after another into DIR (each keeps its name; one a writer cannot write becomes .png), one line "
     "each; a file that fails is named at the end, and the exit status is 1. With no arguments at all it renders "
     "the bundled example (a night scene with its depth map, focused on its sign) into ./velumbrant-example.png."},
    {Command::preview, "preview", "IMAGE", true,
     "The same actions, then Preview: writes what the 300 x 300 picture shows, and with --dialog a picture of the "
     "whole dialog; the image is not changed (after --focus-at the picture stays at 100% around that point)."},
    {Command::dialog, "dialog", "IMAGE", true,
     "Runs the filter as the editor does, with its dialog shown in a web browser: the address (on 127.0.0.1, with "
     "a key for this run only) is printed, and opened in the desktop's browser when there is a display (not with "
     "--no-open). The dialog opens with the options' values, and with the first --distance file's layer chosen "
     "(with --host-profile editor it opens as the editor opens it). OK renders and writes OUT; Cancel, closing "
     "the page or Ctrl+C writes nothing."},
    {Command::repeat, "repeat", "IMAGE", true,
     "Runs the filter again without its dialog, with the settings the last successful run stored (as the "
     "editor's repeat-filter command); after a run whose distance layer came from a file, that file (or another "
     "one) is needed again with --distance."},
    {Command::shapes, "shapes", "", false,
     "Lists the iris shapes of the plug-in folder: the disc sizes in pixels each was drawn for, and what it is "
     "(blades or round, neutral or tinted, with or without a bright rim)."},
    {Command::presets, "presets", "", false, "Lists the kept presets and their settings."},
};

// Every Command has a row, so the search succeeds for each named value; the fallback to the first
// row only gives the reference something valid to bind to. A new command without a row would pass
// for render here.
const CommandSpec& command_spec(Command c) {
    for (const CommandSpec& s : kCommands)
        if (s.command == c) return s;
    return kCommands[0];
}

// Makes a command line word of a popup entry: '(' turns into a hyphen, ')' is dropped, the rest is
// lowered. Other characters, spaces among them, stay, so an entry with a space would give a word
// the user has to quote.
std::string lower_word(const char* entry) {
    // "Auto(Speed)" -> "auto-speed"
    std::string w;
    for (const char* p = entry; *p; ++p) {
        // tolower is undefined for negative values other than EOF, and a plain char may be
        // negative, hence the cast through unsigned char.
        if (*p == '(') w += '-';
        else if (*p != ')') w += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    }
    return w;
}

// Joins words for a sentence: two give "white or black", three give "a, b or c". The first word is
// tested before the last, so a single word gets no " or " in front; an empty list gives an empty
// text.
std::string or_list(const std::vector<std::string>& words) {
    std::string text;
    for (size_t i = 0; i < words.size(); ++i)
        text += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
    return text;
}

// %g drops trailing zeros, so 100.0 prints as "100" and 0.5 as "0.5". It keeps six significant
// digits: a limit of 1234567 would come out as 1.23457e+06.
std::string number_text(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// The help of an option with the limits the dialog's table gives its item.
std::string option_help(const OptionSpec& s) {
    std::string help = s.help;
    // Item 0 means that the option sets no dialog item, so there is nothing to look up.
    const DialogItem* item = s.item ? dialog_item(s.item) : nullptr;
    if (s.kind == ValueKind::number && item && item->kind == ItemKind::NumberField) {
        // The limits are read from the dialog's own table instead of being written in kOptions, so
        // the help follows when a field's range or decimals change.
        help += ", " + number_text(item->minimum) + " to " + number_text(item->maximum);
        help += item->decimals == 0 ? " (whole numbers)" : " (" + std::to_string(item->decimals) + " decimals)";
    }
    // Only Quality gets its words added here: the help of --edges and --near-end names theirs in
    // its own text, and options_help lists the host profiles with a description each.
    if (s.kind == ValueKind::choice && s.id == Opt::quality) help += ": " + or_list(option_choices(s.id));
    if (s.id == Opt::plugins) help += " (default: the build's plug-in folder, " + default_plugin_dir() + ")";
    if (s.id == Opt::settings) help += std::string(" (default: ") + kDefaultSettingsText + ")";
    return help;
}

// Words wrapped into lines of at most width columns, each after the first led
// by indent spaces; the first line starts at column first.
std::string wrap_words(const std::vector<std::string>& words, size_t indent, size_t first, size_t width) {
    std::string out, line;
    // Counts the columns already taken on the current line, which the caller has printed itself
    // for the first one; after a break it is the indent.
    size_t at = first;
    for (const std::string& word : words) {
        // The 1 is the space before the word. With at 20 and width 80, a line of 50 characters
        // still takes a word of 9 (20 + 50 + 1 + 9 = 80), while one of 10 starts a new line. An
        // empty line takes any word, so a word wider than the room left is never split; it simply
        // runs over.
        if (!line.empty() && at + line.size() + 1 + word.size() > width) {
            out += line + "\n" + std::string(indent, ' ');
            line.clear();
            at = indent;
        }
        if (!line.empty()) line += ' ';
        line += word;
    }
    // The last line is still pending when the loop ends. The result always closes with a newline,
    // even for no words at all, and callers rely on that to start their next line.
    return out + line + "\n";
}

// Splits at each single space and hands the pieces on. "a b" gives a piece at 0, one at 2, and
// then i is 4 and the loop ends. Two spaces in a row give an empty piece between them, which
// wrap_words joins with spaces again, so the gap survives within a line.
std::string wrap(const std::string& text, size_t indent, size_t first, size_t width) {
    std::vector<std::string> words;
    for (size_t i = 0; i <= text.size();) {
        // find gives npos after the last space; min turns that into the end of the text, so the
        // last word needs no case of its own.
        const size_t end = std::min(text.find(' ', i), text.size());
        words.push_back(text.substr(i, end - i));
        i = end + 1;
    }
    return wrap_words(words, indent, first, width);
}

}  // namespace

// The vector is filled during start-up, not at compile time, so no static initialiser of another
// source file may count on it.
const std::vector<OptionSpec>& option_table() { return kOptions; }

// Each Opt has its row, which makes the fallback unreachable for named values. An enumerator added
// without a row would quietly get the description of --distance.
const OptionSpec& option_spec(Opt id) {
    for (const OptionSpec& s : kOptions)
        if (s.id == id) return s;
    return kOptions.front();
}

// check_option_value tests against this list and the help prints it, so what is accepted and what
// is announced cannot differ for Quality. A new option of kind choice needs a case here: with the
// empty list of the default case every value would be refused.
std::vector<std::string> option_choices(Opt id) {
    std::vector<std::string> words;
    switch (id) {
        case Opt::quality:
            // The words are derived from the popup's entries, so a changed entry changes the
            // accepted word with it.
            for (const QualityEntry& q : kQualities) words.push_back(lower_word(q.text));
            break;
        case Opt::edges: words = {"depth", "classic"}; break;
        case Opt::nearEnd: words = {"white", "black"}; break;
        case Opt::hostProfile: {
            int count = 0;
            const HostProfile* list = host_profiles(count);
            for (int i = 0; i < count; ++i) words.push_back(list[i].name);
            break;
        }
        default: break;
    }
    return words;
}

// Converts each entry and compares the results, as lower_word cannot be undone: the place of the
// parentheses is lost in the word. The match is exact, so "High" finds nothing although "high"
// might.
std::string quality_entry(const std::string& word) {
    for (const QualityEntry& q : kQualities)
        if (lower_word(q.text) == word) return q.text;
    return {};
}

// Here the entry must match in its original spelling; the word returned is one that quality_entry
// takes back.
std::string quality_word(const std::string& entry) {
    for (const QualityEntry& q : kQualities)
        if (entry == q.text) return lower_word(q.text);
    return {};
}

// c is written only on success, so a caller must not read an uninitialised Command after false.
bool find_command(const std::string& word, Command& c) {
    for (const CommandSpec& s : kCommands)
        if (word == s.name) {
            c = s.command;
            return true;
        }
    return false;
}

// Points to a string literal of the table, valid for the whole run; nobody frees it.
const char* command_name(Command c) { return command_spec(c).name; }

// v is written even when the result is false, so callers have to look at the result first.
bool parse_decimal(const std::string& text, double& v) {
    const char* s = text.c_str();
    char* end = nullptr;
    v = std::strtod(s, &end);
    // Three tests: something was read (refuses "" and "abc"), nothing follows it ("1.5x"), and the
    // value is finite, which refuses "inf", "nan" and numbers too large for a double such as
    // 1e999, for which strtod gives infinity.
    return end != s && *end == '\0' && std::isfinite(v);
}

// For "10,-5" and count 2: the first round reads 10 and steps over the comma, the second reads -5
// and stops at the end of the text. out needs room for count values; after a failure the first few
// may be written and the rest not.
bool parse_whole_numbers(const std::string& text, int count, long* out) {
    const char* p = text.c_str();
    for (int k = 0; k < count; ++k) {
        char* end = nullptr;
        out[k] = std::strtol(p, &end, 10);
        // end == p means that no digits were found. strtol answers a number too large for long
        // with the largest or smallest long, which falls outside the limits as well, so overflow
        // needs no errno check.
        if (end == p || out[k] < -2000000 || out[k] > 2000000) return false;
        p = end;
        if (k + 1 < count) {
            if (*p != ',') return false;
            ++p;
        }
    }
    // Refuses what follows the last number: "1,2,3" read as a point stops at the second comma.
    return *p == '\0';
}

// Looks at the form of one value only, before any file is opened. error is set when the result is
// false and left alone otherwise. File, shape, layer and preset names pass as they are, because
// whether they exist can only be told later.
bool check_option_value(const OptionSpec& s, const std::string& v, std::string& error) {
    const std::string name = s.name;
    switch (s.kind) {
        case ValueKind::none:
        case ValueKind::text: return true;
        case ValueKind::number: {
            double d = 0;
            // The field's limits are not tested: a number outside them is a valid word here and is
            // brought to the limit later.
            if (parse_decimal(v, d)) return true;
            error = name + " wants a number, not '" + v + "'";
            return false;
        }
        case ValueKind::choice: {
            const std::vector<std::string> words = option_choices(s.id);
            // The spelling must match in full, without abbreviations or capitals.
            if (std::find(words.begin(), words.end(), v) != words.end()) return true;
            error = name + " wants " + or_list(words) + ", not '" + v + "'";
            return false;
        }
        case ValueKind::point: {
            long at[2];
            if (parse_whole_numbers(v, 2, at)) return true;
            error = name + " wants X,Y, not '" + v + "'";
            return false;
        }
        case ValueKind::rect: {
            long r[4];
            // The parser's result comes first, since r is uninitialised where a failed parse
            // stopped. X and Y may be negative; a width or height of 0 would select nothing.
            if (parse_whole_numbers(v, 4, r) && r[2] > 0 && r[3] > 0) return true;
            error = name + " wants X,Y,W,H with W and H above 0, not '" + v + "'";
            return false;
        }
        case ValueKind::threads: return valid_thread_count(s.name, v, error);
        case ValueKind::percent: {
            char* end = nullptr;
            // "95%" stops at the percent sign and is refused. A number too large for long comes
            // back as the largest one and fails the limit of 100.
            const long q = std::strtol(v.c_str(), &end, 10);
            if (!v.empty() && *end == '\0' && q >= 1 && q <= 100) return true;
            error = name + " wants a whole number from 1 to 100, not '" + v + "'";
            return false;
        }
    }
    // Reached only by a kind outside the enumerators, as every case above returns.
    return true;
}

// Reads the words from left to right and stops at the first fault, with error set. out is emptied
// first, so nothing of an earlier call remains; after a failure it holds what was read up to the
// fault and is not meant for use. The number of positional words is left to each command to check.
bool parse_command_line(Command c, int argc, char** argv, int first, CommandLine& out, std::string& error) {
    out = CommandLine{};
    out.command = c;
    for (int i = first; i < argc; ++i) {
        const std::string arg = argv[i];
        // A lone "-" and words such as "-5" count as positional here.
        if (!is_option_word(arg)) {
            out.positional.push_back(arg);
            continue;
        }
        // The whole word has to equal the name or the alias, so a value is always a word of its
        // own: "--amount 5" is read, "--amount=5" is an unknown option.
        const auto spec = std::find_if(kOptions.begin(), kOptions.end(), [&](const OptionSpec& s) {
            return arg == s.name || (s.alias && arg == s.alias);
        });
        if (spec == kOptions.end()) {
            error = "unknown option " + arg;
            return false;
        }
        // The option exists but belongs to other commands, which gets its own message: "shapes
        // takes no --amount" says more than "unknown option".
        if (!(spec->commands & command_bit(c))) {
            error = std::string(command_name(c)) + " takes no " + arg;
            return false;
        }
        // Stays empty for a switch, and this empty string is what gets stored; without it has()
        // could not tell that the switch was given.
        std::string value;
        if (spec->kind != ValueKind::none) {
            // An option in the place of a value means that the value was forgotten; taking it
            // would swallow the option silently. Negative numbers pass, because is_option_word
            // does not count "-5" or "-.5" as options. A file name that starts with a dash can be
            // given as "./-name".
            if (i + 1 >= argc || is_option_word(argv[i + 1])) {
                error = "option " + arg + " needs a value" +
                        (i + 1 < argc ? std::string(" (found the option ") + argv[i + 1] + " in its place)" : "");
                return false;
            }
            // Moves i past the value, so the loop does not read it again as a positional word.
            value = argv[++i];
            if (!check_option_value(*spec, value, error)) return false;
        }
        std::vector<std::string>& into = out.values[static_cast<int>(spec->id)];
        // A later use replaces an earlier one: "--amount 5 --amount 8" leaves only 8. An option
        // with repeats set, --distance, keeps them all in the order given.
        if (!spec->repeats) into.clear();
        into.push_back(value);
        // The later of --last and --reset holds.
        if (spec->id == Opt::last) out.clear(Opt::reset);
        // Mirrors the line before, so at most one of the two is ever set: "--last --reset" ends
        // with only reset, "--reset --last" with only last.
        if (spec->id == Opt::reset) out.clear(Opt::last);
    }
    return true;
}

std::string commands_help() {
    std::string text;
    for (const CommandSpec& c : kCommands) {
        // Each element is kept whole by wrap_words, so "[--distance DEPTH]..." is never broken
        // between the option and its value.
        std::vector<std::string> usage = {"velumbrant", c.name};
        if (*c.operands) usage.push_back(c.operands);
        for (const OptionSpec& s : kOptions) {
            // --output is left out of the bracketed options because it is no free choice; it comes
            // last, as a bare "-o OUT".
            if (!(s.commands & command_bit(c.command)) || s.id == Opt::output) continue;
            usage.push_back(std::string("[") + s.name + (s.value ? std::string(" ") + s.value : "") + "]" +
                            (s.repeats ? "..." : ""));
        }
        if (c.needsOutput) usage.push_back("-o OUT");
        // The two spaces printed here are the first column of 2; further lines start under column
        // 20.
        text += "  " + wrap_words(usage, 20, 2, 80);
        text += "      " + wrap(c.about, 6, 6, 80);
    }
    text += "  velumbrant --help\n";
    return text;
}

std::string options_help() {
    std::string text;
    for (const OptionSpec& s : kOptions) {
        // For instance "  --amount A", or "  -o, --output OUT" where there is an alias.
        std::string head = std::string("  ") + (s.alias ? std::string(s.alias) + ", " : "") + s.name +
                           (s.value ? std::string(" ") + s.value : "");
        std::string help = option_help(s);
        // The help starts at column 20 with at least one space before it, so a head of up to 19
        // characters shares its line. "  --amount A" has 12 and is padded; "  --output-quality Q"
        // has 20 and gets a line to itself.
        if (head.size() + 1 > 20) {
            text += head + "\n" + std::string(20, ' ') + wrap(help, 20, 20, 80);
        } else {
            head.resize(20, ' ');
            text += head + wrap(help, 20, 20, 80);
        }
        // The profiles come from host_profiles(), the list option_choices checks against, so a new
        // profile shows up here without a change. They sit two columns further in than the
        // option's help, with their own continuation lines two more, to set them off from it.
        if (s.id == Opt::hostProfile) {
            int count = 0;
            const HostProfile* list = host_profiles(count);
            for (int i = 0; i < count; ++i)
                text += std::string(22, ' ') + wrap(std::string(list[i].name) + ": " + list[i].description, 24, 22, 80);
            text += std::string(20, ' ') +
                    wrap("Without the dialog manager the filter shows its own dialog where it has one (Windows), "
                         "else renders with its recorded settings; the dialog options then do not apply.",
                         20, 20, 80);
        }
    }
    return text;
}

}  // namespace velum::host
