#include "font_setup.h"

#include <fontconfig/fontconfig.h>

#include <system_error>

FontSetup::FontSetup() {
    try {
        thread_ = std::thread([] { FcInit(); });
    } catch (const std::system_error&) {
        // No thread: Qt sets fontconfig up when it first needs a font.
    }
}

void FontSetup::wait() {
    if (thread_.joinable()) thread_.join();
}
