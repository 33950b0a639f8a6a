// The progress bar a filter run draws on stderr while it works.
#pragma once

namespace velum::host {

class ProgressBar {
public:
    // Moves the bar to percent (0..100). The plug-in reports every few rows and
    // restarts a little below at each distance step: the bar only moves
    // forward, and is drawn only when it changes.
    void advance(int percent);
    // Fills a bar that is shown: the last steps may have reported nothing.
    void complete();
    // Ends the bar's line, so that what follows starts on a line of its own.
    void end_line();

private:
    void draw(int percent);
    bool shown_ = false;
    int percent_ = 0;  // what the bar shows while shown_
};

}  // namespace velum::host
