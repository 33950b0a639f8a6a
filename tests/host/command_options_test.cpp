// The table of command-line options: what the one parser accepts and refuses
// for each command, and the --help made from the table and the dialog's items.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/command_options.h"
#include "host/host_profiles.h"
#include "hostapi/filter_dialog_items.h"

namespace velum::host {
namespace {

bool parse(Command c, std::vector<std::string> args, CommandLine& line, std::string& error) {
    args.insert(args.begin(), {"velumbrant", command_name(c)});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    return parse_command_line(c, static_cast<int>(argv.size()), argv.data(), 2, line, error);
}

TEST(CommandOptions, EachCommandTakesItsOwnOptionsAndEveryValueIsChecked) {
    struct Case {
        const char* what;
        Command command;
        std::vector<std::string> args;
        std::string refusal;  // empty: accepted
    };
    const Case cases[] = {
        {"a plain render", Command::render, {"a.png", "--amount", "12.5", "-o", "b.png"}, ""},
        {"several images", Command::render, {"a.png", "b.png", "-o", "out/"}, ""},
        {"negative numbers are values", Command::render, {"a.png", "--select", "-2,-2,10,10", "-o", "b.png"}, ""},
        {"an unknown option", Command::render, {"a.png", "--bogus"}, "unknown option --bogus"},
        {"another command's option", Command::render, {"a.png", "--no-open"}, "render takes no --no-open"},
        {"preview's picture of the dialog is not render's", Command::render, {"a.png", "--dialog", "d.png"},
         "render takes no --dialog"},
        {"repeat has no dialog items", Command::repeat, {"a.png", "--amount", "3"}, "repeat takes no --amount"},
        {"a value missing at the end", Command::render, {"a.png", "--focus"}, "option --focus needs a value"},
        {"an option where the value belongs", Command::render, {"a.png", "--amount", "-o", "b.png"},
         "option --amount needs a value (found the option -o in its place)"},
        {"no number", Command::render, {"a.png", "--amount", "lots"}, "--amount wants a number, not 'lots'"},
        {"a number with more after it", Command::render, {"a.png", "--hardness", "1x"},
         "--hardness wants a number, not '1x'"},
        {"a quality the dialog has not", Command::render, {"a.png", "--quality", "best"},
         "--quality wants auto-speed, auto-quality, low, normal or high, not 'best'"},
        {"edges", Command::render, {"a.png", "--edges", "soft"}, "--edges wants depth or classic, not 'soft'"},
        {"near end", Command::dialog, {"a.png", "--near-end", "grey"}, "--near-end wants white or black, not 'grey'"},
        {"a host no profile names", Command::repeat, {"a.png", "--host-profile", "gimp"},
         "--host-profile wants " + host_profile_names().substr(0, 6)},
        {"a rectangle without height", Command::repeat, {"a.png", "--select", "1,2,3,0"},
         "--select wants X,Y,W,H with W and H above 0, not '1,2,3,0'"},
        {"a rectangle of three numbers", Command::dialog, {"a.png", "--select", "1,2,3"}, "--select wants X,Y,W,H"},
        {"a point of one number", Command::preview, {"a.png", "--focus-at", "7"}, "--focus-at wants X,Y, not '7'"},
        {"no thread count", Command::render, {"a.png", "--threads", "0"},
         "--threads wants a whole number from 1 to 256, not '0'"},
        {"an encoder quality above 100", Command::repeat, {"a.png", "--output-quality", "101"},
         "--output-quality wants a whole number from 1 to 100, not '101'"},
        {"shapes takes only the plug-in folder", Command::shapes, {"--settings", "s.bin"}, "shapes takes no --settings"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CommandLine line;
        std::string error;
        EXPECT_EQ(parse(c.command, c.args, line, error), c.refusal.empty());
        if (!c.refusal.empty()) {
            EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
        }
    }
}

TEST(CommandOptions, ValuesAreKeptAsTheCommandLineGivesThem) {
    CommandLine line;
    std::string error;
    ASSERT_TRUE(parse(Command::render,
                      {"a.png", "--distance", "x.png", "--amount", "3", "--distance", "embedded", "--amount", "4",
                       "--last", "--reset", "b.png", "--output", "o.png"},
                      line, error))
        << error;
    EXPECT_EQ(line.positional, (std::vector<std::string>{"a.png", "b.png"}));
    EXPECT_EQ(line.all(Opt::distance), (std::vector<std::string>{"x.png", "embedded"}));  // every one kept
    EXPECT_EQ(line.all(Opt::amount), (std::vector<std::string>{"4"}));                   // the last one holds
    EXPECT_FALSE(line.has(Opt::last));  // the later of --last and --reset
    EXPECT_TRUE(line.has(Opt::reset));
    EXPECT_EQ(line.value(Opt::output), "o.png");
    ASSERT_TRUE(parse(Command::render, {"a.png", "--reset", "--last", "-o", "o.png"}, line, error));
    EXPECT_TRUE(line.has(Opt::last));
    EXPECT_FALSE(line.has(Opt::reset));
}

TEST(CommandOptions, QualityWordsAreTheDialogsEntries) {
    for (const QualityEntry& q : kQualities) {
        const std::string word = quality_word(q.text);
        EXPECT_FALSE(word.empty()) << q.text;
        EXPECT_EQ(quality_entry(word), q.text);
    }
    EXPECT_EQ(quality_entry("auto-speed"), "Auto(Speed)");
    EXPECT_EQ(quality_entry("Auto(Speed)"), "");
}

TEST(CommandOptions, HelpNamesEveryOptionWithTheLimitsOfItsDialogItem) {
    const std::string commands = commands_help(), options = options_help();
    for (const char* command : {"render", "preview", "dialog", "repeat", "shapes", "presets"})
        EXPECT_NE(commands.find(std::string("velumbrant ") + command), std::string::npos) << command;
    for (const OptionSpec& s : option_table()) {
        EXPECT_NE(options.find(std::string(s.name) + (s.value ? std::string(" ") + s.value : "")), std::string::npos)
            << s.name;
        // Every option a command takes is in that command's usage.
        EXPECT_NE(commands.find(s.name), std::string::npos) << s.name;
        if (s.kind != ValueKind::number) continue;
        const DialogItem* item = dialog_item(s.item);
        ASSERT_NE(item, nullptr) << s.name;
        char limits[64];
        std::snprintf(limits, sizeof limits, "%g to %g", item->minimum, item->maximum);
        const size_t at = options.find(std::string("  ") + s.name + " ");
        ASSERT_NE(at, std::string::npos) << s.name;
        const std::string entry = options.substr(at, options.find("\n  -", at + 1) - at);
        EXPECT_NE(entry.find(limits), std::string::npos) << entry;
    }
    int count = 0;
    const HostProfile* profiles = host_profiles(count);
    for (int i = 0; i < count; ++i)
        EXPECT_NE(options.find(std::string(profiles[i].name) + ": "), std::string::npos) << profiles[i].name;
    // Lines fit a terminal.
    for (const std::string* text : {&commands, &options})
        for (size_t from = 0, to; (to = text->find('\n', from)) != std::string::npos; from = to + 1)
            EXPECT_LE(to - from, 80u) << text->substr(from, to - from);
}

}  // namespace
}  // namespace velum::host
