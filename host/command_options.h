// The options of every velumbrant command in one table (name, kind of value,
// the dialog item or setting it sets, the commands that take it, help text),
// the one parser that reads a command line through it, and the --help text
// made from it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace velum::host {

enum class Command { render, preview, repeat, dialog, shapes, presets };

enum class Opt {
    distance, layer, shape, quality, amount, focus, hardness, brightness, precision, focusAt, edges, nearEnd,
    preset, savePreset, select, last, reset, overwrite, threads, stats, outputQuality, hostProfile, plugins,
    settings, dialogPicture, noOpen, output,
};
inline constexpr int kOptionCount = static_cast<int>(Opt::output) + 1;

enum class ValueKind {
    none,     // a switch
    text,     // any word (file names, shape and layer names)
    number,   // a decimal number; a field brings it to its limits
    choice,   // one of a list of words
    point,    // X,Y
    rect,     // X,Y,W,H with W and H above 0
    threads,  // a whole number from 1 to 256
    percent,  // a whole number from 1 to 100
};

struct OptionSpec {
    Opt id;
    const char* name;     // "--amount"
    const char* alias;    // "-o", or nullptr
    ValueKind kind;
    const char* value;    // the value's name in the help ("A"), nullptr for a switch
    int32_t item;         // the dialog item the option sets (0: none)
    unsigned commands;    // bits of command_bit()
    bool repeats;         // may be given more than once, every value kept
    const char* help;     // the limits of the item are added to it
};

constexpr unsigned command_bit(Command c) { return 1u << static_cast<unsigned>(c); }

// The table, in the order a user goes through the dialog, then the rest.
const std::vector<OptionSpec>& option_table();
const OptionSpec& option_spec(Opt id);

// A choice option's words (quality, edges, near end, host profile).
std::vector<std::string> option_choices(Opt id);
// The dialog's popup entry for a --quality word ("auto-speed" -> "Auto(Speed)")
// and back; empty for one that is none.
std::string quality_entry(const std::string& word);
std::string quality_word(const std::string& entry);

// One command line, read through the table: the options each command takes,
// every value checked against its kind.
struct CommandLine {
    Command command = Command::render;
    std::vector<std::string> positional;
    std::array<std::vector<std::string>, kOptionCount> values;  // a switch holds one "" per use

    bool has(Opt o) const { return !values[static_cast<int>(o)].empty(); }
    // The last value given.
    const std::string& value(Opt o) const { return values[static_cast<int>(o)].back(); }
    const std::vector<std::string>& all(Opt o) const { return values[static_cast<int>(o)]; }
    void set(Opt o, std::string v) { values[static_cast<int>(o)] = {std::move(v)}; }
    void clear(Opt o) { values[static_cast<int>(o)].clear(); }
};

// The command named by a word ("render"); false for none.
bool find_command(const std::string& word, Command& c);
const char* command_name(Command c);

// Reads argv[first..argc) for command c; false with a message for the user.
bool parse_command_line(Command c, int argc, char** argv, int first, CommandLine& out, std::string& error);
// Checks one value against the option's kind; false with a message.
bool check_option_value(const OptionSpec& spec, const std::string& value, std::string& error);

// A decimal number with nothing after it.
bool parse_decimal(const std::string& text, double& v);
// "X,Y" or "X,Y,W,H" into count whole numbers.
bool parse_whole_numbers(const std::string& text, int count, long* out);

// The usage lines and option lines of --help, made from the tables.
std::string commands_help();
std::string options_help();

}  // namespace velum::host
