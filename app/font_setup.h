// Fontconfig's set-up, begun on a thread of its own at the very start so
// that it runs while the application object connects to the display and
// loads its platform plugin, instead of after them. Fontconfig reads its
// configuration files and its font caches once per process, the first time
// any font is asked for: that took about a quarter of the start's
// instructions and is the same work whichever thread does it (FcInit, which
// Qt calls again when it first lists the fonts, and which then finds it
// done).
//
// The set-up is finished before the main window is made: wait() returns when
// it is, and the destructor waits too, so no thread is left behind. Where no
// thread can be started, Qt does the set-up itself, as before.
#pragma once

#include <thread>

class FontSetup {
public:
    FontSetup();
    ~FontSetup() { wait(); }
    FontSetup(const FontSetup&) = delete;
    FontSetup& operator=(const FontSetup&) = delete;

    void wait();

private:
    std::thread thread_;
};
